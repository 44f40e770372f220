// The tool's work on its arguments: reading each, recognising what it is,
// building a container's groups, choosing and writing the images, and
// handing what was found to the reports in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/budget.hpp"
#include "app/options.hpp"
#include "app/output_names.hpp"
#include "app/picture_cache.hpp"
#include "app/report.hpp"
#include "app/report_queue.hpp"
#include "tavrik/icon/icon_container.hpp"
#include "tavrik/icon/icon_file.hpp"

namespace tavrik::app {

// How the arguments are handled: what is written and where.
struct RunSettings {
  std::string output_dir;           // joined in front of every output name; empty: none
  bool errors = true;               // one line on standard error per failed argument
  bool write = true;                // write files (false: -l)
  bool largest = false;             // of each icon only the largest image
  std::vector<SizeFilter> sizes;    // only these sizes (any of them); empty: all
  std::vector<int> depths;          // only these depths (any of them); empty: all
  bool write_groups = false;        // a container's groups as .ico / .cur files
  // The choice of icons: an icon, group or frame left out is not taken at all.
  bool icons_only = false;
  bool cursors_only = false;
  std::vector<GroupName> names;     // groups of a program by number or string name
  std::vector<int> languages;       // groups of a program by language
  // The choice of images within each icon taken (the others are listed, not written).
  std::vector<int> indexes;         // directory positions, from 0
};

// What the choosing options met over a run: for each value given, whether
// anything matched it on its own, so a value that selected nothing can be
// named; and how many icons were met, taken, and images chosen.
struct ChoiceHits {
  bool icons = false;               // an icon was met (for --icons-only)
  bool cursors = false;             // a cursor was met (for --cursors-only)
  std::vector<bool> names, languages, indexes, sizes, depths;  // one per value given
  std::size_t icons_met = 0;        // icons, groups and frames met
  std::size_t icons_taken = 0;      // of them, taken by the choice of icons
  std::size_t images_met = 0;       // entries that make a file, in the icons taken
  std::size_t images_chosen = 0;    // of them, chosen to be written
};

// One run over any number of arguments: the output names are claimed across
// all of them, and the counters are the run's.
class Extractor {
 public:
  Extractor(RunSettings settings, ReportQueue& reports)
      : s_(std::move(settings)), reports_(reports) {
    hits_.names.assign(s_.names.size(), false);
    hits_.languages.assign(s_.languages.size(), false);
    hits_.indexes.assign(s_.indexes.size(), false);
    hits_.sizes.assign(s_.sizes.size(), false);
    hits_.depths.assign(s_.depths.size(), false);
  }

  // Reads one argument, lists and writes it, and hands its records to the
  // reports. 0 when it was read whole and within its budget; -1 when it could
  // not be opened or read, is no icon, cursor, program or animation, is cut
  // short or damaged, holds no image, or passed its budget ("too many
  // images"). The cause is in the file's record and, with settings.errors,
  // on standard error.
  // `walked`: the path was found by walking a folder. It is then opened only
  // when it is a regular file (without waiting), and a file that is no icon,
  // cursor, program, animation or resource file, or a container holding no
  // icons, is passed over without a record or a line (0).
  int process(const char* path, bool walked = false);

  // An icon file held in memory, read as a plain icon under `display`.
  int process_icon_bytes(const unsigned char* data, std::size_t size, const char* display);

  std::size_t arguments() const { return arguments_; }
  std::size_t failures() const { return failures_; }
  const ChoiceHits& hits() const { return hits_; }
  // Counts a failure found outside process (a folder of a walk that could
  // not be read).
  void add_failure() { ++failures_; }
  // Claims a name in the output folder for a file the run writes besides the
  // images (the gallery page), so no image is written under it.
  void reserve_output_name(const std::string& name) { names_.claim(name); }

 private:
  struct Argument;
  void begin(Argument& a);
  int finish(Argument& a, int result);
  bool takes_kind(const char* kind);
  bool takes_group(const IconContainer& c, const IconGroup& g, const std::string& string_name);
  std::vector<bool> choose(const IconFile& icon);
  int read_icon(Argument& a, const unsigned char* data, std::size_t size,
                std::unique_ptr<GroupRecord> group);
  int process_plain(Argument& a, const unsigned char* data, std::size_t size);
  int process_container(Argument& a, const unsigned char* data, std::size_t size);

  RunSettings s_;
  ReportQueue& reports_;
  OutputNames names_;
  PictureCache pictures_;
  std::size_t arguments_ = 0;
  std::size_t failures_ = 0;
  ChoiceHits hits_;
};

// Says on standard error which choosing options selected nothing over the
// run: each value that matched nothing on its own ("--name 'X' selected
// nothing"), or, when every value matched something but not together, that
// no icon (no image) matched all of them. Icon choices are judged only when
// some icon was met; image choices only when files were to be written and
// some icon was taken. Returns whether anything was said.
bool report_choice_misses(const RunSettings& s, const ChoiceHits& hits);

// process via an Extractor with the default settings (every image written
// into the current directory) whose listing goes to standard output.
int process_icon_file(const char* path);

// An icon file on an open stream (read from where it stands to its end, at
// most INPUT_STREAM_LIMIT bytes), listed under display_name.
int process_icon_stream(std::FILE* file, const char* display_name);

}  // namespace tavrik::app
