// Animated GIF (GIF89a) writer: open a file with the canvas size, add RGBA
// frames one at a time, close.
//
// Each frame gets its own palette of up to 2^depth - 1 colours and a local
// colour table. Pixels that show the same colour as the previous frame get the
// transparent index 0 and are left in place (disposal method 1), so the
// previous frame shows through them and unchanged areas cost almost nothing.
// The file is written under a temporary name in the same folder and takes its
// own name at gif_close, complete with the trailer; an older file of that
// name stays until then (a device or a pipe is written in place).
//
// Threads: a writer record belongs to one thread at a time; distinct records
// may write distinct files on several threads at once.
#pragma once

#include <cstdio>

namespace tavrik {

struct GifWork;  // buffers kept from frame to frame; private to the writer

// One GIF file being written, owned by the caller. A default-constructed
// record is closed; gif_open sets every field.
struct GifAnimation {
  std::FILE* file = nullptr;           // none while closed
  unsigned char* previous = nullptr;   // last quantised frame, width x height x 4
  bool first_frame = false;            // true until the first frame is added
  int width = 0;                       // canvas size given to gif_open
  int height = 0;
  GifWork* work = nullptr;
};

// Creates the file and writes the header, the logical screen descriptor and,
// when delay is not 0, the looping extension (loop forever). Width and height
// must be 0 to 65535, and the canvas must fit this platform's memory sizes
// (32768 x 32768 does not on a 32-bit build). depth and dither are accepted and not used: every frame
// takes its own. 1 on success; 0 when the writer is already open, the size is
// out of range, the file cannot be created or the previous-frame buffer
// cannot be allocated (nothing is created then and the writer stays closed).
int gif_open(GifAnimation* anim, const char* path, int width, int height, int delay, int depth,
             bool dither);

// Adds one frame of width x height RGBA pixels (alpha is ignored) shown for
// delay hundredths of a second, with colour indices of depth bits (1-8), with
// or without error diffusion. 1 when the frame was written; 0 without writing
// anything when the writer is closed, the size differs from the canvas, the
// depth is out of range or the working buffers cannot be allocated (the writer
// stays open), and 0 when writing to the file failed.
int gif_add_frame(GifAnimation* anim, const unsigned char* pixels, int width, int height,
                  int delay, int depth, bool dither);

// Writes the trailer, closes the file, puts it in place and releases the
// buffers. 1 on success; 0 when the writer was not open, or when any write to
// the file or its close failed (the writer is closed all the same, and no
// file of the name is left behind; an older one stays).
int gif_close(GifAnimation* anim);

}  // namespace tavrik
