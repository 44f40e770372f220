// Builds the code tables from the compact lists (text/charset_lists.cpp).
//
// Owns the nine tables (590,208 bytes of static storage) and the pointers the
// text routines reach them through. The tables are built on demand: by an
// explicit charset_init, or by the first text routine that needs them.
#include "tavrik/text/charset.hpp"

#include <cstddef>
#include <span>

#include "text/text_internal.hpp"

namespace tavrik {

namespace {

std::uint16_t g_gbk_to_unicode[GBK_TABLE_SIZE];
std::uint16_t g_unicode_to_gbk[UNICODE_TABLE_SIZE];
std::uint16_t g_unicode_fold[UNICODE_TABLE_SIZE];
std::uint16_t g_unicode_identity[UNICODE_TABLE_SIZE];
std::uint8_t g_gbk_fold[GBK_TABLE_SIZE * 2];
std::uint8_t g_gbk_identity[GBK_TABLE_SIZE * 2];
std::uint8_t g_ascii_lower[ASCII_TABLE_SIZE];
std::uint8_t g_ascii_upper[ASCII_TABLE_SIZE];
std::uint8_t g_ascii_identity[ASCII_TABLE_SIZE];

static_assert(sizeof g_gbk_to_unicode + sizeof g_unicode_to_gbk + sizeof g_unicode_fold +
                  sizeof g_unicode_identity + sizeof g_gbk_fold + sizeof g_gbk_identity +
                  sizeof g_ascii_lower + sizeof g_ascii_upper + sizeof g_ascii_identity ==
              590208);

bool g_built = false;

// Index of a GBK code in the tables indexed by code - 0x8000. Masking keeps
// any list value inside the table.
constexpr std::size_t gbk_index(unsigned code) { return code & 0x7FFF; }

// The identity bytes of table entry i: the code 0x8000 + i, lead byte first.
void fill_gbk_identity(std::uint8_t* table) {
  for (std::size_t i = 0; i < GBK_TABLE_SIZE; ++i) {
    table[2 * i] = static_cast<std::uint8_t>(0x80 + (i >> 8));
    table[2 * i + 1] = static_cast<std::uint8_t>(i & 0xFF);
  }
}

void fill_unicode_identity(std::uint16_t* table) {
  for (std::size_t u = 0; u < UNICODE_TABLE_SIZE; ++u) table[u] = static_cast<std::uint16_t>(u);
}

std::span<const std::uint16_t> fold_list() { return {gbk_fold_pairs, gbk_fold_pairs_count}; }

// Walks the GBK -> Unicode mapping, pairs first, then every code of every
// range, calling fn(gbk code, code point).
template <typename Fn>
void for_each_mapped(Fn fn) {
  const std::span<const std::uint16_t> pairs(gbk_unicode_pairs, gbk_unicode_pairs_count);
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) fn(pairs[i], pairs[i + 1]);
  const std::span<const std::uint16_t> ranges(gbk_unicode_ranges, gbk_unicode_ranges_count);
  for (std::size_t i = 0; i + 2 < ranges.size(); i += 3) {
    const unsigned first = ranges[i];
    const unsigned last = ranges[i + 1];
    for (unsigned g = first; g <= last; ++g) fn(g, ranges[i + 2] + (g - first));
  }
}

void build_mapping() {
  for (auto& e : g_gbk_to_unicode) e = 0;
  for (auto& e : g_unicode_to_gbk) e = 0;
  for_each_mapped([](unsigned g, unsigned u) {
    g_gbk_to_unicode[gbk_index(g)] = static_cast<std::uint16_t>(u);
    g_unicode_to_gbk[u & 0xFFFF] = static_cast<std::uint16_t>(g);
  });
}

// Fold pairs whose first code lies in the GB2312 block are left out: those
// characters are part of the simplified set and stay as they are.
void build_folds() {
  fill_gbk_identity(g_gbk_fold);
  fill_unicode_identity(g_unicode_fold);
  const auto list = fold_list();
  for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
    const unsigned from = list[i];
    const unsigned to = list[i + 1];
    if (gbk_in_gb2312_block(from)) continue;
    g_gbk_fold[2 * gbk_index(from)] = static_cast<std::uint8_t>(to >> 8);
    g_gbk_fold[2 * gbk_index(from) + 1] = static_cast<std::uint8_t>(to & 0xFF);
    const std::uint16_t from_u = g_gbk_to_unicode[gbk_index(from)];
    const std::uint16_t to_u = g_gbk_to_unicode[gbk_index(to)];
    if (from_u != 0 && to_u != 0) g_unicode_fold[from_u] = to_u;
  }
}

void build_ascii() {
  for (unsigned c = 0; c < ASCII_TABLE_SIZE; ++c) {
    g_ascii_identity[c] = static_cast<std::uint8_t>(c);
    g_ascii_lower[c] = static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    g_ascii_upper[c] = static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
  }
}

}  // namespace

const std::uint16_t* gbk_to_unicode_table = g_gbk_to_unicode;
const std::uint16_t* unicode_to_gbk_table = g_unicode_to_gbk;
const std::uint16_t* unicode_fold_table = g_unicode_fold;
const std::uint16_t* unicode_identity_table = g_unicode_identity;
const std::uint8_t* gbk_fold_table = g_gbk_fold;
const std::uint8_t* gbk_identity_table = g_gbk_identity;
const std::uint8_t* ascii_lower_table = g_ascii_lower;
const std::uint8_t* ascii_upper_table = g_ascii_upper;
const std::uint8_t* ascii_identity_table = g_ascii_identity;

void charset_init() {
  // The mapping comes first: the Unicode fold table is expressed through it.
  build_mapping();
  build_folds();
  fill_gbk_identity(g_gbk_identity);
  fill_unicode_identity(g_unicode_identity);
  build_ascii();

  gbk_to_unicode_table = g_gbk_to_unicode;
  unicode_to_gbk_table = g_unicode_to_gbk;
  unicode_fold_table = g_unicode_fold;
  unicode_identity_table = g_unicode_identity;
  gbk_fold_table = g_gbk_fold;
  gbk_identity_table = g_gbk_identity;
  ascii_lower_table = g_ascii_lower;
  ascii_upper_table = g_ascii_upper;
  ascii_identity_table = g_ascii_identity;
  g_built = true;
}

namespace text_detail {

void charset_ensure() {
  if (!g_built) charset_init();
}

}  // namespace text_detail

}  // namespace tavrik
