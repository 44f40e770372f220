// Icon file reading and listing.
//
// An argument is read into memory whole and recognised by its content: a
// program, library or animated cursor is taken apart group by group, each
// group built as the .ico / .cur file it describes and read like any icon
// file; anything else is read as an icon file. The directory is read as stored
// and listed line by line; each entry's bytes are taken from its own offset.
// Sizes and offsets are claims of the file, checked against its length before
// use.
#include "app/icon_file.hpp"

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

// Prints the listing lines of one entry and hands its image to be saved.
void list_and_save(const char* display, const IconEntry& e, IconOutputNames& names) {
  const IconDirEntry& d = e.dir;
  std::printf("  |-- %dx%d\tcolorcount:%d\tbpp:%d\tsz:%d\toffset:%d\n", d.width, d.height,
              d.color_count, d.bit_count, d.size, d.offset);
  if (e.state != ICON_ENTRY_PRESENT) return;
  if (e.decodable) {
    const IconBitmapInfo& b = e.bitmap;
    std::printf("    - bpp:%d,quad:%d,xor:%d,and:%d\n", b.depth, b.quad, b.xor_size, b.and_size);
    ImageData image{};
    if (icon_entry_decode(e, &image) != 0) return;
    // The pixels go with the name: the file may be written on a worker thread.
    save_png_file(names.claim(icon_entry_file_name(display, e)), image.pixels, image.width,
                  image.height);
    return;
  }
  if (d.width != 0 && d.height != 0)
    std::printf("    - %d x %d (%dbpp)\n", d.width, d.height, d.bit_count);
  else
    std::printf("    - 256 x 256 (%dbpp)\n", d.bit_count);
  // PNG and JPEG streams are written unchanged.
  std::string name = icon_entry_file_name(display, e);
  if (name.empty()) return;
  name = names.claim(std::move(name));
  wait_for_pending_write(name.c_str());
  if (file_write(name.c_str(), e.data, static_cast<int>(e.data_size)) == 0)
    report_write_failure(name.c_str());
}

}  // namespace

// The reader proper; names holds the output names taken so far.
static int read_icon(const unsigned char* file, std::size_t file_length, const char* display,
                     IconOutputNames& names) {
  IconFile icon;
  const int result = icon_file_read(file, file_length, &icon);
  if (!icon.header_read) return -1;
  std::printf("%s(type = %d,count = %d)\n", display, static_cast<int>(icon.type),
              static_cast<int>(icon.count));
  for (const IconEntry& e : icon.entries) list_and_save(display, e, names);
  return result;
}

int process_icon_memory(const unsigned char* data, std::size_t size, const char* display) {
  IconOutputNames names;
  return read_icon(data, size, display, names);
}

int process_icon_stream(std::FILE* file, const char* display) {
  std::vector<unsigned char> data;
  if (!read_stream(file, data)) return -1;
  return process_icon_memory(data.data(), data.size(), display);
}

static int process_container(const unsigned char* data, std::size_t size, const char* display) {
  IconContainer container;
  int result = icon_container_open(&container, data, size);
  std::string name(std::strlen(display) + 64, '\0');
  // Output names are claimed across the whole container: two groups whose
  // names read the same once cleaned (APP.PNG and APP_PNG) overwrite nothing.
  IconOutputNames names;
  std::size_t listed = 0;
  for (std::size_t i = 0; i < container.group_count; ++i) {
    IconGroupFile group{};
    if (icon_group_build(&container, i, &group) != 0) result = -1;
    Bytes owned(group.data);
    if (group.count == 0 || owned == nullptr) continue;
    // A string name holds at most 65535 characters, so the name fits well
    // before the buffer reaches the limit; past it the group is not listed.
    const std::size_t limit = std::strlen(display) + 262144;
    int length;
    while ((length = icon_group_display_name(&container, i, display, name.data(), name.size())) <
               0 &&
           name.size() < limit)
      name.resize(name.size() * 2);
    if (length < 0) {
      result = -1;
      continue;
    }
    ++listed;
    // Each group's file is released before the next is built, so the memory
    // held stays at the argument's bytes and one group's.
    if (read_icon(owned.get(), group.size, name.c_str(), names) != 0) result = -1;
  }
  icon_container_close(&container);
  if (listed == 0) {
    std::printf("%s: no icons or cursors\n", display);
    result = -1;
  }
  return result;
}

int process_icon_file(const char* path) {
  std::printf("%s\n", CREDIT_LINE);
  // The file may be one that an earlier icon's images are still being
  // written to.
  wait_for_pending_write(path);
  File file(path, "rb");
  std::string display(std::strlen(path) + 1, '\0');
  path_file_name(display.data(), path);
  display.resize(std::strlen(display.c_str()));
  if (!file) return -1;
  std::vector<unsigned char> data;
  if (!read_stream(file.get(), data)) return -1;
  file.close();
  if (icon_container_kind(data.data(), data.size()) == ICON_CONTAINER_ICO)
    return process_icon_memory(data.data(), data.size(), display.c_str());
  return process_container(data.data(), data.size(), display.c_str());
}

}  // namespace tavrik::app
