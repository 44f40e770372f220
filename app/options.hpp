// The tool's command line: GNU-style options and the file arguments.
//
// Options may stand anywhere among the files; "--" ends them, and a file whose
// name starts with '-' is reached after "--" or as "./-x". Short options may
// be bundled ("-lq"), and a short option's value may follow it directly
// ("-oDIR") or as the next word; a long option's value follows "=" or is the
// next word, except for an optional value (--gallery), which only "=" gives.
// A long option may be shortened to any prefix that names one option alone
// ("--rec"); its exact name always selects it ("--size" beside "--sizes").
// "-" alone is a file name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrik::app {

// An entry size the user asked for: width and height, each 1 to 256.
struct SizeFilter {
  int width;
  int height;
};

// A group of a program the user asked for by --name: its number, or its
// string name.
struct GroupName {
  bool is_number = false;  // "N" or "#N": the group numbered `number`
  int number = 0;          // 0 to 65535
  std::string name;        // otherwise: the string name as given, never empty
};

struct Options {
  std::vector<std::string> files;   // in the order given

  // Taking apart.
  std::string output_dir;           // -o: empty means the current directory; the last -o counts
  bool list_only = false;           // -l: the listing, no files written
  bool recursive = false;           // -r: a folder among the files is walked, with the folders
                                    // below it; only files recognised by content are taken
  bool follow_links = false;        // -L (needs -r): symbolic links to folders found in the
                                    // walk are entered too; a folder is never walked twice

  // Selection of icons: an icon, a group of a program or an animation frame
  // that these leave out is not taken at all (neither listed nor written).
  bool icons_only = false;          // --icons-only: no cursor is taken
  bool cursors_only = false;        // --cursors-only: no icon is taken (never both)
  std::vector<GroupName> names;     // --name: a program's groups having any of these pass;
                                    // icon files and animations have no group names
  std::vector<int> languages;       // --language: groups of any of these languages pass,
                                    // 0 to 65535; only 32/64-bit programs give languages
  // Selection of images within each icon taken: the ones left out are still
  // listed, but not written.
  std::vector<int> indexes;         // --index: entries at any of these directory positions
                                    // (from 0, to 65535) pass
  std::vector<SizeFilter> sizes;    // --size: entries of any of these sizes pass
  std::vector<int> depths;          // --bpp: entries of any of these depths (1, 2, 4, 8, 16,
                                    // 24, 32) pass
  bool largest = false;             // --largest: of the entries that pass, one per icon

  // Output.
  bool write_groups = false;        // --ico: each group as an .ico / .cur
  bool gallery = false;             // --gallery: a web page of every image written; never
                                    // with -l
  std::string gallery_file = "index.html";  // --gallery=FILE: the page's name; where it goes
                                            // is gallery_path()
  bool json = false;                // --json: one JSON document instead of the listing
  bool quiet = false;               // -q: nothing on standard output but errors

  // --create OUT: make an icon (a cursor with --hotspot) from the files,
  // which are then pictures (PNG, JPEG, BMP), instead of taking icons apart.
  // None of the options above but -q goes with it.
  std::string create_path;          // the .ico / .cur to write; empty: not creating; given once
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

// Where the gallery page is written: a gallery_file without a folder part
// goes into the output folder; one with a folder part is taken as it is
// (relative to the current folder, as every path argument).
std::string gallery_path(const Options& o);

// Whether a group of a program is the one `want` names: a number names the
// group with that number; a string the group with that string name, compared
// without regard to the case of ASCII letters (as Windows' FindResource
// compares), every other byte exactly. id_name is the group's string name in
// UTF-8 when id_is_name, otherwise id is its number.
bool group_name_matches(const GroupName& want, bool id_is_name, unsigned id,
                        std::string_view id_name);

// The long names of every option, in the order of the parser's table.
std::vector<std::string_view> long_option_names();

// The English help text (ends with a newline; no line is wider than 79 columns).
extern const char HELP_TEXT[];

}  // namespace tavrik::app
