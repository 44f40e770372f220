// JPEG stream walk and segment parsers (frame, Huffman and quantisation
// tables, restart interval, scan header), plus the reference form of the
// entropy decoder: the bit reader, value decoding and block decoding of
// sequential scans. The walk runs until a sequential frame has had all its
// components scanned, or a progressive frame reaches its end.
//
// Everything works on the one global context. Each parser reads only inside
// a segment whose declared length was compared with the bytes really left,
// and reports failure by setting `status`, which ends the walk.
#include <algorithm>
#include <cstring>

#include "jpeg/decoder/jpgdec_internal.hpp"
#include "jpeg/decoder/jpeg_markers.hpp"
#include "jpeg/encoder/jpeg_tables.hpp"
#include "util/bytes.hpp"

namespace tavrik {

namespace {

JpgDecContext& ctx() { return g_jpgdec; }

void fail(int code) {
  if (ctx().status == 0) ctx().status = code;
}

bool is_power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

void jpgdec_advance(int n) {
  JpgDecContext& c = ctx();
  // The cursor never moves past the input, even for an over-long skip; the
  // counters still record the overshoot.
  const int step = std::clamp(n, 0, std::max(c.remaining, 0));
  c.cursor += step;
  c.remaining -= n;
  c.segment_left -= n;
  if (c.remaining < 0) fail(JPGDEC_BAD_DATA);
}

bool jpgdec_segment_length() {
  JpgDecContext& c = ctx();
  if (c.remaining < 2) {
    fail(JPGDEC_BAD_DATA);
    return false;
  }
  const int length = bytes::read_be16(c.cursor);
  if (length > c.remaining) {
    fail(JPGDEC_BAD_DATA);
    return false;
  }
  c.segment_left = length;
  jpgdec_advance(2);
  return true;
}

void jpgdec_skip_segment() {
  if (!jpgdec_segment_length()) return;
  // A declared length of 0 or 1 leaves a negative payload.
  if (ctx().segment_left < 0) {
    fail(JPGDEC_BAD_DATA);
    return;
  }
  jpgdec_advance(ctx().segment_left);
}

namespace {

// The frame header's fixed part: precision, height, width and component
// count. False (status set) for a second frame, an empty picture, a
// precision other than 8 bits or a component count other than 1 or 3.
bool read_frame_header(bool progressive) {
  JpgDecContext& c = ctx();
  // One frame per stream: a second header would replace planes that the
  // scan of the first one has to fill.
  if (c.frame_seen) {
    fail(JPGDEC_UNSUPPORTED);
    return false;
  }
  if (!jpgdec_segment_length()) return false;
  if (c.segment_left <= 8) {
    fail(JPGDEC_BAD_DATA);
    return false;
  }
  const unsigned char* p = c.cursor;
  if (p[0] != 8) {
    fail(JPGDEC_UNSUPPORTED);
    return false;
  }
  const int height = bytes::read_be16(p + 1);
  const int width = bytes::read_be16(p + 3);
  const int count = p[5];
  // An empty frame has no block grid to decode into.
  if (width == 0 || height == 0) {
    fail(JPGDEC_BAD_DATA);
    return false;
  }
  c.frame_seen = true;
  c.progressive = progressive;
  c.height = height;
  c.width = width;
  c.component_count = count;
  jpgdec_advance(6);
  if (count != 1 && count != 3) {
    fail(JPGDEC_UNSUPPORTED);
    return false;
  }
  if (c.segment_left < 3 * count) {
    fail(JPGDEC_BAD_DATA);
    return false;
  }
  return true;
}

// Each component's id, sampling factors (powers of two) and quantisation
// table number; then the MCU grid they give. False (status set) for a
// malformed or unsupported component.
bool read_frame_components() {
  JpgDecContext& c = ctx();
  const int count = c.component_count;
  int hmax = 1;
  int vmax = 1;
  for (int i = 0; i < count; ++i) {
    JpgDecComponent& comp = c.components[i];
    const unsigned char* q = c.cursor;
    comp.id = q[0];
    comp.h_samples = q[1] >> 4;
    comp.v_samples = q[1] & 0x0F;
    int code = 0;
    if (comp.h_samples == 0) code = JPGDEC_BAD_DATA;
    else if (!is_power_of_two(comp.h_samples)) code = JPGDEC_UNSUPPORTED;
    else if (comp.v_samples == 0) code = JPGDEC_BAD_DATA;
    else if (!is_power_of_two(comp.v_samples)) code = JPGDEC_UNSUPPORTED;
    else if ((q[2] & 0xFC) != 0) code = JPGDEC_BAD_DATA;
    if (code != 0) {
      fail(code);
      return false;
    }
    comp.quant_index = q[2];
    jpgdec_advance(3);
    hmax = std::max(hmax, comp.h_samples);
    vmax = std::max(vmax, comp.v_samples);
  }
  if (count == 1) {
    // The factors of a lone component carry no meaning: one block per MCU.
    c.components[0].h_samples = 1;
    c.components[0].v_samples = 1;
    hmax = 1;
    vmax = 1;
  }
  c.mcu_width = 8 * hmax;
  c.mcu_height = 8 * vmax;
  c.mcu_cols = (c.width + c.mcu_width - 1) / c.mcu_width;
  c.mcu_rows = (c.height + c.mcu_height - 1) / c.mcu_height;
  for (int i = 0; i < count; ++i) {
    JpgDecComponent& comp = c.components[i];
    comp.plane_width = (c.width * comp.h_samples + hmax - 1) / hmax;
    comp.plane_height = (c.height * comp.v_samples + vmax - 1) / vmax;
    comp.stride = c.mcu_cols * 8 * comp.h_samples;
  }
  return true;
}

// What the frame will hold, in 64 bits: each component's block-grid plane,
// and the RGB picture of a colour frame.
struct FrameSizes {
  std::uint64_t plane_bytes[3] = {};
  std::uint64_t rgb_bytes = 0;
};

// Sizes first, so nothing is allocated for a frame that cannot be decoded.
// False (status set) when the frame needs more than the memory cap, or has
// more blocks than the rest of the input has bits.
bool check_frame_sizes(FrameSizes* sizes) {
  const JpgDecContext& c = ctx();
  const int count = c.component_count;
  // A progressive frame also holds every coefficient of its block grids
  // until the last scan, and a mask per block (8 bytes per 64 samples).
  std::uint64_t total = 0;
  for (int i = 0; i < count; ++i) {
    const JpgDecComponent& comp = c.components[i];
    sizes->plane_bytes[i] = static_cast<std::uint64_t>(comp.stride) *
                            static_cast<std::uint64_t>(c.mcu_rows) * 8u *
                            static_cast<std::uint64_t>(comp.v_samples);
    total += sizes->plane_bytes[i];
    if (c.progressive) total += 2 * sizes->plane_bytes[i] + sizes->plane_bytes[i] / 8;
  }
  sizes->rgb_bytes = count == 3 ? static_cast<std::uint64_t>(c.width) *
                                      static_cast<std::uint64_t>(c.height) * 3u
                                : 0;
  total += sizes->rgb_bytes;
  if (total > jpgdec_memory_cap()) {
    fail(JPGDEC_NO_MEMORY);
    return false;
  }
  // Every coded block takes at least one bit of what follows the frame header
  // (its DC code): a frame of more blocks than that has bits is not there,
  // and gets no planes.
  std::uint64_t blocks = 0;
  for (int i = 0; i < count; ++i) {
    const JpgDecComponent& comp = c.components[i];
    blocks += static_cast<std::uint64_t>((comp.plane_width + 7) / 8) *
              static_cast<std::uint64_t>((comp.plane_height + 7) / 8);
  }
  if (blocks > 8 * static_cast<std::uint64_t>(c.remaining)) {
    fail(JPGDEC_BAD_DATA);
    return false;
  }
  return true;
}

// The buffers the frame needs before its first scan: the zeroed coefficient
// grids of a progressive frame and the RGB picture of a colour frame. The
// sample planes come with the first scan, which tells whether they must hold
// the whole picture. False (status set) when an allocation fails.
bool allocate_frame(const FrameSizes& sizes) {
  JpgDecContext& c = ctx();
  if (c.progressive) {
    for (int i = 0; i < c.component_count; ++i) {
      JpgDecComponent& comp = c.components[i];
      // Two bytes per sample of the block grid, then a 64-bit mask per block
      // (64 samples); every scan adds to zeros.
      const std::size_t coef_bytes = static_cast<std::size_t>(2 * sizes.plane_bytes[i]);
      const std::size_t bytes = coef_bytes + static_cast<std::size_t>(sizes.plane_bytes[i] / 8);
      unsigned char* block = jpgdec_alloc_zeroed(bytes, &comp.coefs_capacity);
      if (block == nullptr) {
        fail(JPGDEC_NO_MEMORY);
        return false;
      }
      comp.coefs = reinterpret_cast<std::int16_t*>(block);
      comp.nonzero = reinterpret_cast<std::uint64_t*>(block + coef_bytes);
    }
  }
  if (c.component_count == 3) {
    c.rgb_pixels = jpgdec_alloc(static_cast<std::size_t>(sizes.rgb_bytes), &c.rgb_capacity);
    if (c.rgb_pixels == nullptr) {
      fail(JPGDEC_NO_MEMORY);
      return false;
    }
  }
  return true;
}

}  // namespace

void jpgdec_read_frame(bool progressive) {
  if (!read_frame_header(progressive)) return;
  if (!read_frame_components()) return;
  FrameSizes sizes;
  if (!check_frame_sizes(&sizes)) return;
  if (!allocate_frame(sizes)) return;
  jpgdec_advance(ctx().segment_left);  // extra bytes in the segment are ignored
}

namespace {

// Fills lookup[t] from a table specification: counts of codes of each length
// 1..16, then the symbols. available: symbol bytes at `symbols`. Returns the
// number of symbol bytes used, or -1 (status set) for a malformed table.
int fill_lookup(int t, const unsigned char* counts, const unsigned char* symbols, int available) {
  JpgDecContext& c = ctx();
  JpgDecCodeEntry* table = c.lookup[t];
  c.lookup_dirty = static_cast<std::uint8_t>(c.lookup_dirty | (1u << t));
  // Canonical codes: codes of one length are consecutive, and the entries
  // of a code of length L are the 2^(16-L) indices that begin with it.
  int span = JPGDEC_LOOKUP_SIZE;
  int unfilled = JPGDEC_LOOKUP_SIZE;
  int pos = 0;
  int used = 0;
  for (int length = 1; length <= 16; ++length) {
    span >>= 1;
    const int n = counts[length - 1];
    if (n == 0) continue;
    if (available - used < n) {
      fail(JPGDEC_BAD_DATA);
      return -1;
    }
    unfilled -= n * span;
    if (unfilled < 0) {  // more codes than 16 bits hold
      fail(JPGDEC_BAD_DATA);
      return -1;
    }
    for (int i = 0; i < n; ++i) {
      const JpgDecCodeEntry e{static_cast<std::uint8_t>(length), symbols[used + i]};
      std::fill(table + pos, table + pos + span, e);
      pos += span;
    }
    used += n;
  }
  for (int p = pos; p < JPGDEC_LOOKUP_SIZE; ++p) table[p].length = 0;
  return used;
}

}  // namespace

void jpgdec_standard_table(int t) {
  namespace k = jpeg_tables;
  switch (t) {
    case 0: fill_lookup(0, k::kDcLuminance.counts.data(), k::kDcLuminance.symbols.data(), 12); break;
    case 1: fill_lookup(1, k::kDcChrominance.counts.data(), k::kDcChrominance.symbols.data(), 12); break;
    case 2: fill_lookup(2, k::kAcLuminance.counts.data(), k::kAcLuminance.symbols.data(), 162); break;
    default: fill_lookup(3, k::kAcChrominance.counts.data(), k::kAcChrominance.symbols.data(), 162); break;
  }
}

void jpgdec_read_huffman() {
  JpgDecContext& c = ctx();
  if (!jpgdec_segment_length()) return;
  while (c.segment_left >= 17) {
    const int b = c.cursor[0];
    if ((b & 0xEC) != 0) return fail(JPGDEC_BAD_DATA);
    if ((b & 0x02) != 0) return fail(JPGDEC_UNSUPPORTED);
    const int t = ((b >> 3) | b) & 3;  // DC 0, DC 1, AC 0, AC 1
    unsigned char counts[16];
    std::memcpy(counts, c.cursor + 1, sizeof counts);
    jpgdec_advance(17);
    const int used = fill_lookup(t, counts, c.cursor, c.segment_left);
    if (used < 0) return;
    jpgdec_advance(used);
  }
  if (c.segment_left != 0) fail(JPGDEC_BAD_DATA);
}

void jpgdec_read_quant() {
  JpgDecContext& c = ctx();
  if (!jpgdec_segment_length()) return;
  while (c.segment_left >= 65) {
    const int b = c.cursor[0];
    // Bits 4-7 are the precision (16-bit tables), bits 2-3 a table number
    // above 3.
    if ((b & 0xFC) != 0) return fail(JPGDEC_BAD_DATA);
    std::memcpy(c.quant[b], c.cursor + 1, 64);
    jpgdec_advance(65);
  }
  if (c.segment_left != 0) fail(JPGDEC_BAD_DATA);
}

void jpgdec_read_restart() {
  JpgDecContext& c = ctx();
  if (!jpgdec_segment_length()) return;
  if (c.segment_left < 2) return fail(JPGDEC_BAD_DATA);
  c.restart_interval = bytes::read_be16(c.cursor);
  jpgdec_advance(c.segment_left);
}

JpgDecScanGrid jpgdec_scan_grid() {
  const JpgDecContext& c = ctx();
  if (c.scan_count == 1) {
    const JpgDecComponent& comp = c.components[c.scan_components[0]];
    return {(comp.plane_width + 7) / 8, (comp.plane_height + 7) / 8, true};
  }
  return {c.mcu_cols, c.mcu_rows, false};
}

namespace {

// The MCU loop of the reference form (sequential scans).
void decode_scan_reference() {
  JpgDecContext& c = ctx();
  const JpgDecScanGrid grid = jpgdec_scan_grid();
  int countdown = c.restart_interval;
  int expected = 0;
  int mx = 0;
  int my = 0;
  for (;;) {
    for (int i = 0; i < c.scan_count; ++i) {
      JpgDecComponent& comp = c.components[c.scan_components[i]];
      const int hs = grid.single ? 1 : comp.h_samples;
      const int vs = grid.single ? 1 : comp.v_samples;
      for (int sy = 0; sy < vs; ++sy) {
        for (int sx = 0; sx < hs; ++sx) {
          const std::size_t row = static_cast<std::size_t>(my * vs + sy);
          const std::size_t col = static_cast<std::size_t>(mx * hs + sx);
          unsigned char* dst =
              comp.samples + (row * static_cast<std::size_t>(comp.stride) + col) * 8;
          jpgdec_decode_block(&comp, dst);
          if (c.status != 0) return;
        }
      }
    }
    if (++mx == grid.cols) {
      mx = 0;
      if (++my == grid.rows) {
        c.status = JPGDEC_SCAN_DONE;
        return;
      }
    }
    if (c.restart_interval != 0 && --countdown == 0) {
      if (!jpgdec_restart_reference(expected)) return fail(JPGDEC_BAD_DATA);
      expected = (expected + 1) & 7;
      countdown = c.restart_interval;
      for (JpgDecComponent& comp : c.components) comp.dc_predictor = 0;
    }
  }
}

}  // namespace

namespace {

// Where the walk goes on after a scan: the scan's data runs to the first
// marker other than RSTn, however far a bit reader had read ahead. As the
// bit readers take them, FF 00 is data and fill bytes FF before a marker (or
// before the 00 of a stuffed FF) belong to it; the walk goes on at the first
// fill byte of the marker that ends the data.
void skip_scan_data(const unsigned char* start, int size) {
  JpgDecContext& c = ctx();
  const unsigned char* p = start;
  const unsigned char* const end = start + size;
  while (p < end) {
    const auto* ff = static_cast<const unsigned char*>(std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
    if (ff == nullptr) {
      p = end;
      break;
    }
    p = ff;
    const unsigned char* q = ff + 1;
    while (q < end && *q == 0xFF) ++q;
    if (q == end) break;
    const int m = *q;
    if (m != 0x00 && (m < jpeg::RST0 || m > jpeg::RST7)) break;
    p = q + 1;
  }
  c.cursor = p;
  c.remaining = static_cast<int>(end - p);
}

// The planes of the frame. In a band they hold three MCU rows, which the
// fast form fills and finishes one after another; otherwise the whole block
// grid.
bool allocate_planes(bool banded) {
  JpgDecContext& c = ctx();
  c.banded = banded;
  for (int i = 0; i < c.component_count; ++i) {
    JpgDecComponent& comp = c.components[i];
    const int mcu_rows = banded ? std::min(c.mcu_rows, JPGDEC_BAND_MCU_ROWS) : c.mcu_rows;
    const std::size_t bytes = static_cast<std::size_t>(comp.stride) * static_cast<std::size_t>(mcu_rows) * 8u *
                              static_cast<std::size_t>(comp.v_samples);
    comp.samples = jpgdec_alloc(bytes, &comp.samples_capacity);
    if (comp.samples == nullptr) {
      fail(JPGDEC_NO_MEMORY);
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {

// Fails with code; false, for the scan steps below.
bool refuse(int code) {
  fail(code);
  return false;
}

// The scan header: its components (in frame order, each at most once) with
// their table numbers, and the spectral selection and successive
// approximation. False (status set) for a header the frame cannot take.
bool read_scan_header() {
  JpgDecContext& c = ctx();
  if (!jpgdec_segment_length()) return false;
  if (c.segment_left < 1) return refuse(JPGDEC_BAD_DATA);
  const int count = c.cursor[0];
  // A scan before any frame has no MCU grid; one naming more components than
  // the frame has (four-component scans among them) is outside what is
  // decoded.
  if (!c.frame_seen) return refuse(count == 0 ? JPGDEC_BAD_DATA : JPGDEC_UNSUPPORTED);
  if (count > c.component_count) return refuse(JPGDEC_UNSUPPORTED);
  if (count == 0 || c.segment_left < 2 * count + 4) return refuse(JPGDEC_BAD_DATA);
  jpgdec_advance(1);
  c.scan_count = count;
  int next = 0;  // scan components come in frame order, each at most once
  for (int i = 0; i < count; ++i) {
    int found = -1;
    for (int j = next; j < c.component_count; ++j) {
      if (c.components[j].id == c.cursor[0]) {
        found = j;
        break;
      }
    }
    if (found < 0) return refuse(JPGDEC_BAD_DATA);
    JpgDecComponent& comp = c.components[found];
    const int s = c.cursor[1];
    if ((s & 0xEE) != 0) return refuse(JPGDEC_BAD_DATA);
    comp.dc_table = s >> 4;
    comp.ac_table = (s & 1) | 2;
    comp.dc_predictor = 0;
    c.scan_components[i] = found;
    next = found + 1;
    jpgdec_advance(2);
  }
  const int ss = c.cursor[0];
  const int se = c.cursor[1];
  const int ah = c.cursor[2] >> 4;
  const int al = c.cursor[2] & 0x0F;
  if (!c.progressive) {
    if (ss != 0 || se != 63 || ah != 0 || al != 0) {
      return refuse(JPGDEC_UNSUPPORTED);  // progressive or lossless scan parameters
    }
  } else {
    // A DC scan codes coefficient 0 only and may interleave components; an
    // AC scan codes a band of 1..63 of one component. Eight-bit samples
    // need no more than 13 bits of successive approximation.
    const bool dc = ss == 0;
    if ((dc && se != 0) || (!dc && (se < ss || se > 63 || count != 1)) || ah > 13 || al > 13) {
      return refuse(JPGDEC_BAD_DATA);
    }
  }
  c.spectral_start = ss;
  c.spectral_end = se;
  c.approx_high = ah;
  c.approx_low = al;
  jpgdec_advance(c.segment_left);
  return c.status == 0;
}

// What the scan's components need before their data: the standard Huffman
// tables where no DHT segment defined the ones they use (as Motion-JPEG
// frames expect), and in a progressive frame each component's quantisation
// table as it stands at the component's first scan.
void prepare_scan_tables() {
  JpgDecContext& c = ctx();
  const bool uses_dc = !c.progressive || (c.spectral_start == 0 && c.approx_high == 0);
  const bool uses_ac = !c.progressive || c.spectral_start != 0;
  for (int i = 0; i < c.scan_count; ++i) {
    const JpgDecComponent& comp = c.components[c.scan_components[i]];
    for (int t : {uses_dc ? comp.dc_table : -1, uses_ac ? comp.ac_table : -1}) {
      if (t >= 0 && (c.lookup_dirty & (1u << t)) == 0) jpgdec_standard_table(t);
    }
  }
  for (int i = 0; i < c.scan_count; ++i) {
    JpgDecComponent& comp = c.components[c.scan_components[i]];
    if (c.progressive && !comp.quant_latched) {
      std::memcpy(comp.latched_quant, c.quant[comp.quant_index], 64);
      comp.quant_latched = true;
    }
  }
}

// Decodes the entropy-coded data in the chosen form, the planes allocated
// with the first scan. Ends with status JPGDEC_SCAN_DONE when the scan is
// through.
void decode_scan_data() {
  JpgDecContext& c = ctx();
  c.bit_buffer = 0;
  c.bit_count = 0;
  c.marker_met = false;
  const bool fast = jpgdec_form() != JpgDecForm::reference;
  if (c.components[0].samples == nullptr) {
    // Colour pictures are finished in bands by the fast form when the
    // coefficients are whole (progressive) or the one scan carries them all.
    const bool banded = fast && !jpgdec_whole_planes() && c.component_count == 3 &&
                        (c.progressive || c.scan_count == 3);
    if (!allocate_planes(banded)) return;
  }
  if (c.progressive) {
    jpgdec_decode_scan_progressive();
  } else if (c.banded) {
    // The scan is decoded band by band as the picture is finished.
    jpgdec_begin_banded_scan();
    c.status = JPGDEC_SCAN_DONE;
  } else if (!fast) {
    decode_scan_reference();
  } else {
    jpgdec_decode_scan_fast();
  }
}

}  // namespace

void jpgdec_read_scan() {
  JpgDecContext& c = ctx();
  if (!read_scan_header()) return;
  prepare_scan_tables();
  const unsigned char* const data_start = c.cursor;
  const int data_size = std::max(c.remaining, 0);
  decode_scan_data();
  if (c.status != JPGDEC_SCAN_DONE) return;
  ++c.scans_done;
  for (int i = 0; i < c.scan_count; ++i) c.components[c.scan_components[i]].scanned = true;
  bool all = true;
  for (int i = 0; i < c.component_count; ++i) all = all && c.components[i].scanned;
  // A sequential frame is complete once every component had its scan, and
  // nothing after that is read; a progressive one runs to its end of image.
  if (c.progressive || !all) {
    c.status = 0;
    skip_scan_data(data_start, data_size);
  }
}

namespace {

// Where the input ends or FF D9 comes while a marker is due.
int end_of_frame(bool eoi) {
  const JpgDecContext& c = ctx();
  if (c.progressive && c.scans_done > 0) return JPGDEC_SCAN_DONE;
  if (eoi && c.scans_done == 0) return JPGDEC_UNSUPPORTED;  // end of image before any scan
  return JPGDEC_BAD_DATA;
}

}  // namespace

int jpgdec_parse(const unsigned char* data, int size) {
  JpgDecContext& c = ctx();
  // A negative size is no input at all (clearing its top bit would claim
  // almost 2 GiB of bytes that are not there).
  if (data == nullptr || size < 2) return JPGDEC_NOT_JPEG;
  c.cursor = data;
  c.remaining = size;
  c.input_size = size;
  if (data[0] != 0xFF || data[1] != jpeg::SOI) return JPGDEC_NOT_JPEG;
  jpgdec_advance(2);
  while (c.status == 0) {
    // Bytes that are no marker are passed over up to the next one, and fill
    // bytes FF before a marker belong to it: a marker is FF followed by
    // anything but 00 and FF.
    while (c.remaining >= 2 && (c.cursor[0] != 0xFF || c.cursor[1] == 0x00 || c.cursor[1] == 0xFF)) {
      ++c.cursor;
      --c.remaining;
    }
    if (c.remaining < 2) return end_of_frame(false);
    const int marker = c.cursor[1];
    jpgdec_advance(2);
    switch (marker) {
      case jpeg::SOF0: jpgdec_read_frame(false); break;
      case jpeg::SOF2: jpgdec_read_frame(true); break;
      case jpeg::DHT: jpgdec_read_huffman(); break;
      case jpeg::DQT: jpgdec_read_quant(); break;
      case jpeg::DRI: jpgdec_read_restart(); break;
      case jpeg::SOS: jpgdec_read_scan(); break;
      case jpeg::COM: jpgdec_skip_segment(); break;
      case jpeg::EOI: return end_of_frame(true);
      default:
        if (marker >= jpeg::APP0 && marker <= jpeg::APP15) {
          jpgdec_skip_segment();
          break;
        }
        // A restart marker between scans carries nothing.
        if (marker >= jpeg::RST0 && marker <= jpeg::RST7) break;
        // Other frame types (extended, lossless, hierarchical, arithmetic
        // coding), DAC, DNL, a second SOI.
        return JPGDEC_UNSUPPORTED;
    }
  }
  return c.status;
}

// ---- Reference entropy decoding -------------------------------------------

int jpgdec_peek_bits(int n) {
  JpgDecContext& c = ctx();
  if (n == 0) return 0;
  while (c.bit_count < n) {
    if (c.remaining <= 0 || c.marker_met) {
      // Past the end of the input, or of the scan's data, every bit reads
      // as 1.
      c.bit_buffer = (c.bit_buffer << 8) | 0xFFu;
      c.bit_count += 8;
      continue;
    }
    const unsigned b = *c.cursor;
    if (b == 0xFF) {
      // Fill bytes: of a run of FF only the last one counts, with the byte
      // after it.
      while (c.remaining >= 2 && c.cursor[1] == 0xFF) {
        ++c.cursor;
        --c.remaining;
      }
      if (c.remaining >= 2) {
        const unsigned m = c.cursor[1];
        if (m != 0x00 && (m < jpeg::RST0 || m > jpeg::RST7)) {
          // A marker ends the scan's data; it stays in the input for the walk.
          c.marker_met = true;
          continue;
        }
      }
    }
    ++c.cursor;
    --c.remaining;
    c.bit_count += 8;
    c.bit_buffer = (c.bit_buffer << 8) | b;
    if (b != 0xFF) continue;
    if (c.remaining == 0) {
      fail(JPGDEC_BAD_DATA);
      continue;
    }
    const unsigned m = *c.cursor++;
    --c.remaining;
    if (m >= jpeg::RST0 && m <= jpeg::RST7) {
      // The marker stays in the bit stream, where the restart check reads it.
      c.bit_buffer = (c.bit_buffer << 8) | m;
      c.bit_count += 8;
    }
    // Otherwise m is 00: a stuffed FF, data FF.
  }
  return static_cast<int>((c.bit_buffer >> (c.bit_count - n)) & ((1u << n) - 1u));
}

bool jpgdec_restart_reference(int expected) {
  JpgDecContext& c = ctx();
  jpgdec_align_bits();
  // Bytes before the marker that are not one are passed over; past the end
  // of the data only 1-bits come, so the search is bounded by the input.
  int m = jpgdec_peek_bits(16);
  for (int skipped = 0; c.status == 0 && (m & 0xFFF8) != 0xFFD0; ++skipped) {
    if (skipped > c.input_size) return false;
    jpgdec_drop_bits(8);
    m = jpgdec_peek_bits(16);
  }
  jpgdec_drop_bits(16);
  return c.status == 0 && (m & 7) == expected;
}

void jpgdec_drop_bits(int n) {
  JpgDecContext& c = ctx();
  if (c.bit_count < n) jpgdec_peek_bits(n);
  c.bit_count -= n;
}

int jpgdec_take_bits(int n) {
  const int v = jpgdec_peek_bits(n);
  jpgdec_drop_bits(n);
  return v;
}

void jpgdec_align_bits() { ctx().bit_count &= ~7; }

int jpgdec_decode_value(const JpgDecCodeEntry* table, int* symbol) {
  const JpgDecCodeEntry e = table[jpgdec_peek_bits(16)];
  if (e.length == 0) {
    fail(JPGDEC_BAD_DATA);
    return 0;
  }
  jpgdec_drop_bits(e.length);
  if (symbol != nullptr) *symbol = e.symbol;
  const int n = e.symbol & 0x0F;
  if (n == 0) return 0;
  int v = jpgdec_take_bits(n);
  if (v < (1 << (n - 1))) v = v - (1 << n) + 1;
  return v;
}

void jpgdec_decode_block(JpgDecComponent* component, unsigned char* destination) {
  JpgDecContext& c = ctx();
  std::fill(std::begin(c.coefficients), std::end(c.coefficients), 0);
  const unsigned char* q = c.quant[component->quant_index];
  const int dc = jpgdec_decode_value(c.lookup[component->dc_table], nullptr);
  if (c.status != 0) return;
  // The predictor of a hostile stream can run past 32 bits: it wraps.
  const std::uint32_t pred =
      static_cast<std::uint32_t>(component->dc_predictor) + static_cast<std::uint32_t>(dc);
  component->dc_predictor = static_cast<int>(pred);
  c.coefficients[0] = static_cast<int>(pred * q[0]);
  int k = 0;
  for (;;) {
    int s = 0;
    const int v = jpgdec_decode_value(c.lookup[component->ac_table], &s);
    if (c.status != 0) return;
    if (s == 0) break;  // end of block
    if ((s & 0x0F) == 0 && s != 0xF0) return fail(JPGDEC_BAD_DATA);
    k += (s >> 4) + 1;
    if (k > 63) return fail(JPGDEC_BAD_DATA);
    c.coefficients[JPGDEC_ZIGZAG[static_cast<std::size_t>(k)]] = v * q[k];
    if (k == 63) break;
  }
  for (int r = 0; r < 8; ++r) jpgdec_idct_row(c.coefficients + 8 * r);
  for (int col = 0; col < 8; ++col) {
    jpgdec_idct_column(c.coefficients + col, destination + col, component->stride);
  }
}

}  // namespace tavrik
