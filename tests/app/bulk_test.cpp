// The tool over many files, as a person and a script meet it, run as a
// separate process: what is no icon is refused without a listing, programs
// holding no icons are no failure, folders are walked with -r, the choosing
// options take what they name (and say when they name nothing), compiled
// resource files are read like programs, and groups over one resource are
// listed once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "../icon/container_builder.hpp"
#include "app/usage_text.hpp"
#include "icon_builder.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

struct Result {
  int status;
  std::string out;
  std::string err;
};

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the tool in the current folder with `prefix` before it (a command
// that runs it as another user); standard error goes to a file of `aside`.
Result run_tool(const std::string& args, test::ScratchDir& aside, const std::string& prefix = "") {
  Result r;
  const std::string err = aside.file("stderr.txt");
  r.status = test::run(prefix + test::tool_command(args + " 2>" + test::quote(err)), &r.out, false);
  r.err = read_text(err);
#if defined(_WIN32)
  for (std::string* s : {&r.out, &r.err})
    for (std::size_t at; (at = s->find("\r\n")) != std::string::npos;) s->erase(at, 1);
#endif
  return r;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The header lines of a listing ("NAME(type = T,count = N)", "NAME: ...").
std::vector<std::string> headers(const std::string& listing) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < listing.size()) {
    std::size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(at, end - at);
    if (!line.empty() && line[0] != ' ' && line + "\n" != std::string(app::CREDIT_LINE) + "\n")
      out.push_back(line);
    at = end + 1;
  }
  return out;
}

const std::string CREDIT = std::string(app::CREDIT_LINE) + "\n";

// A 2 x 2 bitmap entry of the given depth (8 or 32).
Bytes small_dib(int bpp) {
  return test::build_dib(2, 2, bpp, {{0, 0, 255, 0}, {0, 255, 0, 0}}, {0, 1, 0, 0, 1, 0, 0, 0},
                         bpp == 8 ? 8 : 0);
}

// An icon of three entries: 16x16 8 bpp, 32x32 32 bpp, 48x48 32 bpp (the
// directory's sizes; the bitmaps are 2 x 2).
Bytes three_entry_icon() {
  return test::build_icon({{16, 16, 0, 8, small_dib(8)},
                           {32, 32, 0, 32, small_dib(32)},
                           {48, 48, 0, 32, small_dib(32)}});
}

// A 32-bit PE library holding the given icon groups over three images.
// Each group names images 1, 2 and 3 (16, 32, 48 pixels).
Bytes library(std::vector<test::Resource> groups) {
  std::vector<test::Resource> all;
  const Bytes d8 = small_dib(8), d32 = small_dib(32);
  all.push_back({3, 1, u"", 1033, d8});
  all.push_back({3, 2, u"", 1033, d32});
  all.push_back({3, 3, u"", 1033, d32});
  for (auto& g : groups) all.push_back(std::move(g));
  return test::pe_file(test::pe_resource_section(all, test::PE_SECTION_RVA), false);
}

Bytes three_image_group() {
  const auto b8 = static_cast<std::uint32_t>(small_dib(8).size());
  const auto b32 = static_cast<std::uint32_t>(small_dib(32).size());
  return test::icon_group({{16, 16, 0, 1, 8, b8, 1}, {32, 32, 0, 1, 32, b32, 2},
                           {48, 48, 0, 1, 32, b32, 3}});
}

// What a person runs "tavrik *" on again, and every picture that is no
// icon: refused by content with one line each, no listing line, no JSON
// group, status 1.
TEST(Bulk, FilesThatAreNoIconListNothing) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  test::write_file("app.ico", three_entry_icon());
  ASSERT_EQ(run_tool("app.ico", aside).status, 0);
  std::vector<std::string> pngs;
  for (const std::string& n : test::list_dir("."))
    if (n != "app.ico") pngs.push_back(n);
  ASSERT_EQ(pngs.size(), 3u);
  std::string args, expected_err;
  for (const std::string& n : pngs) {
    args += " " + n;
    expected_err += "tavrik: '" + n + "' is a PNG picture, not an icon, cursor or program\n";
  }
  const Result again = run_tool(args, aside);
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, expected_err);

  struct Case {
    const char* name;
    Bytes data;
    const char* message;
  };
  Bytes bmp = {'B', 'M'};
  bmp.resize(54, 0);
  test::put32(bmp, 14, 40);
  const Case cases[] = {
      {"photo.ico", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0},
       "'photo.ico' is a JPEG picture, not an icon, cursor or program"},
      {"pic.dll", bmp, "'pic.dll' is a BMP picture, not an icon, cursor or program"},
      {"anim.ani", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0},
       "'anim.ani' is a GIF picture, not an icon, cursor or program"},
      {"notes.ico", {'h', 'e', 'l', 'l', 'o', '\n'}, "'notes.ico' is not an icon, cursor or program"},
      {"empty.ico", {}, "'empty.ico' is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(c.name, c.data);
    const Result r = run_tool(c.name, aside);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tavrik: " + std::string(c.message) + "\n");
    const Result j = run_tool(std::string("--json ") + c.name, aside);
    EXPECT_EQ(j.status, 1);
    EXPECT_EQ(count(j.out, "\"groups\": []"), 1u) << j.out;
    EXPECT_EQ(count(j.out, "\"kind\": null"), 1u) << j.out;
    EXPECT_EQ(count(j.out, "\"complete\": false"), 1u) << j.out;
  }
}

// A program or library that holds no icons: one line on standard output, no
// credit line, nothing on standard error, status 0; the credit line stands
// before a listing only.
TEST(Bulk, ProgramsWithoutIconsAreNoFailure) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  Bytes dos = {'M', 'Z'};
  dos.resize(128, 0);
  test::write_file("dos.exe", dos);
  test::write_file("nores.dll",
                   test::pe_file(test::pe_resource_section({{16, 1, u"", 1033, {1, 2, 3, 4}}},
                                                           test::PE_SECTION_RVA),
                                 false));
  test::write_file("old.icl", test::ne_file({}, 4));
  test::write_file("icons.dll", library({{14, 1, u"", 1033, three_image_group()}}));
  const Result r = run_tool("-o out dos.exe nores.dll icons.dll old.icl", aside);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(count(r.out, CREDIT), 1u);
  EXPECT_NE(r.out.find("nores.dll: no icons or cursors\n" + CREDIT + "icons.dll.1("),
            std::string::npos)
      << r.out;
  EXPECT_EQ(headers(r.out),
            (std::vector<std::string>{"dos.exe: no icons or cursors",
                                      "nores.dll: no icons or cursors", "icons.dll.1(type = 1,count = 3)",
                                      "old.icl: no icons or cursors"}));
  EXPECT_EQ(test::list_dir("out").size(), 3u);

  const Result q = run_tool("-q dos.exe nores.dll", aside);
  EXPECT_EQ(q.status, 0);
  EXPECT_EQ(q.out + q.err, "");

  const Result j = run_tool("-l --json dos.exe", aside);
  EXPECT_EQ(j.status, 0);
  EXPECT_NE(j.out.find("\"kind\": \"program\",\n      \"groups\": [],\n      \"complete\": true,\n"
                       "      \"error\": null"),
            std::string::npos)
      << j.out;
}

// A compiled resource file is recognised by its content and read like a
// program: its groups, their languages, the kind "resources".
TEST(Bulk, ResourceFilesAreReadLikePrograms) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  const Bytes group = three_image_group();
  test::write_file("app.bin", test::res_file({{3, 1, u"", 1033, small_dib(8)},
                                              {3, 2, u"", 1033, small_dib(32)},
                                              {3, 3, u"", 1033, small_dib(32)},
                                              {14, 0, u"APP", 1033, group},
                                              {14, 7, u"", 1031, group}}));
  test::write_file("app.dll", library({{14, 0, u"APP", 1033, group}, {14, 7, u"", 1031, group}}));
  const Result res = run_tool("-o res app.bin", aside);
  const Result dll = run_tool("-o dll app.dll", aside);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(headers(res.out), (std::vector<std::string>{"app.bin.APP(type = 1,count = 3)",
                                                         "app.bin.7(type = 1,count = 3)"}));
  // The same groups and images as in a library linked from them.
  std::string from_dll = dll.out;
  for (std::size_t at; (at = from_dll.find("app.dll")) != std::string::npos;)
    from_dll.replace(at, 7, "app.bin");
  EXPECT_EQ(res.out, from_dll);
  std::vector<std::string> dll_files = test::list_dir("dll");
  for (std::string& n : dll_files) n.replace(0, 7, "app.bin");
  EXPECT_EQ(test::list_dir("res"), dll_files);
  for (const std::string& n : test::list_dir("res"))
    EXPECT_EQ(test::read_file("res/" + n), test::read_file("dll/app.dll" + n.substr(7))) << n;
  const Result j = run_tool("-l --json app.bin", aside);
  EXPECT_EQ(count(j.out, "\"kind\": \"resources\""), 1u) << j.out;
  EXPECT_EQ(count(j.out, "\"language\": 1033"), 1u) << j.out;
  EXPECT_EQ(count(j.out, "\"language\": 1031"), 1u) << j.out;
}

// Many names over one group resource (the library marks the later ones):
// each later group is one line naming the first, and builds and writes
// nothing; a choice that leaves the first out makes the later one whole.
TEST(Bulk, GroupsOverOneResourceAreListedOnce) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  std::vector<test::Resource> groups = {{14, 1, u"", 1033, three_image_group()}};
  for (std::uint32_t id = 2; id <= 4; ++id) {
    test::Resource r{14, id, u"", 1033, {}};
    r.data_of = 3;  // the first group's data entry (after the three images)
    groups.push_back(r);
  }
  test::write_file("many.dll", library(groups));
  const Result r = run_tool("-o out --ico many.dll", aside);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(headers(r.out),
            (std::vector<std::string>{"many.dll.1(type = 1,count = 3)",
                                      "many.dll.2: same as many.dll.1",
                                      "many.dll.3: same as many.dll.1",
                                      "many.dll.4: same as many.dll.1"}));
  // Group 1's three images and its .ico only.
  EXPECT_EQ(test::list_dir("out").size(), 4u);
  for (const std::string& n : test::list_dir("out")) EXPECT_EQ(n.rfind("many.dll.1.", 0), 0u) << n;
  const Result j = run_tool("-l --json many.dll", aside);
  EXPECT_EQ(count(j.out, "\"same_as\": \"many.dll.1\""), 3u) << j.out;
  EXPECT_EQ(count(j.out, "\"entries\": []"), 3u) << j.out;

  const Result one = run_tool("-o three --name 3 many.dll", aside);
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(headers(one.out), std::vector<std::string>{"many.dll.3(type = 1,count = 3)"});
  EXPECT_EQ(test::list_dir("three").size(), 3u);
}

// A picture shown by several icons of one run (icon libraries share many) is
// written under each icon's name with the bytes it has when its icon is
// written alone; also when the first of its files cannot be written.
TEST(Bulk, PicturesRepeatedAcrossIconsAreWrittenAlike) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  Bytes rows32(16 * 16 * 4), rows8(32 * 32);
  for (std::size_t i = 0; i < rows32.size(); ++i) rows32[i] = static_cast<unsigned char>(i * 7);
  for (std::size_t i = 0; i < rows8.size(); ++i) rows8[i] = static_cast<unsigned char>(i % 3);
  const Bytes true_colour = test::build_dib(16, 16, 32, {}, rows32, 64);
  const Bytes indexed =
      test::build_dib(32, 32, 8, {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}}, rows8, 128);
  test::write_file("a.ico",
                   test::build_icon({{16, 16, 0, 32, true_colour}, {32, 32, 3, 8, indexed}}));
  test::write_file("b.ico",
                   test::build_icon({{32, 32, 3, 8, indexed}, {16, 16, 0, 32, true_colour}}));
  ASSERT_EQ(run_tool("-q -o a_alone a.ico", aside).status, 0);
  ASSERT_EQ(run_tool("-q -o b_alone b.ico", aside).status, 0);
  const std::vector<std::string> a_names = test::list_dir("a_alone");
  const std::vector<std::string> b_names = test::list_dir("b_alone");
  ASSERT_EQ(a_names.size(), 2u);
  ASSERT_EQ(b_names.size(), 2u);

  // With the save workers, and (on one processor) without.
  std::vector<std::string> prefixes = {""};
  if (test::have_program("taskset")) prefixes.push_back("taskset -c 0 env ");
  for (const std::string& prefix : prefixes) {
    SCOPED_TRACE(prefix);
    std::filesystem::remove_all("both");
    const Result r = run_tool("-q -o both a.ico b.ico a.ico", aside, prefix);
    EXPECT_EQ(r.status, 0) << r.err;
    // The third argument repeats the first: its files get "-2".
    EXPECT_EQ(test::list_dir("both").size(), 6u);
    for (const std::string& n : a_names) {
      EXPECT_EQ(test::read_file("both/" + n), test::read_file("a_alone/" + n)) << n;
      const std::string again = n.substr(0, n.size() - 4) + "-2.png";
      EXPECT_EQ(test::read_file("both/" + again), test::read_file("a_alone/" + n)) << again;
    }
    for (const std::string& n : b_names)
      EXPECT_EQ(test::read_file("both/" + n), test::read_file("b_alone/" + n)) << n;
  }

  // The first file of each picture cannot be written (a folder holds its
  // name): the others are written all the same.
  for (const std::string& n : a_names) std::filesystem::create_directories("fail/" + n);
  const Result r = run_tool("-q -o fail a.ico b.ico", aside);
  EXPECT_EQ(r.status, 1);
  for (const std::string& n : a_names) EXPECT_NE(r.err.find(n), std::string::npos) << r.err;
  for (const std::string& n : b_names)
    EXPECT_EQ(test::read_file("fail/" + n), test::read_file("b_alone/" + n)) << n;
}

// The choosing options, and what a run says when one of them selects nothing.
TEST(Bulk, ChoosingOptionsTakeWhatTheyName) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  const auto b32 = static_cast<std::uint32_t>(small_dib(32).size());
  std::vector<test::Resource> all = {
      {1, 9, u"", 1033, [] {
         Bytes c = {4, 0, 5, 0};  // hotspot 4, 5
         const Bytes d = small_dib(32);
         c.insert(c.end(), d.begin(), d.end());
         return c;
       }()},
      {12, 5, u"", 1033, test::cursor_group({{32, 64, 0, 1, 32, b32 + 4, 9}})},
      {14, 1, u"", 1033, three_image_group()},
      {14, 0, u"APP", 1033, three_image_group()},
      {14, 0, u"APP", 1031, three_image_group()},
  };
  test::write_file("x.dll", library(all));
  test::write_file("plain.ico", three_entry_icon());
  struct Case {
    const char* args;
    std::vector<std::string> listed;  // header lines
    std::size_t files;                // written into out/
    const char* err;
  };
  const std::vector<Case> cases = {
      {"x.dll", {"x.dll.cursor-5(type = 2,count = 1)", "x.dll.1(type = 1,count = 3)",
                 "x.dll.APP-1033(type = 1,count = 3)", "x.dll.APP-1031(type = 1,count = 3)"},
       10, ""},
      {"--icons-only x.dll plain.ico",
       {"x.dll.1(type = 1,count = 3)", "x.dll.APP-1033(type = 1,count = 3)",
        "x.dll.APP-1031(type = 1,count = 3)", "plain.ico(type = 1,count = 3)"},
       12, ""},
      {"--cursors-only x.dll plain.ico", {"x.dll.cursor-5(type = 2,count = 1)"}, 1, ""},
      {"--name app x.dll", {"x.dll.APP-1033(type = 1,count = 3)", "x.dll.APP-1031(type = 1,count = 3)"},
       6, ""},
      {"--name=#1 --name 5 x.dll plain.ico",
       {"x.dll.cursor-5(type = 2,count = 1)", "x.dll.1(type = 1,count = 3)"}, 4, ""},
      {"--lang 0x407 x.dll", {"x.dll.APP-1031(type = 1,count = 3)"}, 3, ""},
      {"--index 1 x.dll plain.ico",
       {"x.dll.cursor-5(type = 2,count = 1)", "x.dll.1(type = 1,count = 3)",
        "x.dll.APP-1033(type = 1,count = 3)", "x.dll.APP-1031(type = 1,count = 3)",
        "plain.ico(type = 1,count = 3)"},
       4, ""},
      {"--ind 2 --size 16 --bpp 8 plain.ico", {"plain.ico(type = 1,count = 3)"}, 0,
       "tavrik: no image matched all the options given\n"},
      {"--name nope --language 1031 x.dll", {}, 0, "tavrik: --name 'nope' selected nothing\n"},
      {"--name 1 --language 1031 x.dll", {}, 0, "tavrik: no icon matched all the options given\n"},
      {"--cursors-only plain.ico", {}, 0, "tavrik: --cursors-only selected nothing\n"},
      {"--index 5 --size 20 --bpp 24 --bpp 8 plain.ico", {"plain.ico(type = 1,count = 3)"}, 0,
       "tavrik: --index 5 selected nothing\ntavrik: --size 20 selected nothing\n"
       "tavrik: --bpp 24 selected nothing\n"},
      {"-l --index 5 plain.ico", {"plain.ico(type = 1,count = 3)"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::error_code ec;
    fs::remove_all("out", ec);
    const Result r = run_tool(std::string("-o out ") + c.args, aside);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(headers(r.out), c.listed);
    // A listing starts with its credit line; nothing chosen, nothing printed.
    EXPECT_EQ(r.out.empty(), c.listed.empty()) << r.out;
    if (!r.out.empty()) {
      EXPECT_EQ(r.out.rfind(CREDIT, 0), 0u) << r.out;
    }
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(fs::exists("out") ? test::list_dir("out").size() : 0u, c.files);
  }
  // --index picks the directory's position in every icon taken.
  fs::remove_all("out");
  ASSERT_EQ(run_tool("-o out --index 2 plain.ico", aside).status, 0);
  EXPECT_EQ(test::list_dir("out"), std::vector<std::string>{"plain.ico.48x48_32bpp_0.png"});
}

// -r: every file of a tree recognised by its content, whatever its name;
// the rest and programs without icons passed over silently; a folder
// without -r is an error.
TEST(Bulk, FoldersAreWalkedWithRecursive) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  fs::create_directories("tree/sub/deeper");
  test::write_file("tree/app.ico", three_entry_icon());
  test::write_file("tree/b.dll", library({{14, 1, u"", 1033, three_image_group()}}));
  test::write_file("tree/c.dll", test::pe_file(test::pe_resource_section({}, test::PE_SECTION_RVA), false));
  test::write_file("tree/notes.txt", {'h', 'i', '\n'});
  test::write_file("tree/empty", {});
  test::write_file("tree/sub/renamed.dat", three_entry_icon());
  test::write_file("tree/sub/deeper/picture.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  const std::vector<std::string> expected = {
      "app.ico(type = 1,count = 3)", "b.dll.1(type = 1,count = 3)", "renamed.dat(type = 1,count = 3)"};

  const Result plain = run_tool("-l tree", aside);
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err, "tavrik: cannot open 'tree': Is a directory\n");

  const Result r = run_tool("-r -o out tree", aside);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(headers(r.out), expected);
  EXPECT_EQ(count(r.out, CREDIT), 3u);
  EXPECT_EQ(test::list_dir("out").size(), 9u);
  const Result j = run_tool("-r -l --json --rec tree", aside);
  EXPECT_EQ(j.status, 0);
  EXPECT_EQ(count(j.out, "\"path\": "), 3u) << j.out;

#if !defined(_WIN32)
  // Links: a loop back up, a link to a folder outside, a pipe; none can hang
  // or trap the walk, and links to folders are entered only with -L.
  fs::create_directories("elsewhere");
  test::write_file("elsewhere/far.cur", test::build_icon({{2, 2, 0, 32, small_dib(32)}}));
  Bytes cur = test::read_file("elsewhere/far.cur");
  cur[2] = 2;
  test::write_file("elsewhere/far.cur", cur);
  fs::create_directory_symlink("..", "tree/sub/up");
  fs::create_directory_symlink("../elsewhere", "tree/out_link");
  ASSERT_EQ(mkfifo("tree/sub/pipe.ico", 0644), 0);
  const Result no_follow = run_tool("-r -l tree", aside);
  EXPECT_EQ(no_follow.status, 0);
  EXPECT_EQ(headers(no_follow.out), expected);
  EXPECT_EQ(no_follow.err, "");
  const Result follow = run_tool("-rL -l tree", aside);
  EXPECT_EQ(follow.status, 0);
  EXPECT_EQ(headers(follow.out),
            (std::vector<std::string>{expected[0], expected[1], "far.cur(type = 2,count = 1)",
                                      expected[2]}));
  EXPECT_EQ(follow.err, "tavrik: 'tree/sub/up' leads back to a folder above it: not entered\n");
  // A link named on the command line is walked.
  fs::create_directory_symlink("tree", "tree_link");
  EXPECT_EQ(headers(run_tool("-r -l tree_link", aside).out), expected);

  // What cannot be read is named and fails the run, the rest still taken.
  // (Run as an ordinary user: root reads everything.)
  fs::remove("tree/sub/up");
  test::write_file("tree/sub/locked.ico", three_entry_icon());
  fs::create_directories("tree/closed");
  test::write_file("tree/closed/inside.ico", three_entry_icon());
  fs::permissions("tree/sub/locked.ico", fs::perms::none);
  fs::permissions("tree/closed", fs::perms::none);
  fs::permissions(".", fs::perms::all);
  std::string prefix;
  if (geteuid() == 0) {
    if (!test::have_program("setpriv")) GTEST_SKIP() << "setpriv is needed to run as a user";
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups env ";
  }
  const Result locked = run_tool("-r -l tree", aside, prefix);
  fs::permissions("tree/closed", fs::perms::owner_all);
  fs::permissions("tree/sub/locked.ico", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(headers(locked.out), expected);
  EXPECT_EQ(locked.err,
            "tavrik: cannot read folder 'tree/closed': Permission denied\n"
            "tavrik: cannot open 'tree/sub/locked.ico': Permission denied\n");
#endif
}

}  // namespace
}  // namespace tavrik
