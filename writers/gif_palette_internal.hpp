// Building blocks of the GIF palette builder, shared with the GIF writer
// (which keeps its working buffers for the life of a file) and the tests.
// Not installed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavrik/writers/gif_palette.hpp"

namespace tavrik {

// A pixel while the palette is built: red | green << 8 | blue << 16. Alpha has
// no part in palette building, so it is not carried.
using GifPixel = std::uint32_t;

inline constexpr GifPixel gif_pack_pixel(const unsigned char* rgba) {
  return static_cast<GifPixel>(rgba[0]) | (static_cast<GifPixel>(rgba[1]) << 8) |
         (static_cast<GifPixel>(rgba[2]) << 16);
}
inline constexpr int gif_pixel_channel(GifPixel p, int channel) {
  return static_cast<int>((p >> (8 * channel)) & 0xFFu);
}

// width x height as a pixel count, false when a frame that large could not be
// addressed with 16 bytes per pixel (the largest working buffer there is).
bool gif_pixel_count(std::uint64_t width, std::uint64_t height, std::size_t* count);

// Copies into scratch, in order, the pixels of frame whose red, green or blue
// differs from previous at the same position; returns how many.
std::size_t gif_compact_changed(const unsigned char* previous, const unsigned char* frame,
                                std::size_t count, GifPixel* scratch);

// Assigns colour indices first .. last - 1 from the n pixels (reordering them)
// and the split of node; split and dist place the subtree's middle index.
void gif_build_subtree(GifPixel* pixels, std::size_t n, int first, int last, int split, int dist,
                       int node, bool for_dither, GifColorTable* table);

// Quickselect on [left, right): afterwards position needed holds the pixel of
// that rank by the channel, with no greater value before it and no smaller one
// after it inside the range.
void gif_select_median(GifPixel* pixels, std::size_t left, std::size_t right, int channel,
                       std::size_t needed);

// Partitions [left, right) around the pixel at pivot and returns its final
// position. Pixels equal to the pivot on the channel go alternately to the
// upper side (the first one) and the lower side (the second one).
std::size_t gif_partition_pixels(GifPixel* pixels, std::size_t left, std::size_t right,
                                 int channel, std::size_t pivot);

void gif_exchange_pixels(GifPixel* pixels, std::size_t a, std::size_t b);

// gif_make_palette with the caller's scratch buffer of at least
// width x height pixels.
void gif_make_palette_with(const unsigned char* previous, const unsigned char* frame,
                           std::size_t width, std::size_t height, int depth, bool for_dither,
                           GifColorTable* table, GifPixel* scratch);

// Number of 32-bit values the dithering work area needs for a row width.
inline constexpr std::size_t gif_dither_work_values(std::size_t width) { return (width + 2) * 3; }

// gif_quantize_dithered with the caller's work area of
// gif_dither_work_values(width) values.
void gif_quantize_dithered_with(const unsigned char* previous, const unsigned char* frame,
                                unsigned char* output, std::size_t width, std::size_t height,
                                const GifColorTable* table, std::int32_t* work);

}  // namespace tavrik
