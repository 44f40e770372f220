// The tool's work on one argument: reading it, printing its listing and
// handing its images to the save queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/options.hpp"
#include "tavrik/icon/icon_file.hpp"

namespace tavrik::app {

// How the arguments are handled: what is printed, what is written, where.
struct RunSettings {
  std::string output_dir;           // joined in front of every output name; empty: none
  bool listing = true;              // print the listing on standard output
  bool errors = true;               // one line on standard error per failed argument
  bool write = true;                // write files (false: -l)
  bool largest = false;             // of each icon only the largest image
  std::vector<SizeFilter> sizes;    // only these sizes (any of them); empty: all
  std::vector<int> depths;          // only these depths (any of them); empty: all
  bool write_groups = false;        // a container's groups as .ico / .cur files
};

// What was found in one argument, for the JSON document.
struct EntryReport {
  IconDirEntry dir;
  int state;                // ICON_ENTRY_*
  int format;               // ICON_FORMAT_*
  bool decodable;
  IconBitmapInfo bitmap;    // decodable bitmaps only
  bool has_stream_info;     // a PNG/JPEG stream whose header gives its picture
  IconStreamInfo stream;
  std::string file;         // the path written, empty when none
};

struct GroupReport {
  bool read = false;              // the directory header was read
  std::string name;               // the display name
  const char* kind = nullptr;     // "icon", "cursor", or null
  bool plain = false;             // a plain file: no id, no language
  bool id_is_name = false;
  std::uint32_t id = 0;           // number (or frame index)
  std::string id_name;            // string name, UTF-8 (or the bytes of a 16-bit program)
  bool has_language = false;
  std::uint16_t language = 0;
  std::uint16_t type = 0;
  std::uint16_t count = 0;
  std::string group_file;         // the .ico / .cur written by --ico, empty when none
  std::vector<EntryReport> entries;
};

struct FileReport {
  std::string path;               // the argument as given
  const char* kind = nullptr;     // "icon", "cursor", "program", "animation", or null
  bool complete = false;
  std::string error;              // the cause, empty when none
  bool keep_groups = true;        // false: groups are not recorded
  std::vector<GroupReport> groups;
};

// Lists the icon file, program, library or animated cursor named by path and
// writes its chosen images; a container's groups are listed one after
// another, each under its own display name. 0 when every read succeeded; -1
// when the file cannot be opened or read, a read comes up short, a container
// is damaged, or it holds no image (no icon or cursor group, or a directory of
// no entries); the cause is then in report->error and, with settings.errors,
// on standard error.
int process_argument(const char* path, const RunSettings& settings, FileReport* report);

// process_argument with the default settings: the listing, every image
// written into the current directory.
int process_icon_file(const char* path);

// An icon file on an open stream (read from where it stands to its end);
// display_name is the name the listing and the output files use.
int process_icon_stream(std::FILE* file, const char* display_name);

// An icon file held in memory.
int process_icon_memory(const unsigned char* data, std::size_t size, const char* display_name);

}  // namespace tavrik::app
