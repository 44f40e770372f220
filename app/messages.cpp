/*
 * Writes the program's lines to standard error and counts what a run produces. The lock g_lock
 * covers both the stream and g_progress_shown, the width of the progress line on screen, so an
 * error from another thread can wipe that line before printing its own. RunTally adds up its
 * counters from the records and redraws the line from update(), which limits itself by time. The
 * counters have no lock and belong to one thread.
 */
#include "app/messages.hpp"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace tavrik::app {

namespace {

std::mutex g_lock;
std::size_t g_progress_shown = 0;  // columns of the progress line on screen; 0: none

// Wipes the progress line, so that the next text starts a clean line.
// Callers hold g_lock.
void clear_progress() {
  if (g_progress_shown == 0) return;
  std::string blank = "\r";
  blank.append(g_progress_shown, ' ');
  blank += '\r';
  // Carriage return, blanks over the old text, carriage return: the cursor ends at column one
  // without a new line.
  std::fputs(blank.c_str(), stderr);
  g_progress_shown = 0;
}

std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

}  // namespace

void print_error_line(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // vsnprintf uses up its argument list, so the second pass, which writes the text, needs a copy
  // of its own.
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string line = "tavrik: ";
  // A text that is empty or fails to format leaves the bare "tavrik: " line.
  if (n > 0) {
    std::vector<char> text(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    line.append(text.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
  line += '\n';
  // Taken after the formatting, so other threads wait just for the output itself.
  std::lock_guard<std::mutex> lock(g_lock);
  clear_progress();
  platform::console_write(stderr, line);
  std::fflush(stderr);
}

RunTally::RunTally(bool progress, bool summary, std::string output_dir)
    : progress_(progress),
      summary_(summary),
      output_dir_(std::move(output_dir)),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

// Also wipes the line when the tally goes away without end_run having been called.
RunTally::~RunTally() {
  std::lock_guard<std::mutex> lock(g_lock);
  clear_progress();
}

void RunTally::add_inputs(std::size_t n) {
  inputs_ += n;
  update();
}

void RunTally::input_done() {
  ++done_;
  update();
}

void RunTally::group(const FileRecord&, const GroupRecord& g) {
  std::size_t written = 0;
  // An entry that shares another entry's picture file has same_as set and is passed over, so two
  // entries showing one file count as one image.
  for (const EntryRecord& e : g.entries)
    if (!e.file.empty() && e.same_as == NO_ENTRY) ++written;
  images_ += written;
  if (written > 0) ++icons_;
  if (!g.group_file.empty()) ++group_files_;
  file_wrote_ = file_wrote_ || written > 0 || !g.group_file.empty();
  update();
}

void RunTally::end_file(const FileRecord&) {
  // A file counts once, however many of its groups wrote something; the flag is then cleared for
  // the next file.
  if (file_wrote_) ++files_;
  file_wrote_ = false;
}

void RunTally::update() {
  if (!progress_ || ended_) return;
  const auto now = std::chrono::steady_clock::now();
  // Short runs show nothing; long ones a line that changes a few times a
  // second, not for every image.
  if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200))
    return;
  last_ = now;
  const std::string line = "tavrik: " + std::to_string(done_) + "/" + std::to_string(inputs_) +
                           " files, " + counted(images_, "image", "images") + " written";
  std::lock_guard<std::mutex> lock(g_lock);
  std::string out = "\r" + line;
  // A shorter text must cover the old one: 38 columns over 40 get two blanks, and the stored width
  // stays 40.
  if (line.size() < g_progress_shown) out.append(g_progress_shown - line.size(), ' ');
  platform::console_write(stderr, out);
  std::fflush(stderr);
  g_progress_shown = line.size() > g_progress_shown ? line.size() : g_progress_shown;
}

std::string RunTally::summary_line() const {
  std::string line = counted(images_, "image", "images");
  if (group_files_ > 0) line += " and " + counted(group_files_, "group file", "group files");
  line += " from " + counted(icons_, "icon", "icons") + " in " + counted(files_, "file", "files");
  std::string dir = output_dir_.empty() ? std::string(".") : output_dir_;
  if (!platform::ends_dir_part(dir.back()) && dir.back() != '/') dir += platform::PATH_SEPARATOR;
  return line + " written to " + dir;
}

void RunTally::end_run() {
  // Set first, so that a later update() cannot draw the line again below the summary.
  ended_ = true;
  std::lock_guard<std::mutex> lock(g_lock);
  clear_progress();
  if (summary_) {
    // Written directly, because print_error_line would take g_lock, which is already held here and
    // is not recursive.
    const std::string line = summary_line() + "\n";
    platform::console_write(stderr, line);
    std::fflush(stderr);
  }
}

}  // namespace tavrik::app
