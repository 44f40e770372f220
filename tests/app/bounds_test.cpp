// Work bounded by the input's size, run as a separate process: crafted files
// that name one small bitmap many times make it once and stop as damaged
// once their budget is spent, and an input is told by its first bytes before
// it is read whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../icon/container_builder.hpp"
#include "app/budget.hpp"
#include "icon_builder.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// The folder separator of output paths, as a JSON string holds it.
#if defined(_WIN32)
const std::string SEP = "\\\\";
#else
const std::string SEP = "/";
#endif

struct Result {
  int status;
  std::string out;
  std::string err;
};

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Result run_tool(const std::string& args, test::ScratchDir& aside) {
  Result r;
  const std::string err = aside.file("stderr.txt");
  r.status = test::run(test::tool_command(args + " 2>" + test::quote(err)), &r.out, false);
  r.err = read_text(err);
#if defined(_WIN32)
  for (std::string* s : {&r.out, &r.err})
    for (std::size_t at; (at = s->find("\r\n")) != std::string::npos;) s->erase(at, 1);
#endif
  return r;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A 40-byte bitmap header that claims 256 x 256 at 32 bits and holds no
// pixels: each decode of it makes 256 KiB of pixels from 40 bytes.
Bytes hollow_bitmap() {
  Bytes b(40, 0);
  test::put32(b, 0, 40);
  test::put32(b, 4, 256);
  test::put32(b, 8, 512);
  test::put16(b, 12, 1);
  test::put16(b, 14, 32);
  return b;
}

// A program whose one icon group, in `languages` languages, is one group
// resource (every language's data entry names the same bytes) that names the
// hollow bitmap `entries` times: each group built is a file of `entries`
// copies of it, each decoded to 256 KiB of pixels.
Bytes amplifying_program(std::uint16_t languages, std::size_t entries) {
  const std::vector<test::GroupEntry> named(entries, {32, 32, 0, 1, 32, 40, 1});
  std::vector<test::Resource> res = {{3, 1, u"", 0, hollow_bitmap()}};
  for (std::uint16_t l = 1; l <= languages; ++l)
    res.push_back({14, 1, u"", l, l == 1 ? test::icon_group(named) : Bytes{}});
  Bytes section = test::pe_resource_section(res, test::PE_SECTION_RVA);
  // Root (2 types), the two type directories, the two name directories, then
  // the data entries in the order of `res`.
  const std::size_t data_entries = 32 + 24 + 24 + 24 + 16 + 8 * std::size_t{languages};
  const std::size_t first_group = data_entries + 16;
  for (std::size_t l = 1; l < languages; ++l)
    std::copy_n(section.begin() + static_cast<long>(first_group), 8,
                section.begin() + static_cast<long>(first_group + 16 * l));
  return test::pe_file(section, false);
}

// The languages over one group resource are marked by the icon module as
// building one file: the first is built and written, each other is one line
// naming it, and nothing comes near the budget.
TEST(Bounds, OneGroupUnderManyLanguagesIsBuiltOnce) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  const Bytes program = amplifying_program(30, 36);
  ASSERT_LE(program.size(), 2048u);
  test::write_file("amp.dll", program);
  const std::uint64_t budget = app::BUDGET_MULTIPLE * program.size() + app::BUDGET_CONSTANT;

  const Result r = run_tool("-o o1 amp.dll", aside);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(count(r.out, "(type = 1,count = 36)"), 1u);
  EXPECT_EQ(count(r.out, ": same as amp.dll.1-1\n"), 29u);
  EXPECT_LE(r.out.size(), budget);
  // The group's 36 entries are one picture: one file.
  EXPECT_EQ(test::list_dir("o1"), std::vector<std::string>{"amp.dll.1-1.32x32_32bpp_0.png"});

  // The document names the first group's file 36 times, the others none.
  const Result j = run_tool("--json -o o2 amp.dll", aside);
  EXPECT_EQ(j.status, 0);
  EXPECT_EQ(count(j.out, "\"name\": \"amp.dll.1-"), 30u);
  EXPECT_EQ(count(j.out, "\"same_as\": \"amp.dll.1-1\""), 29u);
  EXPECT_EQ(count(j.out, "\"file\": \"o2" + SEP + "amp.dll.1-1.32x32_32bpp_0.png\""), 36u);
  EXPECT_EQ(count(j.out, "\"file\": \""), 36u);
  EXPECT_EQ(count(j.out, "\"complete\": true"), 1u);
  EXPECT_LE(j.out.size(), budget);

  // With --language choosing a later language alone, that one is built.
  const Result one = run_tool("-o o3 --language 7 amp.dll", aside);
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(count(one.out, "amp.dll.1-7(type = 1,count = 36)"), 1u) << one.out;
  EXPECT_EQ(test::list_dir("o3"), std::vector<std::string>{"amp.dll.1-7.32x32_32bpp_0.png"});
}

// Groups over resources of their own (so not marked as one) that each name
// the hollow bitmap: every group is a little group resource that decodes to
// 256 KiB, and the run gives the program up within its budget.
TEST(Bounds, ManyGroupsStopWithinTheirBudget) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  std::vector<test::Resource> res = {{3, 1, u"", 0, hollow_bitmap()}};
  for (std::uint32_t id = 1; id <= 30; ++id)
    res.push_back({14, id, u"", 0, test::icon_group({{32, 32, 0, 1, 32, 40, 1}})});
  const Bytes program = test::pe_file(test::pe_resource_section(res, test::PE_SECTION_RVA), false);
  test::write_file("amp.dll", program);
  const std::uint64_t budget = app::BUDGET_MULTIPLE * program.size() + app::BUDGET_CONSTANT;
  const Result r = run_tool("-o o1 amp.dll", aside);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tavrik: 'amp.dll' is damaged: too many images\n");
  // The listing stopped part way, within the budget.
  const std::size_t groups = count(r.out, "(type = 1,count = 1)");
  EXPECT_GT(groups, 0u);
  EXPECT_LT(groups, 30u);
  EXPECT_LE(r.out.size(), budget);
  EXPECT_LE(test::list_dir("o1").size(), groups);
  // The same stop with the JSON document, which stays whole.
  const Result j = run_tool("--json -o o2 amp.dll", aside);
  EXPECT_EQ(j.status, 1);
  EXPECT_EQ(count(j.out, "\"name\": \"amp.dll."), groups);
  EXPECT_EQ(count(j.out, "\"complete\": false"), 1u);
  EXPECT_EQ(j.out.substr(j.out.size() - 7), "\n  ]\n}\n");
}

TEST(Bounds, EntriesNamingOneBitmapAreDecodedOnce) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  constexpr std::size_t N = 400;
  std::vector<test::IconEntry> entries(N);
  const std::uint32_t data_at = 6 + 16 * N;
  for (std::size_t i = 0; i < N; ++i) {
    entries[i].width = 48;
    entries[i].height = 48;
    entries[i].bit_count = 32;
    if (i == 0) {
      entries[i].data = hollow_bitmap();
    } else {
      entries[i].override_offset = entries[i].override_size = true;
      entries[i].offset = data_at;
      entries[i].size = 40;
    }
  }
  test::write_file("many.ico", test::build_icon(entries));
  const Result r = run_tool("many.ico", aside);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(r.out, "  |-- 48x48\tcolorcount:0\tbpp:32\tsz:40\toffset:6406\n"), N);
  EXPECT_EQ(test::list_dir("."),
            (std::vector<std::string>{"many.ico", "many.ico.48x48_32bpp_0.png"}));
  const Result j = run_tool("--json -l many.ico", aside);
  EXPECT_EQ(count(j.out, "\"file\": null"), N);
  const Result w = run_tool("--json -o o many.ico", aside);
  EXPECT_EQ(count(w.out, "\"file\": \"o" + SEP + "many.ico.48x48_32bpp_0.png\""), N);
}

// What an input is comes from its first bytes; nothing else is read of one
// that is none of the kinds the tool takes apart.
TEST(Bounds, InputsAreToldByTheirFirstBytes) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  test::write_file("picture.ico", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0});
  test::write_file("text.ico", {'h', 'e', 'l', 'l', 'o', '\n'});
  test::write_file("empty.ico", {});
  fs::create_directory("folder.ico");
  struct Case {
    const char* arg;
    const char* err;
  };
  std::vector<Case> cases = {
      {"picture.ico", "tavrik: 'picture.ico' is a PNG picture, not an icon, cursor or program\n"},
      {"text.ico", "tavrik: 'text.ico' is not an icon, cursor or program\n"},
      {"empty.ico", "tavrik: 'empty.ico' is empty\n"},
      {"folder.ico", "tavrik: cannot open 'folder.ico': Is a directory\n"},
  };
#if !defined(_WIN32)
  // Endless, and read no further than its first bytes.
  cases.push_back({"/dev/zero", "tavrik: '/dev/zero' is not an icon, cursor or program\n"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const Result r = run_tool(std::string("-q ") + c.arg, aside);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    const Result j = run_tool(std::string("--json ") + c.arg, aside);
    EXPECT_EQ(count(j.out, "\"complete\": false"), 1u);
    EXPECT_EQ(count(j.out, "\"kind\": null"), 1u);
  }
}

}  // namespace
}  // namespace tavrik
