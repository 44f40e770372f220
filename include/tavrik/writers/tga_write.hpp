// TGA writer: an 8-bit-per-channel image from memory as an uncompressed TGA
// file, an 18-byte header and the pixels, bottom row first.
//
// Threads: the writer keeps its state in the call and may run on several
// threads at once (on distinct files).
#pragma once

namespace tavrik {

// Writes width x height pixels of channels bytes each (1 grey, 2 grey and
// alpha, 3 red-green-blue, 4 red-green-blue-alpha), rows top to bottom, to
// path. Colour pixels are stored blue, green, red[, alpha]; grey images are
// stored as TGA greyscale. Nothing is written when channels is not 1-4, when a
// dimension exceeds the header's 16 bits, or when pixels are missing; a
// negative dimension counts as 0. Returns 0 when the whole file was written;
// -1 when nothing was written for the reasons above, or the file could not be
// created, or any byte or the close failed. The file is put in place whole.
int tga_write(const char* path, const unsigned char* pixels, int width, int height, int channels);

}  // namespace tavrik
