// The tool's work on one argument.
//
// An argument is read into memory whole and recognised by its content: a
// program, library or animated cursor is taken apart group by group, each
// group built as the .ico / .cur file it describes and read like any icon
// file; anything else is read as an icon file. The icon module reads the
// directory; here each entry is listed line by line, the entries the filters
// choose are decoded and handed to the save queue (PNG and JPEG streams are
// written as they are), and what was found is recorded for the JSON document.
#include "app/icon_file.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/save_queue.hpp"
#include "app/usage_text.hpp"
#include "platform/platform.hpp"
#include "tavrik/icon/icon_container.hpp"
#include "tavrik/icon/icon_file.hpp"
#include "tavrik/image/image.hpp"
#include "util/alloc_probe.hpp"
#include "tavrik/util/file.hpp"
#include "tavrik/util/path.hpp"

namespace tavrik::app {

namespace {

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<unsigned char[], FreeDeleter>;

// Reads the rest of a stream; false on a read error or when memory runs out.
// Positions are 64-bit, so the length of a file past 2 GiB is told right on
// every platform.
bool read_stream(std::FILE* f, std::vector<unsigned char>& out) {
  try {
    // A seekable stream is read in one piece of its length; others grow.
    const std::int64_t at = file_tell64(f);
    if (at >= 0 && file_seek64(f, 0, SEEK_END) == 0) {
      const std::int64_t end = file_tell64(f);
      if (end < 0 || file_seek64(f, at, SEEK_SET) != 0) return false;
      if (end > at) {
        const auto length = static_cast<std::uint64_t>(end - at);
        if (length > SIZE_MAX) return false;
        alloc_probe_note(static_cast<std::size_t>(length));
        out.reserve(static_cast<std::size_t>(length));
      }
    }
    unsigned char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
      alloc_probe_note(out.size() + n);
      out.insert(out.end(), chunk, chunk + n);
    }
    return std::ferror(f) == 0;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
#if defined(_WIN32)
  if (last == '/' || last == '\\' || last == ':') return dir + name;
  return dir + '\\' + name;
#else
  return last == '/' ? dir + name : dir + '/' + name;
#endif
}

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

// Which entries of one icon are written: those that make a file and pass
// the size and depth filters; with --largest only the largest of them by
// area, the deepest on a tie, the first on a full tie.
std::vector<bool> choose(const IconFile& icon, const RunSettings& s) {
  std::vector<bool> chosen(icon.entries.size(), false);
  if (!s.write) return chosen;
  std::size_t best = chosen.size();
  for (std::size_t i = 0; i < icon.entries.size(); ++i) {
    const IconEntry& e = icon.entries[i];
    if (e.state != ICON_ENTRY_PRESENT || (!e.decodable && e.format == ICON_FORMAT_BMP)) continue;
    const Measure m = measure(e);
    bool pass = s.sizes.empty();
    for (const SizeFilter& f : s.sizes) pass = pass || (f.width == m.width && f.height == m.height);
    bool deep = s.depths.empty();
    for (const int d : s.depths) deep = deep || d == m.depth;
    if (!pass || !deep) continue;
    chosen[i] = true;
    if (!s.largest) continue;
    if (best < chosen.size()) {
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
  return chosen;
}

// Prints the listing lines of one entry and, when chosen, hands its image
// to be saved; returns the path written (empty when none).
std::string list_and_save(const std::string& display, const IconEntry& e, bool chosen,
                          const RunSettings& s, IconOutputNames& names) {
  const IconDirEntry& d = e.dir;
  if (s.listing)
    std::printf("  |-- %dx%d\tcolorcount:%d\tbpp:%d\tsz:%d\toffset:%d\n", d.width, d.height,
                d.color_count, d.bit_count, d.size, d.offset);
  if (e.state != ICON_ENTRY_PRESENT) return {};
  if (e.decodable) {
    const IconBitmapInfo& b = e.bitmap;
    if (s.listing)
      std::printf("    - bpp:%d,quad:%d,xor:%d,and:%d\n", b.depth, b.quad, b.xor_size,
                  b.and_size);
    if (!chosen) return {};
    ImageData image{};
    if (icon_entry_decode(e, &image) != 0) return {};
    // The pixels go with the name: the file may be written on a worker thread.
    std::string path = join(s.output_dir, names.claim(icon_entry_file_name(display.c_str(), e)));
    save_png_file(path, image.pixels, image.width, image.height);
    return path;
  }
  if (s.listing) {
    if (d.width != 0 && d.height != 0)
      std::printf("    - %d x %d (%dbpp)\n", d.width, d.height, d.bit_count);
    else
      std::printf("    - 256 x 256 (%dbpp)\n", d.bit_count);
  }
  // PNG and JPEG streams are written unchanged.
  if (!chosen) return {};
  const std::string path =
      join(s.output_dir, names.claim(icon_entry_file_name(display.c_str(), e)));
  wait_for_pending_write(path.c_str());
  if (file_write(path.c_str(), e.data, static_cast<int>(e.data_size)) == 0)
    report_write_failure(path.c_str());
  return path;
}

const char* kind_of_type(unsigned type) {
  return type == 1 ? "icon" : type == 2 ? "cursor" : nullptr;
}

// Lists one icon file (a plain file or a container's group) and writes the
// chosen images; the group's record goes to `group` when the header could be
// read. -1 when the file is cut short.
int read_icon(const unsigned char* file, std::size_t file_length, const std::string& display,
              const RunSettings& s, IconOutputNames& names, GroupReport* group) {
  IconFile icon;
  const int result = icon_file_read(file, file_length, &icon);
  if (!icon.header_read) return -1;
  if (s.listing)
    platform::console_printf(stdout, "%s(type = %d,count = %d)\n", display.c_str(),
                             static_cast<int>(icon.type), static_cast<int>(icon.count));
  group->read = true;
  group->name = display;
  group->type = icon.type;
  group->count = icon.count;
  const std::vector<bool> chosen = choose(icon, s);
  group->entries.reserve(icon.entries.size());
  for (std::size_t i = 0; i < icon.entries.size(); ++i) {
    const IconEntry& e = icon.entries[i];
    EntryReport& r = group->entries.emplace_back();
    r.dir = e.dir;
    r.state = e.state;
    r.format = e.format;
    r.decodable = e.decodable;
    r.bitmap = e.bitmap;
    r.has_stream_info = icon_stream_info(e, &r.stream) == 0;
    r.file = list_and_save(display, e, chosen[i], s, names);
  }
  return result;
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

int process_container(const unsigned char* data, std::size_t size, const std::string& display,
                      const RunSettings& s, FileReport* report) {
  IconContainer container;
  int result = icon_container_open(&container, data, size);
  report->kind = container.kind == ICON_CONTAINER_ANI ? "animation" : "program";
  std::string name(display.size() + 64, '\0');
  // Output names are claimed across the whole container: two groups whose
  // names read the same once cleaned (APP.PNG and APP_PNG) overwrite nothing.
  IconOutputNames names;
  std::size_t listed = 0;
  for (std::size_t i = 0; i < container.group_count; ++i) {
    const IconGroup& g = container.groups[i];
    IconGroupFile built{};
    if (icon_group_build(&container, i, &built) != 0) result = -1;
    Bytes owned(built.data);
    if (built.count == 0 || owned == nullptr) continue;
    // A string name holds at most 65535 characters, so the name fits well
    // before the buffer reaches the limit; past it the group is not listed.
    const std::size_t limit = display.size() + 262144;
    int length;
    while ((length = icon_group_display_name(&container, i, display.c_str(), name.data(),
                                             name.size())) < 0 &&
           name.size() < limit)
      name.resize(name.size() * 2);
    if (length < 0) {
      result = -1;
      continue;
    }
    ++listed;
    const std::string shown(name.c_str());
    GroupReport group;
    // Each group's file is released before the next is built, so the memory
    // held stays at the argument's bytes and one group's.
    if (read_icon(owned.get(), built.size, shown, s, names, &group) != 0) result = -1;
    if (!group.read) continue;
    group.kind = g.kind == ICON_GROUP_ICON     ? "icon"
                 : g.kind == ICON_GROUP_CURSOR ? "cursor"
                                               : kind_of_type(group.type);
    if (g.name_length > 0) {
      group.id_name = group_string_name(container, g);
      group.id_is_name = true;
    } else {
      group.id = g.id;
    }
    group.has_language = container.kind == ICON_CONTAINER_PE;
    group.language = g.language;
    if (s.write && s.write_groups) {
      const bool cursor = group.kind != nullptr && std::strcmp(group.kind, "cursor") == 0;
      const std::string path = join(s.output_dir, names.claim(shown + (cursor ? ".cur" : ".ico")));
      wait_for_pending_write(path.c_str());
      if (file_write(path.c_str(), owned.get(), static_cast<int>(built.size)) == 0)
        report_write_failure(path.c_str());
      else
        group.group_file = path;
    }
    if (report->keep_groups) report->groups.push_back(std::move(group));
  }
  icon_container_close(&container);
  if (listed == 0) {
    if (s.listing) platform::console_printf(stdout, "%s: no icons or cursors\n", display.c_str());
    report->error = "'" + report->path + "' holds no icons or cursors";
    result = -1;
  } else if (result != 0) {
    report->error = "'" + report->path + "' is cut short or damaged";
  }
  return result;
}

int process_plain(const unsigned char* data, std::size_t size, const std::string& display,
                  const RunSettings& s, FileReport* report) {
  IconOutputNames names;
  GroupReport group;
  int result = read_icon(data, size, display, s, names, &group);
  if (result != 0) {
    report->error = "'" + report->path + "' is cut short";
  } else if (group.count == 0) {
    report->error = "'" + report->path + "' holds no image";
    result = -1;
  }
  if (group.read) {
    group.kind = kind_of_type(group.type);
    report->kind = group.kind;
    group.plain = true;
    if (report->keep_groups) report->groups.push_back(std::move(group));
  }
  return result;
}

}  // namespace

int process_argument(const char* path, const RunSettings& s, FileReport* report) {
  report->path = path;
  if (s.listing) std::printf("%s\n", CREDIT_LINE);
  // The file may be one that an earlier icon's images are still being
  // written to.
  wait_for_pending_write(path);
  errno = 0;
  File file(path, "rb");
  const int open_error = errno;
  std::string display(std::strlen(path) + 1, '\0');
  path_file_name(display.data(), path);
  display.resize(std::strlen(display.c_str()));
  int result;
  if (!file) {
    report->error = "cannot open '" + report->path + "': " + std::strerror(open_error);
    result = -1;
  } else {
    std::vector<unsigned char> data;
    errno = 0;
    if (!read_stream(file.get(), data)) {
      const int read_error = errno;
      report->error = "cannot read '" + report->path +
                      "': " + (read_error != 0 ? std::strerror(read_error) : "out of memory");
      result = -1;
    } else {
      file.close();
      if (icon_container_kind(data.data(), data.size()) == ICON_CONTAINER_ICO)
        result = process_plain(data.data(), data.size(), display, s, report);
      else
        result = process_container(data.data(), data.size(), display, s, report);
    }
  }
  report->complete = result == 0;
  if (result != 0 && report->error.empty()) report->error = "'" + report->path + "' is cut short";
  if (!report->error.empty() && s.errors)
    platform::console_printf(stderr, "tavrik: %s\n", report->error.c_str());
  return result;
}

int process_icon_memory(const unsigned char* data, std::size_t size, const char* display) {
  IconOutputNames names;
  GroupReport group;
  return read_icon(data, size, display, RunSettings{}, names, &group);
}

int process_icon_stream(std::FILE* file, const char* display) {
  std::vector<unsigned char> data;
  if (!read_stream(file, data)) return -1;
  return process_icon_memory(data.data(), data.size(), display);
}

int process_icon_file(const char* path) {
  FileReport report;
  report.keep_groups = false;
  return process_argument(path, RunSettings{}, &report);
}

}  // namespace tavrik::app
