// The ordered hand-back of records to the report writers.
//
// The extraction hands its records over in reading order; a group's images
// are meanwhile saved on worker threads, and each save reports back into the
// group's record (the file written, or why not). A record waits in this
// queue until every save of its group has reported, then it and the records
// queued after it that are ready go to the observers, in order, on the
// thread that queues (the main thread). The extraction goes on while earlier
// groups wait for their saves: nothing is serialised but the reports.
//
// What waits is bounded: at most PENDING_LIMIT records are held; the queuing
// thread then waits for the oldest to be handed over. The saves a record
// waits for are those of the save queue, itself bounded.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/report.hpp"

namespace tavrik::app {

// The outcome of one picture's file, shared by every entry that shows the
// same picture (entries of one icon with the same data, the groups built
// from one resource). Filled in by whoever writes it.
struct PictureFile {
  std::string path;   // written; empty when not
  std::string cause;  // why not
};

class ReportQueue {
 public:
  static constexpr std::size_t PENDING_LIMIT = 64;

  explicit ReportQueue(std::vector<ReportObserver*> observers) : observers_(std::move(observers)) {}
  ReportQueue(const ReportQueue&) = delete;
  ReportQueue& operator=(const ReportQueue&) = delete;

  // A group being filled: its entries' saves report through it. The record's
  // `entries` must be reserved for every entry before the first save is
  // handed out (an entry's address must not change while a save writes it).
  class Group {
   public:
    GroupRecord& record() { return *record_; }
    // Entry `index` shows `picture`: its file and error are the picture's
    // when the group is handed over (a picture of an earlier group is final
    // by then, as that group was handed over first).
    void link(std::size_t index, std::shared_ptr<PictureFile> picture);
    // One more save of this group's pictures is on its way.
    void expect_save();
    // A save has ended, on any thread: the picture is in `path`, or (with an
    // empty path) not written because of `cause`.
    void save_done(PictureFile& picture, const std::string& path, const std::string& cause);

   private:
    friend class ReportQueue;
    ReportQueue* queue_ = nullptr;
    std::unique_ptr<GroupRecord> record_;
    std::vector<std::pair<std::size_t, std::shared_ptr<PictureFile>>> links_;
    std::size_t saves_left_ = 0;  // guarded by the queue's mutex
    bool sealed_ = false;         // no more saves will be expected
  };

  void begin_run();
  void begin_file(const FileRecord& file);
  // Opens a group of the current file; the queue owns it. Seal it once every
  // entry is filled in and every save handed out.
  Group* open_group(std::unique_ptr<GroupRecord> record);
  void seal(Group* group);
  void end_file(const FileRecord& file);
  // Hands every record over, waiting for the saves still running.
  void end_run();

  // Hands over the records that are ready, without waiting.
  void pump() { hand_over(false); }

 private:
  struct Item {
    enum Kind { BEGIN_FILE, GROUP, END_FILE } kind = BEGIN_FILE;
    std::shared_ptr<const FileRecord> file;
    std::unique_ptr<Group> group;
  };
  void push(Item item);
  // Hands over what is ready; while too many records are held, waits for the
  // oldest (every record but the newest is sealed here).
  void settle();
  // Hands over ready records; with `all`, waits until every one is handed.
  void hand_over(bool all);
  bool ready(const Item& item) const;  // callers hold mutex_

  std::vector<ReportObserver*> observers_;
  std::mutex mutex_;
  std::condition_variable saved_;
  std::deque<Item> items_;
  std::shared_ptr<const FileRecord> current_;  // the file whose groups are queued
};

}  // namespace tavrik::app
