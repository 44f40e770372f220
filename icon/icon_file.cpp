// Icon file reading: the directory as stored, each entry's bytes taken from
// its own offset once its size and offset are checked against the file's
// length, and the names the entries are saved under.
#include "tavrik/icon/icon_file.hpp"

#include <cstdio>
#include <cstring>
#include <utility>

#include "icon/icon_internal.hpp"
#include "util/bytes.hpp"
#include "util/signatures.hpp"

namespace tavrik {

namespace {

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

std::string format_name(const char* fmt, const char* display, int w, int h, int bpp, int p = 0) {
  std::string out(std::strlen(display) + 80, '\0');
  const int n = std::snprintf(out.data(), out.size(), fmt, display, w, h, bpp, p);
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

}  // namespace

int icon_data_format(const unsigned char* data, std::size_t size) {
  // Four bytes of the PNG signature are enough to tell an entry's form.
  if (signatures::starts_with(data, size, signatures::PNG, 4)) return ICON_FORMAT_PNG;
  if (signatures::starts_with(data, size, signatures::JPEG)) return ICON_FORMAT_JPEG;
  return ICON_FORMAT_BMP;
}

int icon_stream_info(const IconEntry& e, IconStreamInfo* out) {
  *out = IconStreamInfo{};
  if (e.state != ICON_ENTRY_PRESENT || e.data == nullptr) return -1;
  const unsigned char* p = e.data;
  const std::size_t n = e.data_size;
  if (e.format == ICON_FORMAT_PNG) {
    // The signature, then IHDR: length, type, width, height, bit depth,
    // colour type.
    static constexpr unsigned char IHDR[4] = {'I', 'H', 'D', 'R'};
    if (n < 26 || !signatures::starts_with(p, n, signatures::PNG) ||
        std::memcmp(p + 12, IHDR, 4) != 0)
      return -1;
    int samples = 0;
    switch (p[25]) {
      case 0: samples = 1; break;  // grey
      case 2: samples = 3; break;  // RGB
      case 3: samples = 1; break;  // palette index
      case 4: samples = 2; break;  // grey and alpha
      case 6: samples = 4; break;  // RGBA
      default: return -1;
    }
    out->width = bytes::read_be32(p + 16);
    out->height = bytes::read_be32(p + 20);
    out->depth = p[24] * samples;
    return out->width != 0 && out->height != 0 && p[24] != 0 ? 0 : -1;
  }
  if (e.format == ICON_FORMAT_JPEG) {
    // Markers after SOI up to the first frame header (SOF0..SOF15 but DHT,
    // JPG and DAC); a scan before any frame header ends the search.
    std::size_t i = 2;
    while (i + 4 <= n) {
      if (p[i] != 0xFF) return -1;
      const unsigned char m = p[i + 1];
      if (m == 0xFF) {  // fill byte
        ++i;
        continue;
      }
      if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a length
        i += 2;
        continue;
      }
      const std::size_t length = bytes::read_be16(p + i + 2);
      if (length < 2 || m == 0xDA || m == 0xD9) return -1;
      if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
        if (length < 8 || i + 2 + 8 > n) return -1;
        out->height = bytes::read_be16(p + i + 5);
        out->width = bytes::read_be16(p + i + 7);
        out->depth = p[i + 4] * p[i + 9];
        return out->width != 0 && out->height != 0 && out->depth != 0 ? 0 : -1;
      }
      i += 2 + length;
    }
  }
  return -1;
}

int icon_file_read(const unsigned char* file, std::size_t file_length, IconFile* out) {
  *out = IconFile{};
  if (file_length < ICON_DIR_HEADER_SIZE) return -1;
  out->header_read = true;
  out->reserved = bytes::read_le16(file);
  out->type = bytes::read_le16(file + 2);
  out->count = bytes::read_le16(file + 4);
  const std::size_t directory_size = std::size_t{out->count} * ICON_DIR_ENTRY_SIZE;
  if (file_length - ICON_DIR_HEADER_SIZE < directory_size) return -1;
  out->directory_read = true;
  const unsigned char* directory = file + ICON_DIR_HEADER_SIZE;

  int result = 0;
  out->entries.reserve(out->count);
  for (unsigned i = 0; i < out->count; ++i) {
    IconEntry& e = out->entries.emplace_back();
    e.dir = parse_entry(directory + std::size_t{i} * ICON_DIR_ENTRY_SIZE);
    // The size and offset are read as unsigned: a negative one lies past any
    // real file and is a short read like any other.
    const auto size = static_cast<std::uint32_t>(e.dir.size);
    const auto offset = static_cast<std::uint32_t>(e.dir.offset);
    const auto total = static_cast<std::uint64_t>(file_length);
    // An empty entry pointing past the end holds nothing to read: it is
    // skipped and the file still counts as cut short.
    if (size == 0 && offset > total) {
      e.state = ICON_ENTRY_SKIPPED;
      result = -1;
      continue;
    }
    if (size > total || offset > total - size) {
      e.state = ICON_ENTRY_PAST_END;
      return -1;
    }
    e.state = ICON_ENTRY_PRESENT;
    e.data = file + offset;
    e.data_size = size;
    e.format = icon_data_format(e.data, size);
    // Real icons carry PNG streams below 256 x 256 too; those are kept as
    // they are rather than misread as bitmaps. A bitmap is decoded when
    // Windows draws it, whatever size the directory gives.
    e.decodable = e.format == ICON_FORMAT_BMP && icon_detail::bitmap_drawable(e.data, size);
    if (e.decodable) e.bitmap = icon_detail::bitmap_info(e.data, size, e.dir);
  }
  return result;
}

std::string icon_entry_file_name(const char* display, const IconEntry& e) {
  if (e.state != ICON_ENTRY_PRESENT) return {};
  if (e.decodable)
    return format_name("%s.%dx%d_%dbpp_%d.png", display, e.dir.width == 0 ? 256 : e.dir.width,
                       e.dir.height == 0 ? 256 : e.dir.height, e.bitmap.depth,
                       e.bitmap.palette_size);
  if (e.format == ICON_FORMAT_BMP) return {};
  // A stream whose directory leaves out either side is named 256 x 256.
  const int w = e.dir.width != 0 && e.dir.height != 0 ? e.dir.width : 256;
  const int h = e.dir.width != 0 && e.dir.height != 0 ? e.dir.height : 256;
  return format_name(e.format == ICON_FORMAT_PNG ? "%s.%dx%d_%dbpp.png" : "%s.%dx%d_%dbpp.jpg",
                     display, w, h, e.dir.bit_count);
}

std::string IconOutputNames::claim(std::string name) {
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

}  // namespace tavrik
