// Exhaustive agreement with an independent converter: Python's cp936 codec,
// for every double-byte code and every code point of the basic plane.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tavrik/text/charset.hpp"
#include "tavrik/text/text_convert.hpp"
#include "text/text_test_support.hpp"

namespace tavrik {
namespace {

// The oracle runs on the build host; a Windows test program has no python3.
#if !defined(_WIN32)

// The 83 private-use codes the code page maps and Python's codec leaves out.
std::map<unsigned, unsigned> private_use_codes() {
  std::map<unsigned, unsigned> m{{0xA8BC, 0xE7C7}, {0xA8BF, 0xE7C8}};
  // This run holds 0xFEA0 - 0xFE50 + 1 = 81 codes, and code point and code rise together: 0xFE7F
  // is 0x2F places in and gives 0xE815 + 0x2F = 0xE844.
  for (unsigned g = 0xFE50; g <= 0xFEA0; ++g) m[g] = 0xE815 + (g - 0xFE50);
  return m;
}

// Valid up to 0xFFFF, as there is no four-byte branch. U+554A splits into 5, 0x15 and 0x0A and
// becomes E5 95 8A. Surrogates get the plain three-byte form, so 0xD800 becomes ED A0 80.
std::string utf8_of(unsigned u) {
  std::string s;
  if (u < 0x80) {
    s += static_cast<char>(u);
  } else if (u < 0x800) {
    s += static_cast<char>(0xC0 | (u >> 6));
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (u >> 12));
    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  }
  return s;
}

// Python writes "key value" lines in hex; "-" where it has no answer.
constexpr const char* ORACLE = R"(
import sys
with open(sys.argv[1], "w") as out:
    for code in range(0x8140, 0xFEFF):
        try:
            text = bytes((code >> 8, code & 0xFF)).decode("cp936")
            answer = text.encode("utf-8").hex() if len(text) == 1 else "-"
        except UnicodeDecodeError:
            answer = "-"
        out.write("%04X %s\n" % (code, answer))
with open(sys.argv[2], "w") as out:
    for cp in range(0x80, 0x10000):
        try:
            answer = chr(cp).encode("cp936").hex()
        except UnicodeEncodeError:
            answer = "-"
        out.write("%04X %s\n" % (cp, answer))
)";

// Runs Python once for the whole suite and keeps its answers in static tables, since each test
// gets a fixture object of its own. Without an interpreter the tables stay empty and the tests are
// skipped; a failed script leaves them empty too, and then SetUp fails each test.
class Cp936Oracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string py = test::python3();
    if (py.empty()) return;
    test::ScratchDir dir;
    const std::string script = dir.file("oracle.py");
    // The temporary stream closes at the end of this statement, so the script is written out
    // before Python opens it.
    std::ofstream(script) << ORACLE;
    std::string log;
    if (test::run(test::quote(py) + " " + test::quote(script) + " " +
                      test::quote(dir.file("decode.txt")) + " " + test::quote(dir.file("encode.txt")),
                  &log) != 0) {
      ADD_FAILURE() << log;
      return;
    }
    decode_ = read_table(dir.file("decode.txt"));
    encode_ = read_table(dir.file("encode.txt"));
  }

  static std::map<unsigned, std::string> read_table(const std::string& path) {
    std::map<unsigned, std::string> m;
    std::ifstream in(path);
    std::string key, value;
    // The script writes two fields on each line, "-" included, so keys and values stay in step. A
    // "-" becomes an empty string under its key, which lets the tests use at() for every code.
    while (in >> key >> value) {
      std::string bytes;
      if (value != "-")
        for (std::size_t i = 0; i + 1 < value.size(); i += 2)
          bytes += static_cast<char>(std::stoi(value.substr(i, 2), nullptr, 16));
      m[static_cast<unsigned>(std::stoul(key, nullptr, 16))] = bytes;
    }
    return m;
  }

  void SetUp() override {
    if (test::python3().empty()) GTEST_SKIP() << "python3 not found (scripts/bootstrap.sh installs it)";
    ASSERT_FALSE(decode_.empty());
    ASSERT_FALSE(encode_.empty());
  }

  static inline std::map<unsigned, std::string> decode_;
  static inline std::map<unsigned, std::string> encode_;
};

TEST_F(Cp936Oracle, EveryDoubleByteCodeDecodesAsPythonDoes) {
  const auto pua = private_use_codes();
  unsigned mapped = 0;
  for (unsigned code = 0x8140; code <= 0xFEFE; ++code) {
    const char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    char out[4];
    int len = -1;
    ASSERT_EQ(text_gbk_to_utf8(in, 2, out, &len), 0);
    std::string want = decode_.at(code);
    if (auto it = pua.find(code); it != pua.end()) {
      // Python must have no answer for these codes. If its codec gains one, the test stops here
      // instead of letting the list override it.
      ASSERT_EQ(want, "") << "Python now maps " << std::hex << code;
      want = utf8_of(it->second);
    }
    mapped += !want.empty();
    ASSERT_EQ(test::show(std::string(out, static_cast<std::size_t>(len))), test::show(want))
        << std::hex << code;
  }
  // Catches a hollow pass: if both sides gave nothing, the comparisons above would all agree. The
  // list supplies 83 of these codes and Python the other 21791.
  EXPECT_EQ(mapped, 21874u);
}

TEST_F(Cp936Oracle, EveryCodePointEncodesAsPythonDoesOntoMappedCodes) {
  std::map<unsigned, unsigned> pua_by_cp;
  for (auto [g, u] : private_use_codes()) pua_by_cp[u] = g;
  unsigned mapped = 0;
  // The range includes the surrogates, which Python refuses to encode, so the converter must
  // return nothing for them.
  for (unsigned cp = 0x80; cp <= 0xFFFF; ++cp) {
    const std::string in = utf8_of(cp);
    char out[4];
    int len = -1;
    ASSERT_EQ(text_utf8_to_gbk(in.data(), static_cast<unsigned>(in.size()), out, &len), 0);
    std::string want = encode_.at(cp);
    if (want.size() != 2) want.clear();  // only double-byte codes are mapped
    if (auto it = pua_by_cp.find(cp); it != pua_by_cp.end())
      want = {static_cast<char>(it->second >> 8), static_cast<char>(it->second & 0xFF)};
    mapped += !want.empty();
    ASSERT_EQ(test::show(std::string(out, static_cast<std::size_t>(len))), test::show(want))
        << std::hex << cp;
  }
  EXPECT_EQ(mapped, 21874u);
}

#endif  // !_WIN32

TEST(TextRoundTrip, EveryMappedCodeComesBack) {
  // Comes first because the loop reads the table directly, not only through the converters.
  charset_init();
  unsigned mapped = 0;
  for (unsigned code = 0x8140; code <= 0xFEFE; ++code) {
    // The table starts at code 0x8000, so 0x8140 is entry 0x140; a zero entry means the code is
    // unmapped.
    if (gbk_to_unicode_table[code - 0x8000] == 0) continue;
    ++mapped;
    const char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    char utf8[4], back[4];
    int n = 0, m = 0;
    ASSERT_EQ(text_gbk_to_utf8(in, 2, utf8, &n), 0);
    ASSERT_EQ(text_utf8_to_gbk(utf8, static_cast<unsigned>(n), back, &m), 0);
    ASSERT_EQ(test::show(std::string(back, static_cast<std::size_t>(m))),
              test::show(std::string(in, 2)));
  }
  // This count needs no Python, so it also checks the table where the oracle tests are skipped or
  // compiled out.
  EXPECT_EQ(mapped, 21874u);
}

}  // namespace
}  // namespace tavrik
