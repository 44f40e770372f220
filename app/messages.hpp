// The tool's lines on standard error: one line per failure, the progress line
// a person sees while a long run goes on, and the run's closing summary.
//
// Failures are printed from the main thread and from the save workers; the
// progress line is drawn by the main thread. Every line goes through one
// lock, and an error first clears the progress line so the two never share
// a line (the progress line is drawn again at its next update).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "app/report.hpp"

namespace tavrik::app {

// "tavrik: " + the formatted text + a newline on standard error, as one
// write under the lock. Any thread.
void print_error_line(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Counts what a run writes, from the records: images (each picture file once,
// however many entries show it), the icons and groups they come from, the
// files those are in, and group files (--ico). When `progress` is set it
// draws, once the run has gone on for a second, a line "tavrik: 12/545
// files, 1840 images written" on standard error, updated at most five times
// a second and cleared when the run ends; when `summary` is set the run ends
// with "1840 images from 184 icons in 1 file written to DIR" there. Both are
// meant for a terminal only (the caller decides). Main thread.
class RunTally : public ReportObserver {
 public:
  RunTally(bool progress, bool summary, std::string output_dir);
  ~RunTally() override;
  RunTally(const RunTally&) = delete;
  RunTally& operator=(const RunTally&) = delete;

  // More inputs to do (the arguments, and each walk's files as it is found).
  void add_inputs(std::size_t n);
  // One input is done (also one passed over in silence).
  void input_done();

  void group(const FileRecord& file, const GroupRecord& group) override;
  void end_file(const FileRecord& file) override;
  void end_run() override;

  std::size_t images() const { return images_; }

 private:
  void update();
  std::string summary_line() const;

  bool progress_;
  bool summary_;
  std::string output_dir_;
  std::chrono::steady_clock::time_point start_, last_;
  std::size_t inputs_ = 0, done_ = 0;
  std::size_t images_ = 0, icons_ = 0, files_ = 0, group_files_ = 0;
  bool file_wrote_ = false;
  bool ended_ = false;
};

}  // namespace tavrik::app
