#include "app/save_queue.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "app/messages.hpp"
#include "platform/platform.hpp"
#include "platform/stop_signals.hpp"
#include "tavrik/image/image.hpp"
#include "tavrik/image/png_kit.hpp"
#include "tavrik/util/file.hpp"

namespace tavrik::app {

namespace {

SaveQueue* g_active = nullptr;

// Lock-free, so a signal handler may set them.
std::atomic<bool> g_stop{false};
std::atomic<int> g_stop_signal{0};
std::atomic<bool> g_write_failed{false};
int g_stdout_error = 0;
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// The last component of a path; '/' and '\' both separate.
std::string leaf_of(const char* path) {
  const char* leaf = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') leaf = p + 1;
  return leaf;
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The PNG file goes into a room of a fixed size.
struct Room {
  unsigned char* at;
  std::size_t capacity;
  std::size_t size = 0;
};

std::size_t fill_room(const void* src, std::size_t size, std::size_t count, void* user) {
  auto* room = static_cast<Room*>(user);
  const std::size_t n = size * count;
  if (n > room->capacity - room->size) return 0;  // cannot happen: the room fits the bound
  std::memcpy(room->at + room->size, src, n);
  room->size += n;
  return count;
}

// Writes a whole file image under `name` and reports back.
void write_and_report(const char* name, const unsigned char* file, std::size_t size,
                      const SaveDone& done) {
  errno = 0;
  std::string cause;
  if (!file_replace(name, file, size)) cause = report_write_failure(name, errno);
  if (done) done(cause);
}

// Saves RGBA pixels as a PNG file, frees them, and reports back.
void save_and_free(const char* name, unsigned char* pixels, std::uint32_t width,
                   std::uint32_t height, const SaveDone& done,
                   const std::shared_ptr<CompressedPicture>& keep) {
  if (keep && std::uint64_t{height} * (1 + std::uint64_t{width} * 4) <= KEPT_ROWS_LIMIT) {
    // Compressed into the kept room, which is marked ready before the file
    // is written: it no longer changes.
    Room room{keep->room, keep->capacity};
    PngHandle png{};
    if (png_begin_write(&png, fill_room, &room) == PNG_OK &&
        png_put_image(&png, width, height, 8, 6, pixels) == PNG_OK) {
      std::free(pixels);
      keep->size = room.size;
      keep->ready.store(true, std::memory_order_release);
      write_and_report(name, keep->room, keep->size, done);
      return;
    }
    // Saved the usual way, which names the cause of a failure.
  }
  ImageData image{};
  image.type = IMAGE_PNG;
  image.quality = 100;
  image.width = width;
  image.height = height;
  image.pixels = pixels;
  errno = 0;
  std::string cause;
  if (image_save(&image, name) != 0) cause = report_write_failure(name, errno);
  std::free(pixels);
  if (done) done(cause);
}

void drop(unsigned char* pixels, const SaveDone& done) {
  std::free(pixels);
  if (done) done(CAUSE_STOPPED);
}

}  // namespace

SaveQueue::SaveQueue(unsigned workers) {
  image_codecs_init();
  for (unsigned i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] {
        // A request to stop interrupts the main thread's blocking calls.
        platform::stop_signals_keep_out();
        run();
      });
    } catch (const std::system_error&) {
      break;  // fewer workers, or none: saves are then done in the caller
    }
  }
  limit_ = 8 * threads_.size();
}

SaveQueue::~SaveQueue() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : threads_) t.join();  // workers leave once the queue is empty
  if (active_) g_active = nullptr;
}

unsigned SaveQueue::default_workers() {
  const unsigned n = std::thread::hardware_concurrency();
  if (n <= 1) return 0;
  return n > 8 ? 7 : n - 1;
}

void SaveQueue::activate() {
  g_active = this;
  active_ = true;
}

bool SaveQueue::busy_with(const std::string& leaf) const {
  for (const std::string& n : in_flight_)
    if (same_name(n, leaf)) return true;
  return false;
}

void SaveQueue::run_front(std::unique_lock<std::mutex>& lock) {
  Job job = std::move(queue_.front());
  queue_.pop_front();
  lock.unlock();
  if (stop_requested()) {
    drop(job.pixels, job.done);  // not begun: no file is started after a stop
  } else if (job.from) {
    write_and_report(job.name.c_str(), job.from->room, job.from->size, job.done);
  } else {
    save_and_free(job.name.c_str(), job.pixels, job.width, job.height, job.done, job.keep);
  }
  lock.lock();
  for (std::size_t i = 0; i < in_flight_.size(); ++i) {
    if (in_flight_[i] == job.leaf) {
      in_flight_.erase(in_flight_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  job_done_.notify_all();
}

void SaveQueue::help_until(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) {
  while (!done()) {
    if (!queue_.empty()) {
      run_front(lock);
    } else {
      job_done_.wait(lock);  // what is left runs on a worker
    }
  }
}

void SaveQueue::save_png(std::string name, unsigned char* pixels, std::uint32_t width,
                         std::uint32_t height, SaveDone done,
                         std::shared_ptr<CompressedPicture> keep) {
  if (stop_requested()) {
    drop(pixels, done);
    return;
  }
  if (threads_.empty()) {
    save_and_free(name.c_str(), pixels, width, height, done, keep);
    return;
  }
  queue({std::move(name), {}, pixels, width, height, std::move(done), std::move(keep), {}});
}

void SaveQueue::save_copy(std::string name, std::shared_ptr<const CompressedPicture> from,
                          SaveDone done) {
  if (stop_requested()) {
    drop(nullptr, done);
    return;
  }
  if (threads_.empty()) {
    write_and_report(name.c_str(), from->room, from->size, done);
    return;
  }
  queue({std::move(name), {}, nullptr, 0, 0, std::move(done), {}, std::move(from)});
}

void SaveQueue::queue(Job job) {
  job.leaf = leaf_of(job.name.c_str());
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // An earlier save of the name goes first; only this thread adds jobs, so
    // no job for the name can appear meanwhile. While the queue is full this
    // thread saves the oldest job itself instead of waiting for a worker:
    // the processors stay busy without a thread woken per image.
    help_until(lock, [&] { return !busy_with(job.leaf) && queue_.size() < limit_; });
    in_flight_.push_back(job.leaf);
    queue_.push_back(std::move(job));
  }
  work_ready_.notify_one();
}

void SaveQueue::wait_for_name(const char* name) {
  if (threads_.empty()) return;
  const std::string leaf = leaf_of(name);
  std::unique_lock<std::mutex> lock(mutex_);
  help_until(lock, [&] { return !busy_with(leaf); });
}

void SaveQueue::drain() {
  if (threads_.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  help_until(lock, [&] { return in_flight_.empty(); });
}

void SaveQueue::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left
    run_front(lock);
  }
}

void save_png_file(std::string name, unsigned char* pixels, std::uint32_t width,
                   std::uint32_t height, SaveDone done, std::shared_ptr<CompressedPicture> keep) {
  if (stop_requested()) {
    drop(pixels, done);
    return;
  }
  if (g_active != nullptr) {
    g_active->save_png(std::move(name), pixels, width, height, std::move(done), std::move(keep));
    return;
  }
  save_and_free(name.c_str(), pixels, width, height, done, keep);
}

void save_copy_file(std::string name, std::shared_ptr<const CompressedPicture> from,
                    SaveDone done) {
  if (stop_requested()) {
    drop(nullptr, done);
    return;
  }
  if (g_active != nullptr) {
    g_active->save_copy(std::move(name), std::move(from), std::move(done));
    return;
  }
  write_and_report(name.c_str(), from->room, from->size, done);
}

void wait_for_pending_write(const char* name) {
  if (g_active != nullptr) g_active->wait_for_name(name);
}

void request_stop_by_signal(int signal_number) {
  int none = 0;
  g_stop_signal.compare_exchange_strong(none, signal_number);
  g_stop.store(true);
}

void request_stop() { g_stop.store(true); }

bool stop_requested() { return g_stop.load(std::memory_order_relaxed); }

int stop_signal() { return g_stop_signal.load(); }

std::string report_write_failure(const char* name, int error) {
  g_write_failed.store(true);
  std::string cause = error > 0 ? std::strerror(error) : "write failed";
  print_error_line("cannot write '%s': %s", name, cause.c_str());
  return cause;
}

void check_standard_output() {
  if (std::ferror(stdout) == 0) return;
  if (g_stdout_error == 0) g_stdout_error = errno > 0 ? errno : -1;
  // The reader is gone (SIGPIPE is ignored), or the output can take no more.
  request_stop();
}

int standard_output_error() { return g_stdout_error; }

bool write_failed() { return g_write_failed.load(); }

}  // namespace tavrik::app
