// JPEG stream walk and segment parsers (frame, Huffman and quantisation
// tables, restart interval, scan header), plus the reference form of the
// entropy decoder: the bit reader, value decoding and block decoding.
//
// Everything works on the one global context. Each parser reads only inside
// a segment whose declared length was compared with the bytes really left,
// and reports failure by setting `status`, which ends the walk.
#include <algorithm>
#include <cstring>

#include "jpeg/decoder/jpgdec_internal.hpp"
#include "jpeg/decoder/jpeg_markers.hpp"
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

void jpgdec_read_frame() {
  JpgDecContext& c = ctx();
  // One frame per stream: a second header would replace planes that the
  // scan of the first one has to fill.
  if (c.frame_seen) {
    fail(JPGDEC_UNSUPPORTED);
    return;
  }
  if (!jpgdec_segment_length()) return;
  if (c.segment_left <= 8) {
    fail(JPGDEC_BAD_DATA);
    return;
  }
  const unsigned char* p = c.cursor;
  if (p[0] != 8) {
    fail(JPGDEC_UNSUPPORTED);
    return;
  }
  const int height = bytes::read_be16(p + 1);
  const int width = bytes::read_be16(p + 3);
  const int count = p[5];
  // An empty frame has no block grid to decode into.
  if (width == 0 || height == 0) {
    fail(JPGDEC_BAD_DATA);
    return;
  }
  c.frame_seen = true;
  c.height = height;
  c.width = width;
  c.component_count = count;
  jpgdec_advance(6);
  if (count != 1 && count != 3) {
    fail(JPGDEC_UNSUPPORTED);
    return;
  }
  if (c.segment_left < 3 * count) {
    fail(JPGDEC_BAD_DATA);
    return;
  }
  int hmax = 1;
  int vmax = 1;
  for (int i = 0; i < count; ++i) {
    JpgDecComponent& comp = c.components[i];
    const unsigned char* q = c.cursor;
    comp.id = q[0];
    comp.h_samples = q[1] >> 4;
    comp.v_samples = q[1] & 0x0F;
    if (comp.h_samples == 0) return fail(JPGDEC_BAD_DATA);
    if (!is_power_of_two(comp.h_samples)) return fail(JPGDEC_UNSUPPORTED);
    if (comp.v_samples == 0) return fail(JPGDEC_BAD_DATA);
    if (!is_power_of_two(comp.v_samples)) return fail(JPGDEC_UNSUPPORTED);
    if ((q[2] & 0xFC) != 0) return fail(JPGDEC_BAD_DATA);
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
  c.mcu_cols = (width + c.mcu_width - 1) / c.mcu_width;
  c.mcu_rows = (height + c.mcu_height - 1) / c.mcu_height;

  // Sizes first, all in 64 bits, so nothing is allocated for a frame that
  // cannot be decoded.
  std::uint64_t plane_bytes[3] = {};
  std::uint64_t total = 0;
  for (int i = 0; i < count; ++i) {
    JpgDecComponent& comp = c.components[i];
    const int h = comp.h_samples;
    const int v = comp.v_samples;
    comp.plane_width = (width * h + hmax - 1) / hmax;
    comp.plane_height = (height * v + vmax - 1) / vmax;
    comp.stride = c.mcu_cols * 8 * h;
    // The doubling filters need three samples in every direction they double.
    if ((comp.plane_width < 3 && h != hmax) || (comp.plane_height < 3 && v != vmax)) {
      fail(JPGDEC_UNSUPPORTED);
      return;
    }
    plane_bytes[i] = static_cast<std::uint64_t>(comp.stride) *
                     static_cast<std::uint64_t>(c.mcu_rows) * 8u * static_cast<std::uint64_t>(v);
    total += plane_bytes[i];
  }
  const std::uint64_t rgb_bytes =
      count == 3 ? static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3u : 0;
  total += rgb_bytes;
  if (total > jpgdec_memory_cap()) {
    fail(JPGDEC_NO_MEMORY);
    return;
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
    return;
  }
  for (int i = 0; i < count; ++i) {
    JpgDecComponent& comp = c.components[i];
    comp.samples = jpgdec_alloc(static_cast<std::size_t>(plane_bytes[i]), &comp.samples_capacity);
    if (comp.samples == nullptr) {
      fail(JPGDEC_NO_MEMORY);
      return;
    }
  }
  if (count == 3) {
    c.rgb_pixels = jpgdec_alloc(static_cast<std::size_t>(rgb_bytes), &c.rgb_capacity);
    if (c.rgb_pixels == nullptr) {
      fail(JPGDEC_NO_MEMORY);
      return;
    }
  }
  jpgdec_advance(c.segment_left);  // extra bytes in the segment are ignored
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
    JpgDecCodeEntry* table = c.lookup[t];
    c.lookup_dirty = static_cast<std::uint8_t>(c.lookup_dirty | (1u << t));
    // Canonical codes: codes of one length are consecutive, and the entries
    // of a code of length L are the 2^(16-L) indices that begin with it.
    int span = JPGDEC_LOOKUP_SIZE;
    int unfilled = JPGDEC_LOOKUP_SIZE;
    int pos = 0;
    for (int length = 1; length <= 16; ++length) {
      span >>= 1;
      const int n = counts[length - 1];
      if (n == 0) continue;
      if (c.segment_left < n) return fail(JPGDEC_BAD_DATA);
      unfilled -= n * span;
      if (unfilled < 0) return fail(JPGDEC_BAD_DATA);  // more codes than 16 bits hold
      for (int i = 0; i < n; ++i) {
        const JpgDecCodeEntry e{static_cast<std::uint8_t>(length), c.cursor[i]};
        std::fill(table + pos, table + pos + span, e);
        pos += span;
      }
      jpgdec_advance(n);
    }
    for (int p = pos; p < JPGDEC_LOOKUP_SIZE; ++p) table[p].length = 0;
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

namespace {

// The MCU loop of the reference form.
void decode_scan_reference() {
  JpgDecContext& c = ctx();
  int countdown = c.restart_interval;
  int expected = 0;
  int mx = 0;
  int my = 0;
  for (;;) {
    for (int i = 0; i < c.component_count; ++i) {
      JpgDecComponent& comp = c.components[i];
      for (int sy = 0; sy < comp.v_samples; ++sy) {
        for (int sx = 0; sx < comp.h_samples; ++sx) {
          const std::size_t row = static_cast<std::size_t>(my * comp.v_samples + sy);
          const std::size_t col = static_cast<std::size_t>(mx * comp.h_samples + sx);
          unsigned char* dst =
              comp.samples + (row * static_cast<std::size_t>(comp.stride) + col) * 8;
          jpgdec_decode_block(&comp, dst);
          if (c.status != 0) return;
        }
      }
    }
    if (++mx == c.mcu_cols) {
      mx = 0;
      if (++my == c.mcu_rows) {
        c.status = JPGDEC_SCAN_DONE;
        return;
      }
    }
    if (c.restart_interval != 0 && --countdown == 0) {
      jpgdec_align_bits();
      const int m = jpgdec_take_bits(16);
      if ((m & 0xFFF8) != 0xFFD0 || (m & 7) != expected) return fail(JPGDEC_BAD_DATA);
      expected = (expected + 1) & 7;
      countdown = c.restart_interval;
      for (JpgDecComponent& comp : c.components) comp.dc_predictor = 0;
    }
  }
}

}  // namespace

void jpgdec_read_scan() {
  JpgDecContext& c = ctx();
  if (!jpgdec_segment_length()) return;
  if (c.segment_left < 2 * c.component_count + 4) return fail(JPGDEC_BAD_DATA);
  if (c.cursor[0] != c.component_count) return fail(JPGDEC_UNSUPPORTED);
  jpgdec_advance(1);
  for (int i = 0; i < c.component_count; ++i) {
    JpgDecComponent& comp = c.components[i];
    if (c.cursor[0] != comp.id) return fail(JPGDEC_BAD_DATA);
    const int s = c.cursor[1];
    if ((s & 0xEE) != 0) return fail(JPGDEC_BAD_DATA);
    comp.dc_table = s >> 4;
    comp.ac_table = (s & 1) | 2;
    jpgdec_advance(2);
  }
  if (c.cursor[0] != 0 || c.cursor[1] != 63 || c.cursor[2] != 0) {
    return fail(JPGDEC_UNSUPPORTED);  // progressive or lossless scan parameters
  }
  jpgdec_advance(c.segment_left);
  if (c.status != 0) return;
  // A scan that names no components and comes before any frame has no MCU
  // grid: it would never reach its last MCU.
  if (!c.frame_seen) return fail(JPGDEC_BAD_DATA);
  if (jpgdec_path() == JpgDecPath::reference) {
    decode_scan_reference();
  } else {
    jpgdec_decode_scan_fast();
  }
}

int jpgdec_parse(const unsigned char* data, int size) {
  JpgDecContext& c = ctx();
  // A negative size is no input at all (clearing its top bit would claim
  // almost 2 GiB of bytes that are not there).
  if (data == nullptr || size < 2) return JPGDEC_NOT_JPEG;
  c.cursor = data;
  c.remaining = size;
  if (data[0] != 0xFF || data[1] != jpeg::SOI) return JPGDEC_NOT_JPEG;
  jpgdec_advance(2);
  while (c.status == 0) {
    if (c.remaining < 2 || c.cursor[0] != 0xFF) return JPGDEC_BAD_DATA;
    const int marker = c.cursor[1];
    jpgdec_advance(2);
    switch (marker) {
      case jpeg::SOF0: jpgdec_read_frame(); break;
      case jpeg::DHT: jpgdec_read_huffman(); break;
      case jpeg::DQT: jpgdec_read_quant(); break;
      case jpeg::DRI: jpgdec_read_restart(); break;
      case jpeg::SOS: jpgdec_read_scan(); break;
      case jpeg::COM: jpgdec_skip_segment(); break;
      default:
        if (marker >= jpeg::APP0 && marker <= jpeg::APP15) {
          jpgdec_skip_segment();
          break;
        }
        // Other frame types, DAC, a second SOI, EOI before the scan, RSTn
        // outside the scan, a fill byte.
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
    if (c.remaining <= 0) {
      // Past the end of the input every bit reads as 1.
      c.bit_buffer = (c.bit_buffer << 8) | 0xFFu;
      c.bit_count += 8;
      continue;
    }
    const unsigned b = *c.cursor++;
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
    if (m == 0x00 || m == 0xFF) continue;  // stuffed FF (or a fill byte): data FF
    if (m == jpeg::EOI) {
      c.remaining = 0;
    } else if (m >= jpeg::RST0 && m <= jpeg::RST7) {
      // The marker stays in the bit stream, where the restart check reads it.
      c.bit_buffer = (c.bit_buffer << 8) | m;
      c.bit_count += 8;
    } else {
      fail(JPGDEC_BAD_DATA);
    }
  }
  return static_cast<int>((c.bit_buffer >> (c.bit_count - n)) & ((1u << n) - 1u));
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
