// Fuzz target: container recognition, the group list of PE, NE and animated
// cursor files, every group's display name and built file. Beyond the
// sanitizers it checks what every built .ico / .cur must be whatever the
// input: a directory whose entries lie back to back after it, the last one
// ending at the end of the file; a frame is bytes of the input itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tavrik/icon/icon_container.hpp"

namespace {

std::uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void check_built(const tavrik::IconGroupFile& f, const tavrik::IconGroup& g, const std::uint8_t* data,
                 std::size_t size) {
  if (f.count == 0) {
    if (f.data != nullptr) std::abort();
    return;
  }
  if (g.kind == tavrik::ICON_GROUP_FRAME) {
    if (f.size != g.data_size || g.data_offset > size || g.data_size > size - g.data_offset ||
        std::memcmp(f.data, data + g.data_offset, f.size) != 0)
      std::abort();
    return;
  }
  std::size_t next = 6 + 16 * std::size_t{f.count};
  if (f.size < next || (f.data[4] | (f.data[5] << 8)) != f.count) std::abort();
  if (f.data[2] != (g.kind == tavrik::ICON_GROUP_CURSOR ? 2 : 1)) std::abort();
  for (std::size_t i = 0; i < f.count; ++i) {
    const unsigned char* e = f.data + 6 + 16 * i;
    if (le32(e + 12) != next) std::abort();
    next += le32(e + 8);
  }
  if (next != f.size || f.size - 6 - 16 * std::size_t{f.count} > size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrik::IconContainer c;
  int result = tavrik::icon_container_open(&c, data, size);
  if (c.kind != tavrik::icon_container_kind(data, size)) std::abort();
  if ((result == 0) == (c.damaged != 0)) std::abort();
  if (c.kind == tavrik::ICON_CONTAINER_ICO && c.group_count != 0) std::abort();
  for (std::size_t i = 0; i < c.group_count; ++i) {
    char name[1024];
    int n = tavrik::icon_group_display_name(&c, i, "fuzz.bin", name, sizeof name);
    if (n >= 0 && std::strlen(name) != static_cast<std::size_t>(n)) std::abort();
    tavrik::IconGroupFile f;
    tavrik::icon_group_build(&c, i, &f);
    check_built(f, c.groups[i], data, size);
    std::free(f.data);
  }
  tavrik::icon_container_close(&c);
  return 0;
}
