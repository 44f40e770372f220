// The tool on programs, libraries and animated cursors made in memory: what a
// container lists, when it counts as a failure, and one run over mixed kinds.
// Real programs against an outside extractor are in container_compare.py.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../icon/container_builder.hpp"
#include "app/icon_file.hpp"
#include "app/usage_text.hpp"
#include "icon_builder.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

// A 2 x 2 8-bit bitmap entry, its mask rows included.
std::vector<unsigned char> small_dib() {
  return test::build_dib(2, 2, 8, {{0, 0, 255, 0}, {0, 255, 0, 0}},
                         {0, 1, 0, 0, 1, 0, 0, 0}, 8);
}

// The tool's output and files for one file under the given name, run in a
// fresh directory.
struct Result {
  int status;
  std::string out;
  std::vector<std::string> files;
  std::vector<std::vector<unsigned char>> contents;
};

Result run_on(const std::string& name, const std::vector<unsigned char>& data) {
  test::ScratchDir dir(true);
  test::write_file(name, data);
  test::begin_capture();
  Result r;
  r.status = app::process_icon_file(name.c_str());
  r.out = test::end_capture();
  for (const auto& f : test::list_dir("."))
    if (f != name) {
      r.files.push_back(f);
      r.contents.push_back(test::read_file(f));
    }
  return r;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

std::vector<std::string> renamed(std::vector<std::string> names, const std::string& from,
                                 const std::string& to) {
  for (auto& n : names) n = replace_all(n, from, to);
  return names;
}

const std::string CREDIT = std::string(app::CREDIT_LINE) + "\n";

TEST(ContainerTool, GroupsListedAsTheirIconFiles) {
  const auto dib = small_dib();
  const auto icon = test::build_icon({{2, 2, 2, 8, dib}});
  // The .cur the cursor group describes: no colour count (a cursor group
  // entry has none), hotspot (1, 1) in the entry's planes and bit count.
  auto cursor = test::build_icon({{2, 2, 0, 8, dib}}, 2);
  test::put16(cursor, 10, 1);
  test::put16(cursor, 12, 1);
  std::vector<unsigned char> hotspot_dib = {1, 0, 1, 0};
  hotspot_dib.insert(hotspot_dib.end(), dib.begin(), dib.end());
  const auto bytes = static_cast<std::uint32_t>(dib.size());
  const auto pe = test::pe_file(
      test::pe_resource_section(
          {{3, 1, u"", 1033, dib},
           {1, 1, u"", 1033, hotspot_dib},
           {14, 0, u"MAIN ICON", 1033, test::icon_group({{2, 2, 2, 1, 8, bytes, 1}})},
           {12, 0, u"MAIN ICON", 1033, test::cursor_group({{2, 4, 0, 1, 8, bytes + 4, 1}})}},
          test::PE_SECTION_RVA),
      true);
  const Result r = run_on("app.exe", pe);
  const Result ico = run_on("x.ico", icon);
  const Result cur = run_on("x.cur", cursor);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, replace_all(ico.out, "x.ico", "app.exe.MAIN_ICON") +
                       replace_all(cur.out.substr(CREDIT.size()), "x.cur", "app.exe.cursor-MAIN_ICON"));
  std::vector<std::string> want = renamed(ico.files, "x.ico", "app.exe.MAIN_ICON");
  const auto cur_files = renamed(cur.files, "x.cur", "app.exe.cursor-MAIN_ICON");
  want.insert(want.end(), cur_files.begin(), cur_files.end());
  EXPECT_EQ(r.files, want);
  ASSERT_EQ(r.contents.size(), 2u);
  EXPECT_EQ(r.contents[0], ico.contents.at(0));
  EXPECT_EQ(r.contents[1], cur.contents.at(0));
}

// Two string names that read the same once cleaned give one display name;
// the second group's file gets the -2 suffix instead of overwriting the first.
TEST(ContainerTool, SameCleanedNameOverwritesNothing) {
  // Two pictures, so the groups build different files.
  const auto dib = small_dib();
  auto other = dib;
  other.back() = 0xFF;
  const auto bytes = static_cast<std::uint32_t>(dib.size());
  const Result r = run_on(
      "app.exe",
      test::pe_file(test::pe_resource_section(
                        {{3, 1, u"", 1033, dib},
                         {3, 2, u"", 1033, other},
                         {14, 0, u"APP.PNG", 1033, test::icon_group({{2, 2, 2, 1, 8, bytes, 1}})},
                         {14, 0, u"APP_PNG", 1033, test::icon_group({{2, 2, 2, 1, 8, bytes, 2}})}},
                        test::PE_SECTION_RVA),
                    false));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.files, (std::vector<std::string>{"app.exe.APP_PNG.2x2_8bpp_2-2.png",
                                               "app.exe.APP_PNG.2x2_8bpp_2.png"}));
}

// Containers that give nothing or only part: a line saying so where nothing is
// listed, and a failure either way.
// A container holding no group says so in one line, without a credit line,
// and is no failure; one read only in part is a failure.
TEST(ContainerTool, NothingIsSaidPartIsAFailure) {
  const auto dib = small_dib();
  const auto icon = test::build_icon({{2, 2, 2, 8, dib}});
  const auto bytes = static_cast<std::uint32_t>(dib.size());
  auto cut_ani = test::ani_file({icon, icon});
  cut_ani.resize(cut_ani.size() - 20);
  const Result frame = run_on("f.ico", icon);
  const std::string frame_listing =
      replace_all(frame.out.substr(CREDIT.size()), "f.ico", "busy.ani.0");
  struct Case {
    const char* label;
    std::vector<unsigned char> data;
    std::string name;
    std::string out;  // the whole listing; empty: the credit line, then frame_listing
  };
  const std::vector<Case> cases = {
      {"a library with other resources only",
       test::pe_file(test::pe_resource_section({{16, 1, u"", 1033, {1, 2, 3, 4}}},
                                               test::PE_SECTION_RVA),
                     false),
       "lib.dll", "lib.dll: no icons or cursors\n"},
      {"a group whose every image is missing",
       test::pe_file(test::pe_resource_section(
                         {{14, 1, u"", 1033, test::icon_group({{2, 2, 2, 1, 8, bytes, 9}})}},
                         test::PE_SECTION_RVA),
                     false),
       "lib.dll", "lib.dll: no icons or cursors\n"},
      {"an NE library without resources", test::ne_file({}, 4), "old.icl",
       "old.icl: no icons or cursors\n"},
      {"an animation cut inside its second frame", cut_ani, "busy.ani", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Result r = run_on(c.name, c.data);
    if (!c.out.empty()) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, c.out);
      EXPECT_TRUE(r.files.empty());
    } else {
      EXPECT_EQ(r.status, -1);
      ASSERT_EQ(r.out.substr(0, CREDIT.size()), CREDIT);
      EXPECT_EQ(r.out.substr(CREDIT.size(), frame_listing.size()), frame_listing);
      EXPECT_EQ(r.files.at(0), replace_all(frame.files.at(0), "f.ico", "busy.ani.0"));
    }
  }
}

// One run over a program, an animation and an icon file: each argument is
// recognised by its bytes whatever its name, each with its own credit line.
TEST(ContainerTool, MixedArgumentsInOneRun) {
  test::ScratchDir dir(true);
  test::ScratchDir inputs;
  const auto dib = small_dib();
  const auto icon = test::build_icon({{2, 2, 2, 8, dib}});
  const auto bytes = static_cast<std::uint32_t>(dib.size());
  const auto pe = test::pe_file(
      test::pe_resource_section(
          {{3, 5, u"", 1033, dib}, {14, 1, u"", 1033, test::icon_group({{2, 2, 2, 1, 8, bytes, 5}})}},
          test::PE_SECTION_RVA),
      false);
  test::write_file(inputs.file("program.ico"), pe);
  test::write_file(inputs.file("busy.dat"), test::ani_file({icon}));
  test::write_file(inputs.file("plain.exe"), icon);
  std::string out;
  const int status = test::run(
      test::tool_command(test::quote(inputs.file("program.ico")) + " " +
                         test::quote(inputs.file("busy.dat")) + " " +
                         test::quote(inputs.file("plain.exe"))),
      &out);
  EXPECT_EQ(status, 0);
  const Result alone = run_on("plain.exe", icon);
  const std::string listing = alone.out.substr(CREDIT.size());
  EXPECT_EQ(out, CREDIT + replace_all(listing, "plain.exe", "program.ico.1") + CREDIT +
                     replace_all(listing, "plain.exe", "busy.dat.0") + CREDIT + listing);
  const std::string png = alone.files.at(0).substr(std::string("plain.exe").size());
  EXPECT_EQ(test::list_dir("."), (std::vector<std::string>{"busy.dat.0" + png, "plain.exe" + png,
                                                           "program.ico.1" + png}));
}

}  // namespace
}  // namespace tavrik
