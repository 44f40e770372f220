// Builds small baseline JPEG streams by hand for the decoder tests: marker
// segments, Huffman tables and entropy-coded blocks, with byte stuffing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrik::test {

using Bytes = std::vector<unsigned char>;

// A Huffman table as a DHT segment carries it: code counts per length and
// the symbols in code order. Codes are assigned canonically.
struct HuffTable {
  std::array<std::uint8_t, 16> counts{};
  std::vector<std::uint8_t> symbols;

  struct Code {
    std::uint32_t bits = 0;
    int length = 0;  // 0: the symbol has no code
  };
  Code code_of(std::uint8_t symbol) const;
};

// DC table: the sixteen 4-bit codes 0000..1111 carry the sizes 0..14, and
// 1111 a second code for size 0 (a complete code: all 1-bits decode, as a
// difference of 0).
HuffTable dc_table_4bit();
// DC table with the sizes 0..11 on 4-bit codes (1100..1111 are not codes).
HuffTable dc_table_partial();
// AC table: 8-bit codes for every run/size symbol 0x01..0xFA, then F0, then
// fillers; EOB (0x00) on the 9-bit all-ones code 111111111 (a complete code).
HuffTable ac_table_8bit();

struct FrameComponent {
  int id;
  int h;
  int v;
  int quant;
};

// Entropy-coded data with FF stuffing.
class BitWriter {
 public:
  void put(std::uint32_t bits, int length);
  // A value of `size` bits in the JPEG sign convention (negative values are
  // stored as value + 2^size - 1).
  void put_value(int value, int size);
  void code(const HuffTable& t, std::uint8_t symbol);
  // One block: DC difference, then (run, value) AC pairs in zig-zag order,
  // then EOB unless the last pair reached position 63.
  void block(const HuffTable& dc, const HuffTable& ac, int dc_diff,
             const std::vector<std::pair<int, int>>& ac_pairs = {});
  void pad_with_ones();  // to the byte boundary
  const Bytes& bytes() const { return out_; }

 private:
  void put_byte(unsigned char b);
  Bytes out_;
  std::uint32_t acc_ = 0;
  int count_ = 0;
};

int value_size(int value);  // bits needed for |value| (0 for 0)

// Segments; each returns the marker and its payload with the length field.
Bytes soi();
Bytes eoi();
Bytes segment(int marker, const Bytes& payload);
Bytes dqt(int table, const std::array<std::uint8_t, 64>& values);
Bytes dqt_flat(int table, std::uint8_t value);
Bytes sof0(int width, int height, const std::vector<FrameComponent>& components, int marker = 0xC0,
           int precision = 8);
Bytes dht(int table_class, int table, const HuffTable& t);
Bytes dri(int interval);
// Scan header for the given components: (id, dc table, ac table).
Bytes sos(const std::vector<std::array<int, 3>>& components, int ss = 0, int se = 63, int ah_al = 0);
Bytes app(int n, const Bytes& payload);
Bytes com(const std::string& text);

Bytes cat(std::initializer_list<Bytes> parts);

// A stream cut into its parts, so a test can replace one of them.
struct JpegParts {
  Bytes head = soi();
  Bytes tables;   // DQT and DHT segments
  Bytes frame;    // SOF
  Bytes restart;  // DRI
  Bytes scan;     // SOS
  Bytes data;     // entropy-coded data
  Bytes tail = eoi();
  Bytes join() const { return cat({head, tables, frame, restart, scan, data, tail}); }
};

// The quantised DC value of block (bx, by) of component c, counted in the
// component's own block grid.
using DcOf = std::function<int(int c, int bx, int by)>;

// A picture whose blocks carry only a DC term: all tables 1 (DQT 0), the
// 4-bit DC table 0 and the 8-bit AC table 0 for every component, blocks in
// MCU order, a restart marker every `restart` MCUs when nonzero.
JpegParts dc_parts(int width, int height, const std::vector<FrameComponent>& components, const DcOf& dc_of,
                   int restart = 0);

// The DC value whose block comes out as the flat sample s (0..255).
constexpr int dc_for_level(int s) { return 8 * (s - 128); }
}  // namespace tavrik::test
