// Icon and cursor groups inside PE and NE programs, compiled resource files
// and animated cursors.
//
// Opening a container walks its resource table (or its .res entries, or its
// RIFF chunks) once and keeps two lists: the groups, in stored order, and
// the image resources the groups name, sorted for lookup. Groups built from
// the same bytes to the same file are marked, so that a caller builds them
// once. Building a group turns its 14-byte group entries into 16-byte
// .ico / .cur entries and lays each image it names once after the
// directory. Nothing read from the data is trusted: each offset is checked
// against the bytes that are really there before it is followed, and the
// resource directory is walked with a depth limit and a record of the
// directories already seen, so no crafted file can make the walk loop.
#include "tavrik/icon/icon_container.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "util/bytes.hpp"

namespace tavrik {
namespace {

constexpr std::uint32_t RT_CURSOR = 1;
constexpr std::uint32_t RT_ICON = 3;
constexpr std::uint32_t RT_GROUP_CURSOR = 12;
constexpr std::uint32_t RT_GROUP_ICON = 14;
constexpr std::uint16_t NE_TYPE_FLAG = 0x8000;
constexpr unsigned NE_MAX_SHIFT = 15;
constexpr std::size_t GROUP_HEADER = 6;
constexpr std::size_t GROUP_ENTRY = 14;
constexpr std::size_t FILE_ENTRY = 16;
constexpr std::size_t HOTSPOT = 4;
constexpr std::size_t PE_DIR_HEADER = 16;
constexpr std::size_t PE_DIR_ENTRY = 8;
constexpr std::size_t PE_DATA_ENTRY = 16;
constexpr std::size_t PE_SECTION = 40;
constexpr std::size_t NE_TYPE_BLOCK = 8;
constexpr std::size_t NE_ENTRY = 12;
constexpr std::size_t ICON_DIR_PREFIX = 6;  // reserved, type, count
constexpr std::size_t MZ_HEADER = 0x40;
constexpr std::size_t RES_SIZES = 8;        // DataSize, HeaderSize
constexpr std::size_t RES_TRAILER = 16;     // DataVersion .. Characteristics
constexpr std::size_t RES_EMPTY_HEADER = 32;
constexpr std::size_t ANI_HEADER = 36;
constexpr std::size_t PNG_IHDR_END = 24;    // signature, IHDR length and tag, width, height

// An image resource (RT_ICON or RT_CURSOR) a group entry may name.
struct ImageRes {
  std::uint32_t type;
  std::uint32_t id;
  std::uint16_t language;
  std::uint32_t order;       // position among the images as stored
  std::size_t offset;
  std::size_t length;        // the resource's length as the table gives it
  std::size_t present;       // bytes of it inside the data
};

// A read-only view of the data whose every access is bounds-checked.
class Bytes {
 public:
  Bytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t size() const { return size_; }
  bool has(std::size_t offset, std::size_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }
  std::uint16_t u16(std::size_t offset) const {
    return static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
  }
  std::uint32_t u32(std::size_t offset) const {
    return static_cast<std::uint32_t>(u16(offset)) |
           (static_cast<std::uint32_t>(u16(offset + 2)) << 16);
  }
  const unsigned char* at(std::size_t offset) const { return data_ + offset; }

 private:
  const unsigned char* data_;
  std::size_t size_;
};

// What opening gathers before it is handed over in the plain record.
struct Listing {
  std::vector<IconGroup> groups;
  std::vector<ImageRes> images;
  bool damaged = false;
};

void fail_listing(Listing& out) { out.damaged = true; }

bool is_pe(const Bytes& b, std::size_t* header) {
  if (!b.has(0, MZ_HEADER) || b.u16(0) != 0x5A4D) return false;
  std::size_t pe = b.u32(0x3C);
  if (!b.has(pe, 4) || std::memcmp(b.at(pe), "PE\0\0", 4) != 0) return false;
  *header = pe;
  return true;
}

bool is_ne(const Bytes& b, std::size_t* header) {
  if (!b.has(0, MZ_HEADER) || b.u16(0) != 0x5A4D) return false;
  std::size_t ne = b.u32(0x3C);
  if (!b.has(ne, 2) || std::memcmp(b.at(ne), "NE", 2) != 0) return false;
  *header = ne;
  return true;
}

bool is_ani(const Bytes& b) {
  return b.has(0, 12) && std::memcmp(b.at(0), "RIFF", 4) == 0 &&
         std::memcmp(b.at(8), "ACON", 4) == 0;
}

// ---- PE ------------------------------------------------------------------

struct Section {
  std::uint32_t virtual_address;
  std::uint32_t span;       // max(virtual size, raw size)
  std::uint32_t raw_size;
  std::uint32_t raw_pointer;
};

class PeReader {
 public:
  PeReader(const Bytes& b, Listing& out) : b_(b), out_(out) {}

  void read(std::size_t pe) {
    if (!b_.has(pe, 24)) return fail();
    std::size_t sections = b_.u16(pe + 6);
    std::size_t optional_size = b_.u16(pe + 20);
    std::size_t optional = pe + 24;
    if (optional_size < 2 || !b_.has(optional, optional_size)) return fail();
    std::size_t directories = 0;
    switch (b_.u16(optional)) {
      case 0x10B: directories = 96; break;
      case 0x20B: directories = 112; break;
      default: return fail();
    }
    if (optional_size < directories) return fail();
    std::uint32_t directory_count = b_.u32(optional + directories - 4);
    // A program without a resource table holds no groups; that is no damage.
    if (directory_count <= 2 || optional_size < directories + 3 * 8) return;
    std::uint32_t resource_rva = b_.u32(optional + directories + 16);
    if (resource_rva == 0) return;
    std::size_t table = optional + optional_size;
    if (!b_.has(table, sections * PE_SECTION)) return fail();
    for (std::size_t i = 0; i < sections; ++i) {
      std::size_t s = table + i * PE_SECTION;
      Section sec{b_.u32(s + 12), std::max(b_.u32(s + 8), b_.u32(s + 16)), b_.u32(s + 16),
                  b_.u32(s + 20)};
      sections_.push_back(sec);
    }
    if (!map(resource_rva, &root_, &root_size_)) return fail();
    walk_types();
  }

 private:
  void fail() { out_.damaged = true; }

  // File offset of an RVA and the bytes from there to the end of its
  // section's data in the file.
  bool map(std::uint32_t rva, std::size_t* offset, std::size_t* present) const {
    for (const Section& s : sections_) {
      if (rva < s.virtual_address || rva - s.virtual_address >= s.span) continue;
      std::uint32_t delta = rva - s.virtual_address;
      if (delta >= s.raw_size) return false;
      std::size_t at = static_cast<std::size_t>(s.raw_pointer) + delta;
      if (at >= b_.size()) return false;
      *offset = at;
      *present = std::min<std::size_t>(s.raw_size - delta, b_.size() - at);
      return true;
    }
    return false;
  }

  // Opens the directory at `offset` from the root: its entry count is held
  // against the section's bytes, and a directory already walked is refused.
  bool open_dir(std::size_t offset, std::size_t* first, std::size_t* count) {
    if (offset > root_size_ || root_size_ - offset < PE_DIR_HEADER) return false;
    if (!seen_.insert(offset).second) return false;
    std::size_t at = root_ + offset;
    std::size_t n = static_cast<std::size_t>(b_.u16(at + 12)) + b_.u16(at + 14);
    if (n > (root_size_ - offset - PE_DIR_HEADER) / PE_DIR_ENTRY) return false;
    *first = at + PE_DIR_HEADER;
    *count = n;
    return true;
  }

  void walk_types() {
    std::size_t first = 0, count = 0;
    if (!open_dir(0, &first, &count)) return fail();
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t e = first + i * PE_DIR_ENTRY;
      std::uint32_t name = b_.u32(e), target = b_.u32(e + 4);
      if (name & 0x80000000u) continue;  // a type named by a string is none of ours
      if (name != RT_GROUP_ICON && name != RT_GROUP_CURSOR && name != RT_ICON && name != RT_CURSOR)
        continue;
      if (!(target & 0x80000000u)) {
        fail();
        continue;
      }
      walk_names(name, target & 0x7FFFFFFFu);
    }
  }

  void walk_names(std::uint32_t type, std::size_t offset) {
    std::size_t first = 0, count = 0;
    if (!open_dir(offset, &first, &count)) return fail();
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t e = first + i * PE_DIR_ENTRY;
      std::uint32_t name = b_.u32(e), target = b_.u32(e + 4);
      IconGroup g{};
      if (name & 0x80000000u) {
        std::size_t at = name & 0x7FFFFFFFu;
        if (at > root_size_ || root_size_ - at < 2) {
          fail();
          continue;
        }
        std::size_t length = b_.u16(root_ + at);
        if ((root_size_ - at - 2) / 2 < length) {
          fail();
          continue;
        }
        if (type == RT_ICON || type == RT_CURSOR) continue;  // groups name images by number
        g.name_offset = root_ + at + 2;
        g.name_length = static_cast<std::uint32_t>(length);
        g.name_wide = 1;
      } else {
        g.id = name;
      }
      if (!(target & 0x80000000u)) {
        fail();
        continue;
      }
      walk_languages(type, g, target & 0x7FFFFFFFu);
    }
  }

  void walk_languages(std::uint32_t type, IconGroup named, std::size_t offset) {
    std::size_t first = 0, count = 0;
    if (!open_dir(offset, &first, &count)) return fail();
    std::size_t groups_before = out_.groups.size();
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t e = first + i * PE_DIR_ENTRY;
      std::uint32_t language = b_.u32(e), target = b_.u32(e + 4);
      // A fourth level, or a language named by a string, is not a resource
      // layout any linker writes.
      if ((target & 0x80000000u) || (language & 0x80000000u) || language > 0xFFFF) {
        fail();
        continue;
      }
      if (target > root_size_ || root_size_ - target < PE_DATA_ENTRY) {
        fail();
        continue;
      }
      std::uint32_t rva = b_.u32(root_ + target), length = b_.u32(root_ + target + 4);
      std::size_t at = 0, present = 0;
      if (!map(rva, &at, &present)) {
        fail();
        continue;
      }
      if (present < length) fail();
      present = std::min<std::size_t>(present, length);
      if (type == RT_ICON || type == RT_CURSOR) {
        // Only a whole image is an image; a cut one is left out.
        if (present < length) continue;
        out_.images.push_back(ImageRes{type, named.id, static_cast<std::uint16_t>(language),
                                       static_cast<std::uint32_t>(out_.images.size()), at,
                                       length, present});
        continue;
      }
      IconGroup g = named;
      g.kind = type == RT_GROUP_ICON ? ICON_GROUP_ICON : ICON_GROUP_CURSOR;
      g.language = static_cast<std::uint16_t>(language);
      g.data_offset = at;
      g.data_size = present;
      out_.groups.push_back(g);
    }
    if (out_.groups.size() - groups_before > 1)
      for (std::size_t i = groups_before; i < out_.groups.size(); ++i) out_.groups[i].shared_name = 1;
  }

  const Bytes& b_;
  Listing& out_;
  std::vector<Section> sections_;
  std::size_t root_ = 0;
  std::size_t root_size_ = 0;
  std::set<std::size_t> seen_;
};

// ---- NE ------------------------------------------------------------------

void read_ne(const Bytes& b, std::size_t ne, Listing& out) {
  if (!b.has(ne, 0x28)) {
    out.damaged = true;
    return;
  }
  std::size_t resources = b.u16(ne + 0x24);
  // The resident-name table starts where a missing resource table would.
  if (resources == b.u16(ne + 0x26)) return;
  std::size_t table = ne + resources;
  if (!b.has(table, 2)) {
    out.damaged = true;
    return;
  }
  unsigned shift = b.u16(table);
  if (shift > NE_MAX_SHIFT) {
    out.damaged = true;
    return;
  }
  std::size_t at = table + 2;
  for (;;) {
    if (!b.has(at, 2)) {
      out.damaged = true;
      return;
    }
    std::uint16_t type = b.u16(at);
    if (type == 0) return;
    if (!b.has(at, NE_TYPE_BLOCK)) {
      out.damaged = true;
      return;
    }
    std::size_t count = b.u16(at + 2);
    at += NE_TYPE_BLOCK;
    if (!b.has(at, count * NE_ENTRY)) {
      out.damaged = true;
      return;
    }
    for (std::size_t i = 0; i < count; ++i, at += NE_ENTRY) {
      std::uint32_t kind = type & NE_TYPE_FLAG ? type & 0x7FFFu : 0;
      if (kind != RT_GROUP_ICON && kind != RT_GROUP_CURSOR && kind != RT_ICON && kind != RT_CURSOR)
        continue;
      std::size_t offset = static_cast<std::size_t>(b.u16(at)) << shift;
      std::size_t length = static_cast<std::size_t>(b.u16(at + 2)) << shift;
      std::uint16_t id = b.u16(at + 6);
      IconGroup g{};
      if (id & 0x8000u) {
        g.id = id & 0x7FFFu;
      } else {
        std::size_t name = table + id;
        if (!b.has(name, 1) || !b.has(name + 1, b.at(name)[0])) {
          out.damaged = true;
          continue;
        }
        if (kind == RT_ICON || kind == RT_CURSOR) continue;  // groups name images by number
        g.name_offset = name + 1;
        g.name_length = b.at(name)[0];
      }
      if (offset >= b.size()) {
        out.damaged = true;
        continue;
      }
      // The padding after the last resource may be cut off at the end of
      // the file; whether what is missing mattered is known only when the
      // group entry gives the image's true length.
      std::size_t present = std::min(length, b.size() - offset);
      if (kind == RT_ICON || kind == RT_CURSOR) {
        out.images.push_back(ImageRes{kind, g.id, 0, static_cast<std::uint32_t>(out.images.size()),
                                      offset, length, present});
        continue;
      }
      g.kind = kind == RT_GROUP_ICON ? ICON_GROUP_ICON : ICON_GROUP_CURSOR;
      g.data_offset = offset;
      g.data_size = present;
      out.groups.push_back(g);
    }
  }
}

// ---- compiled resource files ---------------------------------------------

// A type or name field of a .res entry header: 0xFFFF and a number, or
// UTF-16LE characters ending with a zero character.
struct ResName {
  bool number;
  std::uint32_t id;
  std::size_t offset;   // a string's characters
  std::size_t length;   // characters, the terminating zero not counted
};

// Reads the field at `at`, which must end before `end`; moves `at` past it.
bool read_res_name(const Bytes& b, std::size_t* at, std::size_t end, ResName* out) {
  if (*at > end || end - *at < 2) return false;
  if (b.u16(*at) == 0xFFFF) {
    if (end - *at < 4) return false;
    *out = ResName{true, b.u16(*at + 2), 0, 0};
    *at += 4;
    return true;
  }
  for (std::size_t p = *at; end - p >= 2; p += 2) {
    if (b.u16(p) != 0) continue;
    *out = ResName{false, 0, *at, (p - *at) / 2};
    *at = p + 2;
    return true;
  }
  return false;
}

// Entries one after another, each DWORD-aligned: DataSize, HeaderSize, the
// type and the name, padding to a DWORD, DataVersion, MemoryFlags,
// LanguageId, Version, Characteristics; then the data. The first is the
// empty entry that marks the format. Every size is checked against the
// bytes there; the first entry that cannot be read ends the walk, as
// nothing after it can be found.
void walk_res(const Bytes& b, Listing& out) {
  std::size_t at = 0;
  bool first = true;
  while (at < b.size()) {
    if (b.size() - at < RES_SIZES) return fail_listing(out);
    std::size_t data_size = b.u32(at), header_size = b.u32(at + 4);
    if (header_size < RES_EMPTY_HEADER || header_size > b.size() - at) return fail_listing(out);
    const std::size_t header_end = at + header_size;
    std::size_t p = at + RES_SIZES;
    ResName type{}, name{};
    if (!read_res_name(b, &p, header_end, &type) || !read_res_name(b, &p, header_end, &name))
      return fail_listing(out);
    p += (4 - p % 4) % 4;  // entries start DWORD-aligned, so this aligns within the entry
    if (p > header_end || header_end - p < RES_TRAILER) return fail_listing(out);
    const std::uint16_t language = b.u16(p + 6);
    const std::size_t data = header_end;
    std::size_t present = std::min(data_size, b.size() - data);
    if (first) {
      // The empty entry that opens the file: nothing else is one.
      if (data_size != 0 || header_size != RES_EMPTY_HEADER || !type.number || type.id != 0 ||
          !name.number || name.id != 0)
        return fail_listing(out);
      first = false;
    } else if (type.number && (type.id == RT_GROUP_ICON || type.id == RT_GROUP_CURSOR ||
                               type.id == RT_ICON || type.id == RT_CURSOR)) {
      if (type.id == RT_ICON || type.id == RT_CURSOR) {
        // Groups name images by number; only a whole image is an image.
        if (name.number && present == data_size)
          out.images.push_back(ImageRes{type.id, name.id, language,
                                        static_cast<std::uint32_t>(out.images.size()), data,
                                        data_size, present});
      } else {
        IconGroup g{};
        g.kind = type.id == RT_GROUP_ICON ? ICON_GROUP_ICON : ICON_GROUP_CURSOR;
        if (name.number) {
          g.id = name.id;
        } else {
          g.name_offset = name.offset;
          g.name_length = static_cast<std::uint32_t>(std::min<std::size_t>(name.length, 0xFFFFFFFFu));
          g.name_wide = 1;
        }
        g.language = language;
        g.data_offset = data;
        g.data_size = present;
        out.groups.push_back(g);
      }
    }
    if (present < data_size) return fail_listing(out);
    // The padding after the last entry's data may be missing.
    const std::size_t end = data + data_size;
    const std::size_t padding = (4 - end % 4) % 4;
    if (b.size() - end <= padding) return;
    at = end + padding;
  }
}

// One name in several entries (of one kind) is one name in several
// languages: its groups are told apart by language, as in a PE file, where
// the directory holds the languages of a name together.
void mark_shared_names(const Bytes& b, Listing& out) {
  std::map<std::tuple<int, std::uint32_t, std::u16string>, std::size_t> seen;
  for (const IconGroup& g : out.groups) {
    std::u16string name;
    for (std::size_t i = 0; i < g.name_length; ++i)
      name += static_cast<char16_t>(b.u16(g.name_offset + 2 * i));
    ++seen[{g.kind, g.name_length == 0 ? g.id : 0, name}];
  }
  for (IconGroup& g : out.groups) {
    std::u16string name;
    for (std::size_t i = 0; i < g.name_length; ++i)
      name += static_cast<char16_t>(b.u16(g.name_offset + 2 * i));
    if (seen[{g.kind, g.name_length == 0 ? g.id : 0, name}] > 1) g.shared_name = 1;
  }
}

void read_res(const Bytes& b, Listing& out) {
  walk_res(b, out);
  mark_shared_names(b, out);
}

// ---- ANI -----------------------------------------------------------------

// Walks the RIFF chunks in [at, end): calls visit(tag offset, body offset,
// body length) for each. A chunk claiming more than is left is cut to what is
// left and marks the listing damaged; bodies of odd length are padded to even.
template <typename Visit>
void walk_chunks(const Bytes& b, std::size_t at, std::size_t end, Listing& out, Visit visit) {
  while (end - at >= 8) {
    std::size_t length = b.u32(at + 4);
    std::size_t body = at + 8;
    if (length > end - body) {
      out.damaged = true;
      length = end - body;
    }
    visit(at, body, length);
    std::size_t step = length + (length & 1);
    if (step >= end - body) break;
    at = body + step;
  }
}

void read_ani(const Bytes& b, Listing& out) {
  // The RIFF size is compared in 64 bits: on a 32-bit build a size near 4 GiB
  // plus its 8-byte header would wrap.
  std::size_t end = static_cast<std::size_t>(
      std::min<std::uint64_t>(b.size(), std::uint64_t{b.u32(4)} + 8));
  std::uint32_t frame = 0;
  bool header = false;
  if (end < 12) {
    out.damaged = true;
    return;
  }
  walk_chunks(b, 12, end, out, [&](std::size_t at, std::size_t body, std::size_t length) {
    if (std::memcmp(b.at(at), "anih", 4) == 0 && !header) {
      // A header cut short cannot be read; one that is missing leaves the
      // frames readable, only without a playing order.
      header = true;
      if (length < ANI_HEADER) out.damaged = true;
      return;
    }
    if (std::memcmp(b.at(at), "LIST", 4) != 0 || length < 4 ||
        std::memcmp(b.at(body), "fram", 4) != 0)
      return;
    walk_chunks(b, body + 4, body + length, out,
                [&](std::size_t sub, std::size_t sub_body, std::size_t sub_length) {
                  if (std::memcmp(b.at(sub), "icon", 4) != 0) return;
                  IconGroup g{};
                  g.kind = ICON_GROUP_FRAME;
                  g.id = frame++;
                  g.data_offset = sub_body;
                  g.data_size = sub_length;
                  out.groups.push_back(g);
                });
  });
}

// ---- building ------------------------------------------------------------

bool image_before(const ImageRes& a, const ImageRes& b) {
  if (a.type != b.type) return a.type < b.type;
  if (a.id != b.id) return a.id < b.id;
  return a.order < b.order;
}

// The image of the given type and ID in the group's language, else the first
// one stored.
const ImageRes* find_image(const ImageRes* images, std::size_t count, std::uint32_t type,
                           std::uint32_t id, std::uint16_t language) {
  ImageRes key{type, id, 0, 0, 0, 0, 0};
  const ImageRes* first = std::lower_bound(images, images + count, key, image_before);
  const ImageRes* chosen = nullptr;
  for (const ImageRes* p = first; p != images + count && p->type == type && p->id == id; ++p) {
    if (chosen == nullptr) chosen = p;
    if (p->language == language) return p;
  }
  return chosen;
}


struct Entry {
  unsigned char head[8];   // width, height, colours, reserved, planes, bit count
  const unsigned char* image;
  std::size_t size;
  std::size_t first;       // the entry that lays these image bytes (itself when first)
};

// An image's height from its own header: a bitmap's (BITMAPCOREHEADER or
// BITMAPINFOHEADER and its successors) is the XOR and AND masks together,
// so half of it; a PNG's is its IHDR's. 0 when it cannot be read.
std::uint32_t image_height(const unsigned char* image, std::size_t size) {
  static constexpr unsigned char PNG[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (size >= PNG_IHDR_END && std::memcmp(image, PNG, sizeof PNG) == 0 &&
      std::memcmp(image + 12, "IHDR", 4) == 0)
    return bytes::read_be32(image + 20);
  if (size < 4) return 0;
  const std::uint32_t header = bytes::read_le32(image);
  if (header == 12 && size >= 12) return bytes::read_le16(image + 6) / 2u;
  if (header >= 40 && size >= 40) {
    const std::uint32_t height = bytes::read_le32(image + 8);
    return height < 0x80000000u ? height / 2 : 0;  // a top-down bitmap is no icon image
  }
  return 0;
}

int build_frame(const IconContainer* c, const IconGroup& g, IconGroupFile* out) {
  if (g.data_size == 0) return 0;
  auto* copy = static_cast<unsigned char*>(std::malloc(g.data_size));
  if (copy == nullptr) return -1;
  std::memcpy(copy, c->data + g.data_offset, g.data_size);
  out->data = copy;
  out->size = g.data_size;
  out->count = 1;
  return 0;
}

int build_group(const IconContainer* c, const IconGroup& g, IconGroupFile* out) {
  Bytes b(c->data, c->size);
  const auto* images = static_cast<const ImageRes*>(c->images);
  bool cursor = g.kind == ICON_GROUP_CURSOR;
  bool damaged = false;
  if (g.data_size < GROUP_HEADER) return -1;
  std::size_t count = b.u16(g.data_offset + 4);
  std::size_t room = (g.data_size - GROUP_HEADER) / GROUP_ENTRY;
  if (count > room) {
    damaged = true;
    count = room;
  }
  std::vector<Entry> entries;
  entries.reserve(count);
  // Image bytes already laid, by their place in the data and length: an
  // image named again is not laid again.
  std::map<std::pair<const unsigned char*, std::size_t>, std::size_t> laid;
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t e = g.data_offset + GROUP_HEADER + i * GROUP_ENTRY;
    std::uint32_t bytes_in_res = b.u32(e + 8);
    std::uint16_t id = b.u16(e + 12);
    const ImageRes* res =
        find_image(images, c->image_count, cursor ? RT_CURSOR : RT_ICON, id, g.language);
    if (res == nullptr) continue;
    std::size_t size = res->length;
    // NE lengths are whole alignment units: the group entry gives the exact
    // length when it lies within them.
    if (c->kind == ICON_CONTAINER_NE && bytes_in_res <= res->length) size = bytes_in_res;
    if (size > res->present) {
      damaged = true;
      continue;
    }
    Entry out_entry{};
    const unsigned char* image = c->data + res->offset;
    if (cursor) {
      if (size < HOTSPOT) {
        damaged = true;
        continue;
      }
      std::uint16_t width = b.u16(e);
      std::uint32_t height = b.u16(e + 2) / 2u;
      // Some resource compilers store the height undoubled: the image's
      // own header is what Windows draws.
      const std::uint32_t own = image_height(image + HOTSPOT, size - HOTSPOT);
      if (own != height && own >= 1 && own <= 256) height = own;
      out_entry.head[0] = static_cast<unsigned char>(width);
      out_entry.head[1] = static_cast<unsigned char>(height);
      std::memcpy(out_entry.head + 4, image, HOTSPOT);
      image += HOTSPOT;
      size -= HOTSPOT;
    } else {
      std::memcpy(out_entry.head, b.at(e), 8);
    }
    out_entry.image = image;
    out_entry.size = size;
    out_entry.first = entries.size();
    auto [place, added] = laid.emplace(std::make_pair(image, size), entries.size());
    if (!added) {
      out_entry.first = place->second;
    } else {
      // Distinct images may still overlap in the data; the file built never
      // holds more image bytes than the container itself.
      if (size > c->size - total) {
        damaged = true;
        break;
      }
      total += size;
    }
    entries.push_back(out_entry);
  }
  int result = damaged ? -1 : 0;
  if (entries.empty()) return result;
  std::size_t directory = GROUP_HEADER + entries.size() * FILE_ENTRY;
  std::size_t file_size = directory + total;
  if (file_size > 0xFFFFFFFFu) return -1;  // offsets are 32-bit fields
  auto* file = static_cast<unsigned char*>(std::malloc(file_size));
  if (file == nullptr) return -1;
  bytes::write_le16(file, 0);
  bytes::write_le16(file + 2, static_cast<std::uint16_t>(cursor ? 2 : 1));
  bytes::write_le16(file + 4, static_cast<std::uint16_t>(entries.size()));
  std::vector<std::size_t> at(entries.size());
  std::size_t offset = directory;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    unsigned char* d = file + GROUP_HEADER + i * FILE_ENTRY;
    const Entry& en = entries[i];
    if (en.first == i) {
      at[i] = offset;
      std::memcpy(file + offset, en.image, en.size);
      offset += en.size;
    } else {
      at[i] = at[en.first];
    }
    std::memcpy(d, en.head, 8);
    bytes::write_le32(d + 8, static_cast<std::uint32_t>(en.size));
    bytes::write_le32(d + 12, static_cast<std::uint32_t>(at[i]));
  }
  out->data = file;
  out->size = file_size;
  out->count = static_cast<std::uint16_t>(entries.size());
  return result;
}

bool name_char_kept(std::uint32_t ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_' || ch == '-';
}

std::string group_name(const IconContainer* c, const IconGroup& g) {
  std::string name;
  char number[16];
  if (g.kind == ICON_GROUP_CURSOR) name = "cursor-";
  if (g.name_length == 0 || g.kind == ICON_GROUP_FRAME) {
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(g.id));
    name += number;
  } else if (g.name_wide) {
    Bytes b(c->data, c->size);
    for (std::size_t i = 0; i < g.name_length; ++i) {
      std::uint32_t unit = b.u16(g.name_offset + 2 * i);
      // A surrogate pair is one character.
      if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < g.name_length) {
        std::uint32_t next = b.u16(g.name_offset + 2 * i + 2);
        if (next >= 0xDC00 && next < 0xE000) ++i;
      }
      name += name_char_kept(unit) ? static_cast<char>(unit) : '_';
    }
  } else {
    for (std::size_t i = 0; i < g.name_length; ++i) {
      unsigned char ch = c->data[g.name_offset + i];
      name += name_char_kept(ch) ? static_cast<char>(ch) : '_';
    }
  }
  if (g.shared_name) {
    std::snprintf(number, sizeof number, "-%u", static_cast<unsigned>(g.language));
    name += number;
  }
  return name;
}

// A group resource must hold its header and the entries it counts.
void check_group_resources(const Bytes& b, Listing& out) {
  for (const IconGroup& g : out.groups) {
    if (g.kind == ICON_GROUP_FRAME) continue;
    if (g.data_size < GROUP_HEADER ||
        (g.data_size - GROUP_HEADER) / GROUP_ENTRY < b.u16(g.data_offset + 4))
      out.damaged = true;
  }
}

// Marks each group with the first group that builds the same file: same
// kind, same group resource bytes (offset and size), and a language that
// picks the same images. A language picks among images only for numbers
// stored in several languages; a group whose language is none of theirs
// gets the first stored image of every number, as does any other such
// group, so those languages count as one. Needs the images sorted.
void mark_same_groups(Listing& out) {
  std::set<std::pair<std::uint32_t, std::uint16_t>> deciding;  // image type, language
  const std::vector<ImageRes>& im = out.images;
  for (std::size_t i = 0; i < im.size();) {
    std::size_t j = i + 1;
    while (j < im.size() && im[j].type == im[i].type && im[j].id == im[i].id) ++j;
    if (j - i > 1)
      for (std::size_t k = i; k < j; ++k) deciding.insert({im[k].type, im[k].language});
    i = j;
  }
  struct Key {
    int kind;
    std::size_t offset, size;
    std::uint32_t language;  // 0x10000: a language that decides nothing
    std::size_t index;
    auto tie() const { return std::tie(kind, offset, size, language, index); }
  };
  std::vector<Key> keys;
  for (std::size_t i = 0; i < out.groups.size(); ++i) {
    IconGroup& g = out.groups[i];
    g.same_as = i;
    if (g.kind == ICON_GROUP_FRAME) continue;
    const std::uint32_t type = g.kind == ICON_GROUP_CURSOR ? RT_CURSOR : RT_ICON;
    const std::uint32_t language = deciding.count({type, g.language}) ? g.language : 0x10000u;
    keys.push_back(Key{g.kind, g.data_offset, g.data_size, language, i});
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.tie() < b.tie(); });
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const Key& a = keys[i - 1];
    const Key& k = keys[i];
    if (a.kind == k.kind && a.offset == k.offset && a.size == k.size && a.language == k.language)
      out.groups[k.index].same_as = out.groups[a.index].same_as;
  }
}

template <typename T>
T* copy_out(const std::vector<T>& v) {
  if (v.empty()) return nullptr;
  auto* p = static_cast<T*>(std::malloc(v.size() * sizeof(T)));
  if (p != nullptr) std::memcpy(p, v.data(), v.size() * sizeof(T));
  return p;
}

}  // namespace

int icon_input_kind(const unsigned char* head, std::size_t size) {
  if (head == nullptr || size == 0) return ICON_INPUT_UNKNOWN;
  const std::size_t n = std::min(size, ICON_INPUT_HEAD_SIZE);
  const auto begins = [&](const char* text, std::size_t length) {
    return n >= length && std::memcmp(head, text, length) == 0;
  };
  // An icon directory: reserved 0 and type 1 or 2, with at least one entry.
  // A prefix of such a header is an icon cut short.
  if (n < ICON_DIR_PREFIX) {
    static constexpr unsigned char ICON[4] = {0, 0, 1, 0}, CURSOR[4] = {0, 0, 2, 0};
    if (n >= 3 && std::memcmp(head, ICON, n < 4 ? n : 4) == 0) return ICON_INPUT_ICON;
    if (n >= 3 && std::memcmp(head, CURSOR, n < 4 ? n : 4) == 0) return ICON_INPUT_CURSOR;
  } else if (head[0] == 0 && head[1] == 0 && head[3] == 0 && (head[2] == 1 || head[2] == 2) &&
             (head[4] != 0 || head[5] != 0)) {
    return head[2] == 1 ? ICON_INPUT_ICON : ICON_INPUT_CURSOR;
  }
  if (begins("MZ", 2)) return ICON_INPUT_PROGRAM;
  if (begins("RIFF", 4) && n >= 12 && std::memcmp(head + 8, "ACON", 4) == 0)
    return ICON_INPUT_ANIMATION;
  // A compiled resource file opens with an empty entry: no data, a 32-byte
  // header, type and name both the number 0.
  static constexpr unsigned char RES[16] = {0, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
  if (n >= sizeof RES && std::memcmp(head, RES, sizeof RES) == 0) return ICON_INPUT_RESOURCES;
  static constexpr unsigned char PNG[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n >= sizeof PNG && std::memcmp(head, PNG, sizeof PNG) == 0) return ICON_INPUT_PNG;
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return ICON_INPUT_JPEG;
  if (begins("GIF87a", 6) || begins("GIF89a", 6)) return ICON_INPUT_GIF;
  // "BM" alone begins much text; the DIB header's own size must be one that
  // a bitmap file carries.
  if (begins("BM", 2) && n >= 18) {
    const std::uint32_t dib = static_cast<std::uint32_t>(head[14] | (head[15] << 8) |
                                                         (head[16] << 16)) |
                              (static_cast<std::uint32_t>(head[17]) << 24);
    if (dib == 12 || dib == 16 || dib == 40 || dib == 52 || dib == 56 || dib == 64 ||
        dib == 108 || dib == 124)
      return ICON_INPUT_BMP;
  }
  return ICON_INPUT_UNKNOWN;
}

const char* icon_input_picture_word(int kind) {
  switch (kind) {
    case ICON_INPUT_PNG: return "PNG";
    case ICON_INPUT_JPEG: return "JPEG";
    case ICON_INPUT_BMP: return "BMP";
    case ICON_INPUT_GIF: return "GIF";
    default: return nullptr;
  }
}

int icon_container_kind(const unsigned char* data, std::size_t size) {
  if (data == nullptr) return ICON_CONTAINER_ICO;
  Bytes b(data, size);
  std::size_t header = 0;
  switch (icon_input_kind(data, size)) {
    case ICON_INPUT_PROGRAM:
      if (is_pe(b, &header)) return ICON_CONTAINER_PE;
      if (is_ne(b, &header)) return ICON_CONTAINER_NE;
      return ICON_CONTAINER_MZ;
    case ICON_INPUT_ANIMATION: return ICON_CONTAINER_ANI;
    case ICON_INPUT_RESOURCES: return ICON_CONTAINER_RES;
    default: return ICON_CONTAINER_ICO;
  }
}

int icon_container_open(IconContainer* c, const unsigned char* data, std::size_t size) {
  *c = IconContainer{};
  c->data = data;
  c->size = data == nullptr ? 0 : size;
  c->kind = icon_container_kind(data, c->size);
  if (c->kind == ICON_CONTAINER_ICO) return 0;
  try {
    Listing listing;
    Bytes b(data, c->size);
    std::size_t header = 0;
    if (c->kind == ICON_CONTAINER_PE && is_pe(b, &header)) {
      PeReader(b, listing).read(header);
    } else if (c->kind == ICON_CONTAINER_NE && is_ne(b, &header)) {
      read_ne(b, header, listing);
    } else if (c->kind == ICON_CONTAINER_RES) {
      read_res(b, listing);
    } else if (c->kind == ICON_CONTAINER_ANI) {
      read_ani(b, listing);
    } else if (c->size < MZ_HEADER) {
      // A DOS, LE or LX program holds no groups; one shorter than its own
      // header is cut short.
      listing.damaged = true;
    }
    std::stable_sort(listing.images.begin(), listing.images.end(), image_before);
    check_group_resources(b, listing);
    mark_same_groups(listing);
    c->groups = copy_out(listing.groups);
    auto* images = copy_out(listing.images);
    if ((c->groups == nullptr && !listing.groups.empty()) ||
        (images == nullptr && !listing.images.empty())) {
      std::free(c->groups);
      std::free(images);
      c->groups = nullptr;
      c->damaged = 1;
      return -1;
    }
    c->group_count = listing.groups.size();
    c->images = images;
    c->image_count = listing.images.size();
    c->damaged = listing.damaged ? 1 : 0;
  } catch (const std::bad_alloc&) {
    c->damaged = 1;
    return -1;
  }
  return c->damaged ? -1 : 0;
}

void icon_container_close(IconContainer* c) {
  std::free(c->groups);
  std::free(c->images);
  *c = IconContainer{};
}

int icon_group_build(const IconContainer* c, std::size_t index, IconGroupFile* out) {
  *out = IconGroupFile{};
  if (index >= c->group_count) return -1;
  const IconGroup& g = c->groups[index];
  try {
    return g.kind == ICON_GROUP_FRAME ? build_frame(c, g, out) : build_group(c, g, out);
  } catch (const std::bad_alloc&) {
    std::free(out->data);
    *out = IconGroupFile{};
    return -1;
  }
}

int icon_group_display_name(const IconContainer* c, std::size_t index, const char* file_name,
                            char* out, std::size_t cap) {
  if (index >= c->group_count || out == nullptr || file_name == nullptr) return -1;
  try {
    std::string name = file_name;
    name += '.';
    name += group_name(c, c->groups[index]);
    if (name.size() >= cap || name.size() > 0x7FFFFFFF) return -1;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return static_cast<int>(name.size());
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int icon_animation_read(const IconContainer* c, IconAnimation* out) {
  *out = IconAnimation{};
  if (c == nullptr || c->kind != ICON_CONTAINER_ANI || c->data == nullptr) return -1;
  Bytes b(c->data, c->size);
  if (!is_ani(b)) return -1;
  const std::size_t end = static_cast<std::size_t>(
      std::min<std::uint64_t>(b.size(), std::uint64_t{b.u32(4)} + 8));
  if (end < 12) return -1;  // a RIFF size that does not cover its own form type
  // The first of each chunk at the top level: body offset and length.
  struct Found {
    bool seen = false;
    std::size_t body = 0, length = 0;
  } header, sequence, rate;
  Listing scratch;
  walk_chunks(b, 12, end, scratch, [&](std::size_t at, std::size_t body, std::size_t length) {
    Found* f = std::memcmp(b.at(at), "anih", 4) == 0   ? &header
               : std::memcmp(b.at(at), "seq ", 4) == 0 ? &sequence
               : std::memcmp(b.at(at), "rate", 4) == 0 ? &rate
                                                       : nullptr;
    if (f != nullptr && !f->seen) *f = Found{true, body, length};
  });
  if (!header.seen || header.length < ANI_HEADER) return -1;
  const std::uint32_t frames =
      static_cast<std::uint32_t>(std::min<std::size_t>(c->group_count, 0xFFFFFFFFu));
  const std::size_t steps_claimed = b.u32(header.body + 8);
  const std::uint32_t default_rate = b.u32(header.body + 28);
  const std::size_t rates_stored = rate.seen ? rate.length / 4 : 0;
  try {
    std::vector<std::uint32_t> order, rates;
    std::size_t steps = sequence.seen ? sequence.length / 4 : frames;
    if (steps_claimed != 0) steps = std::min(steps, steps_claimed);
    for (std::size_t k = 0; k < steps; ++k) {
      const std::uint32_t frame =
          sequence.seen ? b.u32(sequence.body + 4 * k) : static_cast<std::uint32_t>(k);
      if (frame >= frames) continue;  // a step the player could not show
      order.push_back(frame);
      rates.push_back(k < rates_stored ? b.u32(rate.body + 4 * k) : default_rate);
    }
    out->frame_count = frames;
    out->default_rate = default_rate;
    if (order.empty()) return 0;
    out->sequence = copy_out(order);
    out->rates = copy_out(rates);
    if (out->sequence == nullptr || out->rates == nullptr) {
      icon_animation_release(out);
      return -1;
    }
    out->step_count = static_cast<std::uint32_t>(order.size());
  } catch (const std::bad_alloc&) {
    icon_animation_release(out);
    return -1;
  }
  return 0;
}

void icon_animation_release(IconAnimation* animation) {
  if (animation == nullptr) return;
  std::free(animation->sequence);
  std::free(animation->rates);
  *animation = IconAnimation{};
}

}  // namespace tavrik
