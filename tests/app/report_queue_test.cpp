// The ordered hand-back: records reach the observers in reading order, a
// group only once every save of its pictures has reported, and entries that
// show one picture (in one icon, or in a group built from the same resource)
// carry its outcome.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/report_queue.hpp"

namespace tavrik::app {
namespace {

// Writes down every event as a line.
class Recorder : public ReportObserver {
 public:
  std::vector<std::string> events;
  void begin_file(const FileRecord& f) override { events.push_back("begin " + f.path); }
  void group(const FileRecord&, const GroupRecord& g) override {
    std::string line = "group " + g.name;
    for (const EntryRecord& e : g.entries)
      line += " [" + (e.file.empty() ? "-" : e.file) + (e.error.empty() ? "" : ":" + e.error) + "]";
    events.push_back(line);
  }
  void end_file(const FileRecord& f) override { events.push_back("end " + f.path); }
};

std::unique_ptr<GroupRecord> group_of(const std::string& name, std::size_t entries) {
  auto g = std::make_unique<GroupRecord>();
  g->name = name;
  g->entries.resize(entries);
  return g;
}

TEST(ReportQueue, GroupsWaitForTheirSavesAndKeepTheirOrder) {
  Recorder r;
  ReportQueue q({&r});
  q.begin_run();
  FileRecord f;
  f.path = "a.dll";
  q.begin_file(f);
  auto* one = q.open_group(group_of("one", 2));
  auto first = std::make_shared<PictureFile>();
  one->link(0, first);
  one->link(1, first);  // the same picture twice
  one->expect_save();
  q.seal(one);
  // A later group without saves waits behind the first.
  auto* two = q.open_group(group_of("two", 1));
  auto failed = std::make_shared<PictureFile>();
  failed->cause = "Is a directory";
  two->link(0, failed);
  q.seal(two);
  // Built from the same resource as "one": shows its picture.
  auto* three = q.open_group(group_of("three", 1));
  three->link(0, first);
  q.seal(three);
  q.end_file(f);
  EXPECT_EQ(r.events, std::vector<std::string>{"begin a.dll"});

  // The save ends on another thread.
  std::thread([&] { one->save_done(*first, "one.png", ""); }).join();
  q.pump();
  EXPECT_EQ(r.events, (std::vector<std::string>{"begin a.dll", "group one [one.png] [one.png]",
                                                "group two [-:Is a directory]",
                                                "group three [one.png]", "end a.dll"}));
  q.end_run();
}

TEST(ReportQueue, AFailedSaveLeavesNoFileAndItsCause) {
  Recorder r;
  ReportQueue q({&r});
  FileRecord f;
  f.path = "x.ico";
  q.begin_file(f);
  auto* g = q.open_group(group_of("x.ico", 1));
  auto picture = std::make_shared<PictureFile>();
  g->link(0, picture);
  g->expect_save();
  q.seal(g);
  std::thread t([&] { g->save_done(*picture, "", "No space left on device"); });
  q.end_file(f);
  q.end_run();  // waits for the save
  t.join();
  EXPECT_EQ(r.events, (std::vector<std::string>{"begin x.ico",
                                                "group x.ico [-:No space left on device]",
                                                "end x.ico"}));
}

// Held records are bounded: once too many wait, the queuing thread waits for
// the oldest instead of queuing on.
TEST(ReportQueue, HoldsABoundedNumberOfRecords) {
  Recorder r;
  ReportQueue q({&r});
  FileRecord f;
  q.begin_file(f);
  auto* blocked = q.open_group(group_of("blocked", 1));
  auto picture = std::make_shared<PictureFile>();
  blocked->link(0, picture);
  blocked->expect_save();
  q.seal(blocked);
  std::thread saver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    blocked->save_done(*picture, "p.png", "");
  });
  for (std::size_t i = 0; i < 2 * ReportQueue::PENDING_LIMIT; ++i)
    q.seal(q.open_group(group_of("g" + std::to_string(i), 0)));
  // The queue could not hold every group: queuing them waited for the first
  // to be saved and handed over, and the groups behind it with it.
  ASSERT_GE(r.events.size(), ReportQueue::PENDING_LIMIT);
  saver.join();
  q.end_file(f);
  q.end_run();
  EXPECT_EQ(r.events.size(), 2 * ReportQueue::PENDING_LIMIT + 3);
  EXPECT_EQ(r.events[1], "group blocked [p.png]");
}

}  // namespace
}  // namespace tavrik::app
