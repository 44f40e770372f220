// GIF palette building: reduces one RGBA frame to at most 2^depth - 1
// colours, builds a search tree over them and maps every pixel to a colour
// index, plainly or with error diffusion.
//
// Colour index 0 is kept for "unchanged": it is given only to pixels whose
// red, green and blue equal what the previous quantised frame shows at the
// same position, so that the GIF writer can let the previous frame show
// through. The fourth byte of an input pixel (alpha) is never read.
//
// A quantised frame has 4 bytes per pixel: the colour the pixel now shows in
// bytes 0-2 (the palette colour, or for index 0 the unchanged colour) and the
// colour index in byte 3.
//
// Threads: the functions keep their state in the caller's tables and buffers
// and may run on several threads at once on distinct ones.
#pragma once

#include <cstdint>

namespace tavrik {

// The palette of one frame and a binary search tree over colour space,
// numbered like a heap: node 1 is the root, node k has the children 2k (lower
// side) and 2k + 1 (upper side). Nodes 1 .. 2^depth - 1 split on a channel;
// nodes 2^depth and above are leaves, leaf k standing for colour index
// k - 2^depth. Entries and nodes that no pixel reached hold zeros.
struct GifColorTable {
  int depth;                        // bits per colour index, 1 to 8
  unsigned char red[256];
  unsigned char green[256];
  unsigned char blue[256];
  unsigned char split_channel[256];  // 0 red, 1 green, 2 blue
  unsigned char split_value[256];
};

// The best distance a search starts from.
inline constexpr int GIF_SEARCH_START_DISTANCE = 1000000;

// Builds the table for a frame of width x height pixels. With a previous
// quantised frame, only the pixels whose colour differs from it take part.
// Dithered output wants the darkest and lightest colours as the first and last
// entries, so for_dither makes those the per-channel minimum and maximum of
// their groups instead of the mean. The frame is not modified. A depth outside
// 1-8, or a frame too large to copy, leaves a table of zeros (with the depth
// as given).
void gif_make_palette(const unsigned char* previous, const unsigned char* frame,
                      std::uint32_t width, std::uint32_t height, int depth, bool for_dither,
                      GifColorTable* table);

// Branch-and-bound search below node for the colour nearest to (red, green,
// blue) by the sum of absolute differences. A leaf replaces the best index and
// distance only when it is strictly nearer, so among equal distances the one
// found first wins; the near side of each split is searched first. Index 0 is
// never a result.
void gif_nearest_color(const GifColorTable* table, int red, int green, int blue,
                       int* best_index, int* best_distance, int node);

// Map every pixel to a colour index: error diffusion with the weights 7, 3, 5
// and 1 sixteenths, or plain nearest-colour mapping. output may be the same
// buffer as previous (never the same as frame). A table whose depth is outside
// 1-8 maps nothing.
void gif_quantize_dithered(const unsigned char* previous, const unsigned char* frame,
                           unsigned char* output, std::uint32_t width, std::uint32_t height,
                           const GifColorTable* table);
void gif_quantize_plain(const unsigned char* previous, const unsigned char* frame,
                        unsigned char* output, std::uint32_t width, std::uint32_t height,
                        const GifColorTable* table);

}  // namespace tavrik
