// A small GIF reader for the writer's tests: takes a file apart block by
// block and decodes the LZW data while recording every code and the width it
// was read with, so tests can check the layout, not only the pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrik::test {

struct GifCode {
  int value;
  int width;  // bits it was read with
};

struct GifFrameInfo {
  int delay = 0;
  int disposal = 0;
  bool transparent = false;
  int transparent_index = 0;
  int left = 0, top = 0, width = 0, height = 0;
  int table_entries = 0;                   // local colour table entries
  std::vector<unsigned char> color_table;  // 3 bytes per entry
  int min_code_size = 0;
  std::vector<int> sub_blocks;             // lengths of the image data sub-blocks
  std::vector<GifCode> codes;
  std::vector<unsigned char> indices;      // decoded colour indices
};

struct GifFileInfo {
  int width = 0, height = 0;
  bool looping = false;  // NETSCAPE2.0 extension present
  int loop_count = -1;
  std::vector<GifFrameInfo> frames;
  bool trailer = false;
};

// Returns false (with a reason) on anything the writer never produces.
bool read_gif(const std::vector<unsigned char>& file, GifFileInfo* out, std::string* error);

}  // namespace tavrik::test
