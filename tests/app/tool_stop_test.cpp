// The tool stopped part way: its reader closes the pipe, it gets SIGTERM, or
// it is killed outright. Whatever it leaves under a PNG name is a complete,
// valid PNG; when it may finish, it finishes what it started and leaves
// nothing else behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "icon_builder.hpp"
#include "test_support.hpp"

namespace tavrik {
namespace {

#if defined(_WIN32)

TEST(ToolStop, StoppedOrKilledPartWayLeavesOnlyWholeFiles) {
  GTEST_SKIP() << "signals and pipes of a POSIX shell";
}

#else

using Bytes = std::vector<unsigned char>;

constexpr int ICONS = 80;
constexpr int ENTRIES = 8;
constexpr int SIDE = 128;

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// ICONS icons of ENTRIES noise bitmaps each (noise: every image costs real
// compression time), as hard links of one file.
void make_icons(const test::ScratchDir& dir) {
  std::mt19937 rng(3);
  std::vector<test::IconEntry> entries;
  for (int i = 0; i < ENTRIES; ++i) {
    Bytes rows(std::size_t{SIDE} * SIDE * 4);
    for (auto& b : rows) b = static_cast<unsigned char>(rng());
    test::IconEntry e;
    e.width = SIDE;
    e.height = SIDE;
    e.bit_count = 32;
    e.data = test::build_dib(SIDE, SIDE, 32, {}, rows, std::size_t{SIDE} / 8 * SIDE);
    entries.push_back(std::move(e));
  }
  test::write_file(dir.file("i00.ico"), test::build_icon(entries));
  std::string cmd = "cd " + test::quote(dir.path()) + " && for i in $(seq -w 1 " +
                    std::to_string(ICONS - 1) + "); do ln i00.ico i$i.ico; done";
  ASSERT_EQ(test::run(cmd), 0);
}

struct Leftovers {
  int pngs = 0;
  int others = 0;  // anything but the icons and complete PNG files
};

Leftovers check_outputs(const test::ScratchDir& dir) {
  Leftovers l;
  for (const std::string& name : test::list_dir(dir.path())) {
    if (ends_with(name, ".ico")) continue;
    if (!ends_with(name, ".png")) {
      ++l.others;
      continue;
    }
    ++l.pngs;
    std::uint32_t w = 0, h = 0;
    std::vector<unsigned char> rgba;
    EXPECT_TRUE(test::decode_png_rgba(test::read_file(dir.file(name)), &w, &h, &rgba)) << name;
    EXPECT_EQ(w, static_cast<std::uint32_t>(SIDE)) << name;
    EXPECT_EQ(h, static_cast<std::uint32_t>(SIDE)) << name;
  }
  return l;
}

TEST(ToolStop, StoppedOrKilledPartWayLeavesOnlyWholeFiles) {
  const struct {
    const char* how;
    std::string script;  // run in the icons' folder; prints the tool's status
    int status;
    bool clean;  // no temporary file may be left
  } cases[] = {
      {"reader closes the pipe",
       test::tool_command("i*.ico") + " | head -c 100 >/dev/null; echo \"${PIPESTATUS[0]}\"", 1,
       true},
      {"SIGTERM",
       test::tool_command("i*.ico") +
           " >/dev/null & pid=$!; until [ \"$(ls | grep -c '\\.png$')\" -ge 20 ]; do sleep 0.02; "
           "done; kill -TERM $pid; wait $pid; echo $?",
       128 + 15, true},
      {"SIGKILL",
       test::tool_command("i*.ico") +
           " >/dev/null & pid=$!; until [ \"$(ls | grep -c '\\.png$')\" -ge 20 ]; do sleep 0.02; "
           "done; kill -KILL $pid; wait $pid; echo $?",
       128 + 9, false},
  };
  // Under qemu-user the 32-bit tool, sent SIGTERM, has aborted with EDEADLK
  // from a thread join, which the native builds never show: signals reach a
  // program of several threads through the emulator's own machinery, so
  // under an emulator only the closed pipe and SIGKILL are tried.
  const bool emulated = *TAVRIK_TARGET_EMULATOR != '\0';
  for (const auto& c : cases) {
    if (emulated && c.status == 128 + 15) continue;
    test::ScratchDir dir;
    make_icons(dir);
    std::string out;
    ASSERT_EQ(test::run("cd " + test::quote(dir.path()) + " && bash -c " + test::quote(c.script),
                        &out, false),
              0)
        << c.how;
    EXPECT_EQ(std::atoi(out.c_str()), c.status) << c.how << ": " << out;
    const Leftovers l = check_outputs(dir);
    EXPECT_GT(l.pngs, 0) << c.how;
    EXPECT_LT(l.pngs, ICONS * ENTRIES) << c.how << ": the tool was to stop part way";
    if (c.clean) {
      EXPECT_EQ(l.others, 0) << c.how;
    }
  }
}

// Runs a bash script in `dir` under a guard that kills it after 20 seconds;
// its standard output.
std::string run_script(const test::ScratchDir& dir, const std::string& script) {
  std::string out;
  test::run("cd " + test::quote(dir.path()) + " && timeout -s KILL 20 bash -c " +
                test::quote(script),
            &out, false);
  return out;
}

// A run blocked where it cannot look at its stop request (a worker or the
// main thread opening a pipe nobody reads, the main thread reading a pipe
// nobody writes or writing one nobody reads) still ends by SIGTERM: the
// signal interrupts the main thread's call, and a worker that stays blocked
// is covered by the fallback that ends the process by the signal a second
// later.
TEST(ToolStop, BlockedRunsEndBySigterm) {
  if (*TAVRIK_TARGET_EMULATOR != '\0')
    GTEST_SKIP() << "signals to a threaded program under an emulator";
  test::ScratchDir dir;
  make_icons(dir);
  test::write_file(dir.file("s.ico"), test::build_icon({{0, 0, 0, 32, test::fake_png(100)}}));
  const std::string tool = test::tool_command("");
  const struct {
    const char* how;
    std::string setup;
    std::string args;
  } cases[] = {
      {"a pipe at a stream's output name", "rm -f s.ico.*; mkfifo s.ico.256x256_32bpp.png",
       "s.ico >/dev/null"},
      {"a pipe at a bitmap's output name", "rm -f i00.ico.*; mkfifo i00.ico.128x128_32bpp_0.png",
       "i00.ico >/dev/null"},
      {"an input pipe nobody writes",
       "rm -f in.fifo; mkfifo in.fifo; sleep 30 > in.fifo 2>/dev/null </dev/null & helper=$!",
       "in.fifo >/dev/null"},
      {"standard output nobody reads",
       "rm -f out.fifo; mkfifo out.fifo; sleep 30 < out.fifo >/dev/null 2>&1 & helper=$!",
       "--json -l i*.ico > out.fifo"},
  };
  for (const auto& c : cases) {
    // Only the processes started here are ended, by their saved ids.
    const std::string out = run_script(
        dir, "helper=\n" + c.setup + "\n" + tool + " " + c.args +
                 " 2>/dev/null & pid=$!; sleep 0.5; kill -TERM $pid; wait $pid; echo $?; "
                 "if [ -n \"$helper\" ]; then kill $helper 2>/dev/null; wait $helper; fi; true");
    const int status = std::atoi(out.c_str());
    // Killed by the signal; a pipe that cannot be opened without waiting may
    // instead be refused at once as an output that cannot be written.
    EXPECT_TRUE(status == 128 + 15 || status == 1) << c.how << ": " << out;
  }
}

// Files past the size limit fail like any write, with the cause; the run is
// not ended by SIGXFSZ and leaves no temporary file.
TEST(ToolStop, FileSizeLimitIsAWriteFailure) {
  test::ScratchDir dir;
  test::write_file(dir.file("s.ico"), test::build_icon({{0, 0, 0, 32, test::fake_png(3000)},
                                                        {16, 16, 0, 32, test::fake_png(100)}}));
  const std::string out = run_script(
      dir, "ulimit -f 2; " + test::tool_command("-q s.ico") + " 2>err.txt; echo $?; cat err.txt");
  EXPECT_EQ(out, "1\ntavrik: cannot write 's.ico.256x256_32bpp.png': File too large\n");
  EXPECT_EQ(test::list_dir(dir.path()),
            (std::vector<std::string>{"err.txt", "s.ico", "s.ico.16x16_32bpp.png"}));
}

// A closed standard output is named; the status is 1.
TEST(ToolStop, ClosedStandardOutputIsNamed) {
  test::ScratchDir dir;
  test::write_file(dir.file("s.ico"), test::build_icon({{0, 0, 0, 32, test::fake_png(100)}}));
  for (const char* args : {"s.ico", "--json s.ico", "--version"}) {
    const std::string out =
        run_script(dir, test::tool_command(args) + " >&- 2>err.txt; echo $?; cat err.txt");
    EXPECT_EQ(out, "1\ntavrik: cannot write standard output: Bad file descriptor\n") << args;
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace tavrik
