// Fuzz target: container recognition, the group list of PE, NE, compiled
// resource and animated cursor files, every group's display name and built
// file, an animation's playing order. Beyond the sanitizers it checks what
// must hold whatever the input: the container kind agrees with the input
// kind of the first bytes; a built .ico / .cur is a directory whose entries
// each lay the next image or point at one an earlier entry laid, the last
// image ending at the end of the file, its images no larger in total than
// the input; a frame is bytes of the input itself; a group marked as
// another's builds the same file; a playing order names only frames that
// exist and is no longer than the data allows.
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
    if (le32(e + 12) == next) {
      next += le32(e + 8);
      continue;
    }
    // An image laid before: the same offset and size as an earlier entry.
    bool earlier = false;
    for (std::size_t j = 0; j < i && !earlier; ++j)
      earlier = std::memcmp(f.data + 6 + 16 * j + 8, e + 8, 8) == 0;
    if (!earlier) std::abort();
  }
  if (next != f.size || f.size - 6 - 16 * std::size_t{f.count} > size) std::abort();
}

int container_of_input(int input, int container) {
  switch (input) {
    case tavrik::ICON_INPUT_PROGRAM:
      return container == tavrik::ICON_CONTAINER_PE || container == tavrik::ICON_CONTAINER_NE
                 ? container
                 : tavrik::ICON_CONTAINER_MZ;
    case tavrik::ICON_INPUT_ANIMATION: return tavrik::ICON_CONTAINER_ANI;
    case tavrik::ICON_INPUT_RESOURCES: return tavrik::ICON_CONTAINER_RES;
    default: return tavrik::ICON_CONTAINER_ICO;
  }
}

void check_animation(const tavrik::IconContainer& c, std::size_t size) {
  tavrik::IconAnimation a;
  int result = tavrik::icon_animation_read(&c, &a);
  if (result != 0) {
    if (a.sequence != nullptr || a.rates != nullptr || a.step_count != 0) std::abort();
    return;
  }
  if (c.kind != tavrik::ICON_CONTAINER_ANI || a.frame_count != c.group_count) std::abort();
  if (a.step_count > size / 4 + a.frame_count) std::abort();
  if ((a.sequence == nullptr) != (a.step_count == 0) || (a.rates == nullptr) != (a.step_count == 0))
    std::abort();
  for (std::uint32_t i = 0; i < a.step_count; ++i)
    if (a.sequence[i] >= a.frame_count) std::abort();
  tavrik::icon_animation_release(&a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrik::IconContainer c;
  int result = tavrik::icon_container_open(&c, data, size);
  if (c.kind != tavrik::icon_container_kind(data, size)) std::abort();
  if (c.kind != container_of_input(tavrik::icon_input_kind(data, size), c.kind)) std::abort();
  if ((result == 0) == (c.damaged != 0)) std::abort();
  if ((c.kind == tavrik::ICON_CONTAINER_ICO || c.kind == tavrik::ICON_CONTAINER_MZ) && c.group_count != 0)
    std::abort();
  for (std::size_t i = 0; i < c.group_count; ++i) {
    const tavrik::IconGroup& g = c.groups[i];
    char name[1024];
    int n = tavrik::icon_group_display_name(&c, i, "fuzz.bin", name, sizeof name);
    if (n >= 0 && std::strlen(name) != static_cast<std::size_t>(n)) std::abort();
    tavrik::IconGroupFile f;
    tavrik::icon_group_build(&c, i, &f);
    check_built(f, g, data, size);
    if (g.same_as > i || c.groups[g.same_as].same_as != g.same_as) std::abort();
    if (g.same_as != i) {
      // Built again only to hold the mark to its promise.
      tavrik::IconGroupFile first;
      tavrik::icon_group_build(&c, g.same_as, &first);
      if (first.size != f.size || (f.size != 0 && std::memcmp(first.data, f.data, f.size) != 0)) std::abort();
      std::free(first.data);
    }
    std::free(f.data);
  }
  check_animation(c, size);
  tavrik::icon_container_close(&c);
  return 0;
}
