// Shared between the icon file reader and the bitmap decoder.
#pragma once

#include <cstdint>

#include "tavrik/icon/icon_file.hpp"

namespace tavrik::icon_detail {

// Whether Windows draws a bitmap entry of `size` bytes: its compression is
// one it draws in an icon.
bool bitmap_drawable(const unsigned char* data, std::uint32_t size);

// The listing fields and decoded size of a bitmap entry of `size` bytes.
IconBitmapInfo bitmap_info(const unsigned char* data, std::uint32_t size, const IconDirEntry& dir);

}  // namespace tavrik::icon_detail
