// The tool's work on one argument: reading it, printing its listing and
// handing its images to the save queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tavrik::app {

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

}  // namespace tavrik::app
