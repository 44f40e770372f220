/*
 * Holds the run's records in reading order and hands them to the observers from the front, a group
 * only once it is sealed and its saves are done. The main thread opens a group, adds its expected
 * saves and links, then seals it; save_done records each outcome and wakes a waiting hand-over.
 * One mutex guards the queue, the save counts and the outcomes.
 */
#include "app/report_queue.hpp"

#include <chrono>
#include <utility>

namespace tavrik::app {

// Must precede both the matching save_done and seal(): a sealed group whose count is zero can be
// handed over and freed at once.
void ReportQueue::Group::expect_save() {
  std::lock_guard<std::mutex> lock(queue_->mutex_);
  ++saves_left_;
}

// Takes no lock: links_ is read only after sealing, so every link must be added before seal().
void ReportQueue::Group::link(std::size_t index, std::shared_ptr<PictureFile> picture) {
  links_.emplace_back(index, std::move(picture));
}

void ReportQueue::Group::save_done(PictureFile& picture, const std::string& path,
                                   const std::string& cause) {
  // Once the count is down and the lock given back, the main thread may hand
  // this group over and free it: nothing of it is touched after that.
  ReportQueue* const queue = queue_;
  {
    std::lock_guard<std::mutex> lock(queue->mutex_);
    picture.path = path;
    picture.cause = path.empty() ? cause : std::string();
    --saves_left_;
  }
  queue->saved_.notify_all();
}

bool ReportQueue::ready(const Item& item) const {
  return item.kind != Item::GROUP || (item.group->sealed_ && item.group->saves_left_ == 0);
}

void ReportQueue::begin_run() {
  for (ReportObserver* o : observers_) o->begin_run();
}

void ReportQueue::push(Item item) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(item));
  }
  settle();
}

void ReportQueue::settle() {
  hand_over(false);
  // Bounded: the oldest record is waited for once too many are held.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (items_.size() <= PENDING_LIMIT) return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    saved_.wait_for(lock, std::chrono::milliseconds(100), [&] { return ready(items_.front()); });
    // hand_over locks this same mutex, which is not recursive.
    lock.unlock();
    hand_over(false);
  }
}

void ReportQueue::begin_file(const FileRecord& file) {
  // A copy, shared by the file's queued groups; end_file queues a fresh one with the outcome.
  current_ = std::make_shared<const FileRecord>(file);
  push({Item::BEGIN_FILE, current_, nullptr});
}

ReportQueue::Group* ReportQueue::open_group(std::unique_ptr<GroupRecord> record) {
  auto group = std::make_unique<Group>();
  group->queue_ = this;
  group->record_ = std::move(record);
  // Moving the unique_ptr leaves the object in place, so this pointer holds until the sealed group
  // is handed over.
  Group* g = group.get();
  // Queued at once, unsealed, so the reports keep the reading order.
  std::lock_guard<std::mutex> lock(mutex_);
  items_.push_back({Item::GROUP, current_, std::move(group)});
  return g;
}

void ReportQueue::seal(Group* group) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    group->sealed_ = true;
  }
  settle();
}

void ReportQueue::end_file(const FileRecord& file) {
  push({Item::END_FILE, std::make_shared<const FileRecord>(file), nullptr});
}

void ReportQueue::end_run() {
  hand_over(true);
  for (ReportObserver* o : observers_) o->end_run();
}

void ReportQueue::hand_over(bool all) {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (items_.empty()) return;
      if (!ready(items_.front())) {
        if (!all) return;
        // No time limit here: a group left unsealed or a save never reported would block end_run
        // forever.
        saved_.wait(lock, [&] { return ready(items_.front()); });
      }
      item = std::move(items_.front());
      items_.pop_front();
      if (item.kind == Item::GROUP) {
        Group& g = *item.group;
        for (const auto& [index, picture] : g.links_) {
          EntryRecord& e = g.record_->entries[index];
          e.file = picture->path;
          e.error = picture->path.empty() ? picture->cause : std::string();
        }
      }
    }
    // Runs without the lock, so saves can still report while an observer writes.
    for (ReportObserver* o : observers_) {
      switch (item.kind) {
        case Item::BEGIN_FILE: o->begin_file(*item.file); break;
        case Item::GROUP: o->group(*item.file, item.group->record()); break;
        case Item::END_FILE: o->end_file(*item.file); break;
      }
    }
  }
}

}  // namespace tavrik::app
