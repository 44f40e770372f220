// The command line as the parser reads it: every spelling of every option,
// and the refusals that make the tool exit with a usage error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.hpp"

namespace tavrik {
namespace {

using app::Command;

app::ParsedCommandLine parse(std::vector<const char*> args, bool dos_help = false) {
  args.insert(args.begin(), "tavrik");
  return app::parse_command_line(static_cast<int>(args.size()), args.data(), dos_help);
}

TEST(Options, FilesAndOptionsInAnyOrder) {
  const auto p = parse({"a.ico", "-l", "b.dll", "--json", "-q", "c.ani"});
  ASSERT_EQ(p.command, Command::RUN) << p.error;
  EXPECT_EQ(p.options.files, (std::vector<std::string>{"a.ico", "b.dll", "c.ani"}));
  EXPECT_TRUE(p.options.list_only);
  EXPECT_TRUE(p.options.json);
  EXPECT_TRUE(p.options.quiet);
  EXPECT_FALSE(p.options.largest);
  EXPECT_FALSE(p.options.write_groups);
  EXPECT_TRUE(p.options.output_dir.empty());
}

TEST(Options, ValueSpellings) {
  struct Case {
    std::vector<const char*> args;
    const char* dir;
  };
  const Case cases[] = {
      {{"-o", "out", "x.ico"}, "out"},
      {{"-oout", "x.ico"}, "out"},
      {{"--output", "out", "x.ico"}, "out"},
      {{"--output=out", "x.ico"}, "out"},
      {{"-lqo", "out", "x.ico"}, "out"},   // a bundle ends with the option taking a value
      {{"-lqoout", "x.ico"}, "out"},
      {{"-o", "a", "-o", "b", "x.ico"}, "b"},  // the last one given counts
      {{"--output", "-l", "x.ico"}, "-l"},     // a value may start with '-'
  };
  for (const Case& c : cases) {
    const auto p = parse(c.args);
    ASSERT_EQ(p.command, Command::RUN) << c.args[0] << ": " << p.error;
    EXPECT_EQ(p.options.output_dir, c.dir) << c.args[0];
    EXPECT_EQ(p.options.files, (std::vector<std::string>{"x.ico"})) << c.args[0];
  }
}

TEST(Options, FiltersAccumulate) {
  const auto p =
      parse({"--size", "32", "--size=48x24", "--size", "256X256", "--bpp=8", "--bpp", "32",
             "--largest", "--ico", "x.exe"});
  ASSERT_EQ(p.command, Command::RUN) << p.error;
  ASSERT_EQ(p.options.sizes.size(), 3u);
  EXPECT_EQ(p.options.sizes[0].width, 32);
  EXPECT_EQ(p.options.sizes[0].height, 32);
  EXPECT_EQ(p.options.sizes[1].width, 48);
  EXPECT_EQ(p.options.sizes[1].height, 24);
  EXPECT_EQ(p.options.sizes[2].width, 256);
  EXPECT_EQ(p.options.depths, (std::vector<int>{8, 32}));
  EXPECT_TRUE(p.options.largest);
  EXPECT_TRUE(p.options.write_groups);
}

TEST(Options, DoubleDashAndDashNamesAreFiles) {
  const auto p = parse({"--", "-x.ico", "--list", "-"});
  ASSERT_EQ(p.command, Command::RUN) << p.error;
  EXPECT_EQ(p.options.files, (std::vector<std::string>{"-x.ico", "--list", "-"}));
  EXPECT_FALSE(p.options.list_only);
  const auto q = parse({"./-x.ico", "-"});
  ASSERT_EQ(q.command, Command::RUN) << q.error;
  EXPECT_EQ(q.options.files, (std::vector<std::string>{"./-x.ico", "-"}));
}

TEST(Options, HelpAndVersionAnswerAtOnce) {
  EXPECT_EQ(parse({"-h"}).command, Command::HELP);
  EXPECT_EQ(parse({"a.ico", "--help", "--bogus"}).command, Command::HELP);
  EXPECT_EQ(parse({"-V"}).command, Command::VERSION);
  EXPECT_EQ(parse({"-lV"}).command, Command::VERSION);
  EXPECT_EQ(parse({"--version"}).command, Command::VERSION);
  // "/?" is the help only where Windows conventions hold; elsewhere it is a path.
  EXPECT_EQ(parse({"/?"}, true).command, Command::HELP);
  const auto posix = parse({"/?"}, false);
  EXPECT_EQ(posix.command, Command::RUN);
  EXPECT_EQ(posix.options.files, (std::vector<std::string>{"/?"}));
  EXPECT_EQ(parse({"--", "/?"}, true).command, Command::RUN);
}

TEST(Options, UsageErrors) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--bogus", "a.ico"}, "unknown option '--bogus'"},
      {{"--bogus=1", "a.ico"}, "unknown option '--bogus'"},
      {{"-x", "a.ico"}, "unknown option '-x'"},
      {{"-lx", "a.ico"}, "unknown option '-x'"},
      {{"--lis", "a.ico"}, "unknown option '--lis'"},
      {{"a.ico", "-o"}, "option '-o' needs a value"},
      {{"a.ico", "--output"}, "option '--output' needs a value"},
      {{"a.ico", "--size"}, "option '--size' needs a value"},
      {{"--output=", "a.ico"}, "option '--output' needs a folder name"},
      {{"--list=yes", "a.ico"}, "option '--list' takes no value"},
      {{"--size", "0", "a.ico"}, "invalid size '0' (give N or WxH, from 1 to 256)"},
      {{"--size", "257", "a.ico"}, "invalid size '257' (give N or WxH, from 1 to 256)"},
      {{"--size", "32x", "a.ico"}, "invalid size '32x' (give N or WxH, from 1 to 256)"},
      {{"--size", "x32", "a.ico"}, "invalid size 'x32' (give N or WxH, from 1 to 256)"},
      {{"--size", "-32", "a.ico"}, "invalid size '-32' (give N or WxH, from 1 to 256)"},
      {{"--size", "16x16x16", "a.ico"}, "invalid size '16x16x16' (give N or WxH, from 1 to 256)"},
      {{"--size", "0016", "a.ico"}, "invalid size '0016' (give N or WxH, from 1 to 256)"},
      {{"--bpp", "33", "a.ico"}, "invalid bit depth '33' (give a number from 1 to 32)"},
      {{"--bpp", "", "a.ico"}, "invalid bit depth '' (give a number from 1 to 32)"},
      {{"-l"}, "no file given"},
      {{"--"}, "no file given"},
  };
  for (const Case& c : cases) {
    const auto p = parse(c.args);
    EXPECT_EQ(p.command, Command::USAGE_ERROR) << c.message;
    EXPECT_EQ(p.error, c.message);
  }
}

TEST(Options, IconMaking) {
  auto p = parse({"a.png", "--create", "out.ico", "--sizes=16,256,32", "--png", "b.jpg"});
  ASSERT_EQ(p.command, Command::CREATE) << p.error;
  EXPECT_EQ(p.options.create_path, "out.ico");
  EXPECT_EQ(p.options.files, (std::vector<std::string>{"a.png", "b.jpg"}));
  EXPECT_EQ(p.options.create_sizes, (std::vector<int>{16, 256, 32}));
  EXPECT_TRUE(p.options.store_png);
  EXPECT_FALSE(p.options.has_hotspot);
  p = parse({"--create=Arrow.CUR", "--hotspot", "0,65535", "a.png"});
  ASSERT_EQ(p.command, Command::CREATE) << p.error;
  EXPECT_TRUE(p.options.has_hotspot);
  EXPECT_EQ(p.options.hotspot_x, 0);
  EXPECT_EQ(p.options.hotspot_y, 65535);
  EXPECT_TRUE(p.options.create_sizes.empty());

  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--create", "x.ico"}, "no picture given to make 'x.ico' from"},
      {{"--create=", "a.png"}, "option '--create' needs a file name"},
      {{"--sizes", "16", "a.png"}, "option '--sizes' needs '--create'"},
      {{"--png", "a.png"}, "option '--png' needs '--create'"},
      {{"--hotspot", "1,1", "a.png"}, "option '--hotspot' needs '--create'"},
      {{"--create", "x.cur", "a.png"}, "a cursor needs its hotspot: give '--hotspot X,Y'"},
      {{"--create", "x.ico", "--hotspot", "1,1", "a.png"},
       "'--hotspot' makes a cursor: name the output '.cur'"},
      {{"--create", "x.cur", "--hotspot", "1", "a.png"}, "invalid hotspot '1' (give X,Y)"},
      {{"--create", "x.cur", "--hotspot", "1,65536", "a.png"},
       "invalid hotspot '1,65536' (give X,Y)"},
      {{"--create", "x.cur", "--hotspot", "-1,0", "a.png"}, "invalid hotspot '-1,0' (give X,Y)"},
      {{"--create", "x.ico", "--sizes", "0", "a.png"},
       "invalid sizes '0' (give sides from 1 to 256 separated by commas)"},
      {{"--create", "x.ico", "--sizes", "16,", "a.png"},
       "invalid sizes '16,' (give sides from 1 to 256 separated by commas)"},
      {{"--create", "x.ico", "--sizes", "16x16", "a.png"},
       "invalid sizes '16x16' (give sides from 1 to 256 separated by commas)"},
      {{"--create", "x.ico", "-l", "a.png"}, "option '--list' cannot be used with '--create'"},
      {{"--create", "x.ico", "--bpp", "32", "a.png"},
       "option '--bpp' cannot be used with '--create'"},
      {{"--create", "x.ico", "-o", "d", "a.png"},
       "option '--output' cannot be used with '--create'"},
  };
  for (const Case& c : cases) {
    p = parse(c.args);
    EXPECT_EQ(p.command, Command::USAGE_ERROR) << c.message;
    EXPECT_EQ(p.error, c.message);
  }
  const std::string help = app::HELP_TEXT;
  for (const char* name : {"--create", "--hotspot", "--sizes", "--png"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
}

TEST(Options, HelpTextNamesEveryOption) {
  const std::string help = app::HELP_TEXT;
  for (const char* name : {"--output", "--list", "--largest", "--size", "--bpp", "--ico",
                           "--json", "--quiet", "--help", "--version"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.back(), '\n');
}

}  // namespace
}  // namespace tavrik
