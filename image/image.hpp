// The image record and the operations over it: one-time codec start-up,
// saving to a file, and the alpha flattening that precedes JPEG encoding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrik {

inline constexpr std::int32_t IMAGE_BMP = 1;
inline constexpr std::int32_t IMAGE_JPEG = 2;
inline constexpr std::int32_t IMAGE_PNG = 3;

// An image in memory: width x height pixels of 4 bytes R, G, B, A, rows top
// to bottom without padding. The record never frees its pixels: loaded
// records release them with image_release, other owners the way they
// allocated them.
struct ImageData {
  std::int32_t type;
  std::uint8_t quality;  // JPEG quality 1..100; 0 means 80; PNG ignores it
  std::uint32_t width;
  std::uint32_t height;
  unsigned char* pixels;
};

// Makes sure the PNG kit and the JPEG decoder are set up (once per process).
// -1 when the PNG kit cannot be initialised; the next call tries again.
int image_codecs_init();

// Writes the record to the file in the format its type names (IMAGE_PNG,
// IMAGE_JPEG); other types write nothing. 0, or -1 when the file cannot be
// created (nothing is written then).
int image_save(ImageData* image, const char* path);

// Composites every pixel over black and makes it opaque: each colour byte
// becomes A * C / full (clamped to 255), alpha 255; full 0 clears every byte.
int image_flatten_alpha(ImageData* image, std::uint8_t full);
int pixels_flatten_alpha(unsigned char* pixels, std::uint32_t width, std::uint32_t height,
                         std::uint8_t full);

}  // namespace tavrik
