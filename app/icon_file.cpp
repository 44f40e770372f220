// The tool's work on its arguments.
//
// An argument's first bytes say what it is before the rest is read: an icon
// or cursor file, a program or library, an animated cursor; anything else is
// refused unread. A program, library or animation is taken apart group by
// group, each group built as the .ico / .cur file it describes and read like
// any icon file. The icon module reads the directory; here each entry is
// recorded, the entries the filters choose are decoded and handed to the
// save queue (PNG and JPEG streams are written as they are), and the records
// go to the reports in reading order.
//
// Work is bounded by the argument's size (app/budget.hpp): every group built,
// picture decoded, file written and record reported is charged, and one
// picture is made once however many entries show it.
#include "app/icon_file.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/input.hpp"
#include "app/listing.hpp"
#include "app/messages.hpp"
#include "app/save_queue.hpp"
#include "platform/platform.hpp"
#include "tavrik/icon/icon_container.hpp"
#include "tavrik/icon/icon_file.hpp"
#include "tavrik/image/image.hpp"
#include "tavrik/util/file.hpp"

namespace tavrik::app {

namespace {

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<unsigned char[], FreeDeleter>;

// The size and depth an entry is chosen by: those of its output name.
struct Measure {
  int width, height, depth;
};

Measure measure(const IconEntry& e) {
  if (e.decodable)
    return {e.dir.width != 0 ? e.dir.width : 256, e.dir.height != 0 ? e.dir.height : 256,
            e.bitmap.depth};
  const bool sized = e.dir.width != 0 && e.dir.height != 0;
  return {sized ? e.dir.width : 256, sized ? e.dir.height : 256, e.dir.bit_count};
}

const char* kind_of_type(unsigned type) {
  return type == 1 ? "icon" : type == 2 ? "cursor" : nullptr;
}

EntryKind kind_of(const IconEntry& e) {
  if (e.state != ICON_ENTRY_PRESENT) return EntryKind::NONE;
  return e.format == ICON_FORMAT_PNG    ? EntryKind::PNG
         : e.format == ICON_FORMAT_JPEG ? EntryKind::JPEG
                                        : EntryKind::BITMAP;
}

// A string name of a container group as UTF-8: UTF-16LE characters (a lone
// surrogate becomes U+FFFD) or single bytes as they are.
std::string group_string_name(const IconContainer& c, const IconGroup& g) {
  std::string out;
  const unsigned char* p = c.data + g.name_offset;
  if (!g.name_wide) return std::string(reinterpret_cast<const char*>(p), g.name_length);
  auto put = [&](std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  for (std::uint32_t i = 0; i < g.name_length; ++i) {
    std::uint32_t u = static_cast<std::uint32_t>(p[2 * i] | (p[2 * i + 1] << 8));
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < g.name_length) {
      const std::uint32_t v = static_cast<std::uint32_t>(p[2 * i + 2] | (p[2 * i + 3] << 8));
      if (v >= 0xDC00 && v < 0xE000) {
        put(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    put(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
  }
  return out;
}

// An animated cursor's playing order, for the reports that play it (the
// gallery page). Nothing when its header could not be read or memory ran
// out: the frames are still listed and written.
void read_animation(const IconContainer& c, AnimationRecord& out) {
  IconAnimation an{};
  if (icon_animation_read(&c, &an) != 0) return;
  try {
    out.frame_count = an.frame_count;
    out.default_rate = an.default_rate;
    if (an.step_count > 0) {
      out.sequence.assign(an.sequence, an.sequence + an.step_count);
      out.rates.assign(an.rates, an.rates + an.step_count);
    }
    out.present = true;
  } catch (const std::bad_alloc&) {
    out = AnimationRecord();
  }
  icon_animation_release(&an);
}

// What the first bytes say an argument is, for the tool: an icon file
// (a header of reserved 0 and type 1 or 2, whatever its count, or a prefix
// of one), a container, or something refused with a reason.
enum class Shape { ICON, CONTAINER, REFUSED };

Shape shape_of(const unsigned char* head, std::size_t n, int* kind) {
  *kind = icon_input_kind(head, n);
  if (*kind == ICON_INPUT_ICON || *kind == ICON_INPUT_CURSOR) return Shape::ICON;
  // An icon directory of no entries is still an icon file, one with no image.
  if (n >= 4 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) && head[3] == 0)
    return Shape::ICON;
  if (*kind == ICON_INPUT_PROGRAM || *kind == ICON_INPUT_ANIMATION ||
      *kind == ICON_INPUT_RESOURCES)
    return Shape::CONTAINER;
  return Shape::REFUSED;
}

std::string refusal(int kind, const std::string& path, std::size_t n) {
  if (n == 0) return "'" + path + "' is empty";
  if (const char* word = icon_input_picture_word(kind))
    return "'" + path + "' is a " + word + " picture, not an icon, cursor or program";
  return "'" + path + "' is not an icon, cursor or program";
}

// The cause of a write that failed: the run's stop when it interrupted the
// write (not reported as a failure of its own), else the failure as
// reported on standard error.
std::string write_failure(const std::string& path, int error) {
  if (error == EINTR && stop_requested()) return CAUSE_STOPPED;
  return report_write_failure(path.c_str(), error);
}

// The key under which two entries of one icon show the same picture: the
// directory fields that reach the decoder or the name, and the data.
struct PictureKey {
  std::uint8_t width, height, color_count;
  std::uint16_t bit_count;
  std::uint32_t size;
  std::size_t hash;
  bool operator<(const PictureKey& o) const {
    return std::tie(width, height, color_count, bit_count, size, hash) <
           std::tie(o.width, o.height, o.color_count, o.bit_count, o.size, o.hash);
  }
};

std::size_t data_hash(const IconEntry& e) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(e.data), e.data_size));
}

}  // namespace

// One argument being processed.
struct Extractor::Argument {
  FileRecord file;
  WorkBudget budget;
  bool over_budget = false;
  bool damaged = false;
  bool stopped = false;
  bool begun = false;    // its begin_file went to the reports
  bool walked = false;   // found by walking a folder
  bool silent = false;   // passed over: no record, no line
  explicit Argument(std::uint64_t size) : budget(size) {}
  bool charge(std::uint64_t bytes) {
    if (!budget.charge(bytes)) over_budget = true;
    return !over_budget;
  }
};

void Extractor::begin(Argument& a) {
  if (a.begun) return;
  a.begun = true;
  reports_.begin_file(a.file);
}

// The choice of icons by kind: --icons-only, --cursors-only.
bool Extractor::takes_kind(const char* kind) {
  const bool cursor = kind != nullptr && std::strcmp(kind, "cursor") == 0;
  const bool icon = kind != nullptr && std::strcmp(kind, "icon") == 0;
  hits_.icons = hits_.icons || icon;
  hits_.cursors = hits_.cursors || cursor;
  if (s_.icons_only && !icon) return false;
  if (s_.cursors_only && !cursor) return false;
  return true;
}

// The choice of a program's groups by name and language. Each value given is
// tried on its own, so one that matches nothing can be named at the end.
bool Extractor::takes_group(const IconContainer& c, const IconGroup& g,
                            const std::string& string_name) {
  const bool named = g.kind != ICON_GROUP_FRAME;
  bool name_ok = s_.names.empty();
  for (std::size_t v = 0; v < s_.names.size(); ++v) {
    if (!named || !group_name_matches(s_.names[v], g.name_length > 0, g.id, string_name))
      continue;
    hits_.names[v] = true;
    name_ok = true;
  }
  const bool has_language = c.kind == ICON_CONTAINER_PE || c.kind == ICON_CONTAINER_RES;
  bool language_ok = s_.languages.empty();
  for (std::size_t v = 0; v < s_.languages.size(); ++v) {
    if (!has_language || s_.languages[v] != static_cast<int>(g.language)) continue;
    hits_.languages[v] = true;
    language_ok = true;
  }
  return name_ok && language_ok;
}

// Which entries of one icon are written: those that make a file and pass
// the index, size and depth choices; with --largest only the largest of them
// by area, the deepest on a tie, the first on a full tie.
std::vector<bool> Extractor::choose(const IconFile& icon) {
  std::vector<bool> chosen(icon.entries.size(), false);
  std::size_t best = chosen.size();
  for (std::size_t i = 0; i < icon.entries.size(); ++i) {
    const IconEntry& e = icon.entries[i];
    if (e.state != ICON_ENTRY_PRESENT || (!e.decodable && e.format == ICON_FORMAT_BMP)) continue;
    ++hits_.images_met;
    const Measure m = measure(e);
    bool at = s_.indexes.empty();
    for (std::size_t v = 0; v < s_.indexes.size(); ++v) {
      if (static_cast<std::size_t>(s_.indexes[v]) != i) continue;
      hits_.indexes[v] = true;
      at = true;
    }
    bool sized = s_.sizes.empty();
    for (std::size_t v = 0; v < s_.sizes.size(); ++v) {
      if (s_.sizes[v].width != m.width || s_.sizes[v].height != m.height) continue;
      hits_.sizes[v] = true;
      sized = true;
    }
    bool deep = s_.depths.empty();
    for (std::size_t v = 0; v < s_.depths.size(); ++v) {
      if (s_.depths[v] != m.depth) continue;
      hits_.depths[v] = true;
      deep = true;
    }
    if (!at || !sized || !deep || !s_.write) continue;
    chosen[i] = true;
    if (s_.largest && best < chosen.size()) {
      const Measure b = measure(icon.entries[best]);
      const long long area = 1LL * m.width * m.height, best_area = 1LL * b.width * b.height;
      if (area < best_area || (area == best_area && m.depth <= b.depth)) {
        chosen[i] = false;
        continue;
      }
      chosen[best] = false;
    }
    best = i;
  }
  for (const bool c : chosen) hits_.images_chosen += c ? 1 : 0;
  return chosen;
}

// Lists one icon file (a plain file or a container's group): its record goes
// to the reports. -1 when the file is cut short or the budget ran out; -2
// when the 6-byte header is missing (nothing was recorded).
int Extractor::read_icon(Argument& a, const unsigned char* data, std::size_t size,
                         std::unique_ptr<GroupRecord> group) {
  IconFile icon;
  int result = icon_file_read(data, size, &icon);
  if (!icon.header_read) return -2;
  const std::string display = group->name;
  if (!a.charge(GROUP_CHARGE + NAME_CHARGE * display.size())) return -1;
  group->type = icon.type;
  group->count = icon.count;
  if (group->kind == nullptr) group->kind = kind_of_type(icon.type);
  // Every entry is in place before any save may report back.
  group->entries.reserve(icon.entries.size());
  ++a.file.groups;
  begin(a);
  ReportQueue::Group* g = reports_.open_group(std::move(group));
  GroupRecord& rec = g->record();
  const std::vector<bool> chosen = choose(icon);
  // The first entry showing each picture, by shape and by the data's hash;
  // the first entry of each shape, by shape alone until a second one comes.
  std::map<PictureKey, std::size_t> seen;
  std::map<PictureKey, std::size_t> shapes;
  constexpr std::size_t HASHED = SIZE_MAX;  // the shape's first entry went to `seen`
  std::vector<std::shared_ptr<PictureFile>> own(icon.entries.size());
  const std::uint64_t entry_charge =
      ENTRY_CHARGE + NAME_CHARGE * (display.size() + s_.output_dir.size());
  for (std::size_t i = 0; i < icon.entries.size(); ++i) {
    const IconEntry& e = icon.entries[i];
    if (!a.charge(entry_charge)) break;
    EntryRecord& r = rec.entries.emplace_back();
    r.index = i;
    r.dir = e.dir;
    r.state = e.state;
    r.kind = kind_of(e);
    r.decodable = e.decodable;
    r.bitmap = e.bitmap;
    r.has_stream_info = icon_stream_info(e, &r.stream) == 0;
    r.chosen = chosen[i];
    if (!chosen[i]) continue;
    // Entries showing the same picture share one file.
    if (!a.charge(e.data_size)) break;
    // The data is hashed only once a second entry of the same shape comes.
    PictureKey key{e.dir.width, e.dir.height, e.dir.color_count, e.dir.bit_count, e.data_size, 0};
    bool hashed = false;  // key.hash holds the data's hash
    if (const auto [shape, first] = shapes.try_emplace(key, i); !first) {
      if (shape->second != HASHED) {
        PictureKey first_key = key;
        first_key.hash = data_hash(icon.entries[shape->second]);
        seen.try_emplace(first_key, shape->second);
        shape->second = HASHED;
      }
      key.hash = data_hash(e);
      hashed = true;
      const auto [at, fresh] = seen.try_emplace(key, i);
      if (!fresh && std::memcmp(icon.entries[at->second].data, e.data, e.data_size) == 0) {
        r.same_as = at->second;
        own[i] = own[at->second];
        g->link(i, own[i]);
        continue;
      }
    }
    auto picture = std::make_shared<PictureFile>();
    own[i] = picture;
    g->link(i, picture);
    if (stop_requested()) {
      picture->cause = CAUSE_STOPPED;
      continue;
    }
    if (e.decodable) {
      const std::uint64_t pixels = std::uint64_t{e.bitmap.width} * e.bitmap.height;
      if (!a.charge(8 * pixels + FILE_CHARGE)) {
        picture->cause = "not written: too many images";
        break;
      }
      PictureFile* p = picture.get();
      const auto report = [g, p](const std::string& path) {
        return [g, p, path](const std::string& cause) {
          g->save_done(*p, cause.empty() ? path : std::string(), cause);
        };
      };
      // A picture an earlier entry of the run showed is written from the
      // file kept of it.
      const PictureCache::Found twin = pictures_.look_up(e, hashed ? key.hash : data_hash(e));
      if (twin.earlier) {
        const std::string path =
            join_path(s_.output_dir, names_.claim(icon_entry_file_name(display.c_str(), e)));
        g->expect_save();
        save_copy_file(path, twin.earlier, report(path));
        continue;
      }
      ImageData image{};
      if (icon_entry_decode(e, &image) != 0) {
        picture->cause = "cannot decode: out of memory";
        continue;
      }
      const std::string path =
          join_path(s_.output_dir, names_.claim(icon_entry_file_name(display.c_str(), e)));
      // The pixels go with the name: the file may be written on a worker thread.
      g->expect_save();
      save_png_file(path, image.pixels, image.width, image.height, report(path), twin.keep);
      continue;
    }
    // PNG and JPEG streams are written unchanged.
    if (!a.charge(std::uint64_t{e.data_size} + FILE_CHARGE)) {
      picture->cause = "not written: too many images";
      break;
    }
    const std::string path =
        join_path(s_.output_dir, names_.claim(icon_entry_file_name(display.c_str(), e)));
    wait_for_pending_write(path.c_str());
    errno = 0;
    if (file_replace(path.c_str(), e.data, e.data_size))
      picture->path = path;
    else
      picture->cause = write_failure(path, errno);
  }
  reports_.seal(g);
  if (a.over_budget) return -1;
  return result;
}

int Extractor::process_plain(Argument& a, const unsigned char* data, std::size_t size) {
  ++hits_.icons_met;
  // The kind is the header's type; a header cut short says nothing yet.
  const char* kind = size >= 4 && data[3] == 0 ? kind_of_type(data[2]) : nullptr;
  const bool taken = takes_kind(kind) && s_.names.empty() && s_.languages.empty();
  if (!taken && size >= ICON_DIR_HEADER_SIZE) return 0;
  if (taken) ++hits_.icons_taken;
  auto group = std::make_unique<GroupRecord>();
  group->name = a.file.display;
  group->plain = true;
  int result = read_icon(a, data, size, std::move(group));
  if (a.over_budget) return -1;
  if (result != 0) {
    a.file.error = "'" + a.file.path + "' is cut short";
    return -1;
  }
  // The header was read whole: its count is bytes 4 and 5.
  if (data[4] == 0 && data[5] == 0) {
    a.file.error = "'" + a.file.path + "' holds no image";
    return -1;
  }
  return 0;
}

int Extractor::process_container(Argument& a, const unsigned char* data, std::size_t size) {
  IconContainer container;
  int result = icon_container_open(&container, data, size);
  std::string name(a.file.display.size() + 64, '\0');
  // What became of each group, for the later groups the library marks as
  // building the same file (IconGroup::same_as): a group whose first was
  // listed is listed in one line naming it, and is not built again.
  enum class Fate : unsigned char { NOT_TAKEN, LISTED, NOTHING };
  struct First {
    Fate fate = Fate::NOT_TAKEN;
    std::string name;
    std::uint16_t type = 0, count = 0;
  };
  std::vector<First> firsts;
  try {
    firsts.resize(container.group_count);
  } catch (const std::bad_alloc&) {
    icon_container_close(&container);
    a.file.error = "cannot read '" + a.file.path + "': " + std::strerror(ENOMEM);
    return -1;
  }
  std::size_t passed_over = 0;  // groups left out by the choice of icons
  const bool has_language =
      container.kind == ICON_CONTAINER_PE || container.kind == ICON_CONTAINER_RES;
  for (std::size_t i = 0; i < container.group_count; ++i) {
    if (stop_requested()) {
      a.stopped = true;
      break;
    }
    if (a.over_budget) break;
    const IconGroup& g = container.groups[i];
    const std::string string_name = g.name_length > 0 ? group_string_name(container, g) : "";
    const char* group_kind = g.kind == ICON_GROUP_ICON     ? "icon"
                             : g.kind == ICON_GROUP_CURSOR ? "cursor"
                                                           : nullptr;
    if (g.kind != ICON_GROUP_FRAME) {
      ++hits_.icons_met;
      // Both tried, so that each option's values are seen.
      const bool kind_ok = takes_kind(group_kind);
      if (!takes_group(container, g, string_name) || !kind_ok) {
        ++passed_over;
        continue;
      }
    } else if (!s_.names.empty() || !s_.languages.empty()) {
      // A frame has no group name nor language: never taken by them.
      ++hits_.icons_met;
      takes_group(container, g, string_name);
      ++passed_over;
      continue;
    }
    const bool same = g.same_as < i && g.same_as < firsts.size();
    if (same && firsts[g.same_as].fate == Fate::NOTHING) {
      firsts[i].fate = Fate::NOTHING;  // empty or unreadable, as its first was
      continue;
    }
    // A string name holds at most 65535 characters, so the name fits well
    // before the buffer reaches the limit; past it the group is not listed.
    const std::size_t limit = a.file.display.size() + 262144;
    int length;
    while ((length = icon_group_display_name(&container, i, a.file.display.c_str(), name.data(),
                                             name.size())) < 0 &&
           name.size() < limit)
      name.resize(name.size() * 2);
    if (length < 0) {
      result = -1;
      continue;
    }
    auto group = std::make_unique<GroupRecord>();
    group->name = name.c_str();
    group->kind = group_kind;
    if (g.name_length > 0) {
      group->id_name = string_name;
      group->id_is_name = true;
    } else {
      group->id = g.id;
    }
    group->has_language = has_language;
    group->language = g.language;
    if (same && firsts[g.same_as].fate == Fate::LISTED) {
      // The same file as a group already listed: named, not built again.
      const First& first = firsts[g.same_as];
      if (!a.charge(GROUP_CHARGE + NAME_CHARGE * (group->name.size() + first.name.size())))
        break;
      ++hits_.icons_taken;
      group->same_as = first.name;
      group->type = first.type;
      group->count = first.count;
      ++a.file.groups;
      begin(a);
      reports_.seal(reports_.open_group(std::move(group)));
      continue;
    }
    IconGroupFile built{};
    if (icon_group_build(&container, i, &built) != 0) result = -1;
    Bytes owned(built.data);
    if (built.count == 0 || owned == nullptr) {
      firsts[i].fate = Fate::NOTHING;
      continue;
    }
    if (built.size < ICON_DIR_HEADER_SIZE) {
      firsts[i].fate = Fate::NOTHING;
      result = -1;  // a frame too short to be an icon file
      continue;
    }
    if (g.kind == ICON_GROUP_FRAME) {
      // A frame's kind is its own directory's type.
      ++hits_.icons_met;
      if (!takes_kind(owned[3] == 0 ? kind_of_type(owned[2]) : nullptr)) {
        ++passed_over;
        continue;
      }
    }
    ++hits_.icons_taken;
    if (!a.charge(built.size)) break;
    group->write_group_file = s_.write && s_.write_groups;
    const std::string shown = group->name;
    // The type the built file's directory gives decides a frame's extension.
    const bool cursor_file = owned[2] == 2 && owned[3] == 0;
    if (group->write_group_file) {
      if (!a.charge(built.size + FILE_CHARGE)) break;
      const std::string path =
          join_path(s_.output_dir, names_.claim(shown + (cursor_file ? ".cur" : ".ico")));
      wait_for_pending_write(path.c_str());
      errno = 0;
      if (stop_requested())
        group->group_file_error = CAUSE_STOPPED;
      else if (file_replace(path.c_str(), owned.get(), built.size))
        group->group_file = path;
      else
        group->group_file_error = write_failure(path, errno);
    }
    // Each group's file is released before the next is built, so the memory
    // held stays at the argument's bytes and one group's.
    const int read = read_icon(a, owned.get(), built.size, std::move(group));
    if (read == -2) {
      firsts[i].fate = Fate::NOTHING;
      result = -1;
      continue;
    }
    if (read != 0) result = -1;
    firsts[i] = {Fate::LISTED, shown, static_cast<std::uint16_t>(owned[2] | owned[3] << 8),
                 static_cast<std::uint16_t>(owned[4] | owned[5] << 8)};
  }
  a.damaged = container.damaged != 0 || result != 0;
  if (container.kind == ICON_CONTAINER_ANI) read_animation(container, a.file.animation);
  icon_container_close(&container);
  if (a.over_budget || a.stopped) return -1;
  if (a.damaged) {
    a.file.error = "'" + a.file.path + "' is damaged";
    return -1;
  }
  // A program or library holding no icons is no failure: it is said in the
  // listing (and passed over in a walk).
  if (a.file.groups == 0 && passed_over == 0) a.file.no_groups = true;
  return 0;
}

int Extractor::finish(Argument& a, int result) {
  if (a.over_budget) {
    a.file.error = "'" + a.file.path + "' is damaged: too many images";
    result = -1;
  } else if (a.stopped) {
    a.file.error = "'" + a.file.path + "' was not read whole: the run was stopped";
  }
  a.file.complete = result == 0;
  if (result != 0 && a.file.error.empty()) a.file.error = "'" + a.file.path + "' is cut short";
  if (a.silent) return 0;
  if (!a.file.complete) ++failures_;
  begin(a);
  reports_.end_file(a.file);
  if (!a.file.error.empty() && s_.errors) print_error_line("%s", a.file.error.c_str());
  return result;
}

int Extractor::process(const char* path, bool walked) {
  ++arguments_;
  // The file may be one that an earlier icon's images are still being
  // written to.
  wait_for_pending_write(path);
  Input in;
  InputStatus status = in.open(path, ICON_INPUT_HEAD_SIZE, walked);
  FileRecord file;
  file.path = path;
  file.display = display_name_of(path);
  int kind = ICON_INPUT_UNKNOWN;
  const Shape shape = status == InputStatus::OK
                          ? shape_of(in.bytes().data(), in.bytes().size(), &kind)
                          : Shape::REFUSED;
  if (shape == Shape::ICON) file.kind = kind_of_type(in.bytes().size() >= 3 ? in.bytes()[2] : 1u);
  if (shape == Shape::CONTAINER) {
    file.kind = kind == ICON_INPUT_ANIMATION   ? "animation"
                : kind == ICON_INPUT_RESOURCES ? "resources"
                                               : "program";
    file.container = true;
  }
  if (status == InputStatus::OK && shape != Shape::REFUSED) status = in.read_rest();
  in.close();
  Argument a(in.bytes().size());
  a.file = std::move(file);
  a.walked = walked;
  if (status != InputStatus::OK) {
    a.file.kind = nullptr;
    a.file.container = false;
  }
  // A walk passes over what is not a file any more (a name that became a
  // pipe) and what is no icon, cursor, program or animation, without a word.
  if (walked && (status == InputStatus::NOT_REGULAR ||
                 (status == InputStatus::OK && shape == Shape::REFUSED))) {
    a.silent = true;
    return finish(a, 0);
  }
  if (status != InputStatus::OK) {
    a.file.error = input_error_message(status, path, in.error());
    return finish(a, -1);
  }
  if (shape == Shape::REFUSED) {
    a.file.error = refusal(kind, path, in.bytes().size());
    return finish(a, -1);
  }
  const std::vector<unsigned char>& data = in.bytes();
  const int result = shape == Shape::ICON ? process_plain(a, data.data(), data.size())
                                          : process_container(a, data.data(), data.size());
  if (walked && result == 0 && a.file.no_groups) a.silent = true;
  return finish(a, result);
}

int Extractor::process_icon_bytes(const unsigned char* data, std::size_t size,
                                  const char* display) {
  ++arguments_;
  Argument a(size);
  a.file.path = display;
  a.file.display = display;
  reports_.begin_file(a.file);
  return finish(a, process_plain(a, data, size));
}

bool report_choice_misses(const RunSettings& s, const ChoiceHits& h) {
  bool said = false;
  auto miss = [&](const std::string& option) {
    print_error_line("%s selected nothing", option.c_str());
    said = true;
  };
  const bool icon_choice =
      s.icons_only || s.cursors_only || !s.names.empty() || !s.languages.empty();
  if (icon_choice && h.icons_met > 0) {
    if (s.icons_only && !h.icons) miss("--icons-only");
    if (s.cursors_only && !h.cursors) miss("--cursors-only");
    for (std::size_t v = 0; v < s.names.size(); ++v) {
      if (h.names[v]) continue;
      const GroupName& n = s.names[v];
      miss("--name " + (n.is_number ? std::to_string(n.number) : "'" + n.name + "'"));
    }
    for (std::size_t v = 0; v < s.languages.size(); ++v)
      if (!h.languages[v]) miss("--language " + std::to_string(s.languages[v]));
    if (!said && h.icons_taken == 0) {
      print_error_line("no icon matched all the options given");
      said = true;
    }
  }
  const bool image_choice = !s.indexes.empty() || !s.sizes.empty() || !s.depths.empty();
  if (image_choice && s.write && h.icons_taken > 0 && !said) {
    for (std::size_t v = 0; v < s.indexes.size(); ++v)
      if (!h.indexes[v]) miss("--index " + std::to_string(s.indexes[v]));
    for (std::size_t v = 0; v < s.sizes.size(); ++v) {
      if (h.sizes[v]) continue;
      const SizeFilter& z = s.sizes[v];
      miss("--size " + (z.width == z.height ? std::to_string(z.width)
                                            : std::to_string(z.width) + "x" +
                                                  std::to_string(z.height)));
    }
    for (std::size_t v = 0; v < s.depths.size(); ++v)
      if (!h.depths[v]) miss("--bpp " + std::to_string(s.depths[v]));
    if (!said && h.images_chosen == 0 && h.images_met > 0) {
      print_error_line("no image matched all the options given");
      said = true;
    }
  }
  return said;
}

int process_icon_file(const char* path) {
  ListingPrinter listing(stdout);
  ReportQueue reports({&listing});
  RunSettings settings;
  settings.errors = false;
  Extractor run(settings, reports);
  reports.begin_run();
  const int result = run.process(path);
  reports.end_run();
  return result;
}

int process_icon_stream(std::FILE* file, const char* display) {
  std::vector<unsigned char> data;
  unsigned char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    data.insert(data.end(), chunk, chunk + n);
    if (data.size() > INPUT_STREAM_LIMIT) return -1;
  }
  if (std::ferror(file) != 0) return -1;
  ListingPrinter listing(stdout);
  ReportQueue reports({&listing});
  RunSettings settings;
  settings.errors = false;
  Extractor run(settings, reports);
  reports.begin_run();
  const int result = run.process_icon_bytes(data.data(), data.size(), display);
  reports.end_run();
  return result;
}

}  // namespace tavrik::app
