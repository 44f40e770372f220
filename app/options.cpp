// Command-line parsing: one table of options, read the GNU way.
#include "app/options.hpp"

#include <utility>

#include "platform/platform.hpp"

namespace tavrik::app {

// Turns the argument list into a ParsedCommandLine: a command, the options with their files, or an
// error text. parse_command_line splits each argument and looks its name up in SPECS, and apply()
// stores the value at once. Rules that span several options wait for combination_error, after the
// last argument, so options may come in any order. Helpers report failure by -1, false or a null
// pointer, and the error travels back in the result; nothing is printed here. The help text is not
// generated from SPECS, so a changed option needs both edited.
const char HELP_TEXT[] =
    "Usage: tavrik [OPTION]... FILE...\n"
    "  or:  tavrik --create=OUT.ico [--sizes=LIST] [--png] PICTURE...\n"
    "  or:  tavrik --create=OUT.cur --hotspot=X,Y [--sizes=LIST] [--png] PICTURE...\n"
    "Take Windows icons apart: list each icon's directory and write every image as a\n"
    "file of its own (bitmaps as RGBA PNG, embedded PNG and JPEG streams unchanged).\n"
    "FILE is an icon or cursor file, a program or library, an animated cursor or\n"
    "a compiled resource file (.res); each is recognised by its content.\n"
    "\n"
    "Taking apart:\n"
    "  -o, --output=DIR      write the files into DIR (created if missing)\n"
    "  -l, --list            print the listing only; write no files\n"
    "  -r, --recursive       walk the folders among the FILEs and take apart every\n"
    "                        file in them that is recognised by its content (the\n"
    "                        rest, and programs holding no icons, pass silently)\n"
    "  -L, --follow          with -r: also enter symbolic links to folders\n"
    "\n"
    "Selection (an option given again adds values; any of them passes):\n"
    "      --icons-only      take icons only, no cursors\n"
    "      --cursors-only    take cursors only, no icons\n"
    "      --name=NAME|N     take only the groups of a program of that name or\n"
    "                        number (also written #N); names ignore ASCII case\n"
    "      --language=N      take only the groups of that language (1033, 0x409)\n"
    "      --index=N         write only the entry at position N of an icon, from 0\n"
    "      --size=N|WxH      write only the images of that size\n"
    "      --bpp=D           write only the images of that bit depth\n"
    "                        (1, 2, 4, 8, 16, 24 or 32)\n"
    "      --largest         of each icon, write only the largest image that\n"
    "                        passes, the deepest on a tie\n"
    "\n"
    "Output:\n"
    "      --ico             also write each group of a program or animation as\n"
    "                        its .ico or .cur file\n"
    "      --gallery[=FILE]  also write a web page showing every image written\n"
    "                        (index.html in the output folder; FILE names it)\n"
    "      --json            print one JSON document instead of the listing\n"
    "  -q, --quiet           print nothing on standard output\n"
    "\n"
    "Making icons:\n"
    "      --create=OUT      make the icon OUT from the PICTUREs (PNG, JPEG, BMP)\n"
    "      --hotspot=X,Y     make a cursor (OUT.cur) with this hotspot\n"
    "      --sizes=LIST      make entries of these sides (e.g. 16,32,48,256), each\n"
    "                        from the picture that suits it best\n"
    "      --png             store every entry as PNG (else only 256-pixel ones)\n"
    "\n"
    "Other:\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "A long option may be shortened to any prefix that names it alone (--rec).\n"
    "On a terminal, standard error shows the progress of long runs and a closing\n"
    "summary of what was written.\n"
    "Exit status: 0 when every file was read whole (a program holding no icons\n"
    "too); 1 when any could not be opened or read, is no icon, cursor or program,\n"
    "was cut short or damaged, or an output could not be written; 2 for a usage\n"
    "error.\n"
    "The manual page tavrik(1) gives the file names and the JSON keys.\n";

namespace {

// Ties a row of SPECS to its case in apply(); a new option needs an entry here, a row there and a
// case.
enum class Id {
  OUTPUT, LIST, RECURSIVE, FOLLOW,
  ICONS_ONLY, CURSORS_ONLY, NAME, LANGUAGE, INDEX, SIZE, BPP, LARGEST,
  ICO, GALLERY, JSON, QUIET,
  CREATE, HOTSPOT, SIZES, PNG,
  HELP, VERSION,
};

enum class Value {
  NONE,      // "--list"; "--list=x" is refused
  REQUIRED,  // "--output=DIR" or "--output DIR"
  OPTIONAL,  // "--gallery" or "--gallery=FILE"; "--gallery FILE" is the option and a file
};

struct Spec {
  Id id;
  char short_name;  // 0: long form only
  std::string_view long_name;
  Value value;
};

// One option a line: the documentation check reads the names and the value
// kinds from here.
constexpr Spec SPECS[] = {
    {Id::OUTPUT, 'o', "output", Value::REQUIRED},
    {Id::LIST, 'l', "list", Value::NONE},
    {Id::RECURSIVE, 'r', "recursive", Value::NONE},
    {Id::FOLLOW, 'L', "follow", Value::NONE},
    {Id::ICONS_ONLY, 0, "icons-only", Value::NONE},
    {Id::CURSORS_ONLY, 0, "cursors-only", Value::NONE},
    {Id::NAME, 0, "name", Value::REQUIRED},
    {Id::LANGUAGE, 0, "language", Value::REQUIRED},
    {Id::INDEX, 0, "index", Value::REQUIRED},
    {Id::SIZE, 0, "size", Value::REQUIRED},
    {Id::BPP, 0, "bpp", Value::REQUIRED},
    {Id::LARGEST, 0, "largest", Value::NONE},
    {Id::ICO, 0, "ico", Value::NONE},
    {Id::GALLERY, 0, "gallery", Value::OPTIONAL},
    {Id::JSON, 0, "json", Value::NONE},
    {Id::QUIET, 'q', "quiet", Value::NONE},
    {Id::CREATE, 0, "create", Value::REQUIRED},
    {Id::HOTSPOT, 0, "hotspot", Value::REQUIRED},
    {Id::SIZES, 0, "sizes", Value::REQUIRED},
    {Id::PNG, 0, "png", Value::NONE},
    {Id::HELP, 'h', "help", Value::NONE},
    {Id::VERSION, 'V', "version", Value::NONE},
};

// The option a long name selects, as getopt_long finds it: the exact name,
// else the one option the name is a prefix of. Null with the error set when
// no option or several options fit.
const Spec* find_long(std::string_view name, std::string* error) {
  const Spec* found = nullptr;
  std::string candidates;
  int count = 0;
  for (const Spec& s : SPECS) {
    // The exact name is tested first because some names begin others: "--size" is also a prefix of
    // "--sizes", and "--ico" of "--icons-only".
    if (s.long_name == name) return &s;
    if (s.long_name.substr(0, name.size()) == name) {
      found = &s;
      ++count;
      candidates += " '--" + std::string(s.long_name) + "'";
    }
  }
  // "--rec" fits just "recursive" and is taken; "--siz" fits "size" and "sizes", so both are
  // listed in the error.
  if (count == 1) return found;
  if (count == 0)
    *error = "unknown option '--" + std::string(name) + "'";
  else
    *error = "option '--" + std::string(name) + "' is ambiguous; possibilities:" + candidates;
  return nullptr;
}

// Short names are matched with their case, so 'l' is the listing and 'L' the following of links.
const Spec* find_short(char c) {
  for (const Spec& s : SPECS)
    if (s.short_name != 0 && s.short_name == c) return &s;
  return nullptr;
}

// A decimal number from lo to hi, at most three digits; -1 otherwise.
int parse_bounded(std::string_view text, int lo, int hi) {
  // The length limit keeps v at 999 or less, so it cannot overflow. It counts leading zeros: "016"
  // gives 16, "0016" is refused.
  if (text.empty() || text.size() > 3) return -1;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v < lo || v > hi ? -1 : v;
}

// The value of one digit, or -1, which callers take as the end of a valid number; letters count
// just when hex is set.
int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number from 0 to 65535: decimal digits, or with allow_hex also "0x" and
// hexadecimal digits. Leading zeros are allowed; no sign, no blanks. -1 when
// the text is anything else.
int parse_u16(std::string_view text, bool allow_hex) {
  bool hex = false;
  // More than two characters are required, so a bare "0x" keeps its prefix and is then refused at
  // the 'x'.
  if (allow_hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex = true;
    text.remove_prefix(2);
  }
  if (text.empty()) return -1;
  long v = 0;
  for (const char c : text) {
    const int d = digit_value(c, hex);
    if (d < 0) return -1;
    // "0x409" runs 0, 4, 64, 1033, the last step being 64 * 16 + 9.
    v = v * (hex ? 16 : 10) + d;
    if (v > 65535) return -1;  // checked at every digit, so v cannot overflow
  }
  return static_cast<int>(v);
}

bool parse_size(std::string_view text, SizeFilter* out) {
  // Without an x the position is npos and the whole text is the width, used for the height too:
  // "48" means 48 by 48. "32x" leaves an empty height and "32x16x8" the height "16x8"; both are
  // refused.
  const std::size_t x = text.find_first_of("xX");
  const std::string_view w = text.substr(0, x);
  const std::string_view h = x == std::string_view::npos ? w : text.substr(x + 1);
  out->width = parse_bounded(w, 1, 256);
  out->height = parse_bounded(h, 1, 256);
  // A refused side leaves -1 in *out, so the caller must drop the filter on false.
  return out->width > 0 && out->height > 0;
}

// The depths an icon entry can have; a filter on any other would select nothing.
bool is_entry_depth(int d) {
  return d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32;
}

// Icon making: "X,Y", each 0 to 65535.
bool parse_hotspot(std::string_view text, int* x, int* y) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  // At most five characters, a limit parse_u16 does not have itself: "00012" gives 12, while
  // "000012" is refused.
  const auto number = [](std::string_view t) { return t.size() > 5 ? -1 : parse_u16(t, false); };
  *x = number(text.substr(0, comma));
  *y = number(text.substr(comma + 1));
  // Both outputs have been written by now and may hold -1; they mean something only when this
  // returns true.
  return *x >= 0 && *y >= 0;
}

// Icon making: "16,24,32", each side 1 to 256.
bool parse_sides(std::string_view text, std::vector<int>* out) {
  // Clearing makes a repeated --sizes replace the earlier list, unlike --size, whose values add
  // up.
  out->clear();
  while (true) {
    const std::size_t comma = text.find(',');
    // An empty item fails, so "16,,32" and a trailing comma as in "16," are refused; the sides
    // before it are already in *out.
    const int v = parse_bounded(text.substr(0, comma), 1, 256);
    if (v < 0) return false;
    out->push_back(v);
    if (comma == std::string_view::npos) return true;
    text = text.substr(comma + 1);
  }
}

// --name: "N" and "#N" (Windows' own spelling of a resource number) are a
// number; anything else is a string name.
bool parse_group_name(std::string_view text, GroupName* out) {
  const bool hash = !text.empty() && text[0] == '#';
  const std::string_view digits = hash ? text.substr(1) : text;
  bool all_digits = !digits.empty();
  for (const char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
  // "12a" is a string name, but after '#' the rest must be a number, so "#12a" and a lone "#" go
  // on to be refused below.
  if (!hash && !all_digits) {
    out->name = std::string(text);
    return true;
  }
  out->is_number = true;
  // Digits alone are always meant as a number: "70000" is past 65535 and refused, not taken as a
  // name.
  out->number = parse_u16(digits, false);
  return out->number >= 0;
}

// Changes A to Z only, whatever the locale, so the bytes of a UTF-8 character outside ASCII stay
// as they are.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares the last four characters without regard to ASCII case, so "hand.CUR" counts as a
// cursor.
bool ends_with_cur(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = ascii_lower(c);
  return ext == ".cur";
}

// How an option was written, for messages: "--output" or "-o".
std::string spelled(const Spec& s, bool as_long) {
  // With as_long false the option must have a short name, or the text would hold a NUL after the
  // dash.
  return as_long ? "--" + std::string(s.long_name) : std::string{'-', s.short_name};
}

std::string quoted(std::string_view value) {
  // Built by appending: GCC 12's optimiser warns (-Wrestrict) about the
  // concatenation of a literal and a temporary.
  std::string out;
  out.reserve(value.size() + 2);
  out += '\'';
  out.append(value);
  out += '\'';
  return out;
}

// Applies one option; false (with the error set) when its value is refused.
// has_value tells an optional value given ("--gallery=") from none.
bool apply(const Spec& s, std::string_view value, bool has_value, bool as_long,
           ParsedCommandLine* p) {
  Options& o = p->options;
  // Stores the message and gives the false that apply() returns; the command itself is changed by
  // refused() in the caller.
  const auto refuse = [p](std::string message) {
    p->error = std::move(message);
    return false;
  };
  // How a repeated option behaves is settled case by case: flags stay set, the selection filters
  // add a value, --output and --gallery=FILE keep the last one, and --create refuses a second.
  // Without a default label, a compiler's switch warnings can point out an Id that has no case.
  switch (s.id) {
    case Id::OUTPUT:
      if (value.empty()) return refuse("option '" + spelled(s, as_long) + "' needs a folder name");
      o.output_dir = std::string(value);
      return true;
    case Id::LIST: o.list_only = true; return true;
    case Id::RECURSIVE: o.recursive = true; return true;
    case Id::FOLLOW: o.follow_links = true; return true;
    case Id::ICONS_ONLY: o.icons_only = true; return true;
    case Id::CURSORS_ONLY: o.cursors_only = true; return true;
    case Id::NAME: {
      // parse_group_name would accept the empty text as a string name, so it is stopped here.
      if (value.empty()) return refuse("option '--name' needs a group name or number");
      GroupName g;
      if (!parse_group_name(value, &g))
        return refuse("invalid group number " + quoted(value) + " (give 0 to 65535)");
      o.names.push_back(std::move(g));
      return true;
    }
    case Id::LANGUAGE: {
      const int v = parse_u16(value, true);
      if (v < 0)
        return refuse("invalid language " + quoted(value) +
                      " (give a number from 0 to 65535, such as 1033 or 0x409)");
      o.languages.push_back(v);
      return true;
    }
    case Id::INDEX: {
      const int v = parse_u16(value, false);
      if (v < 0)
        return refuse("invalid index " + quoted(value) + " (give a number from 0 to 65535)");
      o.indexes.push_back(v);
      return true;
    }
    case Id::SIZE: {
      SizeFilter f{};
      if (!parse_size(value, &f))
        return refuse("invalid size " + quoted(value) + " (give N or WxH, from 1 to 256)");
      o.sizes.push_back(f);
      return true;
    }
    case Id::BPP: {
      const int d = parse_bounded(value, 1, 32);
      // Catches two failures at once: the -1 of a text that is no number from 1 to 32, and a
      // number in range that is no depth, such as 3.
      if (!is_entry_depth(d))
        return refuse("invalid bit depth " + quoted(value) + " (give 1, 2, 4, 8, 16, 24 or 32)");
      o.depths.push_back(d);
      return true;
    }
    case Id::LARGEST: o.largest = true; return true;
    case Id::ICO: o.write_groups = true; return true;
    case Id::GALLERY:
      // A plain "--gallery" leaves gallery_file as it was, while "--gallery=" with nothing after
      // it is an error.
      if (has_value) {
        if (value.empty()) return refuse("option '--gallery' needs a file name after '='");
        o.gallery_file = std::string(value);
      }
      o.gallery = true;
      return true;
    case Id::JSON: o.json = true; return true;
    case Id::QUIET: o.quiet = true; return true;
    case Id::CREATE:
      // Two outputs on one command line are a mistake, not a change of mind.
      if (!o.create_path.empty()) return refuse("option '--create' may be given only once");
      // An empty create_path stands for "not given" in the test above, in combination_error and in
      // the choice of the command, so an empty name must not get in.
      if (value.empty()) return refuse("option '--create' needs a file name");
      o.create_path = std::string(value);
      return true;
    case Id::HOTSPOT:
      if (!parse_hotspot(value, &o.hotspot_x, &o.hotspot_y))
        return refuse("invalid hotspot " + quoted(value) + " (give X,Y)");
      o.has_hotspot = true;
      return true;
    case Id::SIZES:
      if (!parse_sides(value, &o.create_sizes))
        return refuse("invalid sizes " + quoted(value) +
                      " (give sides from 1 to 256 separated by commas)");
      return true;
    case Id::PNG: o.store_png = true; return true;
    // Just records the command; parse_command_line returns before the next argument, so
    // combination_error is not asked and no file is needed.
    case Id::HELP: p->command = Command::HELP; return true;
    case Id::VERSION: p->command = Command::VERSION; return true;
  }
  return true;
}

// Keeps whatever options were read before the error; only the command and the message are
// replaced.
ParsedCommandLine usage_error(ParsedCommandLine p, std::string message) {
  p.command = Command::USAGE_ERROR;
  p.error = std::move(message);
  return p;
}

// An option whose value apply() refused; the error is already set.
ParsedCommandLine refused(ParsedCommandLine p) {
  p.command = Command::USAGE_ERROR;
  return p;
}

// The options that only taking icons apart gives meaning to: the first one
// set, as it is spelled in messages, or null.
const char* taking_apart_option(const Options& o) {
  // The order of these tests decides which option the message names: with both -r and -l given it
  // is "--list". --quiet is not among them and so may stand beside --create.
  if (o.list_only) return "--list";
  if (o.recursive) return "--recursive";
  if (o.follow_links) return "--follow";
  if (o.icons_only) return "--icons-only";
  if (o.cursors_only) return "--cursors-only";
  if (!o.names.empty()) return "--name";
  if (!o.languages.empty()) return "--language";
  if (!o.indexes.empty()) return "--index";
  if (o.largest) return "--largest";
  if (!o.sizes.empty()) return "--size";
  if (!o.depths.empty()) return "--bpp";
  if (o.write_groups) return "--ico";
  if (o.gallery) return "--gallery";
  if (o.json) return "--json";
  if (!o.output_dir.empty()) return "--output";
  return nullptr;
}

// Combinations refused once every option is read; "" when there is none.
std::string combination_error(const Options& o) {
  // The empty path means taking apart, where the options for making icons are errors; past this
  // block the path is set and the reverse holds.
  if (o.create_path.empty()) {
    if (o.has_hotspot) return "option '--hotspot' needs '--create'";
    if (!o.create_sizes.empty()) return "option '--sizes' needs '--create'";
    if (o.store_png) return "option '--png' needs '--create'";
    if (o.follow_links && !o.recursive) return "option '--follow' needs '--recursive'";
    if (o.icons_only && o.cursors_only)
      return "option '--cursors-only' cannot be used with '--icons-only'";
    // The page shows the files written, and -l writes none.
    if (o.gallery && o.list_only) return "option '--gallery' cannot be used with '--list'";
    // Tested last, so a wrong combination is reported before a missing file.
    if (o.files.empty()) return "no file given";
    return {};
  }
  if (const char* other = taking_apart_option(o); other != nullptr)
    return std::string("option '") + other + "' cannot be used with '--create'";
  if (o.files.empty()) return "no picture given to make '" + o.create_path + "' from";
  // Together with the next test this ties the two: a name ending in ".cur" has a hotspot, and any
  // other name has none.
  if (ends_with_cur(o.create_path) && !o.has_hotspot)
    return "a cursor needs its hotspot: give '--hotspot X,Y'";
  if (o.has_hotspot && !ends_with_cur(o.create_path))
    return "'--hotspot' makes a cursor: name the output '.cur'";
  return {};
}

}  // namespace

// Reads the arguments from left to right, starting after the program name, and stops at the first
// error or at a request for help or version. Options and files may be mixed until "--", after
// which everything is a file. With dos_help set, "/?" before "--" asks for help; otherwise it is a
// path like any other.
ParsedCommandLine parse_command_line(int argc, const char* const* argv, bool dos_help) {
  ParsedCommandLine p;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An empty argument and a lone "-" are shorter than two characters and are taken as files.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      if (!options_ended && dos_help && arg == "/?") {
        p.command = Command::HELP;
        return p;
      }
      p.options.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg[1] == '-') {
      const std::size_t eq = arg.find('=');
      const bool has_value = eq != std::string_view::npos;
      // Counted from behind the two dashes: in "--output=x" the '=' is at 8, so 6 characters make
      // the name.
      const std::string_view name = arg.substr(2, has_value ? eq - 2 : std::string_view::npos);
      // "--=x" names no option; every option would share its empty prefix.
      if (name.empty())
        return usage_error(std::move(p), "unknown option '" + std::string(arg) + "'");
      std::string error;
      const Spec* s = find_long(name, &error);
      if (s == nullptr) return usage_error(std::move(p), std::move(error));
      // Messages name the option in full, whatever prefix was typed.
      const std::string full = "--" + std::string(s->long_name);
      // Stays empty for an option without a value and for an optional one written without '=';
      // has_value tells apply() the difference from "--gallery=".
      std::string_view value;
      if (has_value) {
        if (s->value == Value::NONE)
          return usage_error(std::move(p), "option '" + full + "' takes no value");
        value = arg.substr(eq + 1);
      } else if (s->value == Value::REQUIRED) {
        if (i + 1 >= argc) return usage_error(std::move(p), "option '" + full + "' needs a value");
        // The next argument is taken whatever it looks like, so "--output --list" names a folder
        // "--list"; moving i keeps the loop from reading it again.
        value = argv[++i];
      }
      if (!apply(*s, value, has_value, true, &p)) return refused(std::move(p));
    } else {
      // A bundle of short options; one that takes a value ends it.
      for (std::size_t j = 1; j < arg.size(); ++j) {
        // The rest of a bundle is still read after 'h' or 'V': "-hV" ends as a version request,
        // and an unknown letter behind them is an error.
        const Spec* s = find_short(arg[j]);
        if (s == nullptr)
          return usage_error(std::move(p), "unknown option '-" + std::string(1, arg[j]) + "'");
        std::string_view value;
        const bool takes_value = s->value == Value::REQUIRED;
        if (takes_value) {
          if (j + 1 < arg.size()) {
            // Everything behind the letter is the value, an '=' included: "-oout" gives "out" and
            // "-o=out" gives "=out".
            value = arg.substr(j + 1);
          } else if (i + 1 < argc) {
            value = argv[++i];
          } else {
            return usage_error(std::move(p),
                               "option '-" + std::string(1, arg[j]) + "' needs a value");
          }
        }
        if (!apply(*s, value, takes_value, false, &p)) return refused(std::move(p));
        // The letters after this one were its value, so they must not be looked up as options.
        if (takes_value) break;
      }
    }
    // Help and version are answered at once, as GNU programs do.
    if (p.command != Command::RUN) return p;
  }
  std::string error = combination_error(p.options);
  if (!error.empty()) return usage_error(std::move(p), std::move(error));
  // Set only after the combinations have passed, so a CREATE command has a path and at least one
  // picture.
  if (!p.options.create_path.empty()) p.command = Command::CREATE;
  return p;
}

// A gallery file with a folder part stands on its own; a bare name goes into the output folder, or
// stays as it is when none was given. With '/' as the separator, "a.html" and "out" or "out/" both
// give "out/a.html".
std::string gallery_path(const Options& o) {
  const std::string& file = o.gallery_file;
  for (const char c : file)
    if (platform::ends_dir_part(c)) return file;
  if (o.output_dir.empty()) return file;
  if (platform::ends_dir_part(o.output_dir.back())) return o.output_dir + file;
  return o.output_dir + platform::PATH_SEPARATOR + file;
}

// Numbers match only numeric ids and names only string ids, so "#12" does not select a group whose
// string name is "12". Names are compared without regard to ASCII case; the equal length tested
// first keeps the loop inside both texts.
bool group_name_matches(const GroupName& want, bool id_is_name, unsigned id,
                        std::string_view id_name) {
  // The cast relies on parse_group_name having refused a negative number.
  if (want.is_number) return !id_is_name && id == static_cast<unsigned>(want.number);
  if (!id_is_name || id_name.size() != want.name.size()) return false;
  for (std::size_t k = 0; k < id_name.size(); ++k)
    if (ascii_lower(id_name[k]) != ascii_lower(want.name[k])) return false;
  return true;
}

// Gives the names in the order of SPECS; the views point at string literals there and stay valid
// for the whole run.
std::vector<std::string_view> long_option_names() {
  std::vector<std::string_view> names;
  for (const Spec& s : SPECS) names.push_back(s.long_name);
  return names;
}

}  // namespace tavrik::app
