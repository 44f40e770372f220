// Small containers made in memory for the container tests: PE files with a
// resource section laid out the way linkers lay it out (in the order given),
// NE files with a resource table, animated cursors, and group resources.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavrik::test {

using Bytes = std::vector<unsigned char>;

// One resource: a type, an integer ID or (when name is not empty) a string
// name, a language and the resource's bytes. With data_of set, the language
// entry points at the data entry of that earlier resource instead (what a
// crafted file does to list one group under many names).
inline constexpr std::size_t OWN_DATA = ~std::size_t{0};
struct Resource {
  std::uint32_t type;
  std::uint32_t id;
  std::u16string name;
  std::uint16_t language;
  Bytes data;
  std::size_t data_of = OWN_DATA;
};

// The resource section of a PE file placed at section_rva: the three-level
// directory (types, names and languages in the order the list first names
// them), the data entries, the names, then the data.
Bytes pe_resource_section(const std::vector<Resource>& resources, std::uint32_t section_rva);
// A PE32 (or PE32+) file whose one section, at RVA 0x1000, holds `section`
// as the resource table.
Bytes pe_file(const Bytes& section, bool pe64);
inline constexpr std::uint32_t PE_SECTION_RVA = 0x1000;
inline constexpr std::size_t PE_SECTION_OFFSET = 0x200;  // file offset of the section

// NE: resources of integer types (0x8003 ...), integer IDs (high bit added
// here) or ASCII names; each resource padded to whole alignment units.
struct NeResource {
  std::uint16_t type;
  std::uint16_t id;
  std::string name;
  Bytes data;
  std::size_t data_of = OWN_DATA;  // the entry gives that earlier resource's offset and length
};
Bytes ne_file(const std::vector<NeResource>& resources, unsigned shift);
inline constexpr std::size_t NE_HEADER_OFFSET = 0x40;
inline constexpr std::size_t NE_TABLE_OFFSET = 0x80;  // the resource table's file offset

// RIFF ACON with an anih chunk and a fram list of the given icon files.
Bytes ani_file(const std::vector<Bytes>& frames);
// RIFF ACON of the given chunks (tag and body each, padded here), for
// animations laid out by hand.
Bytes riff_acon(const std::vector<std::pair<std::string, Bytes>>& chunks);

// A compiled resource file: the empty entry, then each resource with its
// 32-bit header (type and name as numbers, or strings when name / type_name
// is not empty).
struct ResEntry {
  std::uint32_t type;
  std::uint32_t id;
  std::u16string name;
  std::uint16_t language;
  Bytes data;
  std::u16string type_name = {};
};
Bytes res_file(const std::vector<ResEntry>& entries);

// Group resources. Icon entry: width, height, colours, bit count, byte count, ID.
struct GroupEntry {
  std::uint16_t width;
  std::uint16_t height;
  std::uint8_t colours;
  std::uint16_t planes;
  std::uint16_t bit_count;
  std::uint32_t bytes;
  std::uint16_t id;
};
Bytes icon_group(const std::vector<GroupEntry>& entries);
Bytes cursor_group(const std::vector<GroupEntry>& entries);

void put16(Bytes& b, std::size_t at, std::uint32_t v);
void put32(Bytes& b, std::size_t at, std::uint32_t v);
void add16(Bytes& b, std::uint32_t v);
void add32(Bytes& b, std::uint32_t v);

}  // namespace tavrik::test
