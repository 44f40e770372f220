// JPEG decoder: turns one JPEG file held in memory (8-bit, Huffman-coded,
// baseline or progressive, grey or YCbCr) into 8-bit RGB or grey pixels.
//
// The decoder keeps its whole state in one process-wide context, so one decode
// runs at a time and nothing here is re-entrant. Threads: every function here
// touches that context, so the whole module is used by one thread at a time
// (a program that decodes on several threads serialises the rounds itself). A round is: jpgdec_decode,
// the accessors, jpgdec_done. The pixels belong to the decoder: the pointer
// from jpgdec_image stays valid until the next jpgdec_decode or jpgdec_done,
// and callers copy what they need and never free it.
#pragma once

namespace tavrik {

// Results of jpgdec_decode.
inline constexpr int JPGDEC_OK = 0;           // decoded
inline constexpr int JPGDEC_NOT_JPEG = 1;     // fewer than 2 bytes, or no FF D8 at the start
inline constexpr int JPGDEC_UNSUPPORTED = 2;  // well-formed, but not an 8-bit 1/3-component DCT frame
inline constexpr int JPGDEC_NO_MEMORY = 3;    // an allocation failed, or the frame is too large
inline constexpr int JPGDEC_INTERNAL = 4;     // a plane could not be brought up to the image size
inline constexpr int JPGDEC_BAD_DATA = 5;     // malformed stream

// Clears the context (frees nothing). The context starts out cleared, so a
// program may decode without calling this first.
void jpgdec_init();

// Decodes the JPEG file in data[0 .. size-1]. Releases the previous image
// first. Returns one of the codes above; the accessors describe the image
// only after JPGDEC_OK.
int jpgdec_decode(const unsigned char* data, int size);

int jpgdec_width();
int jpgdec_height();
// 1 unless the image has a single component (grey), then 0.
int jpgdec_is_color();
// Colour: width * height pixels of R, G, B bytes; grey: width * height bytes.
// Rows top to bottom without padding. Null when nothing was decoded.
unsigned char* jpgdec_image();
// width * height * components: the byte size of the image above.
int jpgdec_image_size();

// Frees the decoded image and clears the context; harmless when repeated.
void jpgdec_done();

}  // namespace tavrik
