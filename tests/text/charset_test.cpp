// The compact lists and the code tables built from them.
#include "tavrik/text/charset.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <vector>

#include "test_support.hpp"
#include "text/text_test_support.hpp"

namespace tavrik {
namespace {

// Expands the two compact lists into one ordered map from GBK code to code point. Pairs are flat
// (code, code point) entries; ranges are flat (first, last, code point of first) triples, so code
// first + 3 maps to that code point + 3. A code listed twice makes emplace fail and is reported,
// with the earlier value kept.
std::map<unsigned, unsigned> listed_mapping() {
  std::map<unsigned, unsigned> m;
  for (unsigned i = 0; i + 1 < gbk_unicode_pairs_count; i += 2)
    EXPECT_TRUE(m.emplace(gbk_unicode_pairs[i], gbk_unicode_pairs[i + 1]).second);
  for (unsigned i = 0; i + 2 < gbk_unicode_ranges_count; i += 3)
    for (unsigned g = gbk_unicode_ranges[i]; g <= gbk_unicode_ranges[i + 1]; ++g)
      EXPECT_TRUE(m.emplace(g, gbk_unicode_ranges[i + 2] + g - gbk_unicode_ranges[i]).second);
  return m;
}

TEST(CharsetLists, MappingHasItsListedShape) {
  EXPECT_EQ(gbk_unicode_pairs_count, 7756u * 2);
  EXPECT_EQ(gbk_unicode_ranges_count, 2599u * 3);
  const auto m = listed_mapping();
  // The pairs supply 7756 codes, so the 2599 ranges must cover the other 14118.
  EXPECT_EQ(m.size(), 21874u);
  EXPECT_EQ(m.begin()->first, 0x8140u);
  EXPECT_EQ(m.rbegin()->first, 0xFEA0u);

  std::map<unsigned, unsigned> inverse;
  for (auto [g, u] : m) {
    // A second code for the same code point would leave the reverse table without a single answer.
    EXPECT_TRUE(inverse.emplace(u, g).second) << "code point shared: " << std::hex << u;
    EXPECT_GE(u, 0xA4u);
    EXPECT_LE(u, 0xFFE5u);
  }
  // Private-use code points only for the 83 codes A8BC, A8BF and FE50-FEA0.
  unsigned private_use = 0;
  for (auto [g, u] : m) {
    if (u < 0xE000 || u > 0xF8FF) continue;
    ++private_use;
    EXPECT_TRUE(g == 0xA8BC || g == 0xA8BF || (g >= 0xFE50 && g <= 0xFEA0)) << std::hex << g;
  }
  // Two codes in row A8 plus the 81 from FE50 to FEA0. As the map's keys are unique and the loop
  // admits no other code, this count means that each of them has a private-use code point.
  EXPECT_EQ(private_use, 83u);

  // Ranges: 2..115 codes within one lead byte, sorted, and maximal.
  unsigned prev_last = 0;
  for (unsigned i = 0; i < gbk_unicode_ranges_count; i += 3) {
    const unsigned first = gbk_unicode_ranges[i], last = gbk_unicode_ranges[i + 1];
    EXPECT_GT(first, prev_last);
    EXPECT_GE(last - first + 1, 2u);
    EXPECT_LE(last - first + 1, 115u);
    EXPECT_EQ(first >> 8, last >> 8);
    prev_last = last;
  }
  // No single pair could extend a range or join another pair.
  auto continues = [&](unsigned g) {  // g follows g - 1 in code and code point
    // Codes on either side of a lead-byte boundary, such as 0x81FF and 0x8200, do not count as
    // neighbours, since ranges stay within one lead byte.
    auto a = m.find(g - 1), b = m.find(g);
    return a != m.end() && b != m.end() && (g >> 8) == ((g - 1) >> 8) && b->second == a->second + 1;
  };
  unsigned prev = 0;
  for (unsigned i = 0; i < gbk_unicode_pairs_count; i += 2) {
    const unsigned g = gbk_unicode_pairs[i];
    EXPECT_GT(g, prev);
    prev = g;
    // Looks both ways: g following the code before it, and the code after it following g. m holds
    // the range codes too, so a pair next to a range is caught as well as two adjacent pairs.
    EXPECT_FALSE(continues(g) || continues(g + 1)) << std::hex << g;
  }
}

TEST(CharsetLists, FoldPairsAreSortedMappedAndHoldTheKnownRows) {
  ASSERT_EQ(gbk_fold_pairs_count % 2, 0u);
  const auto m = listed_mapping();
  std::map<unsigned, unsigned> folds;
  unsigned prev = 0;
  for (unsigned i = 0; i < gbk_fold_pairs_count; i += 2) {
    const unsigned a = gbk_fold_pairs[i], b = gbk_fold_pairs[i + 1];
    EXPECT_GT(a, prev) << "not sorted or repeated at " << std::hex << a;
    prev = a;
    // Both ends need a code point because the fold table test below looks each of them up in
    // gbk_to_unicode_table.
    EXPECT_TRUE(m.count(a) && m.count(b)) << std::hex << a << "->" << b;
    folds[a] = b;
  }
  const std::pair<unsigned, unsigned> rows[] = {{0x8147, 0xB6AA}, {0x814B, 0xB2A2},
                                                {0x8179, 0xC2D2}, {0x81ED, 0xC0B4},
                                                {0xEE5E, 0xCDB7}, {0xD494, 0xCFEA}};
  for (auto [a, b] : rows) EXPECT_EQ(folds[a], b) << std::hex << a;
  // 後 -> 后 starts inside the GB2312 block; the table tests below rely on it.
  EXPECT_EQ(folds[0xE1E1], 0xBAF3u);
}

// A copy of the nine tables laid end to end in a fixed order, so that two builds can be compared
// as one vector. The sizes given to add are in bytes: two per entry for the GBK and Unicode
// tables, one for the ASCII tables.
struct TableSnapshot {
  std::vector<unsigned char> bytes;
  static TableSnapshot take() {
    TableSnapshot s;
    auto add = [&](const void* p, std::size_t n) {
      const auto* b = static_cast<const unsigned char*>(p);
      s.bytes.insert(s.bytes.end(), b, b + n);
    };
    add(gbk_to_unicode_table, GBK_TABLE_SIZE * 2);
    add(unicode_to_gbk_table, UNICODE_TABLE_SIZE * 2);
    add(unicode_fold_table, UNICODE_TABLE_SIZE * 2);
    add(unicode_identity_table, UNICODE_TABLE_SIZE * 2);
    add(gbk_fold_table, GBK_TABLE_SIZE * 2);
    add(gbk_identity_table, GBK_TABLE_SIZE * 2);
    add(ascii_lower_table, ASCII_TABLE_SIZE);
    add(ascii_upper_table, ASCII_TABLE_SIZE);
    add(ascii_identity_table, ASCII_TABLE_SIZE);
    return s;
  }
};

TEST(CharsetTables, SecondBuildIsByteIdentical) {
  charset_init();
  const TableSnapshot first = TableSnapshot::take();
  // With 32768 GBK, 65536 Unicode and 128 ASCII entries the sum is 196608 + 393216 + 384.
  EXPECT_EQ(first.bytes.size(), 590208u);
  charset_init();
  EXPECT_TRUE(first.bytes == TableSnapshot::take().bytes);
}

TEST(CharsetTables, InitRestoresPointersAHostReplaced) {
  charset_init();
  const std::uint16_t* own = gbk_to_unicode_table;
  // Static, so the replaced pointer does not dangle after the test even if the init below fails to
  // put it back.
  static const std::uint16_t zeros[GBK_TABLE_SIZE] = {};
  gbk_to_unicode_table = zeros;
  charset_init();
  EXPECT_EQ(gbk_to_unicode_table, own);
}

TEST(CharsetTables, MappingCheckPoints) {
  charset_init();
  const std::pair<unsigned, unsigned> g2u[] = {
      {0xB0A1, 0x554A}, {0xA1A1, 0x3000}, {0xA1A2, 0x3001}, {0xA1A4, 0x00B7}, {0xA1AA, 0x2014},
      {0xA3A1, 0xFF01}, {0xA3A4, 0xFFE5}, {0xA3FE, 0xFFE3}, {0xA8BB, 0x0251}, {0x8140, 0x4E02},
      {0xFE4F, 0xFA29}, {0xA8BC, 0xE7C7}, {0xA8BF, 0xE7C8}, {0xFE50, 0xE815}, {0xFE7F, 0xE844},
      {0xFE80, 0xE845}, {0xFEA0, 0xE865}, {0xAAA1, 0},      {0xFEA1, 0},      {0xF8A1, 0},
      {0xA140, 0},      {0x817F, 0},      {0x8000, 0}};
  for (auto [g, u] : g2u) {
    // The table starts at code 0x8000, so 0xB0A1 sits at index 0x30A1. Zero marks a code without a
    // mapping; those rows skip the reverse check because they have no code point to look up.
    EXPECT_EQ(gbk_to_unicode_table[g - 0x8000], u) << std::hex << g;
    if (u != 0) {
      EXPECT_EQ(unicode_to_gbk_table[u], g) << std::hex << u;
    }
  }
  for (unsigned u = 0; u < 0x80; ++u) EXPECT_EQ(unicode_to_gbk_table[u], 0) << u;
  EXPECT_EQ(unicode_to_gbk_table[0x20AC], 0);
}

TEST(CharsetTables, FoldTablesFollowTheListOutsideTheGb2312Block) {
  charset_init();
  EXPECT_EQ(unicode_fold_table[0x4E1F], 0x4E22);  // 丟 -> 丢
  EXPECT_EQ(unicode_fold_table[0x5F8C], 0x5F8C);  // 後 stays: its pair starts in GB2312
  // The GBK fold table stores each code as two bytes, lead byte first: 0x8147 is entry 0x147, at
  // bytes 654 and 655.
  EXPECT_EQ(gbk_fold_table[2 * (0x8147 - 0x8000)], 0xB6);
  EXPECT_EQ(gbk_fold_table[2 * (0x8147 - 0x8000) + 1], 0xAA);
  EXPECT_EQ(gbk_fold_table[2 * (0xE1E1 - 0x8000)], 0xE1);
  EXPECT_EQ(gbk_fold_table[2 * (0xE1E1 - 0x8000) + 1], 0xE1);

  // Every pair of the list, against both fold tables; everything else is
  // the identity.
  std::vector<bool> folded_gbk(GBK_TABLE_SIZE), folded_uni(UNICODE_TABLE_SIZE);
  unsigned inside = 0;
  for (unsigned i = 0; i < gbk_fold_pairs_count; i += 2) {
    const unsigned a = gbk_fold_pairs[i], b = gbk_fold_pairs[i + 1];
    const unsigned ua = gbk_to_unicode_table[a - 0x8000], ub = gbk_to_unicode_table[b - 0x8000];
    const bool applied = !gbk_in_gb2312_block(a);
    inside += !applied;
    const unsigned want = applied ? b : a;
    EXPECT_EQ(gbk_fold_table[2 * (a - 0x8000)], want >> 8) << std::hex << a;
    EXPECT_EQ(gbk_fold_table[2 * (a - 0x8000) + 1], want & 0xFF) << std::hex << a;
    // The Unicode table must apply the same pairs as the GBK table, seen through the mapping; for
    // a pair left out, both keep the source.
    EXPECT_EQ(unicode_fold_table[ua], applied ? ub : ua) << std::hex << a;
    // Sources of pairs left out are marked too, since this loop has already checked them.
    folded_gbk[a - 0x8000] = true;
    folded_uni[ua] = true;
  }
  // Guards against an empty check: at least one pair must exercise the GB2312 exception.
  EXPECT_GT(inside, 0u);
  for (unsigned i = 0; i < GBK_TABLE_SIZE; ++i) {
    if (folded_gbk[i]) continue;
    // Entry i is code 0x8000 + i, so i = 0x147 expects 0x81 and 0x47. ASSERT stops at the first
    // mismatch instead of reporting thousands.
    ASSERT_EQ(gbk_fold_table[2 * i], 0x80 + (i >> 8)) << i;
    ASSERT_EQ(gbk_fold_table[2 * i + 1], i & 0xFF) << i;
    ASSERT_EQ(gbk_identity_table[2 * i], 0x80 + (i >> 8)) << i;
    ASSERT_EQ(gbk_identity_table[2 * i + 1], i & 0xFF) << i;
  }
  for (unsigned u = 0; u < UNICODE_TABLE_SIZE; ++u) {
    ASSERT_EQ(unicode_identity_table[u], u);
    if (!folded_uni[u]) {
      ASSERT_EQ(unicode_fold_table[u], u) << u;
    }
  }
}

TEST(CharsetTables, AsciiTables) {
  charset_init();
  for (unsigned c = 0; c < ASCII_TABLE_SIZE; ++c) {
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
    EXPECT_EQ(ascii_lower_table[c], upper ? c + 32 : c);
    EXPECT_EQ(ascii_upper_table[c], lower ? c - 32 : c);
    EXPECT_EQ(ascii_identity_table[c], c);
  }
}

// The committed lists are what the generator makes of the data installed
// here; a different Unicode release would legitimately differ. (A host
// check: a Windows test program has no python3.)
#if !defined(_WIN32)
TEST(CharsetLists, GeneratorReproducesTheCommittedFile) {
  const std::string py = test::python3();
  const std::string unihan = "/usr/share/unicode/Unihan_Variants.txt.bz2";
  if (py.empty()) GTEST_SKIP() << "python3 not found (scripts/bootstrap.sh installs it)";
  if (!test::file_exists(unihan))
    GTEST_SKIP() << unihan << " missing (package unicode-data, scripts/bootstrap.sh installs it)";
  const std::string committed_path = test::source_dir() + "/text/charset_lists.cpp";
  std::ifstream in(committed_path);
  std::string committed_header;
  std::getline(in, committed_header);
  // The generator writes into a scratch directory, so the committed file is not overwritten.
  test::ScratchDir dir;
  const std::string out = dir.file("lists.cpp");
  std::string log;
  // run merges standard error by default, so log also holds the generator's error messages. ASSERT
  // ends the test here, as a failed run leaves nothing worth comparing.
  ASSERT_EQ(test::run(test::quote(py) + " " +
                          test::quote(test::source_dir() + "/tools/gen_charset_lists.py") +
                          " --unihan " + unihan + " --output " + test::quote(out),
                      &log),
            0)
      << log;
  const auto fresh = test::read_file(out);
  // Stops before the newline, because getline dropped it from committed_header as well.
  const std::string fresh_header(fresh.begin(),
                                 std::find(fresh.begin(), fresh.end(), static_cast<unsigned char>('\n')));
  // A different first line is taken as a sign of other input data, so the test is skipped; only
  // with equal headers must the whole files match byte for byte.
  if (fresh_header != committed_header)
    GTEST_SKIP() << "installed Unicode data differs from the committed lists' inputs: "
                 << fresh_header;
  EXPECT_TRUE(fresh == test::read_file(committed_path)) << "regenerate with tools/gen_charset_lists.py";
}
#endif

}  // namespace
}  // namespace tavrik
