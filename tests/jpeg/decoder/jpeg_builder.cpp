/*
 * Builds baseline-style JPEG streams piece by piece, so that tests control each table, header
 * field and coefficient. Marker helpers wrap a payload through segment(), while BitWriter turns
 * coefficient values into Huffman codes plus extra bits, looking each code up in the same
 * HuffTable that dht() writes out. dc_parts() joins the two into a DC-only image, returned as
 * separate parts without SOI or EOI. A BitWriter must be padded before its bytes are taken, or the
 * last partial byte is lost.
 */
#include "jpeg_builder.hpp"

#include <algorithm>
#include <cstdlib>

namespace tavrik::test {

// Walks the canonical code order: codes count up within a length and double on moving to the next.
// With twelve 4-bit codes, symbols[2] gets 0010. A repeated symbol yields its first code, and an
// absent one yields a default Code, whose length BitWriter::code checks for 0.
HuffTable::Code HuffTable::code_of(std::uint8_t symbol) const {
  std::uint32_t code = 0;
  std::size_t index = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < counts[static_cast<std::size_t>(length - 1)]; ++i, ++index, ++code) {
      if (symbols[index] == symbol) return Code{code, length};
    }
    code <<= 1;
  }
  return Code{};
}

HuffTable dc_table_4bit() {
  HuffTable t;
  t.counts[3] = 16;
  for (int s = 0; s < 15; ++s) t.symbols.push_back(static_cast<std::uint8_t>(s));
  t.symbols.push_back(0);  // 1111: a second code for a difference of 0
  return t;
}

// Only 0000 to 1011 are assigned, so a stream starting with 1100 or above matches no code. Sizes
// stop at 11.
HuffTable dc_table_partial() {
  HuffTable t;
  t.counts[3] = 12;
  for (int s = 0; s < 12; ++s) t.symbols.push_back(static_cast<std::uint8_t>(s));
  return t;
}

// Holds 257 symbols: 255 codes of 8 bits, then two of 9. After 11111110 the next code is 255,
// doubled to 510, so the last filler gets 111111110. Sizes run from 1 to 10, which limits AC
// values to a magnitude of 1023.
HuffTable ac_table_8bit() {
  HuffTable t;
  for (int run = 0; run < 16; ++run) {
    for (int size = 1; size <= 10; ++size) t.symbols.push_back(static_cast<std::uint8_t>(run << 4 | size));
  }
  t.symbols.push_back(0xF0);
  while (t.symbols.size() < 256) t.symbols.push_back(0xFB);  // fillers no stream uses
  t.symbols.push_back(0x00);  // EOB last: 111111111
  t.counts[7] = 255;
  t.counts[8] = 2;
  return t;
}

// Counts the bits of the magnitude, JPEG's size category: 0 gives 0, 5 and -5 both give 3.
int value_size(int value) {
  int v = std::abs(value);
  int n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

void BitWriter::put_byte(unsigned char b) {
  out_.push_back(b);
  // A zero is stuffed after FF in entropy-coded data so that the decoder does not take it for a
  // marker.
  if (b == 0xFF) out_.push_back(0x00);
}

// Sends the most significant bit first; bits short of a full byte wait in acc_ for the next call.
void BitWriter::put(std::uint32_t bits, int length) {
  for (int i = length - 1; i >= 0; --i) {
    acc_ = (acc_ << 1) | ((bits >> i) & 1u);
    if (++count_ == 8) {
      put_byte(static_cast<unsigned char>(acc_));
      acc_ = 0;
      count_ = 0;
    }
  }
}

void BitWriter::put_value(int value, int size) {
  if (size == 0) return;
  // Negative values are stored offset so that their top bit is 0: -5 in 3 bits becomes -5 + 8 - 1
  // = 2, or 010, while 5 is 101.
  const int stored = value >= 0 ? value : value + (1 << size) - 1;
  put(static_cast<std::uint32_t>(stored), size);
}

void BitWriter::code(const HuffTable& t, std::uint8_t symbol) {
  const HuffTable::Code c = t.code_of(symbol);
  if (c.length == 0) std::abort();  // a test asked for a symbol its table lacks
  put(c.bits, c.length);
}

// Each pair is a count of zeros and the value after them, in zigzag order. Values must be nonzero,
// since size 0 with run 0 would be the end-of-block code.
void BitWriter::block(const HuffTable& dc, const HuffTable& ac, int dc_diff,
                      const std::vector<std::pair<int, int>>& ac_pairs) {
  const int size = value_size(dc_diff);
  code(dc, static_cast<std::uint8_t>(size));
  put_value(dc_diff, size);
  int k = 0;
  for (const auto& [run, value] : ac_pairs) {
    int r = run;
    // A run field holds at most 15, so each F0 code skips 16 zeros: a run of 20 becomes F0, then a
    // run of 4, and k advances by 16 + 5 = 21.
    while (r > 15) {
      code(ac, 0xF0);
      r -= 16;
      k += 16;
    }
    const int s = value_size(value);
    code(ac, static_cast<std::uint8_t>(r << 4 | s));
    put_value(value, s);
    k += r + 1;
  }
  // k counts the AC positions already covered; a block filled to position 63 takes no end-of-block
  // code.
  if (k < 63) code(ac, 0x00);
}

void BitWriter::pad_with_ones() {
  while (count_ != 0) put(1, 1);
}

Bytes soi() { return {0xFF, 0xD8}; }
Bytes eoi() { return {0xFF, 0xD9}; }

Bytes segment(int marker, const Bytes& payload) {
  // The length field counts its own two bytes but not the marker, so an empty payload gives 2.
  const std::size_t length = payload.size() + 2;
  Bytes out = {0xFF, static_cast<unsigned char>(marker), static_cast<unsigned char>(length >> 8),
               static_cast<unsigned char>(length & 0xFF)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A table number below 16 leaves the high nibble 0, meaning 8-bit entries. The values go out in
// the order given, which the decoder reads as zigzag.
Bytes dqt(int table, const std::array<std::uint8_t, 64>& values) {
  Bytes p = {static_cast<unsigned char>(table)};
  p.insert(p.end(), values.begin(), values.end());
  return segment(0xDB, p);
}

Bytes dqt_flat(int table, std::uint8_t value) {
  std::array<std::uint8_t, 64> v{};
  v.fill(value);
  return dqt(table, v);
}

Bytes sof0(int width, int height, const std::vector<FrameComponent>& components, int marker,
           int precision) {
  // Height precedes width, both high byte first.
  Bytes p = {static_cast<unsigned char>(precision), static_cast<unsigned char>(height >> 8),
             static_cast<unsigned char>(height & 0xFF), static_cast<unsigned char>(width >> 8),
             static_cast<unsigned char>(width & 0xFF),
             static_cast<unsigned char>(components.size())};
  for (const FrameComponent& c : components) {
    p.push_back(static_cast<unsigned char>(c.id));
    p.push_back(static_cast<unsigned char>(c.h << 4 | c.v));
    p.push_back(static_cast<unsigned char>(c.quant));
  }
  return segment(marker, p);
}

Bytes dht(int table_class, int table, const HuffTable& t) {
  Bytes p = {static_cast<unsigned char>(table_class << 4 | table)};
  p.insert(p.end(), t.counts.begin(), t.counts.end());
  p.insert(p.end(), t.symbols.begin(), t.symbols.end());
  return segment(0xC4, p);
}

Bytes dri(int interval) {
  return segment(0xDD, {static_cast<unsigned char>(interval >> 8),
                        static_cast<unsigned char>(interval & 0xFF)});
}

// Each component is {id, DC table, AC table}, the two table numbers sharing one byte.
Bytes sos(const std::vector<std::array<int, 3>>& components, int ss, int se, int ah_al) {
  Bytes p = {static_cast<unsigned char>(components.size())};
  for (const auto& c : components) {
    p.push_back(static_cast<unsigned char>(c[0]));
    p.push_back(static_cast<unsigned char>(c[1] << 4 | c[2]));
  }
  p.push_back(static_cast<unsigned char>(ss));
  p.push_back(static_cast<unsigned char>(se));
  p.push_back(static_cast<unsigned char>(ah_al));
  return segment(0xDA, p);
}

Bytes app(int n, const Bytes& payload) { return segment(0xE0 + n, payload); }

Bytes com(const std::string& text) { return segment(0xFE, Bytes(text.begin(), text.end())); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

JpegParts dc_parts(int width, int height, const std::vector<FrameComponent>& components, const DcOf& dc_of,
                   int restart) {
  const HuffTable dc = dc_table_4bit();
  const HuffTable ac = ac_table_8bit();
  std::vector<FrameComponent> comps = components;
  int hmax = 1;
  int vmax = 1;
  // A scan of one component has one block per MCU whatever its sampling factors, so the layout
  // uses 1x1 while the frame header keeps the factors given.
  if (comps.size() == 1) {
    comps[0].h = 1;
    comps[0].v = 1;
  }
  for (const FrameComponent& c : comps) {
    hmax = std::max(hmax, c.h);
    vmax = std::max(vmax, c.v);
  }
  // Rounds up to whole MCUs: width 17 with hmax 2 gives (17 + 15) / 16 = 2 columns. dc_of is
  // therefore also asked for blocks beyond the image edge.
  const int mcu_cols = (width + 8 * hmax - 1) / (8 * hmax);
  const int mcu_rows = (height + 8 * vmax - 1) / (8 * vmax);
  JpegParts p;
  p.tables = cat({dqt_flat(0, 1), dht(0, 0, dc), dht(1, 0, ac)});
  p.frame = sof0(width, height, components);
  if (restart != 0) p.restart = dri(restart);
  std::vector<std::array<int, 3>> scan;
  for (const FrameComponent& c : components) scan.push_back({c.id, 0, 0});
  p.scan = sos(scan);
  std::vector<int> pred(comps.size(), 0);
  BitWriter bw;
  int marker = 0;
  int mcus = 0;
  for (int my = 0; my < mcu_rows; ++my) {
    for (int mx = 0; mx < mcu_cols; ++mx) {
      // Tested before an MCU is written, so no restart marker comes ahead of the first or after
      // the last.
      if (restart != 0 && mcus != 0 && mcus % restart == 0) {
        bw.pad_with_ones();
        p.data.insert(p.data.end(), bw.bytes().begin(), bw.bytes().end());
        p.data.push_back(0xFF);
        // Restart markers cycle through D0 to D7.
        p.data.push_back(static_cast<unsigned char>(0xD0 + (marker++ & 7)));
        bw = BitWriter();
        // The decoder resets its DC predictions at a restart, so the differences must start from 0
        // again here too.
        std::fill(pred.begin(), pred.end(), 0);
      }
      ++mcus;
      for (std::size_t i = 0; i < comps.size(); ++i) {
        for (int sy = 0; sy < comps[i].v; ++sy) {
          for (int sx = 0; sx < comps[i].h; ++sx) {
            const int value = dc_of(static_cast<int>(i), mx * comps[i].h + sx, my * comps[i].v + sy);
            // The difference from the same component's previous block is coded; its size must be
            // at most 14, or the table lookup aborts.
            bw.block(dc, ac, value - pred[i]);
            pred[i] = value;
          }
        }
      }
    }
  }
  bw.pad_with_ones();
  p.data.insert(p.data.end(), bw.bytes().begin(), bw.bytes().end());
  return p;
}

}  // namespace tavrik::test
