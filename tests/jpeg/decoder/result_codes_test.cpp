// Result codes of jpgdec_decode for every stream shape the decoder tells
// apart: not JPEG, outside baseline, malformed, too large, and the streams it
// must accept. Every case runs through every form of the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "decode_helpers.hpp"
#include "test_support.hpp"

namespace tavrik::test {
namespace {

// Each test starts from a stream that decodes, damages or extends it in one place and compares the
// returned code with the expected one. Streams for the case table come from a small picture held
// as separate parts: a change edits the parts, the parts are joined, and the bytes go to the
// decoder with a name for the failure message. The restart and prefix tests patch or cut finished
// byte streams instead, at offsets they find by searching for marker bytes. UNSUPPORTED is
// expected mostly for streams that are legal JPEG but outside what the decoder takes, BAD_DATA for
// streams that break the format.
const std::vector<FrameComponent> k420 = {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};

// DC value 0 comes out as the flat sample ((8 * 0 + 32) >> 6) + 128 = 128. All blocks being equal,
// the DC differences are 0 as well.
int mid_grey(int, int, int) { return 0; }

// A 16x16 4:2:0 picture of flat blocks: the good stream every case alters.
JpegParts good() { return dc_parts(16, 16, k420, mid_grey); }

// Builds a new base stream on each call, so one case's change cannot reach the next. join() only
// concatenates: a change that adds bytes inside a segment has to correct that segment's length
// field itself.
Bytes with(const std::function<void(JpegParts&)>& change) {
  JpegParts p = good();
  change(p);
  return p.join();
}

// Writes bytes exactly as given. Needed for streams with wrong or cut length fields, which
// segment() would otherwise fill in.
Bytes raw(std::initializer_list<unsigned char> bytes) { return Bytes(bytes); }

// One row of the table: a complete stream and the JPGDEC_ code it must give.
struct Case {
  std::string name;
  Bytes data;
  int expected;
};

// The lambdas may capture dc, ac and the loop's marker because with() runs them before it returns;
// only the finished bytes are stored in a Case.
std::vector<Case> cases() {
  const HuffTable dc = dc_table_4bit();
  const HuffTable ac = ac_table_8bit();
  std::vector<Case> c;
  // Not a JPEG file at all.
  c.push_back({"empty", {}, JPGDEC_NOT_JPEG});
  c.push_back({"one byte", raw({0xFF}), JPGDEC_NOT_JPEG});
  // SOI has to be the first two bytes; one that comes later does not make the input a JPEG file.
  c.push_back({"EOI first", raw({0xFF, 0xD9, 0xFF, 0xD8}), JPGDEC_NOT_JPEG});
  c.push_back({"PNG signature", raw({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), JPGDEC_NOT_JPEG});
  // The marker walk.
  c.push_back({"SOI then EOI", raw({0xFF, 0xD8, 0xFF, 0xD9}), JPGDEC_UNSUPPORTED});
  c.push_back({"SOI then 00", raw({0xFF, 0xD8, 0x00, 0x00}), JPGDEC_BAD_DATA});
  c.push_back({"SOI alone", raw({0xFF, 0xD8}), JPGDEC_BAD_DATA});
  c.push_back({"SOI and one FF", raw({0xFF, 0xD8, 0xFF}), JPGDEC_BAD_DATA});
  c.push_back({"second SOI", raw({0xFF, 0xD8, 0xFF, 0xD8}), JPGDEC_UNSUPPORTED});
  c.push_back({"RST and nothing else", raw({0xFF, 0xD8, 0xFF, 0xD0}), JPGDEC_BAD_DATA});
  // RST markers carry no length field. A walk that read one here would take the following FF C0 as
  // a length of 65472 and run off the end of the stream.
  c.push_back({"RST between segments is passed over",
               with([](JpegParts& p) { p.frame.insert(p.frame.begin(), {0xFF, 0xD3}); }), JPGDEC_OK});
  c.push_back({"fill bytes before every marker", with([](JpegParts& p) {
                 // The head is left out because SOI must stay at offset 0. Three added bytes make
                 // a marker read FF FF FF FF xx, and only the last FF belongs to it.
                 for (Bytes* part : {&p.tables, &p.frame, &p.scan, &p.tail}) {
                   part->insert(part->begin(), {0xFF, 0xFF, 0xFF});
                 }
               }),
               JPGDEC_OK});
  // The FF 00 in the middle matters: an FF followed by 00 is not a marker, so the search has to go
  // on to the real FF C0.
  c.push_back({"stray bytes between segments are passed over",
               with([](JpegParts& p) { p.frame.insert(p.frame.begin(), {0x00, 0x12, 0xFF, 0x00, 0x34}); }),
               JPGDEC_OK});
  c.push_back({"stray bytes up to the end", with([](JpegParts& p) {
                 p.frame = {0x00, 0x12, 0x34};
                 p.scan.clear();
                 p.data.clear();
                 p.tail.clear();
               }),
               JPGDEC_BAD_DATA});
  // A segment's length counts its own two bytes, so the empty APP15 has length 2, the smallest
  // legal value. The cases with length 0 and 1 below lie just under that limit.
  c.push_back({"APPn and COM are skipped",
               with([](JpegParts& p) { p.head = cat({p.head, app(0, {'J', 'F', 'I', 'F', 0}), app(15, {}), com("x")}); }),
               JPGDEC_OK});
  // The length 0x4000 claims 16384 bytes, far more than the whole stream holds.
  c.push_back({"segment longer than the file", with([](JpegParts& p) { p.head = cat({p.head, raw({0xFF, 0xE1, 0x40, 0x00})}); p.tables.clear(); }),
               JPGDEC_BAD_DATA});
  c.push_back({"APP length 0", with([](JpegParts& p) { p.head = cat({p.head, raw({0xFF, 0xE0, 0x00, 0x00})}); }),
               JPGDEC_BAD_DATA});
  c.push_back({"COM length 1", with([](JpegParts& p) { p.head = cat({p.head, raw({0xFF, 0xFE, 0x00, 0x01})}); }),
               JPGDEC_BAD_DATA});
  c.push_back({"length field cut off", raw({0xFF, 0xD8, 0xFF, 0xE0, 0x00}), JPGDEC_BAD_DATA});
  // Frame types and frame headers.
  for (int marker : {0xC1, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xDE}) {
    c.push_back({"frame marker " + std::to_string(marker),
                 with([marker](JpegParts& p) { p.frame = sof0(16, 16, k420, marker); }), JPGDEC_UNSUPPORTED});
  }
  c.push_back({"12-bit samples", with([](JpegParts& p) { p.frame = sof0(16, 16, k420, 0xC0, 12); }),
               JPGDEC_UNSUPPORTED});
  c.push_back({"12-bit progressive", with([](JpegParts& p) { p.frame = sof0(16, 16, k420, 0xC2, 12); }),
               JPGDEC_UNSUPPORTED});
  // The scan still selects coefficients 0..63. A progressive scan may not mix DC with AC
  // coefficients, so this is malformed rather than merely unsupported.
  c.push_back({"progressive frame with a sequential scan",
               with([](JpegParts& p) { p.frame = sof0(16, 16, k420, 0xC2); }), JPGDEC_BAD_DATA});
  c.push_back({"four components",
               with([](JpegParts& p) { p.frame = sof0(16, 16, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}}); }),
               JPGDEC_UNSUPPORTED});
  c.push_back({"two components", with([](JpegParts& p) { p.frame = sof0(16, 16, {{1, 1, 1, 0}, {2, 1, 1, 0}}); }),
               JPGDEC_UNSUPPORTED});
  // Two or four components are legal in JPEG and give UNSUPPORTED; a count of 0 is legal nowhere
  // and gives BAD_DATA. The sampling factors below follow the same split, with 3 against 0.
  c.push_back({"no components", with([](JpegParts& p) { p.frame = sof0(16, 16, {}); }), JPGDEC_BAD_DATA});
  c.push_back({"sampling factor 3",
               with([](JpegParts& p) { p.frame = sof0(16, 16, {{1, 3, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}); }),
               JPGDEC_UNSUPPORTED});
  c.push_back({"horizontal factor 0",
               with([](JpegParts& p) { p.frame = sof0(16, 16, {{1, 0, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}); }),
               JPGDEC_BAD_DATA});
  c.push_back({"vertical factor 0",
               with([](JpegParts& p) { p.frame = sof0(16, 16, {{1, 1, 0, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}); }),
               JPGDEC_BAD_DATA});
  c.push_back({"quantisation table 4",
               with([](JpegParts& p) { p.frame = sof0(16, 16, {{1, 2, 2, 4}, {2, 1, 1, 0}, {3, 1, 1, 0}}); }),
               JPGDEC_BAD_DATA});
  c.push_back({"width 0", with([](JpegParts& p) { p.frame = sof0(0, 16, k420); }), JPGDEC_BAD_DATA});
  c.push_back({"height 0", with([](JpegParts& p) { p.frame = sof0(16, 0, k420); }), JPGDEC_BAD_DATA});
  // One component needs 6 + 3 = 9 bytes; here its quantisation table number is missing.
  c.push_back({"frame payload of 8 bytes",
               with([](JpegParts& p) { p.frame = segment(0xC0, {8, 0, 16, 0, 16, 1, 1, 0x11}); }), JPGDEC_BAD_DATA});
  // The count says three components, which need 6 + 3 * 3 = 15 bytes, but the payload has 11.
  c.push_back({"frame shorter than its components",
               with([](JpegParts& p) { p.frame = segment(0xC0, {8, 0, 16, 0, 16, 3, 1, 0x22, 0, 2, 0x11}); }),
               JPGDEC_BAD_DATA});
  // The data of the 16x16 picture still fits: a width of 4 rounds up to one MCU of 16x16 pixels,
  // and so does the height of 4 in the next case.
  c.push_back({"chroma plane 2 samples wide (4 pixels, 4:2:0)",
               with([](JpegParts& p) { p.frame = sof0(4, 16, k420); }), JPGDEC_OK});
  c.push_back({"chroma plane 2 samples high (4 pixels, 4:2:0)",
               with([](JpegParts& p) { p.frame = sof0(16, 4, k420); }), JPGDEC_OK});
  // Only the header is large, the data still holds a single MCU. The luma plane alone would take
  // about 4 GiB.
  c.push_back({"65535 x 65535 colour: more than 1 GiB",
               with([](JpegParts& p) { p.frame = sof0(65535, 65535, k420); }), JPGDEC_NO_MEMORY});
  c.push_back({"second frame header", with([](JpegParts& p) { p.frame = cat({p.frame, p.frame}); }),
               JPGDEC_UNSUPPORTED});
  // Huffman tables.
  c.push_back({"DHT table 2", with([&](JpegParts& p) { p.tables = cat({p.tables, dht(0, 2, dc)}); }),
               JPGDEC_UNSUPPORTED});
  c.push_back({"DHT table 3", with([&](JpegParts& p) { p.tables = cat({p.tables, dht(1, 3, ac)}); }),
               JPGDEC_UNSUPPORTED});
  c.push_back({"DHT class 2", with([&](JpegParts& p) { p.tables = cat({p.tables, dht(2, 0, dc)}); }),
               JPGDEC_BAD_DATA});
  c.push_back({"DHT with more codes than 16 bits hold", with([](JpegParts& p) {
                 HuffTable t;
                 // One bit gives two codes at most. Three would cover 3 * 32768 = 98304 of the
                 // 65536 patterns of 16 bits.
                 t.counts[0] = 3;  // three 1-bit codes
                 t.symbols = {0, 1, 2};
                 p.tables = cat({p.tables, dht(0, 1, t)});
               }),
               JPGDEC_BAD_DATA});
  c.push_back({"DHT counts more symbols than it carries", with([](JpegParts& p) {
                 Bytes payload = {0x01, 0, 2};  // table DC 1: two 2-bit codes ...
                 // One byte for class and number plus sixteen counts make 17. The single symbol
                 // brings the payload to 18 bytes where the counts ask for 19.
                 payload.resize(17, 0);
                 payload.push_back(5);          // ... but one symbol
                 p.tables = cat({p.tables, segment(0xC4, payload)});
               }),
               JPGDEC_BAD_DATA});
  c.push_back({"DHT with a trailing byte", with([&](JpegParts& p) {
                 Bytes s = dht(0, 1, dc);
                 s.push_back(0);
                 // Bytes 2 and 3 of a segment hold its length. Raising the low byte from 35 to 36
                 // puts the extra byte inside the segment; otherwise it would be a stray byte
                 // between segments, which is passed over.
                 s[3] = static_cast<unsigned char>(s[3] + 1);
                 p.tables = cat({p.tables, s});
               }),
               JPGDEC_BAD_DATA});
  c.push_back({"scan uses a table no DHT defined: the standard one, where 1111 is no code",
               with([](JpegParts& p) {
                 // Component 1 selects DC table 1, while the stream defines only table 0. The data
                 // below unstuffs to sixteen 1-bits, which are a difference of 0 in table 0 but no
                 // code of any length in the standard table.
                 p.scan = sos({{1, 1, 0}, {2, 0, 0}, {3, 0, 0}});
                 p.data = {0xFF, 0x00, 0xFF, 0x00};
               }),
               JPGDEC_BAD_DATA});
  // Quantisation tables and restart interval.
  c.push_back({"16-bit quantisation table", with([](JpegParts& p) {
                 Bytes payload = {0x10};
                 // One byte for precision and number plus 64 entries of two bytes: the length is
                 // right, so only the 16-bit precision can cause the refusal.
                 payload.resize(129, 1);
                 p.tables = cat({segment(0xDB, payload), p.tables});
               }),
               JPGDEC_BAD_DATA});
  c.push_back({"quantisation table 4", with([](JpegParts& p) { p.tables = cat({p.tables, dqt_flat(4, 1)}); }),
               JPGDEC_BAD_DATA});
  c.push_back({"DQT with a trailing byte", with([](JpegParts& p) {
                 Bytes s = dqt_flat(1, 1);
                 s.push_back(0);
                 // The length goes from 67 to 68, so the segment itself holds the spare byte, as
                 // in the DHT case above.
                 s[3] = static_cast<unsigned char>(s[3] + 1);
                 p.tables = cat({p.tables, s});
               }),
               JPGDEC_BAD_DATA});
  c.push_back({"DRI with one byte", with([](JpegParts& p) { p.restart = segment(0xDD, {1}); }), JPGDEC_BAD_DATA});
  // Scan headers.
  c.push_back({"end of image before every component had its scan",
               with([](JpegParts& p) { p.scan = sos({{1, 0, 0}}); }), JPGDEC_BAD_DATA});
  c.push_back({"scan naming four components",
               with([](JpegParts& p) { p.scan = sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}); }),
               JPGDEC_UNSUPPORTED});
  c.push_back({"scan naming a component twice",
               with([](JpegParts& p) { p.scan = sos({{1, 0, 0}, {1, 0, 0}, {3, 0, 0}}); }), JPGDEC_BAD_DATA});
  c.push_back({"full-length scan header naming two components", with([](JpegParts& p) {
                 p.scan = sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
                 // Byte 4 of the segment is the component count, after the marker and the length.
                 // The length stays at 12, which fits three components, where two would need 10.
                 p.scan[4] = 2;
               }),
               JPGDEC_UNSUPPORTED});
  c.push_back({"scan component out of frame order",
               with([](JpegParts& p) { p.scan = sos({{2, 0, 0}, {1, 0, 0}, {3, 0, 0}}); }), JPGDEC_BAD_DATA});
  // The same number 2 that is UNSUPPORTED in a DHT segment is BAD_DATA as a selector in the scan
  // header.
  c.push_back({"scan table selector 2",
               with([](JpegParts& p) { p.scan = sos({{1, 2, 0}, {2, 0, 0}, {3, 0, 0}}); }), JPGDEC_BAD_DATA});
  c.push_back({"spectral selection 1..63",
               with([](JpegParts& p) { p.scan = sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 1, 63); }),
               JPGDEC_UNSUPPORTED});
  c.push_back({"spectral selection 0..0",
               with([](JpegParts& p) { p.scan = sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0, 0); }),
               JPGDEC_UNSUPPORTED});
  c.push_back({"successive approximation",
               with([](JpegParts& p) { p.scan = sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0, 63, 0x01); }),
               JPGDEC_UNSUPPORTED});
  // A length of 5 leaves 3 payload bytes. Even with no components a scan header needs 4: the
  // count, the two spectral limits and the approximation byte.
  c.push_back({"scan header shorter than 4 bytes",
               raw({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x05, 0x00, 0x00, 0x3F}), JPGDEC_BAD_DATA});
  // A scan with no frame before it: with no components named it would have
  // no last MCU to reach.
  c.push_back({"scan of no components before any frame",
               raw({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x06, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00}), JPGDEC_BAD_DATA});
  c.push_back({"scan of one component before any frame",
               cat({soi(), sos({{1, 0, 0}}), raw({0x00})}), JPGDEC_UNSUPPORTED});
  // EOI takes the place of the scan header. With no scan begun the result is UNSUPPORTED, as for
  // SOI then EOI; once a scan has been read, an early EOI is BAD_DATA.
  c.push_back({"end of image before the scan",
               with([](JpegParts& p) { p.scan = eoi(); p.data.clear(); }), JPGDEC_UNSUPPORTED});
  // Entropy-coded data.
  c.push_back({"AC symbol 30 (low nibble 0)", with([](JpegParts& p) {
                 HuffTable t = ac_table_8bit();
                 // Entry 200 is one of the fillers, and since the 8-bit codes count up from 0 its
                 // code is 200 too. Symbol 30 means a run of 3 with size 0, and size 0 is legal
                 // only in 00 and F0. The table goes in as AC table 1 so that only component 1
                 // uses it.
                 t.symbols[200] = 0x30;
                 p.tables = cat({p.tables, dht(1, 1, t)});
                 p.scan = sos({{1, 0, 1}, {2, 0, 0}, {3, 0, 0}});
                 BitWriter bw;
                 bw.code(dc_table_4bit(), 0);
                 bw.put(200, 8);  // symbol 30
                 bw.pad_with_ones();
                 p.data = bw.bytes();
               }),
               JPGDEC_BAD_DATA});
  c.push_back({"AC run past position 63", with([](JpegParts& p) {
                 BitWriter bw;
                 bw.code(dc_table_4bit(), 0);
                 // Each F0 skips 16 positions, starting from position 1: 17, 33, 49, then 65. The
                 // first three are legal and the fourth passes 63.
                 for (int i = 0; i < 4; ++i) bw.code(ac_table_8bit(), 0xF0);  // 64 zeros
                 bw.pad_with_ones();
                 p.data = bw.bytes();
               }),
               JPGDEC_BAD_DATA});
  c.push_back({"DC code the table lacks", with([](JpegParts& p) {
                 HuffTable t = dc_table_partial();
                 // A later DHT for the same class and number replaces the earlier table, so the
                 // complete table 0 of the base stream is no longer in force.
                 p.tables = cat({p.tables, dht(0, 0, t)});
                 p.data = {0xF0, 0x00};  // 1111: not a code
               }),
               JPGDEC_BAD_DATA});
  // A marker ends the data: 1-bits follow, which these tables decode
  // (4-bit DC code 1111, 9-bit EOB) and the standard ones do not.
  c.push_back({"marker DHT inside the entropy-coded data", with([](JpegParts& p) {
                 p.data = raw({0xFF, 0xC4});
                 p.tail.clear();
               }),
               JPGDEC_OK});
  c.push_back({"marker DHT inside the data of standard tables", with([](JpegParts& p) {
                 // Leaving out both DHT segments makes the scan fall back on the standard tables.
                 p.tables = dqt_flat(0, 1);
                 p.data = raw({0xFF, 0xC4});
               }),
               JPGDEC_BAD_DATA});
  c.push_back({"data ending in a lone FF", with([](JpegParts& p) {
                 p.data = raw({0xFF});
                 // With EOI left in place the bytes would read FF FF D9, a fill byte and a marker,
                 // instead of an FF with nothing behind it.
                 p.tail.clear();
               }),
               JPGDEC_BAD_DATA});
  return c;
}

TEST(JpgDecResult, StreamShapes) {
  // If the base stream failed by itself, many cases that expect an error would pass for the wrong
  // reason.
  ASSERT_EQ(decode(good().join()).result, JPGDEC_OK) << "the base stream must decode";
  // The decoder reports through its result alone: nothing on standard
  // output, where the tool's listing and JSON go.
  begin_capture();
  for (const Case& k : cases()) {
    const Decoded d = decode_all_forms(k.data, k.name);
    // EXPECT keeps the loop going after a mismatch. An ASSERT would leave the test here with the
    // capture still running.
    EXPECT_EQ(d.result, k.expected) << k.name;
  }
  EXPECT_EQ(end_capture(), "");
}

TEST(JpgDecResult, NegativeOrNullInputIsNotJpeg) {
  const Bytes data = good().join();
  // The pointer is valid and the bytes are a good stream, so only the length can cause the
  // refusal. The null pointer below comes with a positive length, so the length check alone does
  // not catch it.
  EXPECT_EQ(jpgdec_decode(data.data(), -1), JPGDEC_NOT_JPEG);
  EXPECT_EQ(jpgdec_decode(data.data(), -static_cast<int>(data.size())), JPGDEC_NOT_JPEG);
  EXPECT_EQ(jpgdec_decode(nullptr, 100), JPGDEC_NOT_JPEG);
  jpgdec_done();
}

// Restart markers are checked in number order, after every interval.
TEST(JpgDecResult, RestartMarkers) {
  auto stream = [](std::function<void(Bytes&)> patch) {
    // With an interval of 1 each block is coded from a prediction of 0. The four blocks come out
    // as 128, 138, 148 and 158, all different, so a lost or repeated block shows when the pixels
    // are compared.
    JpegParts p = dc_parts(32, 8, {{1, 1, 1, 0}}, [](int, int bx, int) { return 80 * bx; }, 1);
    patch(p.data);
    return p.join();
  };
  // 4 blocks, interval 1: markers D0 D1 D2 between them.
  const Bytes good_stream = stream([](Bytes&) {});
  const Decoded ok = decode_all_forms(good_stream, "restart markers in order");
  EXPECT_EQ(ok.result, JPGDEC_OK);
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i + 1 < good_stream.size(); ++i) {
    // Stuffing puts 00 behind each FF of the coded data, so a match there is a real restart
    // marker. The count of 3 checked below confirms that no header bytes matched.
    if (good_stream[i] == 0xFF && good_stream[i + 1] >= 0xD0 && good_stream[i + 1] <= 0xD7) at.push_back(i);
  }
  ASSERT_EQ(at.size(), 3u);
  // at[0], at[1] and at[2] point to the FF of D0, D1 and D2, and adding 1 reaches the number byte.
  // The last patch keeps the FF of the third marker and drops everything behind it.
  struct Patch {
    const char* name;
    std::function<void(Bytes&)> apply;
  } patches[] = {
      {"second marker RST2 instead of RST1", [&](Bytes& b) { b[at[1] + 1] = 0xD2; }},
      {"first marker RST7", [&](Bytes& b) { b[at[0] + 1] = 0xD7; }},
      {"marker replaced by data", [&](Bytes& b) { b[at[2]] = 0x12; }},
      {"marker FF C0", [&](Bytes& b) { b[at[2] + 1] = 0xC0; }},
      {"marker cut off at the end", [&](Bytes& b) { b.resize(at[2] + 1); }},
  };
  for (const Patch& p : patches) {
    Bytes data = good_stream;
    p.apply(data);
    EXPECT_EQ(decode_all_forms(data, p.name).result, JPGDEC_BAD_DATA) << p.name;
  }
  // Bytes that are no marker in front of a restart marker are passed over.
  for (const Bytes& junk : {Bytes{0x00}, Bytes{0x12, 0x34, 0x56}, Bytes{0xFF, 0x00, 0x7F}, Bytes{0xFF, 0xFF}}) {
    Bytes data = good_stream;
    // The offset found in good_stream holds for its copy. The bytes land after the padded data of
    // the second block, so a decoder that took them for coded data would give other pixels or
    // fail.
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(at[1]), junk.begin(), junk.end());
    const Decoded d = decode_all_forms(data, "bytes before a restart marker");
    EXPECT_EQ(d.result, JPGDEC_OK);
    EXPECT_TRUE(d.pixels == ok.pixels);
  }
}

// Every prefix of a real file: no crash, no read past the end (the sanitizer
// run would stop), the same result from every form; before the scan the
// stream is malformed, inside the entropy-coded data the missing bits are
// 1-bits, which decode or fail as data.
TEST(JpgDecResult, EveryPrefixOfARealFile) {
  TAVRIK_REQUIRE_CORPUS();
  const Bytes file = read_file(corpus_dir() + "/jpeg/baseline/mozilla-jpg-size-33x33.jpg");
  ASSERT_FALSE(file.empty());
  std::size_t scan_start = 0;
  for (std::size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA) {
      // The length field begins at i + 2 and counts itself, so adding it gives the first
      // entropy-coded byte. A header for three components has length 12 and puts that byte at i +
      // 14.
      scan_start = i + 2 + (static_cast<std::size_t>(file[i + 2]) << 8 | file[i + 3]);
      break;
    }
  }
  ASSERT_GT(scan_start, 0u);
  for (std::size_t n = 0; n <= file.size(); ++n) {
    // Each prefix gets a vector of its own size. Passing the full file with a smaller length would
    // hide a read past the end, since the bytes behind it would still be valid memory.
    const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    const Decoded d = decode_all_forms(prefix, "prefix of " + std::to_string(n) + " bytes");
    if (n < 2) {
      EXPECT_EQ(d.result, JPGDEC_NOT_JPEG) << n;
    } else if (n < scan_start) {
      EXPECT_EQ(d.result, JPGDEC_BAD_DATA) << n;
    } else {
      // A prefix of exactly scan_start bytes belongs here: its headers are complete and its data
      // is made of 1-bits alone.
      EXPECT_TRUE(d.result == JPGDEC_OK || d.result == JPGDEC_BAD_DATA) << n << ": " << d.result;
    }
  }
}

// Every prefix of a progressive file: before its first scan the stream is
// malformed; a prefix that ends between scans gives the picture of the scans
// it holds, one that ends inside a scan decodes its 1-bits or fails as data.
TEST(JpgDecResult, EveryPrefixOfAProgressiveFile) {
  TAVRIK_REQUIRE_CORPUS();
  const Bytes file = read_file(corpus_dir() + "/jpeg/unsupported/mozilla-jpg-progressive.jpg");
  ASSERT_FALSE(file.empty());
  std::size_t first_scan = 0;
  std::vector<std::size_t> scan_ends;  // where each later marker begins
  for (std::size_t i = 0; i + 3 < file.size(); ++i) {
    const int m = file[i + 1];
    // Skips stuffed FF 00, fill bytes and restart markers, none of which ends a scan.
    if (file[i] != 0xFF || m < 0xC0 || m == 0xFF || (m >= 0xD0 && m <= 0xD7)) continue;
    // This test comes before first_scan is set, so the first SOS is not recorded as the end of a
    // scan. The loop bound also leaves out an EOI in the last two bytes; the prefix that stops
    // before it gets the looser check below.
    if (first_scan != 0) scan_ends.push_back(i);
    if (file[i + 1] == 0xDA && first_scan == 0) first_scan = i;
  }
  ASSERT_GT(first_scan, 0u);
  int whole = 0;
  for (std::size_t n = 0; n <= file.size(); ++n) {
    const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    const Decoded d = decode_all_forms(prefix, "prefix of " + std::to_string(n) + " bytes");
    if (n < 2) {
      EXPECT_EQ(d.result, JPGDEC_NOT_JPEG) << n;
    } else if (n <= first_scan) {
      EXPECT_EQ(d.result, JPGDEC_BAD_DATA) << n;
    } else if (std::find(scan_ends.begin(), scan_ends.end(), n) != scan_ends.end()) {
      // These prefixes have no EOI, yet they must decode, because the input stops between two
      // segments after at least one scan.
      EXPECT_EQ(d.result, JPGDEC_OK) << n;
      whole += d.result == JPGDEC_OK;
    } else {
      EXPECT_TRUE(d.result == JPGDEC_OK || d.result == JPGDEC_BAD_DATA) << n << ": " << d.result;
    }
  }
  // Makes sure the strict branch ran for at least six prefixes; with an empty scan_ends the loop
  // would pass without testing it.
  EXPECT_GT(whole, 5);
}

// Whatever follows the last MCU is never looked at.
TEST(JpgDecResult, TrailingBytesAfterTheScan) {
  TAVRIK_REQUIRE_CORPUS();
  const Bytes file = read_file(corpus_dir() + "/jpeg/baseline/pillow-hopper.jpg");
  ASSERT_FALSE(file.empty());
  const Decoded plain = decode(file);
  ASSERT_EQ(plain.result, JPGDEC_OK);
  // The tails are plain bytes, the start of another image whose frame header is cut off, and a
  // long run of fill bytes with no marker at its end. A decoder that kept walking after the last
  // MCU would run out of input in each of them.
  for (const Bytes& tail : {Bytes{0x00, 0x01, 0x02}, Bytes{0xFF, 0xD8, 0xFF, 0xC2}, Bytes(4096, 0xFF)}) {
    Bytes data = file;
    data.insert(data.end(), tail.begin(), tail.end());
    const Decoded d = decode_all_forms(data, "trailing bytes");
    EXPECT_EQ(d.result, JPGDEC_OK);
    EXPECT_TRUE(d.pixels == plain.pixels);
  }
}

}  // namespace
}  // namespace tavrik::test
