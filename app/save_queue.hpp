// Background saving of decoded icon images.
//
// Compressing the PNG files is most of the tool's work, and one icon's images
// do not depend on each other, so while a queue is active the decoded images
// are handed to worker threads and the main thread goes on reading, decoding
// and printing; while the queue is full, the main thread saves the oldest
// queued image itself rather than wait. What the tool prints, and in what
// order, does not change; the files are the same, and every file is complete
// when the queue is gone.
//
// Writes of the same file keep their order: a save of a name waits until no
// earlier job for that name is pending, and so must every other write or read
// of a file a job may write (`wait_for_name`). Names are compared without
// regard to ASCII case, as Windows file names are: a false match only waits.
//
// Every file appears whole or not at all: a PNG is compressed in memory and
// written under a temporary name that takes the file's own name once
// complete, so a run that is stopped or killed leaves no partial file.
//
// Each save reports back once it has ended, on the thread that ran it: the
// file was written, or the cause why not (a save dropped because the run
// stops reports that too).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrik::app {

// The end of one save: an empty cause when the file was written whole, else
// why it was not.
using SaveDone = std::function<void(const std::string& cause)>;

// A picture's PNG file kept in memory, to be written again under other
// names: filled by the save that compressed it, then marked ready; it does
// not change once ready. Only images of up to KEPT_ROWS_LIMIT bytes of
// filtered rows (height x (1 + 4 x width)) are kept.
inline constexpr std::uint64_t KEPT_ROWS_LIMIT = std::uint64_t{1} << 20;
struct CompressedPicture {
  unsigned char* room = nullptr;  // `capacity` bytes for the file
  std::size_t capacity = 0;
  std::size_t size = 0;           // the file's bytes, once ready
  std::shared_ptr<const void> owner;  // keeps `room` alive
  std::atomic<bool> ready{false};
};

// The cause given for a save dropped because the run is stopping.
inline constexpr const char* CAUSE_STOPPED = "not written: the run was stopped";

class SaveQueue {
 public:
  // `workers` threads (0: every save is done at once, in the caller). The
  // codecs are started here, in the calling thread, before any worker runs.
  explicit SaveQueue(unsigned workers);
  // Finishes every job, then stops the workers.
  ~SaveQueue();
  SaveQueue(const SaveQueue&) = delete;
  SaveQueue& operator=(const SaveQueue&) = delete;

  // One worker for each processor but the first, at most 7: the main thread
  // is the last one's saver, as it saves queued images itself whenever the
  // queue is full. None on a single processor.
  static unsigned default_workers();

  // Makes this queue, for its lifetime, the one `save_png_file` and
  // `wait_for_pending_write` go through.
  void activate();

  // Saves RGBA pixels (allocated with malloc; the queue frees them) as a PNG
  // file named `name`, now or later; `done` (may be empty) is called once the
  // save has ended. With `keep`, the PNG file is also left in it (unless the
  // image is too large to be kept, or could not be compressed).
  void save_png(std::string name, unsigned char* pixels, std::uint32_t width,
                std::uint32_t height, SaveDone done = {},
                std::shared_ptr<CompressedPicture> keep = {});
  // Writes a kept PNG file (ready) under `name`, now or later.
  void save_copy(std::string name, std::shared_ptr<const CompressedPicture> from,
                 SaveDone done = {});
  // Returns once no pending job writes a file named `name`, compared by the
  // name's last path component.
  void wait_for_name(const char* name);
  // Returns once every job is done.
  void drain();

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

 private:
  struct Job {
    std::string name;
    std::string leaf;  // the name's last path component
    unsigned char* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    SaveDone done;
    std::shared_ptr<CompressedPicture> keep;         // also to be filled
    std::shared_ptr<const CompressedPicture> from;   // written instead of pixels
  };
  void queue(Job job);
  void run();
  // Takes the oldest job and saves it, without the lock meanwhile.
  void run_front(std::unique_lock<std::mutex>& lock);
  // Saves queued jobs, or waits for the workers' jobs to end, until `done`.
  void help_until(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);
  bool busy_with(const std::string& leaf) const;  // callers hold mutex_

  std::mutex mutex_;
  std::condition_variable work_ready_;  // a job was queued, or stop
  std::condition_variable job_done_;    // a job finished
  std::deque<Job> queue_;
  std::vector<std::string> in_flight_;  // leaves of queued and running jobs
  std::vector<std::thread> threads_;
  std::size_t limit_ = 0;               // queued jobs at most
  bool stop_ = false;
  bool active_ = false;
};

// The tool's two ways into the active queue. `save_png_file` takes RGBA
// pixels allocated with malloc and frees them; without an active queue it
// saves at once, and `wait_for_pending_write` returns at once.
void save_png_file(std::string name, unsigned char* pixels, std::uint32_t width,
                   std::uint32_t height, SaveDone done = {},
                   std::shared_ptr<CompressedPicture> keep = {});
void save_copy_file(std::string name, std::shared_ptr<const CompressedPicture> from,
                    SaveDone done = {});
void wait_for_pending_write(const char* name);

// Stopping early. Once a stop is requested no new file is started: saves
// handed over afterwards, and queued ones no worker has begun, are dropped;
// the files being written are finished. A stop is requested by a signal
// (request_stop_by_signal is safe to call from a signal handler) or by
// save_png_file itself when standard output has failed, that is when the
// reader of the tool's listing is gone.
void request_stop_by_signal(int signal_number);
void request_stop();
bool stop_requested();
// The signal that asked for the stop, 0 when none did.
int stop_signal();

// Says on standard error that the file could not be written and why ("cannot
// write 'NAME': CAUSE"; the listing on standard output stays as it is), and
// returns the cause: the system's message for `error` (an errno value), or a
// plain "write failed" when the cause is not known (error 0).
// Every thread may call it; write_failed() then stays true.
std::string report_write_failure(const char* name, int error);
bool write_failed();

// Standard output. After writing to it the tool calls
// check_standard_output: once a write has failed the run stops (the reader
// is gone, or the output cannot take more), and the cause is kept:
// standard_output_error() gives its errno value (-1 when unknown), 0 while
// every write succeeded. Main thread only.
void check_standard_output();
int standard_output_error();

}  // namespace tavrik::app
