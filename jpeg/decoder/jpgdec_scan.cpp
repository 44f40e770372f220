// Fast entropy decoding of sequential scans: the MCU loop over a 64-bit bit
// buffer, with first-level Huffman tables that resolve short codes (and, for
// short code + value pairs, the value too) in one look-up; progressive scans
// in both forms; the inverse DCT of a progressive frame's coefficients.
//
// The fast reader keeps the reference bit reader's rules exactly: fill bytes
// FF before a marker (or before a stuffed 00) are passed over, stuffed FF 00
// reads as a data FF, FF D0..D7 stay in the bit stream as 16 bits, any other
// marker ends the scan's data (it stays in the input and 1-bits follow). The reference reader fails (status 5) when it has to fetch
// a byte FF that ends the input; it fetches a byte only when a peek of n bits
// (16 for every code, then the value's size) finds fewer bits buffered. This
// reader fills its buffer eagerly but stops in front of such a byte, and
// fails only when a peek of the same n bits finds fewer bits buffered, so it
// fails at exactly the same point of the same scan.
#include <algorithm>
#include <bit>
#include <cstring>

#include "jpeg/decoder/jpeg_markers.hpp"
#include "jpeg/decoder/jpgdec_internal.hpp"

namespace tavrik {

namespace {

JpgDecContext& ctx() { return g_jpgdec; }

// First-level table entries (JPGDEC_FAST_BITS index bits):
//   0                     no code of at most 10 bits begins here: use lookup
//   len | sym << 8        a code of len bits for symbol sym
//   total | COMBINED | run << 8 | size << 12 | value << 16
//                         a code and its value bits, total bits in all
constexpr std::uint32_t COMBINED = 0x80;
constexpr int FAST_SHIFT = 64 - JPGDEC_FAST_BITS;

void build_fast_table(const JpgDecCodeEntry* lookup, std::uint32_t* fast) {
  constexpr int kIndexBits = JPGDEC_FAST_BITS;
  for (int i = 0; i < (1 << kIndexBits); ++i) {
    // A code of at most kIndexBits bits covers every 16-bit index that
    // begins with these bits, so the first of them speaks for all.
    const JpgDecCodeEntry e = lookup[i << (16 - kIndexBits)];
    if (e.length == 0 || e.length > kIndexBits) {
      fast[i] = 0;
      continue;
    }
    const int len = e.length;
    const int s = e.symbol;
    const int n = s & 0x0F;
    if (n != 0 && len + n <= kIndexBits) {
      int v = (i >> (kIndexBits - len - n)) & ((1 << n) - 1);
      if (v < (1 << (n - 1))) v = v - (1 << n) + 1;
      fast[i] = static_cast<std::uint32_t>(len + n) | static_cast<std::uint32_t>(s) << 8 |
                COMBINED | static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)) << 16;
    } else {
      fast[i] = static_cast<std::uint32_t>(len) | static_cast<std::uint32_t>(s) << 8;
    }
  }
}

// Zig-zag position -> index in a block stored column by column.
constexpr std::array<std::uint8_t, 64> make_zigzag_by_column() {
  std::array<std::uint8_t, 64> out{};
  for (std::size_t k = 0; k < 64; ++k) {
    const int natural = JPGDEC_ZIGZAG[k];
    out[k] = static_cast<std::uint8_t>((natural % 8) * 8 + natural / 8);
  }
  return out;
}
constexpr std::array<std::uint8_t, 64> ZIGZAG_BY_COLUMN = make_zigzag_by_column();
static_assert(ZIGZAG_BY_COLUMN[1] == 8 && ZIGZAG_BY_COLUMN[2] == 1);

inline bool has_ff_byte(std::uint64_t w) {
  const std::uint64_t t = ~w;  // an FF byte of w is a zero byte of t
  return ((t - 0x0101010101010101ull) & ~t & 0x8080808080808080ull) != 0;
}

inline std::uint64_t load_be64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

struct BitReader {
  std::uint64_t acc;  // next bit in bit 63; bits below `count` are zero
  int count;
  const unsigned char* cur;
  const unsigned char* end;
  bool stopped;  // in front of a marker that ends the scan's data
  int input_size;

  void push(unsigned byte) {
    acc |= static_cast<std::uint64_t>(byte) << (56 - count);
    count += 8;
  }

  // Fills the buffer to more than 56 bits, or up to a byte FF that ends the
  // input. In front of a marker other than RSTn the data ends: the marker
  // stays for the walk and 1-bits follow.
  void refill() {
    while (count <= 56) {
      if (end - cur >= 8 && !stopped) {
        const std::uint64_t w = load_be64(cur);
        if (!has_ff_byte(w)) {
          const int k = (64 - count) >> 3;  // whole bytes that fit
          acc |= (w & (~std::uint64_t{0} << (64 - 8 * k))) >> count;
          count += 8 * k;
          cur += k;
          continue;
        }
      }
      if (cur >= end || stopped) {
        push(0xFF);  // past the end of the data every bit reads as 1
        continue;
      }
      const unsigned b = *cur;
      if (b != 0xFF) {
        push(b);
        ++cur;
        continue;
      }
      // Fill bytes: of a run of FF only the last one counts, with the byte
      // after it. Passing over them for good keeps every later refill short.
      while (end - cur >= 2 && cur[1] == 0xFF) ++cur;
      if (end - cur < 2) return;  // FF ends the input
      const unsigned m = cur[1];
      if (m == 0x00) {
        push(0xFF);
        cur += 2;
      } else if (m >= jpeg::RST0 && m <= jpeg::RST7) {
        if (count > 48) return;  // both bytes next time
        push(0xFF);
        push(m);
        cur += 2;
      } else {
        stopped = true;
      }
    }
  }

  // At a restart point: RSTn with n = expected, bytes before it passed over
  // (the search bounded by the input, as past its end only 1-bits come).
  bool restart(int expected) {
    drop(count & 7);  // to the byte boundary
    if (!ensure(16)) return false;
    int m = static_cast<int>(acc >> 48);
    for (int skipped = 0; (m & 0xFFF8) != 0xFFD0; ++skipped) {
      if (skipped > input_size) return false;
      drop(8);
      if (!ensure(16)) return false;
      m = static_cast<int>(acc >> 48);
    }
    drop(16);
    return (m & 7) == expected;
  }

  // False when n bits cannot be had without crossing a bad FF.
  bool ensure(int n) {
    if (count >= n) return true;
    refill();
    return count >= n;
  }

  int take(int n) {  // 1 <= n <= 16, with n bits buffered
    const int v = static_cast<int>(acc >> (64 - n));
    acc <<= n;
    count -= n;
    return v;
  }
  void drop(int n) {
    acc <<= n;
    count -= n;
  }
};

struct TableSet {
  const std::uint32_t* fast;
  const JpgDecCodeEntry* lookup;
};

// One code and, when its symbol asks for them, its value bits. False on an
// invalid code or a failed read.
inline bool decode_value(BitReader& br, const TableSet& t, int* symbol, int* value,
                         std::uint32_t* combined) {
  if (!br.ensure(16)) return false;
  const std::uint32_t e = t.fast[br.acc >> FAST_SHIFT];
  if ((e & COMBINED) != 0) {
    br.drop(static_cast<int>(e & 31));
    *combined = e;
    return true;
  }
  *combined = 0;
  int len;
  int s;
  if (e != 0) {
    len = static_cast<int>(e & 31);
    s = static_cast<int>(e >> 8);
  } else {
    const JpgDecCodeEntry f = t.lookup[br.acc >> 48];
    if (f.length == 0) return false;
    len = f.length;
    s = f.symbol;
  }
  br.drop(len);
  *symbol = s;
  const int n = s & 0x0F;
  if (n == 0) {
    *value = 0;
    return true;
  }
  if (!br.ensure(n)) return false;
  int v = br.take(n);
  if (v < (1 << (n - 1))) v = v - (1 << n) + 1;
  *value = v;
  return true;
}

struct BlockTables {
  TableSet dc;
  TableSet ac;
  const unsigned char* quant;
};

enum class Block { failed, flat, coded };

// Decodes one block into blk (column by column, all zero on entry). A block
// with only a DC term is written at once (it is flat: both passes of the
// inverse DCT take their shortcuts); a coded block is left in blk for the
// inverse DCT. failed: the block is abandoned (status 5).
inline Block decode_block(BitReader& br, JpgDecComponent& comp, const BlockTables& t,
                          std::int32_t* blk, unsigned char* dst) {
  int s = 0;
  int v = 0;
  std::uint32_t combined = 0;
  if (!decode_value(br, t.dc, &s, &v, &combined)) return Block::failed;
  if (combined != 0) v = static_cast<std::int32_t>(combined) >> 16;
  const std::uint32_t pred =
      static_cast<std::uint32_t>(comp.dc_predictor) + static_cast<std::uint32_t>(v);
  comp.dc_predictor = static_cast<int>(pred);
  const std::uint32_t dc = pred * t.quant[0];
  bool has_ac = false;
  int k = 0;
  for (;;) {
    if (!decode_value(br, t.ac, &s, &v, &combined)) return Block::failed;
    if (combined != 0) {
      k += static_cast<int>((combined >> 12) & 0x0F) + 1;
      v = static_cast<std::int32_t>(combined) >> 16;
    } else {
      if (s == 0) break;  // end of block
      if ((s & 0x0F) == 0 && s != 0xF0) return Block::failed;
      k += (s >> 4) + 1;
      if ((s & 0x0F) == 0) {  // F0: sixteen zeros, nothing to store
        if (k > 63) return Block::failed;
        if (k == 63) break;
        continue;
      }
    }
    if (k > 63) return Block::failed;
    blk[ZIGZAG_BY_COLUMN[static_cast<std::size_t>(k)]] = v * t.quant[k];
    has_ac = true;
    if (k == 63) break;
  }
  if (!has_ac) {
    const int level = static_cast<std::int32_t>((dc << 3) + 32) >> 6;
    const unsigned char sample = jpgdec_clip(level + 128);
    const std::ptrdiff_t stride = comp.stride;
    for (int r = 0; r < 8; ++r) std::memset(dst + r * stride, sample, 8);
    return Block::flat;
  }
  blk[0] = static_cast<std::int32_t>(dc);
  return Block::coded;
}

// Runs the inverse DCT of a coded block one block late: by then the
// coefficient stores have left the store buffer, so the vector loads of the
// transform do not stall on them.
struct DeferredIdct {
  alignas(32) std::int32_t blocks[2][64];
  int next;  // the buffer the next block is decoded into
  bool pending;
  unsigned char* dst;
  std::ptrdiff_t stride;
  const JpgDecKernels* kernels;

  std::int32_t* target() { return blocks[next]; }
  void flush() {
    if (!pending) return;
    std::int32_t* b = blocks[next ^ 1];
    kernels->idct(b, dst, stride);
    std::memset(b, 0, sizeof blocks[0]);
    pending = false;
  }
  void coded(unsigned char* block_dst, std::ptrdiff_t block_stride) {
    flush();
    pending = true;
    dst = block_dst;
    stride = block_stride;
    next ^= 1;
  }
};

}  // namespace

namespace {

// A sequential scan in the fast form, decoded one MCU row at a time.
struct FastScan {
  BitReader br;
  DeferredIdct idct;
  BlockTables tables[3];
  JpgDecComponent* comps[3];
  int hs[3];
  int vs[3];
  int count;
  JpgDecScanGrid grid;
  int countdown;
  int expected;
  int next_row;  // the MCU row decoded next
  bool failed;
  bool banded;   // MCU row m goes into slot m % JPGDEC_BAND_MCU_ROWS of the planes
};

FastScan g_scan;

void begin_fast_scan(bool banded) {
  JpgDecContext& c = ctx();
  FastScan& f = g_scan;
  f = FastScan{};
  f.idct.kernels = &jpgdec_kernels();
  f.grid = jpgdec_scan_grid();
  f.count = c.scan_count;
  f.banded = banded;
  bool built[4] = {};
  for (int i = 0; i < c.scan_count; ++i) {
    JpgDecComponent& comp = c.components[c.scan_components[i]];
    f.comps[i] = &comp;
    f.hs[i] = f.grid.single ? 1 : comp.h_samples;
    f.vs[i] = f.grid.single ? 1 : comp.v_samples;
    for (int t : {comp.dc_table, comp.ac_table}) {
      if (!built[t]) build_fast_table(c.lookup[t], c.fast[t]);
      built[t] = true;
    }
    f.tables[i] = BlockTables{{c.fast[comp.dc_table], c.lookup[comp.dc_table]},
                              {c.fast[comp.ac_table], c.lookup[comp.ac_table]},
                              c.quant[comp.quant_index]};
  }
  f.br = BitReader{0, 0, c.cursor, c.cursor + c.remaining, false, c.input_size};
  f.countdown = c.restart_interval;
}

// Decodes MCU row next_row; false when the data fails.
bool decode_fast_row() {
  JpgDecContext& c = ctx();
  FastScan& f = g_scan;
  const int my = f.next_row++;
  const int slot = f.banded ? my % JPGDEC_BAND_MCU_ROWS : my;
  for (int mx = 0; mx < f.grid.cols; ++mx) {
    for (int i = 0; i < f.count; ++i) {
      JpgDecComponent& comp = *f.comps[i];
      const std::size_t stride = static_cast<std::size_t>(comp.stride);
      for (int sy = 0; sy < f.vs[i]; ++sy) {
        const std::size_t row = static_cast<std::size_t>(slot * f.vs[i] + sy);
        unsigned char* line = comp.samples + row * stride * 8 + static_cast<std::size_t>(mx * f.hs[i]) * 8;
        for (int sx = 0; sx < f.hs[i]; ++sx) {
          unsigned char* dst = line + sx * 8;
          const Block b = decode_block(f.br, comp, f.tables[i], f.idct.target(), dst);
          if (b == Block::failed) return false;
          if (b == Block::coded) f.idct.coded(dst, comp.stride);
        }
      }
    }
    // No restart marker follows the last MCU.
    if (mx + 1 == f.grid.cols && my + 1 == f.grid.rows) break;
    if (c.restart_interval != 0 && --f.countdown == 0) {
      if (!f.br.restart(f.expected)) return false;
      f.expected = (f.expected + 1) & 7;
      f.countdown = c.restart_interval;
      for (JpgDecComponent& comp : c.components) comp.dc_predictor = 0;
    }
  }
  f.idct.flush();
  return true;
}

// The inverse DCT of MCU row my of a progressive frame into the band.
void idct_band_row(int my);

}  // namespace

void jpgdec_decode_scan_fast() {
  JpgDecContext& c = ctx();
  begin_fast_scan(false);
  bool ok = true;
  while (ok && g_scan.next_row < g_scan.grid.rows) ok = decode_fast_row();
  c.cursor = g_scan.br.cur;
  c.remaining = static_cast<int>(g_scan.br.end - g_scan.br.cur);
  c.status = ok ? JPGDEC_SCAN_DONE : JPGDEC_BAD_DATA;
}

void jpgdec_begin_banded_scan() {
  JpgDecContext& c = ctx();
  if (c.progressive) {
    g_scan = FastScan{};
    g_scan.grid = {c.mcu_cols, c.mcu_rows, false};
    return;
  }
  begin_fast_scan(true);
}

bool jpgdec_band_need(int mcu_row) {
  FastScan& f = g_scan;
  const bool progressive = ctx().progressive;
  while (!f.failed && f.next_row <= mcu_row && f.next_row < f.grid.rows) {
    if (progressive) {
      idct_band_row(f.next_row++);
    } else if (!decode_fast_row()) {
      f.failed = true;
    }
  }
  return !f.failed;
}

// ---- Progressive scans -------------------------------------------------------

namespace {

// The reference form reads through the 16-bit reader of the decoding rules.
struct ReferenceReader {
  static constexpr bool kKeepsMasks = false;
  // One code and its value bits: symbol (run << 4 | size) and the value.
  bool value(int table, int* symbol, int* v) {
    *v = jpgdec_decode_value(ctx().lookup[table], symbol);
    return ctx().status == 0;
  }
  bool bits(int n, int* v) {
    *v = jpgdec_take_bits(n);
    return ctx().status == 0;
  }
  bool restart(int expected) { return jpgdec_restart_reference(expected); }
  void finish() {}
};

// The fast form reads through the 64-bit buffer and the first-level tables,
// asking for bits in the same amounts as the reference reader.
struct FastReader {
  static constexpr bool kKeepsMasks = true;
  BitReader br;
  TableSet sets[4];

  bool value(int table, int* symbol, int* v) {
    std::uint32_t combined = 0;
    if (!decode_value(br, sets[table], symbol, v, &combined)) return false;
    if (combined != 0) {
      *symbol = static_cast<int>((combined >> 8) & 0xFF);
      *v = static_cast<std::int32_t>(combined) >> 16;
    }
    return true;
  }
  bool bits(int n, int* v) {
    if (!br.ensure(n)) return false;
    *v = br.take(n);
    return true;
  }
  bool restart(int expected) { return br.restart(expected); }
  void finish() {
    JpgDecContext& c = ctx();
    c.cursor = br.cur;
    c.remaining = static_cast<int>(br.end - br.cur);
    }
};

inline std::int16_t wrap16(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// Bits first .. last (0 <= first, last <= 63) of a 64-bit mask; none when
// last < first.
inline std::uint64_t bit_range(int first, int last) {
  if (last < first) return 0;
  const std::uint64_t upto = last == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (last + 1)) - 1;
  return upto & ~((std::uint64_t{1} << first) - 1);
}

// The decoding of one block's share of a progressive scan. With kMasks (the
// fast form) it keeps the block's mask of nonzero AC coefficients and lets
// refinements go straight from one nonzero coefficient to the next; the
// reference form walks every coefficient of the band. Both read the same
// bits in the same order and store the same values.
template <bool kMasks>
struct Progressive {
  int ss, se, ah, al;
  int eob_run;

  template <typename R>
  bool dc_first(R& r, JpgDecComponent& comp, std::int16_t* blk) {
    int s = 0;
    int v = 0;
    if (!r.value(comp.dc_table, &s, &v)) return false;
    const std::uint32_t pred =
        static_cast<std::uint32_t>(comp.dc_predictor) + static_cast<std::uint32_t>(v);
    comp.dc_predictor = static_cast<int>(pred);
    blk[0] = wrap16(static_cast<int>(pred << al));
    return true;
  }

  template <typename R>
  bool dc_refine(R& r, std::int16_t* blk) {
    int bit = 0;
    if (!r.bits(1, &bit)) return false;
    if (bit != 0) blk[0] = wrap16(blk[0] | (1 << al));
    return true;
  }

  template <typename R>
  bool ac_first(R& r, const JpgDecComponent& comp, std::int16_t* blk, std::uint64_t* nonzero) {
    if (eob_run > 0) {
      --eob_run;
      return true;
    }
    for (int k = ss; k <= se;) {
      int s = 0;
      int v = 0;
      if (!r.value(comp.ac_table, &s, &v)) return false;
      const int run = s >> 4;
      if ((s & 0x0F) != 0) {
        k += run;
        if (k > se) return false;
        blk[k] = wrap16(static_cast<int>(static_cast<std::uint32_t>(v) << al));
        if constexpr (kMasks) {
          // The shift can wrap a value to 0 on a hostile stream.
          const std::uint64_t bit = std::uint64_t{1} << k;
          *nonzero = blk[k] != 0 ? *nonzero | bit : *nonzero & ~bit;
        }
        ++k;
      } else if (run == 15) {
        k += 16;  // sixteen zeros
      } else {
        // End of band here and in the next 2^run - 1 + extra blocks.
        eob_run = 1 << run;
        if (run != 0) {
          int extra = 0;
          if (!r.bits(run, &extra)) return false;
          eob_run += extra;
        }
        --eob_run;
        break;
      }
    }
    return true;
  }

  // One correction bit for a coefficient already nonzero (it stays nonzero).
  void apply_correction(int bit, std::int16_t* coef) const {
    const int p1 = 1 << al;
    if (bit != 0 && (*coef & p1) == 0) *coef = wrap16(*coef >= 0 ? *coef + p1 : *coef - p1);
  }

  template <typename R>
  bool correct(R& r, std::int16_t* coef) {
    int bit = 0;
    if (!r.bits(1, &bit)) return false;
    apply_correction(bit, coef);
    return true;
  }

  // The correction bits of the nonzero coefficients in `positions`, in the
  // order of their positions, read up to 16 at a time.
  template <typename R>
  bool correct_all(R& r, std::int16_t* blk, std::uint64_t positions) {
    while (positions != 0) {
      const int n = std::min(std::popcount(positions), 16);
      int bits = 0;
      if (!r.bits(n, &bits)) return false;
      for (int i = n - 1; i >= 0; --i) {
        apply_correction((bits >> i) & 1, &blk[std::countr_zero(positions)]);
        positions &= positions - 1;
      }
    }
    return true;
  }

  template <typename R>
  bool ac_refine(R& r, const JpgDecComponent& comp, std::int16_t* blk, std::uint64_t* nonzero) {
    int k = ss;
    if (eob_run == 0) {
      for (; k <= se; ++k) {
        int s = 0;
        int v = 0;
        if (!r.value(comp.ac_table, &s, &v)) return false;
        int run = s >> 4;
        int set = 0;  // the new coefficient's value, 0 for none
        if ((s & 0x0F) != 0) {
          if ((s & 0x0F) != 1) return false;  // a refinement adds one bit
          set = v > 0 ? (1 << al) : -(1 << al);
        } else if (run != 15) {
          eob_run = 1 << run;
          if (run != 0) {
            int extra = 0;
            if (!r.bits(run, &extra)) return false;
            eob_run += extra;
          }
          break;
        }
        // Skip `run` zero coefficients, correcting the nonzero ones passed;
        // the new coefficient goes into the next zero one.
        if constexpr (kMasks) {
          std::uint64_t zeros = ~*nonzero & bit_range(k, se);
          for (; run > 0 && zeros != 0; --run) zeros &= zeros - 1;
          const int target = zeros == 0 ? se + 1 : std::countr_zero(zeros);
          if (!correct_all(r, blk, *nonzero & bit_range(k, target - 1))) return false;
          k = target;
        } else {
          for (; k <= se; ++k) {
            if (blk[k] != 0) {
              if (!correct(r, &blk[k])) return false;
            } else if (--run < 0) {
              break;
            }
          }
        }
        if (set != 0) {
          if (k > se) return false;
          blk[k] = wrap16(set);
          if constexpr (kMasks) *nonzero |= std::uint64_t{1} << k;
        }
      }
    }
    if (eob_run > 0) {
      if constexpr (kMasks) {
        if (!correct_all(r, blk, *nonzero & bit_range(k, se))) return false;
      } else {
        for (; k <= se; ++k) {
          if (blk[k] != 0 && !correct(r, &blk[k])) return false;
        }
      }
      --eob_run;
    }
    return true;
  }
};

template <typename R>
void decode_progressive(R& r) {
  constexpr bool kMasks = R::kKeepsMasks;
  JpgDecContext& c = ctx();
  const JpgDecScanGrid grid = jpgdec_scan_grid();
  Progressive<kMasks> p{c.spectral_start, c.spectral_end, c.approx_high, c.approx_low, 0};
  const bool dc = p.ss == 0;
  const bool refine = p.ah != 0;
  int countdown = c.restart_interval;
  int expected = 0;
  int mx = 0;
  int my = 0;
  int result = JPGDEC_SCAN_DONE;
  for (;;) {
    bool ok = true;
    for (int i = 0; i < c.scan_count && ok; ++i) {
      JpgDecComponent& comp = c.components[c.scan_components[i]];
      const int hs = grid.single ? 1 : comp.h_samples;
      const int vs = grid.single ? 1 : comp.v_samples;
      const std::size_t blocks_per_row = static_cast<std::size_t>(comp.stride / 8);
      for (int sy = 0; sy < vs && ok; ++sy) {
        for (int sx = 0; sx < hs && ok; ++sx) {
          const std::size_t row = static_cast<std::size_t>(my * vs + sy);
          const std::size_t col = static_cast<std::size_t>(mx * hs + sx);
          const std::size_t index = row * blocks_per_row + col;
          std::int16_t* blk = comp.coefs + index * 64;
          std::uint64_t* nonzero = comp.nonzero + index;
          if (dc) {
            ok = refine ? p.dc_refine(r, blk) : p.dc_first(r, comp, blk);
          } else {
            ok = refine ? p.ac_refine(r, comp, blk, nonzero) : p.ac_first(r, comp, blk, nonzero);
          }
        }
      }
    }
    if (!ok) {
      result = JPGDEC_BAD_DATA;
      break;
    }
    if (++mx == grid.cols) {
      mx = 0;
      if (++my == grid.rows) break;
    }
    if (c.restart_interval != 0 && --countdown == 0) {
      if (!r.restart(expected)) {
        result = JPGDEC_BAD_DATA;
        break;
      }
      expected = (expected + 1) & 7;
      countdown = c.restart_interval;
      p.eob_run = 0;
      for (JpgDecComponent& comp : c.components) comp.dc_predictor = 0;
    }
  }
  r.finish();
  if (c.status == 0 || c.status == JPGDEC_SCAN_DONE) c.status = result;
}

}  // namespace

void jpgdec_decode_scan_progressive() {
  JpgDecContext& c = ctx();
  if (jpgdec_form() == JpgDecForm::reference) {
    ReferenceReader r;
    decode_progressive(r);
    return;
  }
  FastReader r{BitReader{0, 0, c.cursor, c.cursor + c.remaining, false, c.input_size}, {}};
  bool built[4] = {};
  for (int i = 0; i < c.scan_count; ++i) {
    const JpgDecComponent& comp = c.components[c.scan_components[i]];
    for (int t : {comp.dc_table, comp.ac_table}) {
      if (!built[t]) build_fast_table(c.lookup[t], c.fast[t]);
      built[t] = true;
      r.sets[t] = TableSet{c.fast[t], c.lookup[t]};
    }
  }
  decode_progressive(r);
}

}  // namespace tavrik

namespace tavrik {

// ---- Coefficients to samples (progressive frames) --------------------------------

namespace {

// Block row `by` of a component's coefficients into its plane at block row
// `dst_row`.
void idct_block_row(const JpgDecComponent& comp, int by, int dst_row, bool reference) {
  JpgDecContext& c = g_jpgdec;
  const JpgDecKernels& kernels = jpgdec_kernels();
  alignas(32) std::int32_t block[64];
  const unsigned char* q = comp.latched_quant;
  const std::size_t blocks_per_row = static_cast<std::size_t>(comp.stride / 8);
  const std::size_t stride = static_cast<std::size_t>(comp.stride);
  const int cols = (comp.plane_width + 7) / 8;  // only the blocks that carry samples
  const std::int16_t* blk = comp.coefs + static_cast<std::size_t>(by) * blocks_per_row * 64;
  const std::uint64_t* nonzero = comp.nonzero + static_cast<std::size_t>(by) * blocks_per_row;
  unsigned char* dst = comp.samples + static_cast<std::size_t>(dst_row) * 8 * stride;
  for (int bx = 0; bx < cols; ++bx, blk += 64, ++nonzero, dst += 8) {
    if (reference) {
      int* b = c.coefficients;
      for (int k = 0; k < 64; ++k) b[JPGDEC_ZIGZAG[static_cast<std::size_t>(k)]] = blk[k] * q[k];
      for (int r = 0; r < 8; ++r) jpgdec_idct_row(b + 8 * r);
      for (int col = 0; col < 8; ++col) jpgdec_idct_column(b + col, dst + col, comp.stride);
      continue;
    }
    std::uint64_t ac = *nonzero;
    const std::int32_t dc = blk[0] * q[0];
    if (ac == 0) {
      // Flat: both passes of the inverse DCT take their shortcuts.
      const unsigned char sample = jpgdec_clip((((dc << 3) + 32) >> 6) + 128);
      for (int r = 0; r < 8; ++r) std::memset(dst + r * static_cast<std::ptrdiff_t>(stride), sample, 8);
      continue;
    }
    std::memset(block, 0, sizeof block);
    block[0] = dc;
    for (; ac != 0; ac &= ac - 1) {
      const auto k = static_cast<std::size_t>(std::countr_zero(ac));
      block[ZIGZAG_BY_COLUMN[k]] = blk[k] * q[k];
    }
    kernels.idct(block, dst, static_cast<std::ptrdiff_t>(stride));
  }
}

void idct_band_row(int my) {
  JpgDecContext& c = g_jpgdec;
  for (int i = 0; i < c.component_count; ++i) {
    const JpgDecComponent& comp = c.components[i];
    const int rows = (comp.plane_height + 7) / 8;
    for (int sy = 0; sy < comp.v_samples; ++sy) {
      const int by = my * comp.v_samples + sy;
      if (by >= rows) break;
      idct_block_row(comp, by, (my % JPGDEC_BAND_MCU_ROWS) * comp.v_samples + sy, false);
    }
  }
}

}  // namespace

void jpgdec_coefficients_to_planes() {
  JpgDecContext& c = g_jpgdec;
  const bool reference = jpgdec_form() == JpgDecForm::reference;
  for (int i = 0; i < c.component_count; ++i) {
    const JpgDecComponent& comp = c.components[i];
    const int rows = (comp.plane_height + 7) / 8;
    for (int by = 0; by < rows; ++by) idct_block_row(comp, by, by, reference);
  }
}

}  // namespace tavrik
