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
#include <vector>

#include "app/save_queue.hpp"
#include "app/usage_text.hpp"
#include "tavrik/icon/icon_container.hpp"
#include "util/alloc_probe.hpp"
#include "util/bytes.hpp"
#include "tavrik/util/file.hpp"
#include "tavrik/util/path.hpp"

namespace tavrik::app {

namespace {

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<unsigned char[], FreeDeleter>;

constexpr unsigned char PNG_SIGNATURE[4] = {0x89, 0x50, 0x4E, 0x47};
constexpr unsigned char JPEG_SIGNATURE[3] = {0xFF, 0xD8, 0xFF};

template <std::size_t N>
bool starts_with(const unsigned char* data, std::uint32_t size, const unsigned char (&sig)[N]) {
  return size >= N && std::memcmp(data, sig, N) == 0;
}

IconDirEntry parse_entry(const unsigned char* p) {
  IconDirEntry e;
  e.width = p[0];
  e.height = p[1];
  e.color_count = p[2];
  e.reserved = p[3];
  e.planes = bytes::read_le16(p + 4);
  e.bit_count = bytes::read_le16(p + 6);
  e.size = static_cast<std::int32_t>(bytes::read_le32(p + 8));
  e.offset = static_cast<std::int32_t>(bytes::read_le32(p + 12));
  return e;
}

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

std::string format_name(const char* fmt, const char* display, int w, int h, int bpp) {
  std::string out(std::strlen(display) + 64, '\0');
  const int n = std::snprintf(out.data(), out.size(), fmt, display, w, h, bpp);
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

// Writes an embedded PNG or JPEG stream unchanged; false when the data holds
// neither signature.
bool pass_through(const char* display, const unsigned char* data, std::uint32_t size, int w,
                  int h, int bpp, OutputNames& names) {
  const char* fmt = nullptr;
  if (starts_with(data, size, PNG_SIGNATURE)) {
    fmt = "%s.%dx%d_%dbpp.png";
  } else if (starts_with(data, size, JPEG_SIGNATURE)) {
    fmt = "%s.%dx%d_%dbpp.jpg";
  } else {
    return false;
  }
  const std::string name = names.claim(format_name(fmt, display, w, h, bpp));
  wait_for_pending_write(name.c_str());
  if (file_write(name.c_str(), data, static_cast<int>(size)) == 0) report_write_failure(name.c_str());
  return true;
}

}  // namespace

std::string OutputNames::claim(std::string name) {
  if (taken_.insert(name).second) return name;
  std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos) dot = name.size();
  unsigned& k = next_.try_emplace(name, 2u).first->second;
  std::string candidate;
  do {
    candidate = name.substr(0, dot) + "-" + std::to_string(k++) + name.substr(dot);
  } while (!taken_.insert(candidate).second);
  return candidate;
}

// The reader proper; names holds the output names taken so far.
static int read_icon(const unsigned char* file, std::size_t file_length, const char* display,
                     OutputNames& names) {
  if (file_length < ICONDIR_SIZE) return -1;
  const unsigned type = bytes::read_le16(file + 2);
  const unsigned count = bytes::read_le16(file + 4);
  std::printf("%s(type = %d,count = %d)\n", display, static_cast<int>(type),
              static_cast<int>(count));
  const std::size_t directory_size = std::size_t{count} * ICONDIRENTRY_SIZE;
  if (file_length - ICONDIR_SIZE < directory_size) return -1;
  const unsigned char* directory = file + ICONDIR_SIZE;

  int result = 0;
  for (unsigned i = 0; i < count; ++i) {
    const IconDirEntry e = parse_entry(directory + std::size_t{i} * ICONDIRENTRY_SIZE);
    std::printf("  |-- %dx%d\tcolorcount:%d\tbpp:%d\tsz:%d\toffset:%d\n", e.width, e.height,
                e.color_count, e.bit_count, e.size, e.offset);

    // The size and offset are read as unsigned: a negative one lies past any
    // real file and is a short read like any other.
    const auto size = static_cast<std::uint32_t>(e.size);
    const auto offset = static_cast<std::uint32_t>(e.offset);
    const auto total = static_cast<std::uint64_t>(file_length);
    // An empty entry pointing past the end holds nothing to read: it is
    // skipped and the file still counts as cut short.
    if (size == 0 && offset > total) {
      result = -1;
      continue;
    }
    if (size > total || offset > total - size) return -1;
    const unsigned char* data = file + offset;

    if (e.width != 0 && e.height != 0) {
      // Real icons carry PNG streams below 256 x 256 too; those are written
      // out as they are rather than misread as bitmaps.
      if (starts_with(data, size, PNG_SIGNATURE) || starts_with(data, size, JPEG_SIGNATURE)) {
        std::printf("    - %d x %d (%dbpp)\n", e.width, e.height, e.bit_count);
        pass_through(display, data, size, e.width, e.height, e.bit_count, names);
      } else {
        decode_icon_bitmap(display, e, data, &names);
      }
    } else {
      std::printf("    - 256 x 256 (%dbpp)\n", e.bit_count);
      pass_through(display, data, size, 256, 256, e.bit_count, names);
    }
  }
  return result;
}

int process_icon_memory(const unsigned char* data, std::size_t size, const char* display) {
  OutputNames names;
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
  OutputNames names;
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
