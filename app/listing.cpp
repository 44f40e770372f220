// The listing and the JSON document, written from the records as they come.
#include "app/listing.hpp"

#include <cstring>
#include <string>

#include "app/save_queue.hpp"
#include "app/usage_text.hpp"
#include "platform/platform.hpp"

namespace tavrik::app {

// Turns file, group and entry records into standard output, as the text listing or as one JSON
// document. Neither writer collects records: the listing remembers just whether the current file
// has its credit line, the JSON report the nesting kept by its writer. The JSON calls must come as
// begin_run, then begin_file, its groups and end_file for each file, then end_run, because one
// call opens levels that a later one closes. Each call that prints ends in check_standard_output.
// The kind word made here serves the JSON "format" key; a kind without a word gives a null
// pointer, which becomes JSON null.
const char* entry_kind_word(EntryKind kind) {
  switch (kind) {
    case EntryKind::BITMAP: return "bmp";
    case EntryKind::PNG: return "png";
    case EntryKind::JPEG: return "jpeg";
    default: return nullptr;
  }
}

void ListingPrinter::begin_file(const FileRecord&) { credited_ = false; }

void ListingPrinter::group(const FileRecord&, const GroupRecord& g) {
  // The credit line stands before a file's listing: a file that lists
  // nothing (no icon in it, or none chosen, or no icon file at all) has none.
  if (!credited_) {
    std::fprintf(out_, "%s\n", CREDIT_LINE);
    // Set at the first group, so later groups of the same file skip the line; begin_file clears it
    // for the next file.
    credited_ = true;
  }
  if (!g.same_as.empty()) {
    // Built from the very bytes of a group already listed: one line.
    platform::console_printf(out_, "%s: same as %s\n", g.name.c_str(), g.same_as.c_str());
    check_standard_output();
    return;
  }
  // Names reach a Windows console in its own characters.
  platform::console_printf(out_, "%s(type = %d,count = %d)\n", g.name.c_str(),
                           static_cast<int>(g.type), static_cast<int>(g.count));
  for (const EntryRecord& e : g.entries) {
    const IconDirEntry& d = e.dir;
    // Sizes and offsets are unsigned 32-bit numbers in the file.
    std::fprintf(out_, "  |-- %dx%d\tcolorcount:%d\tbpp:%d\tsz:%lu\toffset:%lu\n", d.width,
                 d.height, d.color_count, d.bit_count,
                 static_cast<unsigned long>(static_cast<std::uint32_t>(d.size)),
                 static_cast<unsigned long>(static_cast<std::uint32_t>(d.offset)));
    // An entry in any other state has its directory line and nothing more, as there is no image to
    // describe.
    if (e.state != ICON_ENTRY_PRESENT) continue;
    if (e.decodable) {
      const IconBitmapInfo& b = e.bitmap;
      std::fprintf(out_, "    - bpp:%d,quad:%d,xor:%d,and:%d\n", b.depth, b.quad, b.xor_size,
                   b.and_size);
    } else if (d.width != 0 && d.height != 0) {
      std::fprintf(out_, "    - %d x %d (%dbpp)\n", d.width, d.height, d.bit_count);
    } else {
      // An icon directory stores a side of 256 as 0, the field being one byte, so the size is
      // spelled out here; the directory line above still shows the 0.
      std::fprintf(out_, "    - 256 x 256 (%dbpp)\n", d.bit_count);
    }
  }
  check_standard_output();
}

void ListingPrinter::end_file(const FileRecord& f) {
  // A container read whole in which no group was found.
  if (f.no_groups) {
    platform::console_printf(out_, "%s: no icons or cursors\n", f.display.c_str());
    check_standard_output();
  }
}

namespace {

// Writes the key in either case, with null for an absent value, so that objects of one sort have
// the same keys and a reader need not test for them.
void optional_number(JsonWriter& j, const char* key, bool present, long long value) {
  j.key(key);
  if (present)
    j.number(value);
  else
    j.null();
}

// An empty string counts as absent and becomes null, not "".
void optional_string(JsonWriter& j, const char* key, const std::string& value) {
  j.key(key);
  if (value.empty())
    j.null();
  else
    j.string(value);
}

void optional_word(JsonWriter& j, const char* key, const char* word) {
  j.key(key);
  if (word != nullptr)
    j.string(word);
  else
    j.null();
}

void write_entry(JsonWriter& j, const EntryRecord& e, bool cursor) {
  j.begin_object();
  j.key("index"), j.number(static_cast<long long>(e.index));
  j.key("width"), j.number(e.dir.width);
  j.key("height"), j.number(e.dir.height);
  j.key("color_count"), j.number(e.dir.color_count);
  j.key("bpp"), j.number(e.dir.bit_count);
  // The cast keeps a value past 2147483647 from coming out negative: the bits 0xFFFFFFF0 are
  // written as 4294967280.
  j.key("size"), j.number(static_cast<std::uint32_t>(e.dir.size));
  j.key("offset"), j.number(static_cast<std::uint32_t>(e.dir.offset));
  // A cursor's directory entry holds the hotspot in the two fields where an icon has its planes
  // and bit count; for an icon both keys are null.
  optional_number(j, "hotspot_x", cursor, e.dir.planes);
  optional_number(j, "hotspot_y", cursor, e.dir.bit_count);
  optional_word(j, "format", entry_kind_word(e.kind));
  optional_number(j, "palette_size", e.decodable, e.bitmap.quad);
  optional_number(j, "xor_size", e.decodable, e.bitmap.xor_size);
  optional_number(j, "and_size", e.decodable, e.bitmap.and_size);
  // The stream's own size wins when it is known; otherwise the decoded bitmap's is used, and the
  // three keys are null when there is neither.
  if (e.has_stream_info) {
    j.key("image_width"), j.number(e.stream.width);
    j.key("image_height"), j.number(e.stream.height);
    j.key("image_bpp"), j.number(e.stream.depth);
  } else {
    optional_number(j, "image_width", e.decodable, e.bitmap.width);
    optional_number(j, "image_height", e.decodable, e.bitmap.height);
    optional_number(j, "image_bpp", e.decodable, e.bitmap.depth);
  }
  optional_string(j, "file", e.file);
  optional_string(j, "error", e.error);
  j.end_object();
}

}  // namespace

// Leaves the outer object and the "files" array open; end_run closes both.
void JsonReport::begin_run() {
  json_.begin_object();
  json_.key("version"), json_.string(version_);
  json_.key("files"), json_.begin_array();
  check_standard_output();
}

// Leaves the file's object and its "groups" array open for the group calls; end_file closes both.
void JsonReport::begin_file(const FileRecord& f) {
  json_.begin_object();
  json_.key("path"), json_.string(f.path);
  optional_word(json_, "kind", f.kind);
  json_.key("groups"), json_.begin_array();
  check_standard_output();
}

void JsonReport::group(const FileRecord&, const GroupRecord& g) {
  JsonWriter& j = json_;
  j.begin_object();
  j.key("name"), j.string(g.name);
  optional_word(j, "kind", g.kind);
  j.key("id");
  // The order matters: a plain group has no id at all, so it is tested before the choice between a
  // string name and a number.
  if (g.plain)
    j.null();
  else if (g.id_is_name)
    j.string(g.id_name);
  else
    j.number(g.id);
  optional_number(j, "language", g.has_language, g.language);
  j.key("type"), j.number(g.type);
  j.key("count"), j.number(g.count);
  optional_string(j, "same_as", g.same_as);
  optional_string(j, "group_file", g.group_file);
  j.key("group_file_error");
  // The error text is written just when a group file was asked for and none came of it; a group
  // file not asked for gives null.
  if (g.write_group_file && g.group_file.empty())
    j.string(g.group_file_error);
  else
    j.null();
  j.key("entries"), j.begin_array();
  // The kind may be a null pointer, which strcmp must not be given.
  const bool cursor = g.kind != nullptr && std::strcmp(g.kind, "cursor") == 0;
  for (const EntryRecord& e : g.entries) write_entry(j, e, cursor);
  j.end_array();
  j.end_object();
  check_standard_output();
}

void JsonReport::end_file(const FileRecord& f) {
  // The "groups" array must be closed first, or the keys below would land inside it.
  json_.end_array();
  json_.key("complete"), json_.boolean(f.complete);
  optional_string(json_, "error", f.error);
  json_.end_object();
  check_standard_output();
}

void JsonReport::end_run() {
  json_.end_array();
  json_.end_object();
  json_.finish();
  check_standard_output();
}

}  // namespace tavrik::app
