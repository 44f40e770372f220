/*
 * Turns lists of resources, animation frames or group entries into the bytes of container files,
 * with no state kept between calls. The PE and NE builders first work out where each part goes,
 * then fill a zeroed buffer of the final size through put16 and put32, so both passes must walk
 * the lists in the same order. The RIFF, compiled resource and group builders append with add16
 * and add32 instead, and the first two go back to set a size once it is known. pe_file wraps the
 * section that pe_resource_section makes, and the two must agree on the section's RVA.
 */
#include "icon/container_builder.hpp"

#include <algorithm>
#include <map>

namespace tavrik::test {

// Little-endian, low byte first; bits above the low 16 are dropped. The buffer must already reach
// at + 1, as nothing grows here.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  // put16 keeps just the low half of v, so 0x12345678 becomes 78 56 34 12.
  put16(b, at, v);
  put16(b, at + 2, v >> 16);
}
void add16(Bytes& b, std::uint32_t v) {
  b.resize(b.size() + 2);
  put16(b, b.size() - 2, v);
}
void add32(Bytes& b, std::uint32_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, v);
}

namespace {

// The key of a second-level directory entry. Both fields count: two resources with the same name
// but different ids get separate entries, so resources meant to share a name must carry the same
// id too.
struct NameKey {
  std::uint32_t id;
  std::u16string name;
  bool operator==(const NameKey& o) const { return id == o.id && name == o.name; }
};

// Position of x in v, appended when absent. The linear search keeps first-mention order, which a
// sorted container would lose.
template <typename T>
std::size_t index_of(std::vector<T>& v, const T& x) {
  auto it = std::find(v.begin(), v.end(), x);
  if (it != v.end()) return static_cast<std::size_t>(it - v.begin());
  v.push_back(x);
  return v.size() - 1;
}

// The 16 bytes before a directory's 8-byte entries; the fields ahead of the two counts stay zero.
Bytes dir_header(std::size_t named, std::size_t ids) {
  Bytes d(16, 0);
  put16(d, 12, static_cast<std::uint32_t>(named));
  put16(d, 14, static_cast<std::uint32_t>(ids));
  return d;
}

}  // namespace

Bytes pe_resource_section(const std::vector<Resource>& resources, std::uint32_t section_rva) {
  // The tree in first-mention order: types, names per type, resources per name.
  std::vector<std::uint32_t> types;
  std::vector<std::vector<NameKey>> names;
  std::vector<std::vector<std::vector<std::size_t>>> leaves;
  for (std::size_t r = 0; r < resources.size(); ++r) {
    const Resource& res = resources[r];
    std::size_t t = index_of(types, res.type);
    // index_of has just added a type, so names and leaves grow with it and all three stay indexed
    // by the same t.
    if (names.size() < types.size()) {
      names.emplace_back();
      leaves.emplace_back();
    }
    std::size_t n = index_of(names[t], NameKey{res.id, res.name});
    if (leaves[t].size() < names[t].size()) leaves[t].emplace_back();
    // The index is kept, not the resource, because it also selects the data entry later.
    leaves[t][n].push_back(r);
  }
  // Offsets: root, type directories, name directories, data entries, names, data.
  std::size_t at = 16 + 8 * types.size();
  std::vector<std::size_t> type_dir(types.size());
  // Name directories follow the last type directory, so their offsets need a second loop, after
  // the first has moved past them all. With one type, one name and one language, the type
  // directory is at 24, the name directory at 48 and the data entry at 72.
  std::vector<std::vector<std::size_t>> name_dir(types.size());
  for (std::size_t t = 0; t < types.size(); ++t) {
    type_dir[t] = at;
    at += 16 + 8 * names[t].size();
  }
  for (std::size_t t = 0; t < types.size(); ++t)
    for (std::size_t n = 0; n < names[t].size(); ++n) {
      name_dir[t].push_back(at);
      at += 16 + 8 * leaves[t][n].size();
    }
  // Each resource gets a slot, even one with data_of, so that a resource's index is also its slot
  // number; a slot without data of its own stays zero.
  std::vector<std::size_t> data_entry(resources.size());
  for (std::size_t r = 0; r < resources.size(); ++r) {
    data_entry[r] = at;
    at += 16;
  }
  // A name used under several types or ids is stored once and its offset shared.
  std::map<std::u16string, std::size_t> string_at;
  for (const Resource& res : resources)
    if (!res.name.empty() && !string_at.count(res.name)) {
      string_at[res.name] = at;
      at += 2 + 2 * res.name.size();
    }
  // Data starts on an 8-byte boundary: 90 becomes 96, and 88 stays 88.
  at = (at + 7) & ~std::size_t{7};
  std::vector<std::size_t> data_at(resources.size());
  for (std::size_t r = 0; r < resources.size(); ++r) {
    data_at[r] = at;
    if (resources[r].data_of == OWN_DATA) at = (at + resources[r].data.size() + 7) & ~std::size_t{7};
  }
  // Offsets are final from here on; place copies into existing bytes and does not extend the
  // buffer.
  Bytes s(at, 0);
  auto place = [&](std::size_t offset, const Bytes& b) { std::copy(b.begin(), b.end(), s.begin() + static_cast<long>(offset)); };
  place(0, dir_header(0, types.size()));
  for (std::size_t t = 0; t < types.size(); ++t) {
    put32(s, 16 + 8 * t, types[t]);
    // The high bit marks an offset to a further directory; without it the offset is that of a data
    // entry, as at the language level below.
    put32(s, 16 + 8 * t + 4, 0x80000000u | static_cast<std::uint32_t>(type_dir[t]));
    std::size_t named = 0;
    // Only the header's counts tell names from IDs; the entries themselves stay in list order, so
    // a caller who wants named entries first must list them first.
    for (const NameKey& k : names[t]) named += k.name.empty() ? 0u : 1u;
    place(type_dir[t], dir_header(named, names[t].size() - named));
    for (std::size_t n = 0; n < names[t].size(); ++n) {
      std::size_t e = type_dir[t] + 16 + 8 * n;
      const NameKey& k = names[t][n];
      put32(s, e, k.name.empty() ? k.id : 0x80000000u | static_cast<std::uint32_t>(string_at[k.name]));
      put32(s, e + 4, 0x80000000u | static_cast<std::uint32_t>(name_dir[t][n]));
      place(name_dir[t][n], dir_header(0, leaves[t][n].size()));
      for (std::size_t l = 0; l < leaves[t][n].size(); ++l) {
        std::size_t r = leaves[t][n][l];
        std::size_t le = name_dir[t][n] + 16 + 8 * l;
        put32(s, le, resources[r].language);
        // Follows data_of one step only, so it must name a resource that has its own data; the
        // slot of another borrower is zero.
        std::size_t d = resources[r].data_of == OWN_DATA ? r : resources[r].data_of;
        put32(s, le + 4, static_cast<std::uint32_t>(data_entry[d]));
      }
    }
  }
  for (std::size_t r = 0; r < resources.size(); ++r) {
    if (resources[r].data_of != OWN_DATA) continue;
    // Directory offsets count from the section's start, but a data entry holds an RVA. Data at
    // offset 88 in a section at 0x1000 is written as 0x1058.
    put32(s, data_entry[r], section_rva + static_cast<std::uint32_t>(data_at[r]));
    put32(s, data_entry[r] + 4, static_cast<std::uint32_t>(resources[r].data.size()));
    place(data_at[r], resources[r].data);
  }
  for (const auto& [name, offset] : string_at) {
    // A 16-bit count of UTF-16 units comes first and there is no terminator, which matches the 2 +
    // 2 * size reserved above.
    put16(s, offset, static_cast<std::uint32_t>(name.size()));
    for (std::size_t i = 0; i < name.size(); ++i) put16(s, offset + 2 + 2 * i, name[i]);
  }
  return s;
}

// The section must have been built for PE_SECTION_RVA, since its data entries hold absolute RVAs.
// The headers fit before PE_SECTION_OFFSET: in the larger PE32+ form the section header starts at
// 0x148 and ends at 0x170.
Bytes pe_file(const Bytes& section, bool pe64) {
  const std::size_t pe = 0x40;
  const std::size_t optional_size = pe64 ? 240 : 224;
  const std::size_t directories = pe64 ? 112 : 96;
  // The raw size is rounded up to 0x200 bytes, so 0x201 takes 0x400, while the virtual size below
  // stays exact.
  std::size_t raw = (section.size() + 0x1FF) & ~std::size_t{0x1FF};
  Bytes f(PE_SECTION_OFFSET + raw, 0);
  f[0] = 'M';
  f[1] = 'Z';
  put32(f, 0x3C, pe);
  f[pe] = 'P';
  f[pe + 1] = 'E';
  put16(f, pe + 4, pe64 ? 0x8664 : 0x14C);
  put16(f, pe + 6, 1);
  put16(f, pe + 20, static_cast<std::uint32_t>(optional_size));
  put16(f, pe + 22, 0x2102);
  std::size_t opt = pe + 24;
  put16(f, opt, pe64 ? 0x20B : 0x10B);
  put32(f, opt + directories - 4, 16);
  // Directory entries are 8 bytes, so + 16 is the third one, the resource table: its RVA, then its
  // size.
  put32(f, opt + directories + 16, PE_SECTION_RVA);
  put32(f, opt + directories + 20, static_cast<std::uint32_t>(section.size()));
  std::size_t sec = opt + optional_size;
  std::copy_n(".rsrc", 5, f.begin() + static_cast<long>(sec));
  put32(f, sec + 8, static_cast<std::uint32_t>(section.size()));
  put32(f, sec + 12, PE_SECTION_RVA);
  put32(f, sec + 16, static_cast<std::uint32_t>(raw));
  put32(f, sec + 20, PE_SECTION_OFFSET);
  std::copy(section.begin(), section.end(), f.begin() + static_cast<long>(PE_SECTION_OFFSET));
  return f;
}

// data_of must point to an earlier resource with its own data: the offset is read from data_at
// while that list is still growing, and the length from that resource's bytes.
Bytes ne_file(const std::vector<NeResource>& resources, unsigned shift) {
  // Resource table: shift, type blocks in first-mention order, end word,
  // names; then the data from the next alignment unit on.
  std::vector<std::uint16_t> types;
  for (const NeResource& r : resources) index_of(types, r.type);
  // The shift word and the zero word that ends the type blocks.
  std::size_t table_size = 2 + 2;
  for (std::uint16_t t : types) {
    table_size += 8;
    for (const NeResource& r : resources) table_size += r.type == t ? 12 : 0;
  }
  std::map<std::string, std::size_t> name_at;
  for (const NeResource& r : resources)
    if (!r.name.empty() && !name_at.count(r.name)) {
      name_at[r.name] = table_size;
      table_size += 1 + r.name.size();
    }
  // A zero length byte ends the names; the buffer's zero fill supplies it.
  table_size += 1;
  std::size_t unit = std::size_t{1} << shift;
  std::size_t at = NE_TABLE_OFFSET + table_size;
  // Entries store offsets in alignment units, so data must start on one. With shift 4 and one
  // resource with an integer ID the table takes 25 bytes, 128 + 25 = 153 rounds up to 160, and the
  // entry holds 10.
  at = (at + unit - 1) / unit * unit;
  std::vector<std::size_t> data_at;
  for (const NeResource& r : resources) {
    data_at.push_back(r.data_of == OWN_DATA ? at : data_at[r.data_of]);
    if (r.data_of == OWN_DATA) at += (r.data.size() + unit - 1) / unit * unit;
  }
  Bytes f(at, 0);
  f[0] = 'M';
  f[1] = 'Z';
  put32(f, 0x3C, NE_HEADER_OFFSET);
  f[NE_HEADER_OFFSET] = 'N';
  f[NE_HEADER_OFFSET + 1] = 'E';
  // Both header offsets count from the NE header, not from the start of the file. The second one
  // marks where the resource table ends.
  put16(f, NE_HEADER_OFFSET + 0x24, static_cast<std::uint32_t>(NE_TABLE_OFFSET - NE_HEADER_OFFSET));
  put16(f, NE_HEADER_OFFSET + 0x26,
        static_cast<std::uint32_t>(NE_TABLE_OFFSET - NE_HEADER_OFFSET + table_size));
  std::size_t p = NE_TABLE_OFFSET;
  put16(f, p, shift);
  p += 2;
  for (std::uint16_t t : types) {
    std::size_t count = 0;
    for (const NeResource& r : resources) count += r.type == t ? 1 : 0;
    put16(f, p, t);
    put16(f, p + 2, static_cast<std::uint32_t>(count));
    // Type and count take 4 bytes; the other 4 stay zero.
    p += 8;
    for (std::size_t i = 0; i < resources.size(); ++i) {
      const NeResource& r = resources[i];
      if (r.type != t) continue;
      put16(f, p, static_cast<std::uint32_t>(data_at[i] >> shift));
      const Bytes& data = r.data_of == OWN_DATA ? r.data : resources[r.data_of].data;
      // Length in whole units, rounded up: 20 bytes with shift 4 give 2, so a reader sees the
      // padding as part of the resource.
      put16(f, p + 2, static_cast<std::uint32_t>((data.size() + unit - 1) >> shift));
      put16(f, p + 4, 0x30);
      // With the high bit set the value is an integer ID; otherwise it is the name's offset from
      // the start of the resource table.
      put16(f, p + 6, r.name.empty() ? 0x8000u | r.id : static_cast<std::uint32_t>(name_at[r.name]));
      p += 12;
      if (r.data_of == OWN_DATA) std::copy(r.data.begin(), r.data.end(), f.begin() + static_cast<long>(data_at[i]));
    }
  }
  for (const auto& [name, offset] : name_at) {
    // The length is one byte, so a name can have at most 255 characters.
    f[NE_TABLE_OFFSET + offset] = static_cast<unsigned char>(name.size());
    std::copy(name.begin(), name.end(), f.begin() + static_cast<long>(NE_TABLE_OFFSET + offset + 1));
  }
  return f;
}

Bytes ani_file(const std::vector<Bytes>& frames) {
  Bytes list;
  list.insert(list.end(), {'f', 'r', 'a', 'm'});
  for (const Bytes& fr : frames) {
    list.insert(list.end(), {'i', 'c', 'o', 'n'});
    add32(list, static_cast<std::uint32_t>(fr.size()));
    list.insert(list.end(), fr.begin(), fr.end());
    // RIFF chunks start at even offsets. The pad byte is not in the chunk's own size but does
    // count in the enclosing list's.
    if (fr.size() & 1) list.push_back(0);
  }
  Bytes f;
  f.insert(f.end(), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'C', 'O', 'N'});
  f.insert(f.end(), {'a', 'n', 'i', 'h'});
  add32(f, 36);
  // Nine 32-bit values make up the 36 bytes announced above; the frame count is given twice, as
  // frames and as steps.
  for (std::uint32_t v : {36u, static_cast<std::uint32_t>(frames.size()),
                          static_cast<std::uint32_t>(frames.size()), 0u, 0u, 0u, 0u, 6u, 1u})
    add32(f, v);
  f.insert(f.end(), {'L', 'I', 'S', 'T'});
  add32(f, static_cast<std::uint32_t>(list.size()));
  f.insert(f.end(), list.begin(), list.end());
  // The RIFF size leaves out the tag and the size field itself. With no frames the file is 68
  // bytes and the field holds 60.
  put32(f, 4, static_cast<std::uint32_t>(f.size() - 8));
  return f;
}

Bytes riff_acon(const std::vector<std::pair<std::string, Bytes>>& chunks) {
  Bytes f;
  f.insert(f.end(), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'C', 'O', 'N'});
  for (const auto& [tag, body] : chunks) {
    // The tag is copied as it is, so it must be four characters long for the size to land where a
    // reader expects it.
    f.insert(f.end(), tag.begin(), tag.end());
    add32(f, static_cast<std::uint32_t>(body.size()));
    f.insert(f.end(), body.begin(), body.end());
    if (body.size() & 1) f.push_back(0);
  }
  put32(f, 4, static_cast<std::uint32_t>(f.size() - 8));
  return f;
}

// 0xFFFF announces a number; a string goes out as UTF-16 units with a closing zero, so its length
// varies and the caller has to pad after it.
static void add_res_name(Bytes& h, std::uint32_t id, const std::u16string& name) {
  if (name.empty()) {
    add16(h, 0xFFFF);
    add16(h, id);
    return;
  }
  for (char16_t ch : name) add16(h, ch);
  add16(h, 0);
}

Bytes res_file(const std::vector<ResEntry>& entries) {
  // The empty entry: no data, a header size of 32, type 0 and name 0; the resize adds its zero
  // tail.
  Bytes f = {0, 0, 0, 0, 32, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
  f.resize(32, 0);
  for (const ResEntry& e : entries) {
    Bytes h;
    add32(h, static_cast<std::uint32_t>(e.data.size()));
    add32(h, 0);  // the header's size, set below
    add_res_name(h, e.type, e.type_name);
    add_res_name(h, e.id, e.name);
    while (h.size() % 4) h.push_back(0);
    add32(h, 0);           // data version
    add16(h, 0x1030);      // memory flags
    add16(h, e.language);
    add32(h, 0);           // version
    add32(h, 0);           // characteristics
    // Counts the whole header, padding included: 32 with a numeric type and name, 36 with a
    // numeric type and a two-letter name (18 bytes padded to 20, then 16). Padding h on its own is
    // enough because each entry starts at a multiple of 4 in f.
    put32(h, 4, static_cast<std::uint32_t>(h.size()));
    f.insert(f.end(), h.begin(), h.end());
    f.insert(f.end(), e.data.begin(), e.data.end());
    while (f.size() % 4) f.push_back(0);
  }
  return f;
}

// Both kinds have 14-byte entries, but a cursor's width and height take 16 bits each where an icon
// has four single bytes, so colours is not written for cursors.
static Bytes group(const std::vector<GroupEntry>& entries, bool cursor) {
  Bytes g;
  add16(g, 0);
  add16(g, cursor ? 2 : 1);
  add16(g, static_cast<std::uint32_t>(entries.size()));
  for (const GroupEntry& e : entries) {
    if (cursor) {
      add16(g, e.width);
      add16(g, e.height);
    } else {
      // Cut to one byte, so a width of 256 is stored as 0, which is how icon formats write 256.
      g.push_back(static_cast<unsigned char>(e.width));
      g.push_back(static_cast<unsigned char>(e.height));
      g.push_back(e.colours);
      g.push_back(0);
    }
    add16(g, e.planes);
    add16(g, e.bit_count);
    add32(g, e.bytes);
    add16(g, e.id);
  }
  return g;
}

Bytes icon_group(const std::vector<GroupEntry>& entries) { return group(entries, false); }
Bytes cursor_group(const std::vector<GroupEntry>& entries) { return group(entries, true); }

}  // namespace tavrik::test
