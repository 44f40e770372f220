// Reading an icon file: directory listing, pass-through of embedded PNG/JPEG
// streams, and hand-off of bitmap entries to the bitmap decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tavrik::app {

// One ICONDIRENTRY as stored (16 bytes, little-endian).
struct IconDirEntry {
  std::uint8_t width;        // 0 stands for 256
  std::uint8_t height;       // 0 stands for 256
  std::uint8_t color_count;
  std::uint8_t reserved;
  std::uint16_t planes;
  std::uint16_t bit_count;
  std::int32_t size;         // byte size of the image data
  std::int32_t offset;       // from the start of the file
};

inline constexpr int ICONDIR_SIZE = 6;
inline constexpr int ICONDIRENTRY_SIZE = 16;

// Lists the icon file, program, library or animated cursor named by path and
// writes its images into the current directory; a container's groups are
// listed one after another, each under its own display name. 0 when every
// read succeeded, -1 when the file cannot be opened, a read comes up short, a
// container is damaged or holds no icon or cursor group.
int process_icon_file(const char* path);

// An icon file on an open stream (read from where it stands to its end);
// display_name is the name the listing and the output files use.
int process_icon_stream(std::FILE* file, const char* display_name);

// An icon file held in memory.
int process_icon_memory(const unsigned char* data, std::size_t size, const char* display_name);

// The output names of one icon file. A name already taken gets -2 before its
// extension, the next -3, and so on, so no entry overwrites another's file.
class OutputNames {
 public:
  std::string claim(std::string name);

 private:
  std::unordered_set<std::string> taken_;
  // The next number to try for a name, so that a directory repeating one
  // name many times costs no more than a different name each time.
  std::unordered_map<std::string, unsigned> next_;
};

// Decodes one bitmap entry (data holds exactly entry.size bytes) and saves it
// as PNG, under a name claimed from names (when not null).
void decode_icon_bitmap(const char* display_name, const IconDirEntry& entry,
                        const unsigned char* data, OutputNames* names);

}  // namespace tavrik::app
