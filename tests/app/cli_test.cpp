// The command line as a user and a script meet it: every option, the exit
// status, the messages on standard error, run as a separate process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../icon/container_builder.hpp"
#include "app/output_names.hpp"
#include "app/usage_text.hpp"
#include "icon_builder.hpp"
#include "tavrik/image/image.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out;
  std::string err;
};

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the tool in the current folder; standard error goes to a file of the
// scratch folder `aside`.
Result run_cli(const std::string& args, test::ScratchDir& aside) {
  Result r;
  const std::string err = aside.file("stderr.txt");
  r.status = test::run(test::tool_command(args + " 2>" + test::quote(err)), &r.out, false);
  r.err = read_text(err);
#if defined(_WIN32)
  // The console's line ends.
  for (std::string* s : {&r.out, &r.err})
    for (std::size_t at; (at = s->find("\r\n")) != std::string::npos;) s->erase(at, 1);
#endif
  return r;
}

// Copies the project's example icons into `dir`.
void copy_examples(test::ScratchDir& dir) {
  const fs::path examples = fs::path(test::source_dir()) / "examples";
  for (const char* n : {"depths.ico", "png-entries.ico", "tavrik.ico", "palettes.ico"})
    fs::copy_file(examples / n, dir.file(n));
}

const std::string TRY = "Try 'tavrik --help' for more information.\n";

TEST(CommandLine, UsageErrorsExitTwo) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"--bogus a.ico", "tavrik: unknown option '--bogus'\n"},
      {"-z a.ico", "tavrik: unknown option '-z'\n"},
      {"a.ico -o", "tavrik: option '-o' needs a value\n"},
      {"a.ico --size", "tavrik: option '--size' needs a value\n"},
      {"--size 300 a.ico", "tavrik: invalid size '300' (give N or WxH, from 1 to 256)\n"},
      {"--bpp x a.ico", "tavrik: invalid bit depth 'x' (give 1, 2, 4, 8, 16, 24 or 32)\n"},
      {"--bpp 3 a.ico", "tavrik: invalid bit depth '3' (give 1, 2, 4, 8, 16, 24 or 32)\n"},
      {"--json=1 a.ico", "tavrik: option '--json' takes no value\n"},
      {"--s 16 a.ico", "tavrik: option '--s' is ambiguous; possibilities: '--size' '--sizes'\n"},
      {"--create a.ico --create b.ico c.png", "tavrik: option '--create' may be given only once\n"},
      {"-l --gallery a.ico", "tavrik: option '--gallery' cannot be used with '--list'\n"},
      {"-L a.ico", "tavrik: option '--follow' needs '--recursive'\n"},
      {"--icons-only --cursors-only a.ico",
       "tavrik: option '--cursors-only' cannot be used with '--icons-only'\n"},
      {"-l", "tavrik: no file given\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = run_cli(c.args, aside);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message + TRY);
  }
  EXPECT_TRUE(test::list_dir(".").empty());
}

TEST(CommandLine, HelpAndVersion) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  const Result v = run_cli("--version", aside);
  EXPECT_EQ(v.status, 0);
  // The compressor line names the one this build's library has; the first
  // two lines are read by scripts and stay as they are.
  const std::string compressor = image_png_compressor();
  EXPECT_TRUE(compressor.rfind("libdeflate ", 0) == 0 || compressor.rfind("zlib ", 0) == 0)
      << compressor;
  EXPECT_EQ(v.out, "tavrik 1.1.0\nlibtavrik 1.1.0\nPNG compression: " + compressor + "\n");
  std::vector<std::string> help_args = {"--help", "-h", "a.ico -h"};
#if defined(_WIN32)
  help_args.emplace_back("/?");
#endif
  for (const auto& args : help_args) {
    SCOPED_TRACE(args);
    const Result h = run_cli(args, aside);
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out.rfind("Usage: tavrik [OPTION]... FILE...\n", 0), 0u);
    EXPECT_NE(h.out.find("--json"), std::string::npos);
    EXPECT_EQ(h.err, "");
  }
  EXPECT_TRUE(test::list_dir(".").empty());
}

TEST(CommandLine, ListQuietAndOutputFolder) {
  test::ScratchDir inputs(true);
  copy_examples(inputs);
  test::ScratchDir aside;
  const std::string files =
      test::quote(inputs.file("depths.ico")) + " " + test::quote(inputs.file("png-entries.ico"));
  // Without options: the listing and every image, in the current folder.
  fs::create_directory("plain");
  fs::current_path("plain");
  const Result plain = run_cli(files, aside);
  fs::current_path("..");
  EXPECT_EQ(plain.status, 0);
  const std::vector<std::string> all = test::list_dir("plain");
  ASSERT_EQ(all.size(), 9u);

  struct Case {
    const char* options;
    bool listing;
    const char* folder;  // where the files go
    bool files;
  };
  const Case cases[] = {
      {"-l", true, ".", false},
      {"--list -o never", true, "never", false},
      {"-q -o out", false, "out", true},
      {"--quiet --output=a/b/c", false, "a/b/c", true},
      {"-lq", false, ".", false},
      {"-oout2", true, "out2", true},
      {"--qui --out=out3", false, "out3", true},  // long options shortened
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    test::ScratchDir work(true);
    const Result r = run_cli(std::string(c.options) + " " + files, aside);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.listing ? plain.out : "");
    if (!c.files) {
      EXPECT_TRUE(test::list_dir(".").empty());
      continue;
    }
    ASSERT_EQ(test::list_dir(c.folder), all);
    for (const auto& n : all)
      EXPECT_EQ(read_text(std::string(c.folder) + "/" + n), read_text(inputs.file("plain/" + n)));
  }
}

TEST(CommandLine, FiltersChooseTheFilesWritten) {
  test::ScratchDir inputs;
  copy_examples(inputs);
  test::ScratchDir aside;
  struct Case {
    const char* options;
    std::vector<std::string> written;
  };
  // depths.ico: 13x11 1bpp, 15x9 4bpp, 17x10 8bpp, 9x7 16bpp, 11x5 24bpp,
  // 7x7 32bpp; png-entries.ico: PNG streams 32x32, 64x64, 256x256 at 32bpp.
  const Case cases[] = {
      {"--largest",
       {"depths.ico.17x10_8bpp_256.png", "png-entries.ico.256x256_32bpp.png"}},
      {"--size 7", {"depths.ico.7x7_32bpp_0.png"}},
      {"--size 9x7 --size=64", {"depths.ico.9x7_16bpp_0.png", "png-entries.ico.64x64_32bpp.png"}},
      {"--bpp 4 --bpp 24", {"depths.ico.11x5_24bpp_0.png", "depths.ico.15x9_4bpp_16.png"}},
      {"--bpp 32 --largest",
       {"depths.ico.7x7_32bpp_0.png", "png-entries.ico.256x256_32bpp.png"}},
      {"--size 32 --bpp 32", {"png-entries.ico.32x32_32bpp.png"}},
      {"--size 48", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    test::ScratchDir work(true);
    const Result r = run_cli(std::string(c.options) + " -q -o o " +
                                 test::quote(inputs.file("depths.ico")) + " " +
                                 test::quote(inputs.file("png-entries.ico")),
                             aside);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fs::exists("o") ? test::list_dir("o") : std::vector<std::string>{}, c.written);
  }
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The document's shape on every platform; its full content is checked
// against the listing on the build host.
TEST(CommandLine, JsonNamesWhatIsWritten) {
  test::ScratchDir inputs;
  copy_examples(inputs);
  test::ScratchDir aside;
  test::ScratchDir work(true);
  const std::string depths = test::quote(inputs.file("depths.ico"));
  const Result listed = run_cli("-l --json " + depths, aside);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out.rfind("{\n  \"version\": \"1.1.0\",\n  \"files\": [\n", 0), 0u);
  EXPECT_EQ(count(listed.out, "\"file\": null"), 6u);
  EXPECT_EQ(count(listed.out, "\"format\": \"bmp\""), 6u);
  EXPECT_TRUE(test::list_dir(".").empty());
  const Result largest = run_cli("--json --largest -o o " + depths + " missing.ico", aside);
  EXPECT_EQ(largest.status, 1);
  EXPECT_EQ(count(largest.out, "\"file\": null"), 5u);
#if defined(_WIN32)
  const std::string written = "\"file\": \"o\\\\depths.ico.17x10_8bpp_256.png\"";
#else
  const std::string written = "\"file\": \"o/depths.ico.17x10_8bpp_256.png\"";
#endif
  EXPECT_EQ(count(largest.out, written), 1u) << largest.out;
  EXPECT_EQ(count(largest.out, "\"error\": \"cannot open 'missing.ico': No such file or directory\""), 1u);
  EXPECT_EQ(test::list_dir("o"), std::vector<std::string>{"depths.ico.17x10_8bpp_256.png"});
}

// Started without arguments the tool shows its usage text; it waits for a key
// only when a person is at the terminal, and otherwise fails at once rather
// than hang a redirected run or pass an empty "xargs tavrik" for success.
TEST(CommandLine, NoArgumentsWaitsOnlyAtATerminal) {
  const std::string usage = std::string(app::USAGE_TEXT_GBK) + "\n";
  test::ScratchDir work(true);
#if defined(_WIN32)
  // No console: standard input from NUL, which the C runtime's _isatty takes
  // for a terminal, and standard output into a file.
  const int status = test::run(test::quote(test::tool_path()) + " <NUL >out.txt", nullptr, false);
  EXPECT_EQ(status, 2);
  std::string out = read_text("out.txt");
  for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
  EXPECT_EQ(out, usage);  // and no pause prompt
#else
  if (!test::have_program("python3")) GTEST_SKIP() << "python3 is needed for a pseudo-terminal";
  const std::string script = test::source_dir() + "/tests/app/run_on_terminal.py";
  struct Case {
    const char* in;   // "tty" or "null"
    const char* out;  // "tty" or a file
    const char* status;
    bool waits;
  };
  const Case cases[] = {
      {"tty", "tty", "0", true},        // a person at the terminal
      {"tty", "out.txt", "2", false},   // tavrik > out.txt
      {"null", "tty", "2", false},      // started with no terminal to read a key from
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " " + c.out);
    std::string report;
    test::run("python3 " + test::quote(script) + " " + c.in + " " + c.out + " -- " +
                  test::target_program(test::tool_path()),
              &report, false);
    const std::size_t eol = report.find('\n');
    ASSERT_NE(eol, std::string::npos) << report;
    EXPECT_EQ(report.substr(0, eol), std::string(c.status) + (c.waits ? " 1" : " 0"));
    const std::string out = report.substr(eol + 1);
    if (c.waits) {
      EXPECT_EQ(out.rfind(usage + "Press any key to continue . . . ", 0), 0u) << out;
    } else {
      EXPECT_EQ(out, usage);
    }
  }
#endif
  EXPECT_EQ(test::list_dir("."), std::vector<std::string>{"out.txt"}) << "nothing else is written";
}

TEST(CommandLine, DashNamesAndEndOfOptions) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  test::write_file("-x.ico", test::build_icon({{0, 0, 0, 32, test::fake_png()}}));
  const std::string listing = "Tavrik icon splitter, by the Tavrik authors\n"
                              "-x.ico(type = 1,count = 1)\n"
                              "  |-- 0x0\tcolorcount:0\tbpp:32\tsz:64\toffset:22\n"
                              "    - 256 x 256 (32bpp)\n";
#if defined(_WIN32)
  const char* relative = ".\\-x.ico";  // only the backslash separates a Windows path
#else
  const char* relative = "./-x.ico";
#endif
  for (const char* args : {"-- -x.ico", relative, "-l -- -x.ico"}) {
    SCOPED_TRACE(args);
    const Result r = run_cli(args, aside);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, listing);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(test::list_dir("."),
            (std::vector<std::string>{"-x.ico", "-x.ico.256x256_32bpp.png"}));
  // Without "--" the name is an option.
  EXPECT_EQ(run_cli("-x.ico", aside).status, 2);
}

TEST(CommandLine, FailedArgumentsExitOneAndSayWhy) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  const auto whole = test::build_icon({{0, 0, 0, 32, test::fake_png()}});
  test::write_file("good.ico", whole);
  test::write_file("cut.ico", std::vector<unsigned char>(whole.begin(), whole.end() - 1));
  test::write_file("empty.ico", {0, 0, 1, 0, 0, 0});
  test::write_file("lib.dll", std::vector<unsigned char>{'M', 'Z'});
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"missing.ico", "tavrik: cannot open 'missing.ico': No such file or directory\n"},
      {"cut.ico", "tavrik: 'cut.ico' is cut short\n"},
      {"empty.ico", "tavrik: 'empty.ico' holds no image\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The good file after the failed one is still read.
    const Result r = run_cli(std::string("-q ") + c.file + " good.ico", aside);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(fs::exists("good.ico.256x256_32bpp.png"));
  const Result ok = run_cli("-q good.ico", aside);
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.err, "");
  // An output folder that cannot be made: nothing is read.
  const Result blocked = run_cli("-o good.ico/sub good.ico", aside);
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err.rfind("tavrik: cannot create folder 'good.ico/sub': ", 0), 0u)
      << blocked.err;
}

std::vector<unsigned char> riff_chunk(const char* tag, const std::vector<unsigned char>& body) {
  std::vector<unsigned char> out(tag, tag + 4);
  const auto n = static_cast<std::uint32_t>(body.size());
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(n >> (8 * k)));
  out.insert(out.end(), body.begin(), body.end());
  if (n % 2 != 0) out.push_back(0);
  return out;
}

TEST(CommandLine, GroupsAsIconFiles) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  const fs::path examples = fs::path(test::source_dir()) / "examples";
  std::vector<unsigned char> frames = {'f', 'r', 'a', 'm'};
  std::vector<std::string> frame_bytes;
  for (const char* n : {"depths.ico", "tavrik.ico"}) {
    frame_bytes.push_back(read_text((examples / n).string()));
    const auto f = riff_chunk("icon", {frame_bytes.back().begin(), frame_bytes.back().end()});
    frames.insert(frames.end(), f.begin(), f.end());
  }
  std::vector<unsigned char> body = {'A', 'C', 'O', 'N'};
  const auto list = riff_chunk("LIST", frames);
  body.insert(body.end(), list.begin(), list.end());
  test::write_file("busy.ani", riff_chunk("RIFF", body));
  fs::copy_file(examples / "depths.ico", "plain.ico");

  // -l writes nothing, --ico included.
  EXPECT_EQ(run_cli("-q -l --ico busy.ani plain.ico", aside).status, 0);
  EXPECT_EQ(test::list_dir(".").size(), 2u);
  // Each frame as its own .ico; a plain icon gets no extra file; --largest
  // limits the images, not the group files.
  const Result r = run_cli("-q --ico --largest -o out busy.ani plain.ico", aside);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(test::list_dir("out"),
            (std::vector<std::string>{"busy.ani.0.17x10_8bpp_256.png", "busy.ani.0.ico",
                                      "busy.ani.1.256x256_32bpp.png", "busy.ani.1.ico",
                                      "plain.ico.17x10_8bpp_256.png"}));
  EXPECT_EQ(read_text("out/busy.ani.0.ico"), frame_bytes[0]);
  EXPECT_EQ(read_text("out/busy.ani.1.ico"), frame_bytes[1]);
}

#if defined(_WIN32)
const std::string SEP = "\\\\";  // as a JSON string holds it
#else
const std::string SEP = "/";
#endif

// What the reports say is what happened: a file that could not be written
// has no "file" but its cause, on standard error too; sizes are unsigned;
// a damaged program says so.
TEST(CommandLine, ReportsSayWhatHappened) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  const auto dib = test::build_dib(2, 2, 32, {}, std::vector<unsigned char>(16, 0x80), 8);
  test::write_file("x.ico",
                   test::build_icon({{0, 0, 0, 32, test::fake_png(100)}, {2, 2, 0, 32, dib}}));
  // Folders in the way of both outputs: the stream is written by the main
  // thread, the bitmap by a worker.
  fs::create_directories("o/x.ico.256x256_32bpp.png");
  fs::create_directories("o/x.ico.2x2_32bpp_0.png");
  const Result r = run_cli("--json -o o x.ico", aside);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tavrik: cannot write 'o" + std::string(SEP == "/" ? "/" : "\\") +
                       "x.ico.256x256_32bpp.png': Is a directory\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(count(r.err, "tavrik: cannot write "), 2u) << r.err;
  EXPECT_EQ(count(r.out, "\"file\": null"), 2u) << r.out;
  EXPECT_GE(count(r.out, "\"error\": \"Is a directory\""), 1u) << r.out;
  EXPECT_EQ(count(r.out, "\"error\": null"), 1u) << "only the file's own";
  EXPECT_EQ(count(r.out, "\"complete\": true"), 1u) << "read whole all the same";

  // A size stored as 0xFFFFFFF0 is that number, not -16.
  test::IconEntry huge{16, 16, 0, 32, {}};
  huge.override_size = true;
  huge.size = 0xFFFFFFF0u;
  test::write_file("big.ico", test::build_icon({huge}));
  const Result l = run_cli("-l big.ico", aside);
  EXPECT_NE(l.out.find("\tsz:4294967280\toffset:22\n"), std::string::npos) << l.out;
  const Result j = run_cli("-l --json big.ico", aside);
  EXPECT_EQ(count(j.out, "\"size\": 4294967280,"), 1u) << j.out;

  // A program whose resource table is cut off: damaged, not empty.
  const test::Bytes group = test::icon_group({{16, 16, 0, 1, 32, 40, 1}});
  test::Bytes pe = test::pe_file(
      test::pe_resource_section({{3, 1, u"", 0, test::Bytes(40, 0)}, {14, 1, u"", 0, group}},
                                test::PE_SECTION_RVA),
      false);
  pe.resize(test::PE_SECTION_OFFSET + 20);
  test::write_file("cut.dll", pe);
  // A DOS program (a whole 64-byte header): a program holding no icons,
  // which is said on standard output and is no failure.
  test::Bytes dos = {'M', 'Z'};
  dos.resize(64, 0);
  test::write_file("none.dll", dos);
  const Result d = run_cli("-l cut.dll none.dll", aside);
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.err, "tavrik: 'cut.dll' is damaged\n");
  EXPECT_EQ(count(d.out, "no icons or cursors"), 1u) << d.out;
  EXPECT_NE(d.out.find("none.dll: no icons or cursors\n"), std::string::npos) << d.out;
}

// Every output name is claimed once in a run, across all its arguments.
TEST(CommandLine, OutputNamesAreClaimedOnceAcrossTheRun) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  const auto first = test::fake_png(80), second = test::fake_png(90);
  fs::create_directories("a");
  fs::create_directories("b");
  test::write_file("a/x.ico", test::build_icon({{0, 0, 0, 32, first}}));
  test::write_file("b/x.ico", test::build_icon({{0, 0, 0, 32, second}}));
#if defined(_WIN32)
  const std::string a = "a\\x.ico", b = "b\\x.ico";
#else
  const std::string a = "a/x.ico", b = "b/x.ico";
#endif
  const Result r = run_cli("--json -o o " + a + " " + b, aside);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::list_dir("o"),
            (std::vector<std::string>{"x.ico.256x256_32bpp-2.png", "x.ico.256x256_32bpp.png"}));
  EXPECT_EQ(test::read_file("o/x.ico.256x256_32bpp.png"), first);
  EXPECT_EQ(test::read_file("o/x.ico.256x256_32bpp-2.png"), second);
  const std::size_t at_b = r.out.find("\"path\": \"b");
  ASSERT_NE(at_b, std::string::npos);
  EXPECT_LT(r.out.find("\"file\": \"o" + SEP + "x.ico.256x256_32bpp.png\""), at_b);
  EXPECT_GT(r.out.find("\"file\": \"o" + SEP + "x.ico.256x256_32bpp-2.png\""), at_b);

  // Group names that differ in case only are one name where the file system
  // ignores case.
  const test::Bytes bitmap = test::build_dib(1, 1, 32, {}, {1, 2, 3, 4}, 4);
  const test::Bytes other = test::build_dib(1, 1, 32, {}, {5, 6, 7, 8}, 4);
  test::write_file("cases.dll",
                   test::pe_file(test::pe_resource_section(
                                     {{3, 1, u"", 0, bitmap},
                                      {3, 2, u"", 0, other},
                                      {14, 0, u"App", 0,
                                       test::icon_group({{1, 1, 0, 1, 32, 0, 1}})},
                                      {14, 0, u"APP", 0,
                                       test::icon_group({{1, 1, 0, 1, 32, 0, 2}})}},
                                     test::PE_SECTION_RVA),
                                 false));
  test::ScratchDir names(true);
  EXPECT_EQ(run_cli("-q " + test::quote(work.file("cases.dll")), aside).status, 0);
#if defined(_WIN32) || defined(__APPLE__)
  EXPECT_EQ(test::list_dir("."), (std::vector<std::string>{"cases.dll.APP.1x1_32bpp_0-2.png",
                                                           "cases.dll.App.1x1_32bpp_0.png"}));
#else
  EXPECT_EQ(test::list_dir("."), (std::vector<std::string>{"cases.dll.APP.1x1_32bpp_0.png",
                                                           "cases.dll.App.1x1_32bpp_0.png"}));
#endif
}

// --gallery: the page beside the images or elsewhere, linking each file
// written by a path relative to its own folder; a page that cannot be
// written is a failure named on standard error.
TEST(CommandLine, GalleryPageLinksTheFilesWritten) {
  test::ScratchDir work(true);
  test::ScratchDir aside;
  fs::create_directories("tree/sub");
  const fs::path examples = fs::path(test::source_dir()) / "examples";
  fs::copy_file(examples / "depths.ico", "tree/depths.ico");
  fs::copy_file(examples / "png-entries.ico", "tree/sub/png-entries.ico");
  fs::create_directories("pages");
  struct Case {
    const char* options;
    const char* folder;  // where the images go
    const char* page;    // where the page goes
    const char* prefix;  // the images' URLs from the page
    std::size_t images;
  };
  const Case cases[] = {
      {"--gallery -o out tree/depths.ico tree/sub/png-entries.ico", "out", "out/index.html", "", 9},
      {"-r --gallery=pages/p.html -o out2 tree", "out2", "pages/p.html", "../out2/", 9},
      {"--gallery=here.html tree/depths.ico", ".", "here.html", "", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Result r = run_cli(std::string("-q ") + c.options, aside);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(fs::is_regular_file(c.page));
    const std::string page = read_text(c.page);
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("</html>\n"), std::string::npos) << "the page is whole";
    std::size_t images = 0;
    for (const std::string& n : test::list_dir(c.folder)) {
      if (n.size() < 4 || n.compare(n.size() - 4, 4, ".png") != 0) continue;
      ++images;
      const std::string url = std::string(c.prefix) + n;
      EXPECT_NE(page.find("<img src=\"" + url + "\""), std::string::npos) << n;
      EXPECT_NE(page.find("<a class=\"t\" href=\"" + url + "\""), std::string::npos) << n;
    }
    EXPECT_EQ(images, c.images);
    // Each input's section, in the order read.
    const std::size_t first = page.find("depths.ico</h2>");
    EXPECT_NE(first, std::string::npos);
    if (std::string(c.options).find("png-entries") != std::string::npos) {
      EXPECT_GT(page.find("png-entries.ico</h2>"), first);
    }
  }

  // The page cannot be written (a folder has its name): the images are, the
  // run fails and says why.
  fs::create_directories("out3/index.html");
  const Result blocked = run_cli("-q --gallery -o out3 tree/depths.ico", aside);
  EXPECT_EQ(blocked.status, 1);
  const std::string page = std::string("out3") + (SEP == "/" ? "/" : "\\") + "index.html";
  EXPECT_EQ(blocked.err.rfind("tavrik: cannot write '" + page + "': ", 0), 0u) << blocked.err;
  EXPECT_EQ(std::count(blocked.err.begin(), blocked.err.end(), '\n'), 1) << blocked.err;
  EXPECT_TRUE(fs::is_directory("out3/index.html"));
  EXPECT_EQ(test::list_dir("out3").size(), 7u) << "the folder and depths.ico's images";

  // A page named like one of the images keeps its name; the image gets "-2".
  const Result named = run_cli("-q --gallery=depths.ico.13x11_1bpp_2.png -o out5 tree/depths.ico",
                               aside);
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(read_text("out5/depths.ico.13x11_1bpp_2.png").rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_TRUE(fs::is_regular_file("out5/depths.ico.13x11_1bpp_2-2.png"));

#if !defined(_WIN32)
  // A link planted at the page's name is replaced, never written through.
  test::write_file("victim.txt", {'k', 'e', 'e', 'p'});
  fs::create_directories("out4");
  fs::create_symlink("../victim.txt", "out4/index.html");
  const Result planted = run_cli("-q --gallery -o out4 tree/depths.ico", aside);
  EXPECT_EQ(planted.status, 0) << planted.err;
  EXPECT_EQ(read_text("victim.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink("out4/index.html"));
  EXPECT_EQ(read_text("out4/index.html").rfind("<!DOCTYPE html>", 0), 0u);
#endif
}

// The name an argument's outputs are named after never names a folder.
TEST(OutputNames, DisplayNameIsTheLastComponent) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"x.ico", "x.ico"},
      {"a/b/x.ico", "x.ico"},
      {"a\\b\\x.ico", "x.ico"},
      {"../x.ico", "x.ico"},
      {"..\\src/x.ico", "x.ico"},
      {"dir/", "dir"},
      {"/", ""},
#if defined(_WIN32)
      {"c:x.ico", "x.ico"},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(app::display_name_of(c.path), c.name) << c.path;
  app::OutputNames names;
  EXPECT_EQ(names.claim("a.png"), "a.png");
  EXPECT_EQ(names.claim("a.png"), "a-2.png");
  EXPECT_EQ(names.claim("a-2.png"), "a-2-2.png");
  EXPECT_EQ(names.claim("a.png"), "a-3.png");
}

}  // namespace
}  // namespace tavrik
