// Resampling of image records: a picture made larger or smaller, and a
// picture fitted inside a square on transparency (the form icon entries take).
//
// Threads: the functions keep their state in the call and may run on several
// threads at once on distinct records (one record is read by any number of
// threads, written by one).
#pragma once

#include <cstdint>

#include "image.hpp"

namespace tavrik {

// Area (exact coverage): every output pixel is the mean of the source area it
// covers, partly covered source pixels counting by the part covered. Exact for
// whole-number ratios, never rings; on enlargement it repeats pixels.
inline constexpr std::int32_t RESIZE_AREA = 0;
// Lanczos-3: a separable windowed sinc three lobes wide (widened by the ratio
// when reducing). Sharper, rings a little at hard edges.
inline constexpr std::int32_t RESIZE_LANCZOS3 = 1;

// Resamples src to width x height pixels into out. The filter runs on colours
// premultiplied by alpha, so the colour of transparent pixels never bleeds
// into their neighbours; each output colour is the filtered premultiplied
// colour divided by the filtered alpha, rounded to nearest, and pixels whose
// alpha rounds to 0 come out as 0, 0, 0, 0. The same size in both directions
// copies the pixels unchanged. out gets src's type and quality, the new size
// and pixels from mem_alloc (release with image_release). 0, or -1 with out
// untouched: a null record or pixels, a side of 0, an unknown filter, an
// output whose byte count would not fit an int, or memory that cannot be had.
int image_resize(const ImageData* src, std::uint32_t width, std::uint32_t height,
                 std::int32_t filter, ImageData* out);

// Resamples src to fit inside a side x side square, keeping its proportions,
// and centres it there on fully transparent pixels (0, 0, 0, 0). The longer
// side becomes side; the shorter becomes shorter * side / longer rounded to
// nearest (halves up), at least 1. The left and top margins are the spare
// pixels halved and rounded down (an odd spare pixel goes right or below). A
// square source is simply resized. Same results and refusals as image_resize.
int image_fit_square(const ImageData* src, std::uint32_t side, std::int32_t filter,
                     ImageData* out);

}  // namespace tavrik
