// The command line as the parser reads it: every spelling of every option,
// and the refusals that make the tool exit with a usage error.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/options.hpp"

namespace tavrik {
namespace {

using app::Command;

// args is taken by value so that the program name can go in front, where argv[0] belongs, without
// changing the caller's list. argv carries no null pointer at its end, so argc alone bounds it.
app::ParsedCommandLine parse(std::vector<const char*> args, bool dos_help = false) {
  args.insert(args.begin(), "tavrik");
  return app::parse_command_line(static_cast<int>(args.size()), args.data(), dos_help);
}

TEST(Options, FilesAndOptionsInAnyOrder) {
  const auto p = parse({"a.ico", "-l", "b.dll", "--json", "-q", "c.ani"});
  ASSERT_EQ(p.command, Command::RUN) << p.error;
  // Files keep their order although options stand between them. Flags that were not given must
  // stay false and the folder empty.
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
  // -lqoout is read letter by letter: l and q are flags, and o takes the rest, "out", as its
  // value. When o is the last letter, it takes the next word instead.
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
  // --size and --bpp add to a list, while a second -o replaces the first. A single number stands
  // for a square, so 32 becomes 32 x 32, and the separator may be x or X.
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
  // Shows that --list behind -- was not taken as an option as well as a file.
  EXPECT_FALSE(p.options.list_only);
  // A lone - needs no -- in front of it to be a file.
  const auto q = parse({"./-x.ico", "-"});
  ASSERT_EQ(q.command, Command::RUN) << q.error;
  EXPECT_EQ(q.options.files, (std::vector<std::string>{"./-x.ico", "-"}));
}

TEST(Options, HelpAndVersionAnswerAtOnce) {
  EXPECT_EQ(parse({"-h"}).command, Command::HELP);
  // The answer is given when --help is reached, so the unknown option behind it is not reported.
  EXPECT_EQ(parse({"a.ico", "--help", "--bogus"}).command, Command::HELP);
  EXPECT_EQ(parse({"-V"}).command, Command::VERSION);
  EXPECT_EQ(parse({"-lV"}).command, Command::VERSION);
  EXPECT_EQ(parse({"--version"}).command, Command::VERSION);
  // "/?" is the help only where Windows conventions hold; elsewhere it is a path.
  EXPECT_EQ(parse({"/?"}, true).command, Command::HELP);
  const auto posix = parse({"/?"}, false);
  EXPECT_EQ(posix.command, Command::RUN);
  EXPECT_EQ(posix.options.files, (std::vector<std::string>{"/?"}));
  // -- ends option reading for /? as well, even with dos_help on.
  EXPECT_EQ(parse({"--", "/?"}, true).command, Command::RUN);
}

TEST(Options, UsageErrors) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  // The message names the option without its "=value", and for a bundle only the letter at fault:
  // -lx reports -x. A name longer than a known one is unknown, as --lisp is, although the shorter
  // --lis is accepted as --list. -32 is first taken as the value of --size and then refused as a
  // size.
  const Case cases[] = {
      {{"--bogus", "a.ico"}, "unknown option '--bogus'"},
      {{"--bogus=1", "a.ico"}, "unknown option '--bogus'"},
      {{"-x", "a.ico"}, "unknown option '-x'"},
      {{"-lx", "a.ico"}, "unknown option '-x'"},
      {{"--lisp", "a.ico"}, "unknown option '--lisp'"},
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
      {{"--bpp", "33", "a.ico"}, "invalid bit depth '33' (give 1, 2, 4, 8, 16, 24 or 32)"},
      {{"--bpp", "", "a.ico"}, "invalid bit depth '' (give 1, 2, 4, 8, 16, 24 or 32)"},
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
  // Pictures may stand on either side of --create, whose own value is not among the files. The
  // sizes keep the order given, 16, 256, 32, and are not sorted.
  auto p = parse({"a.png", "--create", "out.ico", "--sizes=16,256,32", "--png", "b.jpg"});
  ASSERT_EQ(p.command, Command::CREATE) << p.error;
  EXPECT_EQ(p.options.create_path, "out.ico");
  EXPECT_EQ(p.options.files, (std::vector<std::string>{"a.png", "b.jpg"}));
  EXPECT_EQ(p.options.create_sizes, (std::vector<int>{16, 256, 32}));
  EXPECT_TRUE(p.options.store_png);
  EXPECT_FALSE(p.options.has_hotspot);
  // The extension that makes a cursor is matched without regard to case. 0 and 65535 are the ends
  // of the hotspot range; the table below refuses 65536.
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
  // The rules work both ways: --sizes, --png and --hotspot are refused without --create, and
  // options for taking icons apart are refused with it. A hotspot and a .cur output need each
  // other. In the first case x.ico is the value of --create, which leaves no picture. Conflicts
  // are reported under the long name even when the short one, such as -l, was typed.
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
      {{"--create", "x.ico", "-r", "a.png"}, "option '--recursive' cannot be used with '--create'"},
      {{"--create", "x.ico", "--index", "0", "a.png"},
       "option '--index' cannot be used with '--create'"},
      {{"--create", "x.ico", "--name", "1", "a.png"},
       "option '--name' cannot be used with '--create'"},
      {{"--create", "x.ico", "--icons-only", "a.png"},
       "option '--icons-only' cannot be used with '--create'"},
      {{"--create", "x.ico", "--gallery", "a.png"},
       "option '--gallery' cannot be used with '--create'"},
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

// A long option shortened to a prefix, as getopt_long reads it.
TEST(Options, LongOptionPrefixes) {
  // --ic begins both --icons-only and --ico and equals neither, so the line is refused although
  // the prefixes before it are good; the next call accepts them.
  auto p = parse({"--rec", "--out=d", "--lar", "--lan", "0x409", "--gal=p.html", "--ic", "x"});
  EXPECT_EQ(p.command, Command::USAGE_ERROR);
  EXPECT_EQ(p.error, "option '--ic' is ambiguous; possibilities: '--icons-only' '--ico'");
  // Shortened names take values in both ways, --out=d or --lan 0x409, and --icons is long enough
  // to rule out --ico. #2 asks for the group numbered 2.
  p = parse({"--rec", "--out=d", "--lar", "--lan", "0x409", "--gal=p.html", "--icons", "--j",
             "--q", "--fo", "--na", "#2", "--ind=3", "--b", "4", "x"});
  ASSERT_EQ(p.command, Command::RUN) << p.error;
  EXPECT_TRUE(p.options.recursive);
  EXPECT_EQ(p.options.output_dir, "d");
  EXPECT_TRUE(p.options.largest);
  EXPECT_EQ(p.options.languages, (std::vector<int>{0x409}));
  EXPECT_TRUE(p.options.gallery);
  EXPECT_EQ(p.options.gallery_file, "p.html");
  EXPECT_TRUE(p.options.icons_only);
  EXPECT_TRUE(p.options.json);
  EXPECT_TRUE(p.options.quiet);
  EXPECT_TRUE(p.options.follow_links);
  ASSERT_EQ(p.options.names.size(), 1u);
  EXPECT_EQ(p.options.names[0].number, 2);
  EXPECT_EQ(p.options.indexes, (std::vector<int>{3}));
  EXPECT_EQ(p.options.depths, (std::vector<int>{4}));
  EXPECT_EQ(p.options.files, (std::vector<std::string>{"x"}));

  // The exact name wins over the longer one it begins.
  p = parse({"--size", "16", "x"});
  ASSERT_EQ(p.command, Command::RUN) << p.error;
  EXPECT_EQ(p.options.sizes.size(), 1u);
  // --cr is the shortest usable prefix of --create, since --c also begins --cursors-only.
  p = parse({"--cr", "o.ico", "--sizes", "16", "a.png"});
  ASSERT_EQ(p.command, Command::CREATE) << p.error;
  EXPECT_EQ(p.options.create_sizes, (std::vector<int>{16}));
  EXPECT_EQ(parse({"--hel"}).command, Command::HELP);
  EXPECT_EQ(parse({"--v"}).command, Command::VERSION);

  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  // The expected text also pins the order in which possibilities are named. --h is ambiguous even
  // though the short option -h is help. --=x has an empty name, which would begin every name; it
  // is refused as unknown instead of listing them.
  const Case cases[] = {
      {{"--s", "16", "x"}, "option '--s' is ambiguous; possibilities: '--size' '--sizes'"},
      {{"--siz=16", "x"}, "option '--siz' is ambiguous; possibilities: '--size' '--sizes'"},
      {{"--c", "x"}, "option '--c' is ambiguous; possibilities: '--cursors-only' '--create'"},
      {{"--l", "x"},
       "option '--l' is ambiguous; possibilities: '--list' '--language' '--largest'"},
      {{"--h"}, "option '--h' is ambiguous; possibilities: '--hotspot' '--help'"},
      // Messages name the option in full, whatever prefix was typed.
      {{"--lis=1", "x"}, "option '--list' takes no value"},
      {{"x", "--out"}, "option '--output' needs a value"},
      {{"--recursively", "x"}, "unknown option '--recursively'"},
      {{"--=x", "x"}, "unknown option '--=x'"},
  };
  for (const Case& c : cases) {
    p = parse(c.args);
    EXPECT_EQ(p.command, Command::USAGE_ERROR) << c.message;
    EXPECT_EQ(p.error, c.message);
  }

  // Every prefix of every option in the table: one that begins no other
  // name, or is a name itself, is that option; one that begins several is
  // refused naming them all.
  const std::vector<std::string_view> names = app::long_option_names();
  for (const std::string_view name : names) {
    // Starts at 1 because no letters would leave a bare --, which ends the options. Stops one
    // short of the full name; a full name that begins another is still reached, such as size from
    // sizes.
    for (std::size_t n = 1; n < name.size(); ++n) {
      const std::string prefix(name.substr(0, n));
      std::vector<std::string_view> fits;
      bool exact = false;
      for (const std::string_view other : names) {
        // substr gives the whole of a shorter name, which cannot equal a prefix of n letters, so
        // short names need no test of their own.
        if (other.substr(0, n) == prefix) fits.push_back(other);
        // For size, taken from sizes at n = 4, fits holds both names and exact is true, so no
        // ambiguity is expected below. For siz exact stays false and the refusal is expected.
        exact = exact || other == prefix;
      }
      const std::string arg = "--" + prefix;
      // Two words follow so that an option taking a value still leaves one as a file. Other
      // refusals are allowed here: x is no valid size, for example, and only "unknown" or
      // "ambiguous" counts as a misread prefix.
      p = parse({arg.c_str(), "x", "y"});
      if (fits.size() == 1 || exact) {
        EXPECT_EQ(p.error.find("unknown"), std::string::npos) << arg << ": " << p.error;
        EXPECT_EQ(p.error.find("ambiguous"), std::string::npos) << arg << ": " << p.error;
      } else {
        // rfind with position 0 can match only at the start, so a result of 0 means that the error
        // begins with this text.
        EXPECT_EQ(p.error.rfind("option '" + arg + "' is ambiguous; possibilities:", 0), 0u)
            << arg << ": " << p.error;
        for (const std::string_view f : fits)
          EXPECT_NE(p.error.find("'--" + std::string(f) + "'"), std::string::npos) << arg;
      }
    }
  }
}

TEST(Options, FoldersAndLinks) {
  auto p = parse({"-rLo", "out", "dir"});
  ASSERT_EQ(p.command, Command::RUN) << p.error;
  EXPECT_TRUE(p.options.recursive);
  EXPECT_TRUE(p.options.follow_links);
  EXPECT_EQ(p.options.output_dir, "out");
  p = parse({"--follow", "--recursive", "dir"});
  ASSERT_EQ(p.command, Command::RUN) << p.error;
  EXPECT_TRUE(p.options.follow_links);
  // Following links without --recursive is refused rather than ignored, and the message uses the
  // long name although -L was typed.
  p = parse({"-L", "dir"});
  EXPECT_EQ(p.command, Command::USAGE_ERROR);
  EXPECT_EQ(p.error, "option '--follow' needs '--recursive'");
}

TEST(Options, SelectionValues) {
  // Index values are decimal, so 007 is 7, while languages may also be hexadecimal: 0x0804 is
  // 2052, and 0X works like 0x. A name made of digits, or of # and digits, is a group number; a #
  // further on, as in "a b#1", is part of the name.
  const auto p = parse({"--index", "0", "--index=65535", "--index", "007", "--name", "IDI_APP",
                        "--name=5", "--name", "#0", "--name", "#65535", "--name", "a b#1",
                        "--name", "-x", "--language", "1033", "--language=0x0804",
                        "--language", "0XFFFF", "--language", "0", "--bpp", "1", "--bpp", "2",
                        "--bpp", "16", "--cursors-only", "x.dll"});
  ASSERT_EQ(p.command, Command::RUN) << p.error;
  const app::Options& o = p.options;
  EXPECT_EQ(o.indexes, (std::vector<int>{0, 65535, 7}));
  ASSERT_EQ(o.names.size(), 6u);
  EXPECT_FALSE(o.names[0].is_number);
  EXPECT_EQ(o.names[0].name, "IDI_APP");
  struct Number {
    std::size_t at;
    int number;
  };
  // Pairs positions in o.names with numbers: --name=5 is at 1, #0 at 2 and #65535 at 3, so both
  // ends of the range are covered.
  for (const Number n : {Number{1, 5}, Number{2, 0}, Number{3, 65535}}) {
    EXPECT_TRUE(o.names[n.at].is_number) << n.at;
    EXPECT_EQ(o.names[n.at].number, n.number) << n.at;
  }
  EXPECT_FALSE(o.names[4].is_number);
  EXPECT_EQ(o.names[4].name, "a b#1");
  EXPECT_EQ(o.names[5].name, "-x");  // a value may start with '-'
  EXPECT_EQ(o.languages, (std::vector<int>{1033, 0x804, 0xFFFF, 0}));
  EXPECT_EQ(o.depths, (std::vector<int>{1, 2, 16}));
  EXPECT_TRUE(o.cursors_only);
  EXPECT_FALSE(o.icons_only);
  EXPECT_EQ(o.files, (std::vector<std::string>{"x.dll"}));
}

TEST(Options, SelectionRefusals) {
  struct Case {
    std::vector<const char*> args;
    // A std::string rather than a const char*, since the messages are built by joining the shared
    // endings below.
    std::string message;
  };
  const std::string index = " (give a number from 0 to 65535)";
  const std::string language = " (give a number from 0 to 65535, such as 1033 or 0x409)";
  const std::string depth = " (give 1, 2, 4, 8, 16, 24 or 32)";
  const std::string group = " (give 0 to 65535)";
  // Hexadecimal is for --language, so --index 0x1 is refused. The 20-digit index exceeds even 64
  // bits and has to be refused, not wrapped into range. A --name of digits alone is a number, so
  // 65536 is out of range and does not fall back to being a name.
  const Case cases[] = {
      {{"--index", "65536", "x"}, "invalid index '65536'" + index},
      {{"--index", "-1", "x"}, "invalid index '-1'" + index},
      {{"--index", "0x1", "x"}, "invalid index '0x1'" + index},
      {{"--index", "99999999999999999999", "x"}, "invalid index '99999999999999999999'" + index},
      {{"--index=", "x"}, "invalid index ''" + index},
      {{"--language", "65536", "x"}, "invalid language '65536'" + language},
      {{"--language", "0x10000", "x"}, "invalid language '0x10000'" + language},
      {{"--language", "0x", "x"}, "invalid language '0x'" + language},
      {{"--language", "0x4g9", "x"}, "invalid language '0x4g9'" + language},
      {{"--language", "409h", "x"}, "invalid language '409h'" + language},
      {{"--language", "en-US", "x"}, "invalid language 'en-US'" + language},
      {{"--language", "+1", "x"}, "invalid language '+1'" + language},
      {{"--bpp", "3", "x"}, "invalid bit depth '3'" + depth},
      {{"--bpp", "0", "x"}, "invalid bit depth '0'" + depth},
      {{"--bpp", "12", "x"}, "invalid bit depth '12'" + depth},
      {{"--bpp", "64", "x"}, "invalid bit depth '64'" + depth},
      {{"--name", "", "x"}, "option '--name' needs a group name or number"},
      {{"--name", "#", "x"}, "invalid group number '#'" + group},
      {{"--name", "#x1", "x"}, "invalid group number '#x1'" + group},
      {{"--name", "65536", "x"}, "invalid group number '65536'" + group},
      {{"--name", "#65536", "x"}, "invalid group number '#65536'" + group},
      {{"--icons-only", "--cursors-only", "x"},
       "option '--cursors-only' cannot be used with '--icons-only'"},
  };
  for (const Case& c : cases) {
    const auto p = parse(c.args);
    EXPECT_EQ(p.command, Command::USAGE_ERROR) << c.message;
    EXPECT_EQ(p.error, c.message);
  }
}

TEST(Options, GroupNameMatching) {
  // Goes through the parser, so the table tests reading and matching together: #5, 5 and 0005 all
  // have to arrive as the number 5. at(0) throws if a refused command line left no name, where [0]
  // would be undefined.
  const auto want = [](const char* text) {
    const auto p = parse({"--name", text, "x.dll"});
    EXPECT_EQ(p.command, Command::RUN) << text << ": " << p.error;
    return p.options.names.at(0);
  };
  struct Case {
    const char* given;
    // Tells which of the next fields counts: id_name when true, id when false.
    bool id_is_name;
    unsigned id;
    const char* id_name;
    bool matches;
  };
  const Case cases[] = {
      {"IDI_APP", true, 0, "IDI_APP", true},
      {"idi_app", true, 0, "IDI_APP", true},      // ASCII case does not count
      {"Idi_App", true, 0, "idi_app", true},
      {"IDI_APP", true, 0, "IDI_APPX", false},
      {"IDI_APP", true, 0, "IDI_AP", false},
      {"IDI APP", true, 0, "IDI_APP", false},     // the name as stored, not as cleaned for files
      {"\xC3\xA9", true, 0, "\xC3\x89", false},   // é is not É: only ASCII letters are folded
      {"\xC3\xA9", true, 0, "\xC3\xA9", true},
      {"IDI_APP", false, 0, "", false},
      {"5", false, 5, "", true},
      {"#5", false, 5, "", true},
      {"0005", false, 5, "", true},
      {"5", false, 50, "", false},
      {"5", true, 0, "5", false},                  // a number names a numbered group only
      {"#5", true, 0, "#5", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::group_name_matches(want(c.given), c.id_is_name, c.id, c.id_name), c.matches)
        << c.given << " against " << (c.id_is_name ? c.id_name : std::to_string(c.id));
}

TEST(Options, Gallery) {
#if defined(_WIN32)
  // The separator expected where a folder and a page name are joined. A folder that already ends
  // in one, such as out/, gets no second.
  const std::string sep = "\\";
#else
  const std::string sep = "/";
#endif
  // Only "=" gives the page a name: after a blank the word is a file.
  auto p = parse({"--gallery", "page.html", "x.ico"});
  ASSERT_EQ(p.command, Command::RUN) << p.error;
  EXPECT_TRUE(p.options.gallery);
  EXPECT_EQ(p.options.gallery_file, "index.html");
  EXPECT_EQ(p.options.files, (std::vector<std::string>{"page.html", "x.ico"}));
  EXPECT_EQ(app::gallery_path(p.options), "index.html");

  struct Case {
    std::vector<const char*> args;
    std::string path;
  };
  const Case cases[] = {
      {{"--gallery", "-o", "out"}, "out" + sep + "index.html"},
      {{"-o", "out/", "--gallery"}, "out/index.html"},
      {{"--gallery=p.html", "-o", "out"}, "out" + sep + "p.html"},
      {{"--gallery=p.html"}, "p.html"},
      {{"--gallery=./p.html", "-o", "out"}, "./p.html"},   // a folder part: as given
      {{"--gallery=/tmp/p.html", "-o", "out"}, "/tmp/p.html"},
      {{"--gallery=a/p.html", "-o", "out"}, "a/p.html"},
      {{"--gallery=a.html", "--gallery=b.html", "-o", "o"}, "o" + sep + "b.html"},
      {{"--gallery=a.html", "--gallery", "-o", "o"}, "o" + sep + "a.html"},
      {{"--gallery=a b#%&<\".html"}, "a b#%&<\".html"},
#if defined(_WIN32)
      {{"--gallery=a\\p.html", "-o", "out"}, "a\\p.html"},
      {{"--gallery=C:p.html", "-o", "out"}, "C:p.html"},
      {{"--gallery", "-o", "C:"}, "C:index.html"},
#else
      {{"--gallery=a\\p.html", "-o", "out"}, "out/a\\p.html"},  // a backslash is a name byte
#endif
  };
  for (const Case& c : cases) {
    // The copy adds an input file, without which the parser would answer "no file given".
    std::vector<const char*> args = c.args;
    args.push_back("x.ico");
    p = parse(args);
    ASSERT_EQ(p.command, Command::RUN) << c.path << ": " << p.error;
    EXPECT_TRUE(p.options.gallery);
    EXPECT_EQ(app::gallery_path(p.options), c.path);
  }
  p = parse({"-l", "--gallery", "x.ico"});
  EXPECT_EQ(p.command, Command::USAGE_ERROR);
  EXPECT_EQ(p.error, "option '--gallery' cannot be used with '--list'");
  // An empty name after = is refused and does not fall back to index.html as a bare --gallery
  // does.
  p = parse({"--gallery=", "x.ico"});
  EXPECT_EQ(p.command, Command::USAGE_ERROR);
  EXPECT_EQ(p.error, "option '--gallery' needs a file name after '='");
}

TEST(Options, RepeatedValuesTheLastCounts) {
  // The pair 3,4 replaces 1,2 as a whole, and 48 replaces the list 16,32: --sizes does not collect
  // values the way --size does.
  const auto p = parse({"--create", "c.cur", "--hotspot", "1,2", "--hotspot=3,4", "--sizes",
                        "16,32", "--sizes", "48", "a.png"});
  ASSERT_EQ(p.command, Command::CREATE) << p.error;
  EXPECT_EQ(p.options.hotspot_x, 3);
  EXPECT_EQ(p.options.hotspot_y, 4);
  EXPECT_EQ(p.options.create_sizes, (std::vector<int>{48}));
  // Not so for the output of --create: a second one is refused, the same or not.
  for (const std::vector<const char*>& args :
       {std::vector<const char*>{"--create", "a.ico", "--create", "b.ico", "a.png"},
        std::vector<const char*>{"--create=a.ico", "--cr", "a.ico", "a.png"}}) {
    // --cr in the second list counts as the same option as --create.
    const auto q = parse(args);
    EXPECT_EQ(q.command, Command::USAGE_ERROR);
    EXPECT_EQ(q.error, "option '--create' may be given only once");
  }
}

TEST(Options, HelpTextNamesEveryOptionWithinEightyColumns) {
  const std::string help = app::HELP_TEXT;
  for (const std::string_view name : app::long_option_names())
    EXPECT_NE(help.find("--" + std::string(name)), std::string::npos) << name;
  // The comma matters: -l alone would already be found inside --list.
  for (const char* name : {"-o,", "-l,", "-r,", "-L,", "-q,", "-h,", "-V,"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
  // back() on an empty string is undefined, so this check is fatal.
  ASSERT_FALSE(help.empty());
  // The loop below measures only text that ends in a newline, so without this check a long last
  // line could go unmeasured.
  EXPECT_EQ(help.back(), '\n');
  std::size_t start = 0;
  // end - start leaves out the newline, so a line may have at most 79 bytes. start then moves to
  // the character after it, and the loop ends when find returns npos.
  for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LT(end - start, 80u) << help.substr(start, end - start);
}

}  // namespace
}  // namespace tavrik
