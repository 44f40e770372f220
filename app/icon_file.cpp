// Icon file reading and listing.
//
// The directory is read as stored and listed line by line; each entry's bytes
// are read from its own offset into a buffer of exactly its size. Sizes and
// offsets are claims of the file: they are checked against the file's length
// before anything is allocated, so a hostile directory cannot ask for memory
// the file does not back.
#include "app/icon_file.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/save_queue.hpp"
#include "app/usage_text.hpp"
#include "util/alloc_probe.hpp"
#include "util/bytes.hpp"
#include "util/file.hpp"
#include "util/path.hpp"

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

std::string format_name(const char* fmt, const char* display, int w, int h, int bpp) {
  std::string out(std::strlen(display) + 64, '\0');
  const int n = std::snprintf(out.data(), out.size(), fmt, display, w, h, bpp);
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

// Writes an embedded PNG or JPEG stream unchanged; false when the data holds
// neither signature.
bool pass_through(const char* display, const unsigned char* data, std::uint32_t size, int w,
                  int h, int bpp) {
  const char* fmt = nullptr;
  if (starts_with(data, size, PNG_SIGNATURE)) {
    fmt = "%s.%dx%d_%dbpp.png";
  } else if (starts_with(data, size, JPEG_SIGNATURE)) {
    fmt = "%s.%dx%d_%dbpp.jpg";
  } else {
    return false;
  }
  const std::string name = format_name(fmt, display, w, h, bpp);
  wait_for_pending_write(name.c_str());
  if (file_write(name.c_str(), data, static_cast<int>(size)) == 0) report_write_failure(name.c_str());
  return true;
}

}  // namespace

int process_icon_stream(std::FILE* file, const char* display) {
  unsigned char header[ICONDIR_SIZE];
  if (std::fread(header, 1, sizeof header, file) != sizeof header) return -1;
  const unsigned type = bytes::read_le16(header + 2);
  const unsigned count = bytes::read_le16(header + 4);
  std::printf("%s(type = %d,count = %d)\n", display, static_cast<int>(type),
              static_cast<int>(count));

  std::vector<unsigned char> directory(std::size_t{count} * ICONDIRENTRY_SIZE);
  if (count > 0 && std::fread(directory.data(), 1, directory.size(), file) != directory.size())
    return -1;

  const std::int64_t file_length = file_length64(file);

  for (unsigned i = 0; i < count; ++i) {
    const IconDirEntry e = parse_entry(directory.data() + std::size_t{i} * ICONDIRENTRY_SIZE);
    std::printf("  |-- %dx%d\tcolorcount:%d\tbpp:%d\tsz:%d\toffset:%d\n", e.width, e.height,
                e.color_count, e.bit_count, e.size, e.offset);

    // The size and offset are read as unsigned: a negative one lies past any
    // real file and is a short read like any other.
    const auto size = static_cast<std::uint32_t>(e.size);
    const auto offset = static_cast<std::uint32_t>(e.offset);
    if (file_length >= 0) {
      const auto total = static_cast<std::uint64_t>(file_length);
      if (size > total || offset > total - size) return -1;
    }
    // Seeking first: a stream that cannot seek, whose length is not known,
    // ends here before anything is allocated for the claim.
    if (file_seek64(file, offset, SEEK_SET) != 0) return -1;
    alloc_probe_note(size);
    Bytes data(static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size)));
    if (!data) return -1;
    if (size > 0 && std::fread(data.get(), 1, size, file) != size) return -1;

    if (e.width != 0 && e.height != 0) {
      // Real icons carry PNG streams below 256 x 256 too; those are written
      // out as they are rather than misread as bitmaps.
      if (starts_with(data.get(), size, PNG_SIGNATURE) ||
          starts_with(data.get(), size, JPEG_SIGNATURE)) {
        std::printf("    - %d x %d (%dbpp)\n", e.width, e.height, e.bit_count);
        pass_through(display, data.get(), size, e.width, e.height, e.bit_count);
      } else {
        decode_icon_bitmap(display, e, data.get());
      }
    } else {
      std::printf("    - 256 x 256 (%dbpp)\n", e.bit_count);
      pass_through(display, data.get(), size, 256, 256, e.bit_count);
    }
    // Each entry's buffer is released once the entry is done: keeping them
    // all to the end would let many entries pointing at the same large region
    // multiply the memory used.
  }
  return 0;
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
  return process_icon_stream(file.get(), display.c_str());
}

}  // namespace tavrik::app
