// Icon and cursor groups of PE, NE and animated-cursor containers made in
// memory: the group list, the .ico / .cur files built from it byte for byte,
// the display names, and the refusal of damaged and hostile tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "icon/container_builder.hpp"
#include "tavrik/icon/icon_container.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

using test::Bytes;
using test::GroupEntry;
using test::NeResource;
using test::Resource;

// An open container that closes itself.
struct Open {
  explicit Open(const Bytes& bytes) : data(bytes) { result = icon_container_open(&c, data.data(), data.size()); }
  ~Open() { icon_container_close(&c); }
  Bytes data;
  IconContainer c;
  int result;
};

struct Built {
  int result;
  std::uint16_t count;
  Bytes file;
};

Built build(const IconContainer& c, std::size_t index) {
  IconGroupFile f;
  Built b{icon_group_build(&c, index, &f), f.count, {}};
  if (f.data != nullptr) b.file.assign(f.data, f.data + f.size);
  std::free(f.data);
  return b;
}

std::string display(const IconContainer& c, std::size_t index, const char* file = "a.dll") {
  char name[256];
  int n = icon_group_display_name(&c, index, file, name, sizeof name);
  return n < 0 ? "<none>" : std::string(name, static_cast<std::size_t>(n));
}

// An .ico / .cur as it must come out: the 8 leading bytes of each entry as
// given, sizes and offsets of the images laid one after another.
struct FileEntry {
  Bytes head;  // width, height, colours, reserved, planes (2), bit count (2)
  Bytes image;
};
Bytes expected_file(int type, const std::vector<FileEntry>& entries) {
  Bytes f;
  test::add16(f, 0);
  test::add16(f, static_cast<std::uint32_t>(type));
  test::add16(f, static_cast<std::uint32_t>(entries.size()));
  std::size_t offset = 6 + 16 * entries.size();
  for (const FileEntry& e : entries) {
    f.insert(f.end(), e.head.begin(), e.head.end());
    test::add32(f, static_cast<std::uint32_t>(e.image.size()));
    test::add32(f, static_cast<std::uint32_t>(offset));
    offset += e.image.size();
  }
  for (const FileEntry& e : entries) f.insert(f.end(), e.image.begin(), e.image.end());
  return f;
}

Bytes pattern(std::size_t n, unsigned char seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i * 7);
  return b;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes with_hotspot(std::uint16_t x, std::uint16_t y, const Bytes& image) {
  Bytes b;
  test::add16(b, x);
  test::add16(b, y);
  return concat(b, image);
}

std::uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Every built file must be a well-formed directory with its images laid
// back to back after it, whatever the container held: each entry either
// lays the next image or points at an image an earlier entry laid.
void expect_well_formed(const Built& b) {
  if (b.count == 0) {
    EXPECT_TRUE(b.file.empty());
    return;
  }
  ASSERT_GE(b.file.size(), 6u + 16u * b.count);
  EXPECT_EQ(b.file[4] | (b.file[5] << 8), b.count);
  std::size_t next = 6 + 16 * std::size_t{b.count};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> laid;
  for (std::size_t i = 0; i < b.count; ++i) {
    const unsigned char* e = b.file.data() + 6 + 16 * i;
    std::uint32_t size = le32(e + 8), offset = le32(e + 12);
    if (offset == next) {
      laid.push_back({offset, size});
      next += size;
    } else {
      EXPECT_NE(std::find(laid.begin(), laid.end(), std::make_pair(offset, size)), laid.end()) << i;
    }
  }
  EXPECT_EQ(next, b.file.size());
}

// ---- recognition ----------------------------------------------------------

// The container kind agrees with what the first bytes say the input is.
int container_kind_of_input(int input, const Bytes& data) {
  switch (input) {
    case ICON_INPUT_PROGRAM:
      return icon_container_kind(data.data(), data.size()) == ICON_CONTAINER_NE ? ICON_CONTAINER_NE
             : icon_container_kind(data.data(), data.size()) == ICON_CONTAINER_PE ? ICON_CONTAINER_PE
                                                                                  : ICON_CONTAINER_MZ;
    case ICON_INPUT_ANIMATION: return ICON_CONTAINER_ANI;
    case ICON_INPUT_RESOURCES: return ICON_CONTAINER_RES;
    default: return ICON_CONTAINER_ICO;
  }
}

TEST(IconContainerKind, ByContentNotName) {
  Bytes pe32 = test::pe_file(test::pe_resource_section({}, test::PE_SECTION_RVA), false);
  Bytes pe64 = test::pe_file(test::pe_resource_section({}, test::PE_SECTION_RVA), true);
  Bytes ne = test::ne_file({}, 4);
  Bytes ani = test::ani_file({});
  Bytes res = test::res_file({});
  Bytes mz_other = pe32;
  mz_other[0x40] = 'L';  // "LE": neither
  Bytes mz_far = pe32;
  test::put32(mz_far, 0x3C, 0xFFFFFFF0u);
  Bytes riff_wave = ani;
  std::memcpy(riff_wave.data() + 8, "WAVE", 4);
  Bytes ico = {0, 0, 1, 0, 1, 0};
  Bytes res_cut(res.begin(), res.begin() + 20);
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
  struct Case {
    const char* what;
    Bytes data;
    int kind;
    int result;  // of opening it: -1 only where something is cut short
  } cases[] = {
      {"PE32", pe32, ICON_CONTAINER_PE, 0},
      {"PE32+", pe64, ICON_CONTAINER_PE, 0},
      {"NE", ne, ICON_CONTAINER_NE, 0},
      {"ANI", ani, ICON_CONTAINER_ANI, 0},
      {"resource file", res, ICON_CONTAINER_RES, 0},
      {"resource file cut in its first entry", res_cut, ICON_CONTAINER_RES, -1},
      // DOS, LE and LX programs hold no groups and are no icon files.
      {"MZ with LE", mz_other, ICON_CONTAINER_MZ, 0},
      {"MZ pointing past the end", mz_far, ICON_CONTAINER_MZ, 0},
      {"MZ alone", Bytes{'M', 'Z'}, ICON_CONTAINER_MZ, -1},
      {"RIFF WAVE", riff_wave, ICON_CONTAINER_ICO, 0},
      {"icon", ico, ICON_CONTAINER_ICO, 0},
      {"PNG", png, ICON_CONTAINER_ICO, 0},
      {"empty", Bytes{}, ICON_CONTAINER_ICO, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(icon_container_kind(c.data.data(), c.data.size()), c.kind);
    EXPECT_EQ(container_kind_of_input(icon_input_kind(c.data.data(), c.data.size()), c.data), c.kind);
    Open o(c.data);
    EXPECT_EQ(o.c.kind, c.kind);
    EXPECT_EQ(o.c.group_count, 0u);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.c.damaged, c.result == -1 ? 1 : 0);
  }
}

// The first bytes of an input say what it is before it is read whole.
TEST(IconInputKind, FirstBytesTellTheKind) {
  auto bytes = [](std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<unsigned char>(x));
    return b;
  };
  Bytes bmp = bytes({'B', 'M', 0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 40, 0, 0, 0});
  Bytes text_bm = bmp;
  text_bm[14] = 'x';  // "BM" that begins a text, not a bitmap file
  Bytes res(32, 0);
  test::put32(res, 4, 0x20);
  test::put32(res, 8, 0xFFFF);
  test::put32(res, 12, 0xFFFF);
  struct Case {
    const char* what;
    Bytes head;
    int kind;
  } cases[] = {
      {"icon", bytes({0, 0, 1, 0, 1, 0}), ICON_INPUT_ICON},
      {"cursor", bytes({0, 0, 2, 0, 3, 0}), ICON_INPUT_CURSOR},
      {"icon of no entries", bytes({0, 0, 1, 0, 0, 0}), ICON_INPUT_UNKNOWN},
      {"reserved not 0", bytes({1, 0, 1, 0, 1, 0}), ICON_INPUT_UNKNOWN},
      {"type 3", bytes({0, 0, 3, 0, 1, 0}), ICON_INPUT_UNKNOWN},
      {"icon header cut at 3", bytes({0, 0, 1}), ICON_INPUT_ICON},
      {"cursor header cut at 5", bytes({0, 0, 2, 0, 7}), ICON_INPUT_CURSOR},
      {"two zero bytes", bytes({0, 0}), ICON_INPUT_UNKNOWN},
      {"empty", Bytes{}, ICON_INPUT_UNKNOWN},
      {"MZ", bytes({'M', 'Z'}), ICON_INPUT_PROGRAM},
      {"animation", bytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'C', 'O', 'N'}), ICON_INPUT_ANIMATION},
      {"RIFF WAVE", bytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}), ICON_INPUT_UNKNOWN},
      {"resources", res, ICON_INPUT_RESOURCES},
      {"PNG", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}), ICON_INPUT_PNG},
      {"PNG cut in its signature", bytes({0x89, 'P', 'N', 'G'}), ICON_INPUT_UNKNOWN},
      {"JPEG", bytes({0xFF, 0xD8, 0xFF, 0xE0}), ICON_INPUT_JPEG},
      {"GIF89a", bytes({'G', 'I', 'F', '8', '9', 'a', 1, 0}), ICON_INPUT_GIF},
      {"GIF87a", bytes({'G', 'I', 'F', '8', '7', 'a'}), ICON_INPUT_GIF},
      {"BMP", bmp, ICON_INPUT_BMP},
      {"text beginning with BM", text_bm, ICON_INPUT_UNKNOWN},
      {"zeros", Bytes(64, 0), ICON_INPUT_UNKNOWN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(icon_input_kind(c.head.data(), c.head.size()), c.kind) << c.what;
  EXPECT_EQ(icon_input_kind(nullptr, 10), ICON_INPUT_UNKNOWN);
  EXPECT_STREQ(icon_input_picture_word(ICON_INPUT_JPEG), "JPEG");
  EXPECT_STREQ(icon_input_picture_word(ICON_INPUT_GIF), "GIF");
  EXPECT_EQ(icon_input_picture_word(ICON_INPUT_ICON), nullptr);
}

// ---- PE -------------------------------------------------------------------

const Bytes IMAGE_A = pattern(100, 1);  // ID 1, language 1033
const Bytes IMAGE_B = pattern(61, 2);   // ID 1, language 1031
const Bytes IMAGE_C = pattern(200, 3);  // ID 2, language 1033
const Bytes CURSOR_IMAGE = pattern(46, 4);

std::vector<Resource> sample_resources() {
  // The byte counts in the groups are deliberately wrong: the image's own
  // data gives each entry's size.
  return {
      {14, 0, u"IDI_APP", 1033, test::icon_group({{16, 16, 0, 1, 32, 999, 1}, {32, 32, 16, 1, 4, 5, 2}})},
      {14, 0, u"IDI_APP", 1031, test::icon_group({{16, 16, 0, 1, 32, 61, 1}})},
      {3, 1, u"", 1033, IMAGE_A},
      {3, 1, u"", 1031, IMAGE_B},
      {3, 2, u"", 1033, IMAGE_C},
      {12, 7, u"", 0, test::cursor_group({{32, 64, 0, 1, 1, 50, 9}})},
      {1, 9, u"", 0, with_hotspot(5, 6, CURSOR_IMAGE)},
      // Language 2052 has no image 1: the first stored is taken; 99 is missing.
      {14, 5, u"", 2052, test::icon_group({{48, 48, 0, 1, 8, 100, 99}, {16, 16, 0, 1, 32, 100, 1}})},
      {14, 7, u"", 0, test::icon_group({{16, 16, 0, 1, 32, 100, 2}})},
      {14, 0, u"\u00dcn\u00ef c\u00f4de", 0, test::icon_group({{16, 16, 0, 1, 32, 100, 2}})},
      {14, 0, u"A\U0001F600B", 0, test::icon_group({{16, 16, 0, 1, 32, 100, 2}})},
      {14, 8, u"", 0, test::icon_group({{16, 16, 0, 1, 32, 100, 99}})},
  };
}

Bytes head(std::uint8_t w, std::uint8_t h, std::uint8_t colours, std::uint16_t planes, std::uint16_t bits) {
  Bytes b = {w, h, colours, 0};
  test::add16(b, planes);
  test::add16(b, bits);
  return b;
}

TEST(IconContainerPe, GroupsInDirectoryOrderBuiltAsTheirFiles) {
  for (bool pe64 : {false, true}) {
    SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
    Open o(test::pe_file(test::pe_resource_section(sample_resources(), test::PE_SECTION_RVA), pe64));
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.c.kind, ICON_CONTAINER_PE);
    EXPECT_EQ(o.c.damaged, 0);
    struct Want {
      int kind;
      std::uint16_t language;
      const char* name;
      std::uint16_t count;
      int result;
      Bytes file;
    } want[] = {
        {ICON_GROUP_ICON, 1033, "a.dll.IDI_APP-1033", 2, 0,
         expected_file(1, {{head(16, 16, 0, 1, 32), IMAGE_A}, {head(32, 32, 16, 1, 4), IMAGE_C}})},
        {ICON_GROUP_ICON, 1031, "a.dll.IDI_APP-1031", 1, 0, expected_file(1, {{head(16, 16, 0, 1, 32), IMAGE_B}})},
        {ICON_GROUP_ICON, 2052, "a.dll.5", 1, 0, expected_file(1, {{head(16, 16, 0, 1, 32), IMAGE_A}})},
        {ICON_GROUP_ICON, 0, "a.dll.7", 1, 0, expected_file(1, {{head(16, 16, 0, 1, 32), IMAGE_C}})},
        {ICON_GROUP_ICON, 0, "a.dll._n__c_de", 1, 0, expected_file(1, {{head(16, 16, 0, 1, 32), IMAGE_C}})},
        {ICON_GROUP_ICON, 0, "a.dll.A_B", 1, 0, expected_file(1, {{head(16, 16, 0, 1, 32), IMAGE_C}})},
        {ICON_GROUP_ICON, 0, "a.dll.8", 0, 0, {}},
        // The cursor group comes after the icon groups because its type is
        // stored after theirs, and it shares its ID with icon group 7.
        {ICON_GROUP_CURSOR, 0, "a.dll.cursor-7", 1, 0, expected_file(2, {{head(32, 32, 0, 5, 6), CURSOR_IMAGE}})},
    };
    ASSERT_EQ(o.c.group_count, std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
      SCOPED_TRACE(want[i].name);
      EXPECT_EQ(o.c.groups[i].kind, want[i].kind);
      EXPECT_EQ(o.c.groups[i].language, want[i].language);
      EXPECT_EQ(display(o.c, i), want[i].name);
      Built b = build(o.c, i);
      EXPECT_EQ(b.result, want[i].result);
      EXPECT_EQ(b.count, want[i].count);
      EXPECT_EQ(b.file, want[i].file);
    }
  }
}

// Offsets inside the sample's resource section, found by walking it.
struct PeLayout {
  Bytes file;
  std::size_t section = test::PE_SECTION_OFFSET;
  std::uint32_t u32(std::size_t at) const {
    return static_cast<std::uint32_t>(file[at] | (file[at + 1] << 8) | (file[at + 2] << 16)) |
           (static_cast<std::uint32_t>(file[at + 3]) << 24);
  }
  // File offset of entry `i` of the directory at section offset `dir`.
  std::size_t entry(std::size_t dir, std::size_t i) const { return section + dir + 16 + 8 * i; }
  std::size_t target(std::size_t entry_at) const { return u32(entry_at + 4) & 0x7FFFFFFFu; }
};

PeLayout small_pe() {
  // One icon group of two entries, then its images.
  return PeLayout{test::pe_file(
      test::pe_resource_section({{14, 1, u"", 0, test::icon_group({{16, 16, 0, 1, 32, 0, 1}, {32, 32, 0, 1, 32, 0, 2}})},
                                 {3, 1, u"", 0, IMAGE_A},
                                 {3, 2, u"", 0, IMAGE_C}},
                                test::PE_SECTION_RVA),
      false)};
}

TEST(IconContainerPe, HostileAndDamagedTablesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(PeLayout&)> harm;
    std::size_t groups;     // groups still listed
    std::uint16_t entries;  // entries built from the first group, if any
  } cases[] = {
      {"type entry loops to the root",
       [](PeLayout& p) { test::put32(p.file, p.entry(0, 0) + 4, 0x80000000u); }, 0, 0},
      {"language directory is the name directory",
       [](PeLayout& p) {
         std::size_t names = p.target(p.entry(0, 0));
         test::put32(p.file, p.entry(names, 0) + 4, 0x80000000u | static_cast<std::uint32_t>(names));
       }, 0, 0},
      {"a fourth level below the languages",
       [](PeLayout& p) {
         std::size_t names = p.target(p.entry(0, 0));
         std::size_t langs = p.target(p.entry(names, 0));
         test::put32(p.file, p.entry(langs, 0) + 4, 0x80000000u | static_cast<std::uint32_t>(langs));
       }, 0, 0},
      {"root claims more entries than the section holds",
       [](PeLayout& p) { test::put16(p.file, p.section + 12, 0xFFFF); }, 0, 0},
      {"image directory claims too many entries",
       [](PeLayout& p) {
         std::size_t names = p.target(p.entry(0, 1));
         test::put16(p.file, p.section + names + 14, 0x1000);
       }, 1, 0},
      {"group data RVA outside every section",
       [](PeLayout& p) {
         std::size_t names = p.target(p.entry(0, 0));
         std::size_t langs = p.target(p.entry(names, 0));
         std::size_t data = p.target(p.entry(langs, 0));
         test::put32(p.file, p.section + data, 0x900000);
       }, 0, 0},
      {"group data runs past the section",
       [](PeLayout& p) {
         std::size_t names = p.target(p.entry(0, 0));
         std::size_t langs = p.target(p.entry(names, 0));
         std::size_t data = p.target(p.entry(langs, 0));
         test::put32(p.file, p.section + data + 4, 0x7FFFFFF0u);
       }, 1, 2},
      {"second image cut off by the end of the file",
       [](PeLayout& p) { p.file.resize(p.section + 400); }, 1, 1},
      {"name entry with its offset past the section",
       [](PeLayout& p) {
         std::size_t names = p.target(p.entry(0, 0));
         test::put32(p.file, p.entry(names, 0), 0xFFFFFFF0u);
       }, 0, 0},
      {"resource table RVA not mapped", [](PeLayout& p) { test::put32(p.file, 0x40 + 24 + 96 + 16, 0x20000); }, 0, 0},
      {"section table past the end", [](PeLayout& p) { test::put16(p.file, 0x40 + 6, 0xFFFF); }, 0, 0},
      {"unknown optional header", [](PeLayout& p) { test::put16(p.file, 0x40 + 24, 0x107); }, 0, 0},
  };
  PeLayout sound = small_pe();
  {
    Open o(sound.file);
    ASSERT_EQ(o.result, 0);
    ASSERT_EQ(o.c.group_count, 1u);
    ASSERT_EQ(build(o.c, 0).count, 2u);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeLayout p = small_pe();
    c.harm(p);
    Open o(p.file);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.c.damaged, 1);
    ASSERT_EQ(o.c.group_count, c.groups);
    if (c.groups > 0) {
      Built b = build(o.c, 0);
      EXPECT_EQ(b.count, c.entries);
      expect_well_formed(b);
    }
  }
}

TEST(IconContainerPe, CutGroupGivesTheEntriesItHolds) {
  Bytes group = test::icon_group({{16, 16, 0, 1, 32, 0, 1}, {32, 32, 0, 1, 32, 0, 2}});
  test::put16(group, 4, 40);  // claims 40 entries, holds 2
  Open o(test::pe_file(test::pe_resource_section({{14, 1, u"", 0, group}, {3, 1, u"", 0, IMAGE_A}, {3, 2, u"", 0, IMAGE_C}},
                                                 test::PE_SECTION_RVA),
                       true));
  ASSERT_EQ(o.c.group_count, 1u);
  Built b = build(o.c, 0);
  EXPECT_EQ(b.result, -1);
  EXPECT_EQ(b.file, expected_file(1, {{head(16, 16, 0, 1, 32), IMAGE_A}, {head(32, 32, 0, 1, 32), IMAGE_C}}));
}

// ---- bounded work ----------------------------------------------------------

// A group naming one image over and over lays it once: its file is the
// directory and one image, whatever the count.
TEST(IconContainerBound, OneImageNamedOverAndOverIsLaidOnce) {
  std::vector<GroupEntry> entries(60, GroupEntry{16, 16, 0, 1, 32, 0, 1});
  entries[30].id = 2;
  Bytes big = pattern(400, 9), other = pattern(40, 8);
  Open o(test::pe_file(test::pe_resource_section({{14, 1, u"", 0, test::icon_group(entries)},
                                                  {3, 1, u"", 0, big},
                                                  {3, 2, u"", 0, other},
                                                  // Image 3 is image 1's data entry under another number.
                                                  {3, 3, u"", 0, {}, 1}},
                                                 test::PE_SECTION_RVA),
                       false));
  ASSERT_EQ(o.result, 0);
  Built b = build(o.c, 0);
  EXPECT_EQ(b.result, 0);
  ASSERT_EQ(b.count, 60u);
  std::size_t directory = 6 + 16 * 60;
  ASSERT_EQ(b.file.size(), directory + big.size() + other.size());
  for (std::size_t i = 0; i < 60; ++i) {
    const unsigned char* e = b.file.data() + 6 + 16 * i;
    EXPECT_EQ(le32(e + 12), i == 30 ? directory + big.size() : directory) << i;
    EXPECT_EQ(le32(e + 8), i == 30 ? other.size() : big.size()) << i;
  }
  expect_well_formed(b);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), b.file.begin() + static_cast<long>(directory)));

  // Another number over the same bytes is the same image.
  entries.assign(60, GroupEntry{16, 16, 0, 1, 32, 0, 3});
  entries[0].id = 1;
  Open shared(test::pe_file(test::pe_resource_section({{14, 1, u"", 0, test::icon_group(entries)},
                                                       {3, 1, u"", 0, big},
                                                       {3, 3, u"", 0, {}, 1}},
                                                      test::PE_SECTION_RVA),
                            false));
  Built s = build(shared.c, 0);
  EXPECT_EQ(s.count, 60u);
  EXPECT_EQ(s.file.size(), directory + big.size());
}

// Distinct images that overlap in the data are laid one by one, but never
// more image bytes than the container holds.
TEST(IconContainerBound, OverlappingImagesStayWithinTheContainerSize) {
  std::vector<Resource> res = {{14, 1, u"", 0, {}}};
  std::vector<GroupEntry> entries;
  Bytes big = pattern(600, 9);
  for (std::uint16_t id = 1; id <= 40; ++id) {
    res.push_back({3, id, u"", 0, id == 1 ? big : Bytes{0}});
    entries.push_back({16, 16, 0, 1, 32, 0, id});
  }
  res[0].data = test::icon_group(entries);
  Bytes file = test::pe_file(test::pe_resource_section(res, test::PE_SECTION_RVA), false);
  // Every image's data entry names image 1's bytes, each one byte shorter.
  PeLayout p{file};
  std::size_t images = p.target(p.entry(0, 1));
  std::uint32_t rva = 0;
  for (std::size_t i = 0; i < 40; ++i) {
    std::size_t language = p.target(p.entry(images, i));
    std::size_t data = p.target(p.entry(language, 0));
    if (i == 0) rva = p.u32(p.section + data);
    test::put32(p.file, p.section + data, rva);
    test::put32(p.file, p.section + data + 4, static_cast<std::uint32_t>(600 - i));
  }
  Open o(p.file);
  ASSERT_EQ(o.result, 0);
  ASSERT_EQ(o.c.image_count, 40u);
  Built b = build(o.c, 0);
  EXPECT_EQ(b.result, -1);
  EXPECT_GT(b.count, 0u);
  EXPECT_LT(b.count, 40u);
  EXPECT_LE(b.file.size() - 6 - 16 * std::size_t{b.count}, o.data.size());
  expect_well_formed(b);
}

// Many names over one group resource: each is listed, and every one after
// the first is marked as building the first's file, in PE and NE alike.
TEST(IconContainerBound, GroupsOverOneResourceAreMarkedAsTheFirst) {
  const Bytes image = pattern(48, 3);
  const Bytes blob = test::icon_group(std::vector<GroupEntry>(20, GroupEntry{1, 1, 0, 1, 32, 48, 1}));
  std::vector<Resource> res = {{14, 1, u"", 0, blob}};
  for (std::uint32_t id = 2; id <= 20; ++id) res.push_back({14, id, u"", 0, {}, 0});
  res.push_back({14, 0, u"NAMED", 0, {}, 0});
  res.push_back({3, 1, u"", 0, image});
  Bytes pe = test::pe_file(test::pe_resource_section(res, test::PE_SECTION_RVA), false);
  std::vector<NeResource> ne_res = {{0x800E, 1, "", blob}};
  for (std::uint16_t id = 2; id <= 20; ++id) ne_res.push_back({0x800E, id, "", {}, 0});
  ne_res.push_back({0x800E, 0, "NAMED", {}, 0});
  ne_res.push_back({0x8003, 1, "", image});
  Bytes ne = test::ne_file(ne_res, 4);
  for (const Bytes* f : {&pe, &ne}) {
    EXPECT_LE(f->size(), 2048u);
    Open o(*f);
    ASSERT_EQ(o.result, 0);
    ASSERT_EQ(o.c.group_count, 21u);
    for (std::size_t i = 0; i < 21; ++i) EXPECT_EQ(o.c.groups[i].same_as, 0u) << i;
    Built b = build(o.c, 0);
    EXPECT_EQ(b.count, 20u);
    EXPECT_EQ(b.file.size(), 6 + 16 * 20 + 48u);
  }
}

// A language picks among images only for numbers stored in several
// languages: groups over one resource whose languages pick the same images
// are one group, those whose languages pick different images are not.
TEST(IconContainerBound, SameResourceInLanguagesThatPickOtherImages) {
  const Bytes blob = test::icon_group({{16, 16, 0, 1, 32, 0, 1}, {32, 32, 0, 1, 32, 0, 2}});
  Open o(test::pe_file(test::pe_resource_section({{14, 1, u"", 1033, blob},
                                                  {14, 1, u"", 1031, {}, 0},
                                                  {14, 1, u"", 2052, {}, 0},
                                                  {14, 1, u"", 1041, {}, 0},
                                                  {14, 2, u"", 1031, {}, 0},
                                                  // The same bytes under another kind build a cursor.
                                                  {12, 1, u"", 1033, {}, 0},
                                                  {3, 1, u"", 1033, IMAGE_A},
                                                  {3, 1, u"", 1031, IMAGE_B},
                                                  {3, 2, u"", 1033, IMAGE_C}},
                                                 test::PE_SECTION_RVA),
                       false));
  ASSERT_EQ(o.c.group_count, 6u);
  const char* names[] = {"a.dll.1-1033", "a.dll.1-1031", "a.dll.1-2052", "a.dll.1-1041", "a.dll.2", "a.dll.cursor-1"};
  // 2052 and 1041 have no image of their own: both take the first stored
  // of every number, so they are one group. (They build 1033's file too,
  // which the rule does not look for: it tells languages apart, not the
  // images they end up with.) 1031 picks its own image 1.
  const std::size_t same[] = {0, 1, 2, 2, 1, 5};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(display(o.c, i), names[i]);
    EXPECT_EQ(o.c.groups[i].same_as, same[i]) << names[i];
    if (o.c.groups[i].kind == ICON_GROUP_ICON) {
      EXPECT_EQ(build(o.c, i).file, build(o.c, same[i]).file) << names[i];
    }
  }
  EXPECT_NE(build(o.c, 0).file, build(o.c, 1).file);
}

TEST(IconContainerPe, NoResourceTableMeansNoGroupsAndNoDamage) {
  Bytes f = test::pe_file(test::pe_resource_section({}, test::PE_SECTION_RVA), false);
  test::put32(f, 0x40 + 24 + 96 - 4, 2);  // two data directories: no resource entry
  Open o(f);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.c.group_count, 0u);
}

// ---- NE -------------------------------------------------------------------

TEST(IconContainerNe, GroupsWithAlignmentApplied) {
  const Bytes icon = pattern(37, 5), cursor = pattern(29, 6);
  for (unsigned shift : {0u, 4u, 9u}) {
    SCOPED_TRACE(shift);
    std::size_t unit = std::size_t{1} << shift;
    std::size_t padded = (37 + unit - 1) / unit * unit;
    Bytes padded_icon = icon;
    padded_icon.resize(padded, 0);
    Open o(test::ne_file({{0x800E, 0, "MAIN ICON", test::icon_group({{32, 32, 0, 1, 4, 37, 1}})},
                          {0x8003, 1, "", icon},
                          {0x800C, 2, "", test::cursor_group({{32, 64, 0, 1, 1, 33, 2}})},
                          {0x8001, 2, "", with_hotspot(3, 4, cursor)},
                          // A byte count past the padded length: the padded length is the image.
                          {0x800E, 3, "", test::icon_group({{32, 32, 0, 1, 4, 0xFFFF, 1}, {1, 1, 0, 1, 1, 1, 77}})},
                          {0x8003, 9, "", pattern(11, 7)}},
                         shift));
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.c.kind, ICON_CONTAINER_NE);
    ASSERT_EQ(o.c.group_count, 3u);
    EXPECT_EQ(display(o.c, 0, "old.icl"), "old.icl.MAIN_ICON");
    // Groups come in the order of the type blocks: both icon groups first.
    EXPECT_EQ(display(o.c, 1, "old.icl"), "old.icl.3");
    EXPECT_EQ(display(o.c, 2, "old.icl"), "old.icl.cursor-2");
    EXPECT_EQ(build(o.c, 0).file, expected_file(1, {{head(32, 32, 0, 1, 4), icon}}));
    EXPECT_EQ(build(o.c, 2).file, expected_file(2, {{head(32, 32, 0, 3, 4), cursor}}));
    Built third = build(o.c, 1);
    EXPECT_EQ(third.result, 0);
    EXPECT_EQ(third.file, expected_file(1, {{head(32, 32, 0, 1, 4), padded_icon}}));
  }
}

TEST(IconContainerNe, DamagedTables) {
  auto sample = [] {
    return test::ne_file({{0x800E, 1, "", test::icon_group({{32, 32, 0, 1, 4, 37, 1}})}, {0x8003, 1, "", pattern(37, 5)}}, 4);
  };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> harm;
    int open_result;
    std::size_t groups;
    std::uint16_t entries;
    int build_result;
  } cases[] = {
      {"alignment shift 16", [](Bytes& f) { test::put16(f, test::NE_TABLE_OFFSET, 16); }, -1, 0, 0, 0},
      {"type block count past the end", [](Bytes& f) { test::put16(f, test::NE_TABLE_OFFSET + 4, 0xFFFF); }, -1, 0, 0, 0},
      {"group name offset past the end",
       [](Bytes& f) { test::put16(f, test::NE_TABLE_OFFSET + 2 + 8 + 6, 0x7000); }, -1, 0, 0, 0},
      {"image offset past the end",
       [](Bytes& f) { test::put16(f, test::NE_TABLE_OFFSET + 2 + 8 + 12 + 8, 0xF000); }, -1, 1, 0, 0},
      {"image cut inside its bytes", [](Bytes& f) { f.erase(f.end() - 16, f.end()); }, 0, 1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes f = sample();
    c.harm(f);
    Open o(f);
    EXPECT_EQ(o.result, c.open_result);
    EXPECT_EQ(o.c.damaged, c.open_result == -1 ? 1 : 0);
    ASSERT_EQ(o.c.group_count, c.groups);
    if (c.groups > 0) {
      Built b = build(o.c, 0);
      EXPECT_EQ(b.result, c.build_result);
      EXPECT_EQ(b.count, c.entries);
      expect_well_formed(b);
    }
  }
  // Padding cut off at the end of the file is no damage when the image's
  // own bytes are all there.
  Bytes f = sample();
  f.resize(f.size() - (16 - 37 % 16));
  Open o(f);
  EXPECT_EQ(o.result, 0);
  ASSERT_EQ(o.c.group_count, 1u);
  Built b = build(o.c, 0);
  EXPECT_EQ(b.result, 0);
  EXPECT_EQ(b.count, 1u);
}

// ---- compiled resource files ------------------------------------------------

std::vector<test::ResEntry> sample_res() {
  return {
      {14, 0, u"IDI_APP", 1033, test::icon_group({{16, 16, 0, 1, 32, 999, 1}, {32, 32, 16, 1, 4, 5, 2}})},
      {3, 1, u"", 1033, IMAGE_A},
      {3, 2, u"", 1033, IMAGE_C},
      // A type named by a string is none of ours; an image named by a
      // string is never named by a group.
      {0, 1, u"", 1033, pattern(10, 1), u"PNG"},
      {3, 0, u"ONE", 1033, pattern(12, 1)},
      {12, 7, u"", 0, test::cursor_group({{32, 64, 0, 1, 1, 50, 9}})},
      {1, 9, u"", 0, with_hotspot(5, 6, CURSOR_IMAGE)},
      // Not stored next to its other language: still one name in two.
      {14, 0, u"IDI_APP", 1031, test::icon_group({{16, 16, 0, 1, 32, 61, 1}})},
      {3, 1, u"", 1031, IMAGE_B},
      {14, 5, u"", 2052, test::icon_group({{48, 48, 0, 1, 8, 100, 99}, {16, 16, 0, 1, 32, 100, 1}})},
  };
}

TEST(IconContainerRes, GroupsInStoredOrderBuiltAsTheirFiles) {
  Open o(test::res_file(sample_res()));
  ASSERT_EQ(o.result, 0);
  EXPECT_EQ(o.c.kind, ICON_CONTAINER_RES);
  struct Want {
    const char* name;
    std::uint16_t language;
    Bytes file;
  } want[] = {
      {"app.res.IDI_APP-1033", 1033,
       expected_file(1, {{head(16, 16, 0, 1, 32), IMAGE_A}, {head(32, 32, 16, 1, 4), IMAGE_C}})},
      {"app.res.cursor-7", 0, expected_file(2, {{head(32, 32, 0, 5, 6), CURSOR_IMAGE}})},
      {"app.res.IDI_APP-1031", 1031, expected_file(1, {{head(16, 16, 0, 1, 32), IMAGE_B}})},
      // 2052 has no image 1: the first stored is taken; 99 is missing.
      {"app.res.5", 2052, expected_file(1, {{head(16, 16, 0, 1, 32), IMAGE_A}})},
  };
  ASSERT_EQ(o.c.group_count, std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(display(o.c, i, "app.res"), want[i].name);
    EXPECT_EQ(o.c.groups[i].language, want[i].language);
    EXPECT_EQ(o.c.groups[i].same_as, i);
    Built b = build(o.c, i);
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.file, want[i].file);
  }
}

// Every size and name of an entry is a claim: one that does not hold ends
// the walk with the groups read so far, and the file is damaged.
TEST(IconContainerRes, DamagedEntries) {
  // Offsets in the sample: the empty entry, then the group entry, whose
  // header is 8 + 16 ("IDI_APP" and its zero) + 4 (number 0xFFFF 14) + 16.
  const std::size_t group = 32;
  const std::size_t group_header = 8 + 4 + 16 + 16;
  const Bytes sound = test::res_file(sample_res());
  struct Case {
    const char* what;
    std::function<void(Bytes&)> harm;
    std::size_t groups;
  } cases[] = {
      {"header size below the fields", [&](Bytes& f) { test::put32(f, group + 4, 28); }, 0},
      {"header size past the end", [&](Bytes& f) { test::put32(f, group + 4, 0x7FFFFFF0u); }, 0},
      {"name without its zero within the header",
       [&](Bytes& f) {
         test::put32(f, group + 4, 32);
         test::put16(f, group + 26, 'X');  // the name's zero
         test::put32(f, group + 28, 0x00580058u);
       }, 0},
      {"data size past the end: the group as far as it goes, then nothing",
       [&](Bytes& f) { test::put32(f, group, 0x7FFFFFF0u); }, 1},
      {"a second entry cut in its sizes", [&](Bytes& f) { f.resize(f.size() + 5, 0); }, 4},
      {"the group cut after its header", [&](Bytes& f) { f.resize(group + group_header + 10); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes f = sound;
    c.harm(f);
    Open o(f);
    EXPECT_EQ(o.c.kind, ICON_CONTAINER_RES);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.c.damaged, 1);
    ASSERT_EQ(o.c.group_count, c.groups);
    for (std::size_t i = 0; i < o.c.group_count; ++i) expect_well_formed(build(o.c, i));
  }
  // The padding after the last entry's data may be missing.
  Bytes f = test::res_file({{14, 1, u"", 0, test::icon_group({{16, 16, 0, 1, 32, 0, 1}})}, {3, 1, u"", 0, pattern(37, 1)}});
  f.resize(f.size() - 3);
  Open o(f);
  EXPECT_EQ(o.result, 0);
  ASSERT_EQ(o.c.group_count, 1u);
  EXPECT_EQ(build(o.c, 0).file, expected_file(1, {{head(16, 16, 0, 1, 32), pattern(37, 1)}}));
}

// ---- cursor heights ---------------------------------------------------------

Bytes bitmap_header(std::int32_t width, std::int32_t height) {
  Bytes h(40, 0);
  test::put32(h, 0, 40);
  test::put32(h, 4, static_cast<std::uint32_t>(width));
  test::put32(h, 8, static_cast<std::uint32_t>(height));
  test::put16(h, 12, 1);
  test::put16(h, 14, 32);
  return h;
}

Bytes png_header(std::uint32_t width, std::uint32_t height) {
  Bytes p = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {width, height})
    for (int shift : {24, 16, 8, 0}) p.push_back(static_cast<unsigned char>(v >> shift));
  p.insert(p.end(), {8, 6, 0, 0, 0});
  return p;
}

// A cursor entry's height is the image's own when the group's halved height
// disagrees with it; 256 is 0 in a directory.
TEST(IconContainerCursor, HeightFromTheImageWhereTheGroupDisagrees) {
  Bytes core(12, 0);
  test::put32(core, 0, 12);
  test::put16(core, 4, 24);
  test::put16(core, 6, 48);
  struct Case {
    const char* what;
    std::uint16_t group_height;
    Bytes image;
    std::uint8_t height;
  } cases[] = {
      {"doubled, as the format has it", 64, bitmap_header(32, 64), 32},
      {"stored undoubled", 64, bitmap_header(64, 128), 64},
      {"256 undoubled", 256, bitmap_header(256, 512), 0},
      {"core header", 12, core, 24},
      {"PNG", 96, png_header(48, 48), 48},
      {"PNG of 256", 256, png_header(256, 256), 0},
      {"header too tall for a directory: the group's", 64, bitmap_header(600, 1200), 32},
      {"top-down bitmap: the group's", 64, bitmap_header(32, -64), 32},
      {"unreadable header: the group's", 64, Bytes{1, 2, 3}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open o(test::pe_file(test::pe_resource_section({{12, 1, u"", 0, test::cursor_group({{32, c.group_height, 0, 1, 1, 0, 1}})},
                                                    {1, 1, u"", 0, with_hotspot(1, 2, c.image)}},
                                                   test::PE_SECTION_RVA),
                         false));
    Built b = build(o.c, 0);
    ASSERT_EQ(b.count, 1u);
    EXPECT_EQ(b.file[6], 32u);  // the width as the group gives it
    EXPECT_EQ(b.file[7], c.height);
  }
}

// ---- ANI ------------------------------------------------------------------

TEST(IconContainerAni, EveryFrameIsItsIconFile) {
  std::vector<Bytes> frames;
  for (const char* name : {"depths.ico", "palettes.ico", "tavrik.ico"})
    frames.push_back(test::read_file(test::source_dir() + "/examples/" + name));
  frames.push_back(Bytes{0, 0, 2, 0, 0, 0, 7});  // odd length: padded in the list
  Bytes ani = test::ani_file(frames);
  {
    Open o(ani);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.c.kind, ICON_CONTAINER_ANI);
    ASSERT_EQ(o.c.group_count, frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(o.c.groups[i].kind, ICON_GROUP_FRAME);
      EXPECT_EQ(display(o.c, i, "busy.ani"), "busy.ani." + std::to_string(i));
      Built b = build(o.c, i);
      EXPECT_EQ(b.result, 0);
      EXPECT_EQ(b.file, frames[i]) << i;
    }
  }
  // Cut inside the third frame: two whole frames, the third as far as it goes.
  std::size_t third = ani.size() - (8 + 7 + 1) - frames[2].size() - (frames[2].size() & 1);
  Bytes cut(ani.begin(), ani.begin() + static_cast<long>(third + 100));
  Open o(cut);
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.c.damaged, 1);
  ASSERT_EQ(o.c.group_count, 3u);
  EXPECT_EQ(build(o.c, 1).file, frames[1]);
  EXPECT_EQ(build(o.c, 2).file, Bytes(frames[2].begin(), frames[2].begin() + 100));
}

Bytes words(std::initializer_list<std::uint32_t> v) {
  Bytes b;
  for (std::uint32_t x : v) test::add32(b, x);
  return b;
}

// An animation of three frames: its header claims `frames` and `steps`, at
// 10 jiffies a step; `extra` chunks follow it before the frame list.
Bytes animation(std::uint32_t frames, std::uint32_t steps, std::vector<std::pair<std::string, Bytes>> extra) {
  Bytes list = {'f', 'r', 'a', 'm'};
  for (unsigned char i = 0; i < 3; ++i) {
    list.insert(list.end(), {'i', 'c', 'o', 'n'});
    test::add32(list, 6);
    list.insert(list.end(), {0, 0, 1, 0, 0, i});
  }
  std::vector<std::pair<std::string, Bytes>> chunks = {{"anih", words({36, frames, steps, 0, 0, 0, 0, 10, 3})}};
  chunks.insert(chunks.end(), extra.begin(), extra.end());
  chunks.push_back({"LIST", list});
  return test::riff_acon(chunks);
}

TEST(IconAnimationRead, PlayingOrderFromItsChunks) {
  const Bytes seq = words({2, 0, 1, 0}), rate = words({5, 6, 7, 8});
  Bytes cut_seq = animation(3, 3, {});
  // A "seq " chunk at the end that claims 16 bytes and holds 6.
  cut_seq.insert(cut_seq.end(), {'s', 'e', 'q', ' ', 16, 0, 0, 0, 1, 0, 0, 0, 2, 0});
  test::put32(cut_seq, 4, static_cast<std::uint32_t>(cut_seq.size() - 8));
  struct Case {
    const char* what;
    Bytes data;
    std::vector<std::uint32_t> sequence, rates;
  } cases[] = {
      {"frames in order at the header's rate", animation(3, 3, {}), {0, 1, 2}, {10, 10, 10}},
      {"sequence and rates", animation(3, 4, {{"seq ", seq}, {"rate", rate}}), {2, 0, 1, 0}, {5, 6, 7, 8}},
      {"rates without a sequence", animation(3, 3, {{"rate", words({1, 2, 3})}}), {0, 1, 2}, {1, 2, 3}},
      {"a step naming no frame is left out with its rate",
       animation(3, 3, {{"seq ", words({0, 7, 1})}, {"rate", words({1, 2, 3})}}), {0, 1}, {1, 3}},
      {"fewer steps claimed than stored", animation(3, 2, {{"seq ", seq}}), {2, 0}, {10, 10}},
      {"no step count: the stored sequence", animation(3, 0, {{"seq ", seq}}), {2, 0, 1, 0}, {10, 10, 10, 10}},
      {"rates run out: the header's rate", animation(3, 3, {{"seq ", words({0, 1, 2})}, {"rate", words({4})}}),
       {0, 1, 2}, {4, 10, 10}},
      {"a step count past the data, no sequence: each frame", animation(99, 0xFFFFFFFFu, {}), {0, 1, 2}, {10, 10, 10}},
      {"a step count past the data: the sequence stored", animation(3, 0xFFFFFFFFu, {{"seq ", seq}}), {2, 0, 1, 0},
       {10, 10, 10, 10}},
      {"sequence cut by the end of the file", cut_seq, {1}, {10}},
      {"every step names no frame", animation(3, 2, {{"seq ", words({3, 4})}}), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open o(c.data);
    ASSERT_EQ(o.c.group_count, 3u);
    IconAnimation a;
    ASSERT_EQ(icon_animation_read(&o.c, &a), 0);
    EXPECT_EQ(a.frame_count, 3u);
    EXPECT_EQ(a.default_rate, 10u);
    ASSERT_EQ(a.step_count, c.sequence.size());
    EXPECT_EQ(std::vector<std::uint32_t>(a.sequence, a.sequence + a.step_count), c.sequence);
    EXPECT_EQ(std::vector<std::uint32_t>(a.rates, a.rates + a.step_count), c.rates);
    EXPECT_EQ(a.sequence == nullptr, a.step_count == 0);
    icon_animation_release(&a);
    EXPECT_EQ(a.sequence, nullptr);
  }
  // No header, a header cut short, a RIFF size that does not cover even its
  // form type (the chunks after it are outside the form), something that is
  // no animation.
  Bytes no_header = test::riff_acon({{"LIST", {'f', 'r', 'a', 'm'}}});
  Bytes short_header = test::riff_acon({{"anih", words({36, 1, 1, 0, 0})}});
  Bytes small_form = animation(3, 3, {});
  test::put32(small_form, 4, 2);
  Bytes pe = test::pe_file(test::pe_resource_section({}, test::PE_SECTION_RVA), false);
  const std::pair<const Bytes*, int> refused[] = {{&no_header, 0}, {&short_header, 1}, {&small_form, 1}, {&pe, 0}};
  for (const auto& [f, damaged] : refused) {
    Open o(*f);
    IconAnimation a;
    EXPECT_EQ(icon_animation_read(&o.c, &a), -1);
    EXPECT_EQ(a.sequence, nullptr);
    EXPECT_EQ(a.step_count, 0u);
    EXPECT_EQ(o.c.damaged, damaged);
  }
}

// ---- damage -----------------------------------------------------------------

// Damage is a part of the container that could not be read; a container
// that simply holds no groups is not damaged.
TEST(IconContainer, DamagedExactlyWhenSomethingCouldNotBeRead) {
  Bytes cut_group = test::icon_group({{16, 16, 0, 1, 32, 0, 1}});
  test::put16(cut_group, 4, 3);  // counts three entries, holds one
  struct Case {
    const char* what;
    Bytes data;
    int damaged;
    std::size_t groups;
  } cases[] = {
      {"program with only other resources",
       test::pe_file(test::pe_resource_section({{16, 1, u"", 0, pattern(60, 1)}, {3, 1, u"", 0, IMAGE_A}},
                                               test::PE_SECTION_RVA),
                     false),
       0, 0},
      {"program with an empty resource table", test::pe_file(test::pe_resource_section({}, test::PE_SECTION_RVA), true), 0, 0},
      {"16-bit library without icons", test::ne_file({{0x8006, 1, "", pattern(20, 1)}}, 4), 0, 0},
      {"resource file without icons", test::res_file({{16, 1, u"", 0, pattern(60, 1)}}), 0, 0},
      {"group counting more entries than it holds",
       test::pe_file(test::pe_resource_section({{14, 1, u"", 0, cut_group}, {3, 1, u"", 0, IMAGE_A}}, test::PE_SECTION_RVA),
                     false),
       1, 1},
      {"group shorter than its header",
       test::res_file({{14, 1, u"", 0, Bytes{0, 0, 1}}, {3, 1, u"", 0, IMAGE_A}}), 1, 1},
      {"group in a 16-bit library counting more than it holds",
       test::ne_file({{0x800E, 1, "", cut_group}, {0x8003, 1, "", IMAGE_A}}, 0), 1, 1},
      // Its frames are all there; only the playing order is missing.
      {"animation without its header", test::riff_acon({{"LIST", {'f', 'r', 'a', 'm', 'i', 'c', 'o', 'n', 0, 0, 0, 0}}}), 0, 1},
      {"animation with its header cut short",
       test::riff_acon({{"anih", words({36, 1})}, {"LIST", {'f', 'r', 'a', 'm', 'i', 'c', 'o', 'n', 0, 0, 0, 0}}}), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open o(c.data);
    EXPECT_EQ(o.c.damaged, c.damaged);
    EXPECT_EQ(o.result, c.damaged ? -1 : 0);
    EXPECT_EQ(o.c.group_count, c.groups);
  }
}

// ---- every prefix ---------------------------------------------------------

TEST(IconContainer, EveryPrefixListsWhatItCanAndBuildsWellFormedFiles) {
  Bytes pe = test::pe_file(test::pe_resource_section(sample_resources(), test::PE_SECTION_RVA), true);
  Bytes ne = test::ne_file({{0x800E, 0, "MAIN", test::icon_group({{32, 32, 0, 1, 4, 37, 1}})},
                            {0x8003, 1, "", pattern(37, 5)},
                            {0x800C, 2, "", test::cursor_group({{32, 64, 0, 1, 1, 33, 2}})},
                            {0x8001, 2, "", with_hotspot(3, 4, pattern(29, 6))}},
                           4);
  Bytes ani = test::ani_file({pattern(33, 1), pattern(40, 2)});
  Bytes res = test::res_file(sample_res());
  for (const Bytes* whole : {&pe, &ne, &ani, &res}) {
    Open full(*whole);
    for (std::size_t n = 0; n < whole->size(); ++n) {
      Open o(Bytes(whole->begin(), whole->begin() + static_cast<long>(n)));
      ASSERT_LE(o.c.group_count, full.c.group_count) << n;
      for (std::size_t i = 0; i < o.c.group_count; ++i) {
        Built b = build(o.c, i);
        if (o.c.groups[i].kind == ICON_GROUP_FRAME) {
          // A frame is the stored file as far as the data goes.
          Built whole_frame = build(full.c, i);
          EXPECT_TRUE(std::equal(b.file.begin(), b.file.end(), whole_frame.file.begin())) << n;
        } else {
          expect_well_formed(b);
        }
      }
    }
  }
}

// ---- names ----------------------------------------------------------------

TEST(IconContainer, DisplayNameMustFit) {
  Open o(test::pe_file(test::pe_resource_section(sample_resources(), test::PE_SECTION_RVA), false));
  ASSERT_EQ(o.c.group_count, 8u);
  char name[32];
  // "a.dll.cursor-7" is 14 characters: 15 bytes with its terminator.
  EXPECT_EQ(icon_group_display_name(&o.c, 7, "a.dll", name, 15), 14);
  EXPECT_STREQ(name, "a.dll.cursor-7");
  EXPECT_EQ(icon_group_display_name(&o.c, 7, "a.dll", name, 14), -1);
  EXPECT_EQ(icon_group_display_name(&o.c, o.c.group_count, "a.dll", name, sizeof name), -1);
  IconGroupFile f;
  EXPECT_EQ(icon_group_build(&o.c, o.c.group_count, &f), -1);
  EXPECT_EQ(f.data, nullptr);
}

}  // namespace
}  // namespace tavrik
