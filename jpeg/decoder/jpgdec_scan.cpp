// Fast entropy decoding of the scan: the MCU loop over a 64-bit bit buffer,
// with first-level Huffman tables that resolve short codes (and, for short
// code + value pairs, the value too) in one look-up.
//
// It keeps the reference bit reader's rules exactly: stuffed FF 00 (and
// FF FF) read as a data FF, FF D9 ends the input so that 1-bits follow,
// FF D0..D7 stay in the bit stream as 16 bits. The reference reader fails
// (status 5) when it has to fetch a byte FF that ends the input or that
// introduces any other marker; it fetches a byte only when a peek of n bits
// (16 for every code, then the value's size) finds fewer bits buffered. This
// reader fills its buffer eagerly but stops in front of such a byte, and
// fails only when a peek of the same n bits finds fewer bits buffered, so it
// fails at exactly the same point of the same scan.
#include <cstring>

#include "jpeg/decoder/jpeg_markers.hpp"
#include "jpeg/decoder/jpgdec_internal.hpp"

namespace tavrik {

namespace {

JpgDecContext& ctx() { return g_jpgdec; }

// First-level table entries (JPGDEC_FAST_BITS index bits):
//   0                     no code of at most 10 bits begins here: use lookup
//   len | sym << 8        a code of len bits for symbol sym
//   total | COMBINED | run << 8 | value << 16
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
      fast[i] = static_cast<std::uint32_t>(len + n) | static_cast<std::uint32_t>(s >> 4) << 8 |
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

  void push(unsigned byte) {
    acc |= static_cast<std::uint64_t>(byte) << (56 - count);
    count += 8;
  }

  // Fills the buffer to more than 56 bits, or up to a byte FF that ends the
  // input or introduces a marker other than RSTn and EOI.
  void refill() {
    while (count <= 56) {
      if (end - cur >= 8) {
        const std::uint64_t w = load_be64(cur);
        if (!has_ff_byte(w)) {
          const int k = (64 - count) >> 3;  // whole bytes that fit
          acc |= (w & (~std::uint64_t{0} << (64 - 8 * k))) >> count;
          count += 8 * k;
          cur += k;
          continue;
        }
      }
      if (cur >= end) {
        push(0xFF);  // past the end of the input every bit reads as 1
        continue;
      }
      const unsigned b = *cur;
      if (b != 0xFF) {
        push(b);
        ++cur;
        continue;
      }
      if (end - cur < 2) return;  // FF ends the input
      const unsigned m = cur[1];
      if (m == 0x00 || m == 0xFF) {
        push(0xFF);
        cur += 2;
      } else if (m == jpeg::EOI) {
        push(0xFF);
        cur += 2;
        end = cur;
      } else if (m >= jpeg::RST0 && m <= jpeg::RST7) {
        if (count > 48) return;  // both bytes next time
        push(0xFF);
        push(m);
        cur += 2;
      } else {
        return;  // a marker that cannot sit in entropy-coded data
      }
    }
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
      k += static_cast<int>((combined >> 8) & 0x0F) + 1;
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

void jpgdec_decode_scan_fast() {
  JpgDecContext& c = ctx();
  const JpgDecKernels& kernels = jpgdec_kernels();
  bool built[4] = {};
  BlockTables tables[3];
  for (int i = 0; i < c.component_count; ++i) {
    const JpgDecComponent& comp = c.components[i];
    for (int t : {comp.dc_table, comp.ac_table}) {
      if (!built[t]) build_fast_table(c.lookup[t], c.fast[t]);
      built[t] = true;
    }
    tables[i] = BlockTables{{c.fast[comp.dc_table], c.lookup[comp.dc_table]},
                            {c.fast[comp.ac_table], c.lookup[comp.ac_table]},
                            c.quant[comp.quant_index]};
  }
  DeferredIdct idct{};
  idct.kernels = &kernels;
  BitReader br{0, 0, c.cursor, c.cursor + c.remaining};
  int countdown = c.restart_interval;
  int expected = 0;
  int mx = 0;
  int my = 0;
  int result = JPGDEC_SCAN_DONE;
  for (;;) {
    Block b = Block::flat;
    for (int i = 0; i < c.component_count && b != Block::failed; ++i) {
      JpgDecComponent& comp = c.components[i];
      const std::size_t stride = static_cast<std::size_t>(comp.stride);
      for (int sy = 0; sy < comp.v_samples && b != Block::failed; ++sy) {
        const std::size_t row = static_cast<std::size_t>(my * comp.v_samples + sy);
        unsigned char* line = comp.samples + row * stride * 8 +
                              static_cast<std::size_t>(mx * comp.h_samples) * 8;
        for (int sx = 0; sx < comp.h_samples; ++sx) {
          unsigned char* dst = line + sx * 8;
          b = decode_block(br, comp, tables[i], idct.target(), dst);
          if (b == Block::failed) break;
          if (b == Block::coded) idct.coded(dst, comp.stride);
        }
      }
    }
    if (b == Block::failed) {
      result = JPGDEC_BAD_DATA;
      break;
    }
    if (++mx == c.mcu_cols) {
      mx = 0;
      if (++my == c.mcu_rows) {
        idct.flush();
        break;
      }
    }
    if (c.restart_interval != 0 && --countdown == 0) {
      br.drop(br.count & 7);  // to the byte boundary
      if (!br.ensure(16)) {
        result = JPGDEC_BAD_DATA;
        break;
      }
      const int m = br.take(16);
      if ((m & 0xFFF8) != 0xFFD0 || (m & 7) != expected) {
        result = JPGDEC_BAD_DATA;
        break;
      }
      expected = (expected + 1) & 7;
      countdown = c.restart_interval;
      for (JpgDecComponent& comp : c.components) comp.dc_predictor = 0;
    }
  }
  c.cursor = br.cur;
  c.remaining = static_cast<int>(br.end - br.cur);
  c.status = result;
}

}  // namespace tavrik
