// The tool's command line: GNU-style options and the file arguments.
//
// Options may stand anywhere among the files; "--" ends them, and a file whose
// name starts with '-' is reached after "--" or as "./-x". Short options may
// be bundled ("-lq"), and a short option's value may follow it directly
// ("-oDIR") or as the next word; a long option's value follows "=" or is the
// next word. "-" alone is a file name.
#pragma once

#include <string>
#include <vector>

namespace tavrik::app {

// An entry size the user asked for: width and height, each 1 to 256.
struct SizeFilter {
  int width;
  int height;
};

struct Options {
  std::vector<std::string> files;   // in the order given
  std::string output_dir;           // empty: the current directory
  bool list_only = false;           // -l: the listing, no files written
  bool largest = false;             // --largest: one image per icon
  std::vector<SizeFilter> sizes;    // --size: any of these passes
  std::vector<int> depths;          // --bpp: any of these passes
  bool write_groups = false;        // --ico: each group as an .ico / .cur
  bool json = false;                // --json: one JSON document instead of the listing
  bool quiet = false;               // -q: nothing on standard output but errors

  // --create OUT: make an icon (a cursor with --hotspot) from the files,
  // which are then pictures (PNG, JPEG, BMP), instead of taking icons apart.
  std::string create_path;          // the .ico / .cur to write; empty: not creating
  bool has_hotspot = false;         // --hotspot X,Y: a cursor, X and Y 0 to 65535
  int hotspot_x = 0;
  int hotspot_y = 0;
  std::vector<int> create_sizes;    // --sizes LIST: entry sides, 1 to 256, as given
  bool store_png = false;           // --png: every entry as a PNG stream
};

enum class Command {
  RUN,          // process Options::files
  HELP,         // print the help text, exit 0
  VERSION,      // print the version lines, exit 0
  CREATE,       // write Options::create_path from Options::files
  USAGE_ERROR,  // print the error and a pointer to --help on standard error, exit 2
};

struct ParsedCommandLine {
  Command command = Command::RUN;
  Options options;
  std::string error;  // with USAGE_ERROR: one line, without the program name
};

// Reads argv[1..argc-1]. With dos_help, a lone "/?" asks for the help as
// Windows programs do. Never prints.
ParsedCommandLine parse_command_line(int argc, const char* const* argv, bool dos_help);

// The English help text (ends with a newline).
extern const char HELP_TEXT[];

}  // namespace tavrik::app
