// Large working buffers from the operating system, part of the platform seam.
//
// On the machines Tavrik runs on, the first touch of every fresh 4 KiB page
// traps into the kernel and costs about 10 microseconds, more than decoding
// the pixels that land on it. A block from alloc_large has a mapping of its
// own, which the kernel is asked to back with huge pages where it offers them
// (Linux: transparent huge pages through madvise, which turn 512 traps into
// one); elsewhere it is ordinary memory. Built with AddressSanitizer, the
// blocks come from the C heap instead, so that the sanitizer keeps watching
// every access to them.
//
// Threads: both functions may be called from any thread at any time.
#pragma once

#include <cstddef>

namespace tavrik::platform {

// At least size bytes (size 0 is taken as 1), all zero, aligned at least as
// malloc aligns (16 bytes); null when the memory cannot be had. Meant for blocks of a
// megabyte and more: each one costs a system call to get and one to give
// back.
void* alloc_large(std::size_t size);

// Gives back a block from alloc_large; size is the size it was asked for.
// A null block is ignored.
void free_large(void* block, std::size_t size);

// Asks the C heap to keep the memory a program frees for its next blocks
// rather than give it back to the system at once: with the GNU C library,
// blocks of up to 32 MiB come from the heap instead of mappings of their own
// (unmapped when freed), and the heap is trimmed only once 128 MiB are free
// at its top. A program that frees and allocates pictures and files of the
// same sizes again and again (the tool over many icons) then touches fresh
// pages once, not once for each block. Elsewhere (and under AddressSanitizer)
// it does nothing. Call it once, before the first threads start.
void keep_freed_memory();

}  // namespace tavrik::platform
