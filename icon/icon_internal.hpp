// Shared between the icon file reader and the bitmap decoder.
#pragma once

#include <cstdint>

#include "tavrik/icon/icon_file.hpp"

namespace tavrik::icon_detail {

// The listing fields and decoded size of a bitmap entry of `size` bytes.
IconBitmapInfo bitmap_info(const unsigned char* data, std::uint32_t size, const IconDirEntry& dir);

}  // namespace tavrik::icon_detail
