// What the tool finds, as records handed to the writers of its reports.
//
// The extraction fills one record per argument (FileRecord), per icon or
// group (GroupRecord) and per directory entry (EntryRecord), and hands them
// over in order to every ReportObserver: the listing printer, the JSON
// writer, and any other report. A group reaches the observers only once each
// of its images has been written or has failed, so what a record says about
// a file is what happened to it. Observers run on the main thread, one event
// at a time, in the order the arguments, groups and entries were read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tavrik/icon/icon_file.hpp"

namespace tavrik::app {

inline constexpr std::size_t NO_ENTRY = static_cast<std::size_t>(-1);

// How a directory entry's data is stored, as the reports name it.
enum class EntryKind {
  NONE,    // not present in the file: nothing to show
  BITMAP,  // a device-independent bitmap (decoded to PNG when written)
  PNG,     // a PNG stream (written unchanged)
  JPEG,    // a JPEG stream (written unchanged)
};

struct EntryRecord {
  std::size_t index = 0;          // in the directory, from 0
  IconDirEntry dir{};             // as stored
  int state = ICON_ENTRY_PRESENT; // ICON_ENTRY_*
  EntryKind kind = EntryKind::NONE;
  bool decodable = false;         // a bitmap that decodes to pixels; `bitmap` holds its fields
  IconBitmapInfo bitmap{};
  bool has_stream_info = false;   // a PNG/JPEG stream whose own header gives its picture
  IconStreamInfo stream{};
  bool chosen = false;            // the filters chose it to be written
  // An entry with the same directory fields and data as an earlier entry of
  // the same icon: the same picture, written once (its index, else NO_ENTRY).
  std::size_t same_as = NO_ENTRY;
  std::string file;               // the path of the file holding its picture; empty when none
  std::string error;              // why a chosen entry has no file; empty otherwise
};

struct GroupRecord {
  std::string name;               // the display name
  const char* kind = nullptr;     // "icon", "cursor", or null
  bool plain = false;             // a plain icon file: no id, no language
  bool id_is_name = false;
  std::uint32_t id = 0;           // number (or an animation frame's index)
  std::string id_name;            // string name, UTF-8 (or the bytes of a 16-bit program)
  bool has_language = false;
  std::uint16_t language = 0;
  std::uint16_t type = 0;         // the directory's, as stored
  std::uint16_t count = 0;
  // The display name of an earlier group of the same container, listed in
  // this run, that builds the very same file from the same bytes (one group
  // resource under several names or languages, as the icon module marks
  // them); empty when none. Such a group is not built again: it has no
  // entries and no files, and type and count are the earlier group's.
  std::string same_as;
  bool write_group_file = false;  // --ico asked for the group as an .ico / .cur
  std::string group_file;         // that file's path; empty when not written
  std::string group_file_error;   // why it was not written
  std::vector<EntryRecord> entries;  // those listed, in directory order
};

// An animated cursor's playing order: the frame shown at each step (a frame
// is the group whose id is its index) and for how many jiffies (1/60 s).
struct AnimationRecord {
  bool present = false;               // an animation whose header was read
  std::uint32_t frame_count = 0;      // frames of its "fram" list
  std::uint32_t default_rate = 0;     // the header's rate, in jiffies
  std::vector<std::uint32_t> sequence;  // the frame of each step ("seq ", else 0, 1, 2, ...)
  std::vector<std::uint32_t> rates;     // each step's jiffies ("rate", else the default)
};

struct FileRecord {
  std::string path;               // the argument as given
  std::string display;            // the name the listing and the output names use
  const char* kind = nullptr;     // "icon", "cursor", "program", "animation", "resources",
                                  // or null
  bool container = false;         // a program or animation: groups, not one icon
  std::size_t groups = 0;         // groups (or icons) handed to the observers
  bool no_groups = false;         // a container read whole in which no group was found
                                  // (no failure: complete, no error)
  bool complete = false;          // read whole, nothing damaged, within its budget
  std::string error;              // the cause when not complete, empty otherwise
  AnimationRecord animation;      // an animation's playing order, by end_file
};

// A writer of reports. Each event comes once, in order: begin_file, then
// the file's groups, then end_file (whose record has the outcome).
class ReportObserver {
 public:
  virtual ~ReportObserver() = default;
  virtual void begin_run() {}
  virtual void begin_file(const FileRecord& file) { static_cast<void>(file); }
  virtual void group(const FileRecord& file, const GroupRecord& group) {
    static_cast<void>(file), static_cast<void>(group);
  }
  virtual void end_file(const FileRecord& file) { static_cast<void>(file); }
  virtual void end_run() {}
};

// The word a report uses for an entry's kind: "bmp", "png", "jpeg"; null
// for an entry that is not present.
const char* entry_kind_word(EntryKind kind);

}  // namespace tavrik::app
