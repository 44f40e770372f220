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
#include "app/report.hpp"
#include "app/report_queue.hpp"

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
};

// One run over any number of arguments: the output names are claimed across
// all of them, and the counters are the run's.
class Extractor {
 public:
  Extractor(RunSettings settings, ReportQueue& reports)
      : s_(std::move(settings)), reports_(reports) {}

  // Reads one argument, lists and writes it, and hands its records to the
  // reports. 0 when it was read whole and within its budget; -1 when it could
  // not be opened or read, is no icon, cursor, program or animation, is cut
  // short or damaged, holds no image, or passed its budget ("too many
  // images"). The cause is in the file's record and, with settings.errors,
  // on standard error.
  int process(const char* path);

  // An icon file held in memory, read as a plain icon under `display`.
  int process_icon_bytes(const unsigned char* data, std::size_t size, const char* display);

  std::size_t arguments() const { return arguments_; }
  std::size_t failures() const { return failures_; }

 private:
  struct Argument;
  int finish(Argument& a, int result);
  int read_icon(Argument& a, const unsigned char* data, std::size_t size,
                std::unique_ptr<GroupRecord> group);
  int process_plain(Argument& a, const unsigned char* data, std::size_t size);
  int process_container(Argument& a, const unsigned char* data, std::size_t size);

  RunSettings s_;
  ReportQueue& reports_;
  OutputNames names_;
  std::size_t arguments_ = 0;
  std::size_t failures_ = 0;
};

// process via an Extractor with the default settings (every image written
// into the current directory) whose listing goes to standard output.
int process_icon_file(const char* path);

// An icon file on an open stream (read from where it stands to its end, at
// most INPUT_STREAM_LIMIT bytes), listed under display_name.
int process_icon_stream(std::FILE* file, const char* display_name);

}  // namespace tavrik::app
