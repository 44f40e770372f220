// Command-line parsing: one table of options, read the GNU way.
#include "app/options.hpp"

#include <string_view>
#include <utility>

namespace tavrik::app {

const char HELP_TEXT[] =
    "Usage: tavrik [OPTION]... FILE...\n"
    "  or:  tavrik --create=OUT.ico [--sizes=LIST] [--png] PICTURE...\n"
    "  or:  tavrik --create=OUT.cur --hotspot=X,Y [--sizes=LIST] [--png] PICTURE...\n"
    "Take Windows icons apart: list each icon's directory and write every image as a\n"
    "file of its own (bitmaps as RGBA PNG, embedded PNG and JPEG streams as they are).\n"
    "FILE is an icon or cursor file, a program or library holding icons, or an\n"
    "animated cursor; each is recognised by its content.\n"
    "\n"
    "  -o, --output=DIR   write the files into DIR (created if missing)\n"
    "  -l, --list         print the listing only; write no files\n"
    "      --largest      write only the largest image of each icon, the deepest on a tie\n"
    "      --size=N|WxH   write only images of that size (may be repeated)\n"
    "      --bpp=D        write only images of that bit depth (may be repeated)\n"
    "      --ico          also write each group of a program or animation as .ico/.cur\n"
    "      --json         print one JSON document instead of the listing\n"
    "      --create=OUT   make the icon OUT from the PICTUREs (PNG, JPEG, BMP)\n"
    "      --hotspot=X,Y  with --create: make a cursor (OUT.cur) with this hotspot\n"
    "      --sizes=LIST   with --create: entries of these sides (e.g. 16,32,48,256),\n"
    "                     each made from the picture that suits it best\n"
    "      --png          with --create: store every entry as PNG (else only 256 px ones)\n"
    "  -q, --quiet        print nothing on standard output\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was read whole; 1 when any could not be opened,\n"
    "was cut short or held no image; 2 for a usage error.\n"
    "The manual page tavrik(1) gives the file names and the JSON keys.\n";

namespace {

enum class Id {
  OUTPUT, LIST, LARGEST, SIZE, BPP, ICO, JSON, QUIET, HELP, VERSION,
  CREATE, HOTSPOT, SIZES, PNG,
};

struct Spec {
  Id id;
  char short_name;  // 0: long form only
  std::string_view long_name;
  bool takes_value;
};

constexpr Spec SPECS[] = {
    {Id::OUTPUT, 'o', "output", true},   {Id::LIST, 'l', "list", false},
    {Id::LARGEST, 0, "largest", false},  {Id::SIZE, 0, "size", true},
    {Id::BPP, 0, "bpp", true},           {Id::ICO, 0, "ico", false},
    {Id::JSON, 0, "json", false},        {Id::QUIET, 'q', "quiet", false},
    {Id::HELP, 'h', "help", false},      {Id::VERSION, 'V', "version", false},
    {Id::CREATE, 0, "create", true},     {Id::HOTSPOT, 0, "hotspot", true},
    {Id::SIZES, 0, "sizes", true},       {Id::PNG, 0, "png", false},
};

const Spec* find_long(std::string_view name) {
  for (const Spec& s : SPECS)
    if (s.long_name == name) return &s;
  return nullptr;
}

const Spec* find_short(char c) {
  for (const Spec& s : SPECS)
    if (s.short_name != 0 && s.short_name == c) return &s;
  return nullptr;
}

// A decimal number from lo to hi, digits only; -1 otherwise.
int parse_bounded(std::string_view text, int lo, int hi) {
  if (text.empty() || text.size() > 3) return -1;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v < lo || v > hi ? -1 : v;
}

bool parse_size(std::string_view text, SizeFilter* out) {
  const std::size_t x = text.find_first_of("xX");
  const std::string_view w = text.substr(0, x);
  const std::string_view h = x == std::string_view::npos ? w : text.substr(x + 1);
  out->width = parse_bounded(w, 1, 256);
  out->height = parse_bounded(h, 1, 256);
  return out->width > 0 && out->height > 0;
}

// Icon making: "X,Y", each 0 to 65535.
bool parse_hotspot(std::string_view text, int* x, int* y) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  const auto number = [](std::string_view t) {
    if (t.empty() || t.size() > 5) return -1;
    int v = 0;
    for (const char c : t) {
      if (c < '0' || c > '9') return -1;
      v = v * 10 + (c - '0');
    }
    return v > 65535 ? -1 : v;
  };
  *x = number(text.substr(0, comma));
  *y = number(text.substr(comma + 1));
  return *x >= 0 && *y >= 0;
}

// Icon making: "16,24,32", each side 1 to 256.
bool parse_sides(std::string_view text, std::vector<int>* out) {
  out->clear();
  while (true) {
    const std::size_t comma = text.find(',');
    const int v = parse_bounded(text.substr(0, comma), 1, 256);
    if (v < 0) return false;
    out->push_back(v);
    if (comma == std::string_view::npos) return true;
    text = text.substr(comma + 1);
  }
}

bool ends_with_cur(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".cur";
}

// How an option was written, for messages: "--output" or "-o".
std::string spelled(const Spec& s, bool as_long) {
  return as_long ? "--" + std::string(s.long_name) : std::string{'-', s.short_name};
}

// Applies one option; false (with the error set) when its value is refused.
bool apply(const Spec& s, std::string_view value, bool as_long, ParsedCommandLine* p) {
  Options& o = p->options;
  switch (s.id) {
    case Id::OUTPUT:
      if (value.empty()) {
        p->error = "option '" + spelled(s, as_long) + "' needs a folder name";
        return false;
      }
      o.output_dir = std::string(value);
      return true;
    case Id::LIST: o.list_only = true; return true;
    case Id::LARGEST: o.largest = true; return true;
    case Id::SIZE: {
      SizeFilter f{};
      if (!parse_size(value, &f)) {
        p->error = "invalid size '" + std::string(value) + "' (give N or WxH, from 1 to 256)";
        return false;
      }
      o.sizes.push_back(f);
      return true;
    }
    case Id::BPP: {
      const int d = parse_bounded(value, 1, 32);
      if (d < 0) {
        p->error = "invalid bit depth '" + std::string(value) + "' (give a number from 1 to 32)";
        return false;
      }
      o.depths.push_back(d);
      return true;
    }
    case Id::ICO: o.write_groups = true; return true;
    case Id::JSON: o.json = true; return true;
    case Id::QUIET: o.quiet = true; return true;
    case Id::CREATE:
      if (value.empty()) {
        p->error = "option '--create' needs a file name";
        return false;
      }
      o.create_path = std::string(value);
      return true;
    case Id::HOTSPOT:
      if (!parse_hotspot(value, &o.hotspot_x, &o.hotspot_y)) {
        p->error = "invalid hotspot '" + std::string(value) + "' (give X,Y)";
        return false;
      }
      o.has_hotspot = true;
      return true;
    case Id::SIZES:
      if (!parse_sides(value, &o.create_sizes)) {
        p->error = "invalid sizes '" + std::string(value) +
                   "' (give sides from 1 to 256 separated by commas)";
        return false;
      }
      return true;
    case Id::PNG: o.store_png = true; return true;
    case Id::HELP: p->command = Command::HELP; return true;
    case Id::VERSION: p->command = Command::VERSION; return true;
  }
  return true;
}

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

}  // namespace

ParsedCommandLine parse_command_line(int argc, const char* const* argv, bool dos_help) {
  ParsedCommandLine p;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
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
      const std::string_view name = arg.substr(2, eq == std::string_view::npos ? eq : eq - 2);
      const Spec* s = find_long(name);
      if (s == nullptr) return usage_error(p, "unknown option '--" + std::string(name) + "'");
      std::string_view value;
      if (!s->takes_value) {
        if (eq != std::string_view::npos)
          return usage_error(p, "option '--" + std::string(name) + "' takes no value");
      } else if (eq != std::string_view::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return usage_error(p, "option '--" + std::string(name) + "' needs a value");
      }
      if (!apply(*s, value, true, &p)) return refused(std::move(p));
    } else {
      // A bundle of short options; one that takes a value ends it.
      for (std::size_t j = 1; j < arg.size(); ++j) {
        const Spec* s = find_short(arg[j]);
        if (s == nullptr)
          return usage_error(p, "unknown option '-" + std::string(1, arg[j]) + "'");
        std::string_view value;
        if (s->takes_value) {
          if (j + 1 < arg.size()) {
            value = arg.substr(j + 1);
          } else if (i + 1 < argc) {
            value = argv[++i];
          } else {
            return usage_error(p, "option '-" + std::string(1, arg[j]) + "' needs a value");
          }
        }
        if (!apply(*s, value, false, &p)) return refused(std::move(p));
        if (s->takes_value) break;
      }
    }
    // Help and version are answered at once, as GNU programs do.
    if (p.command != Command::RUN) return p;
  }
  const Options& o = p.options;
  if (o.create_path.empty()) {
    if (o.has_hotspot || !o.create_sizes.empty() || o.store_png)
      return usage_error(p, std::string("option '") +
                                (o.has_hotspot ? "--hotspot" : !o.create_sizes.empty() ? "--sizes"
                                                                                       : "--png") +
                                "' needs '--create'");
  } else {
    // The options of taking icons apart have no meaning when making one.
    const char* other = o.list_only ? "--list" : o.largest ? "--largest"
                        : !o.sizes.empty() ? "--size" : !o.depths.empty() ? "--bpp"
                        : o.write_groups ? "--ico" : o.json ? "--json"
                        : !o.output_dir.empty() ? "--output" : nullptr;
    if (other != nullptr)
      return usage_error(p, std::string("option '") + other + "' cannot be used with '--create'");
    if (o.files.empty()) return usage_error(p, "no picture given to make '" + o.create_path + "' from");
    if (ends_with_cur(o.create_path) && !o.has_hotspot)
      return usage_error(p, "a cursor needs its hotspot: give '--hotspot X,Y'");
    if (o.has_hotspot && !ends_with_cur(o.create_path))
      return usage_error(p, "'--hotspot' makes a cursor: name the output '.cur'");
    p.command = Command::CREATE;
    return p;
  }
  if (p.options.files.empty()) return usage_error(p, "no file given");
  return p;
}

}  // namespace tavrik::app
