// Tracked allocation and diagnostics.
//
// The library's own buffers (image loader, file readers, directory listings,
// text helpers, the PNG kit) come from these wrappers over the C runtime heap.
// Each allocation is also appended to a fixed table of address ranges so that
// a check can later ask whether a range of bytes lies inside memory the
// library handed out. The table holds 1024 entries and only grows; entries are
// never removed, so freed and moved blocks keep theirs.
//
// Threads: the allocation wrappers and the range table may be used from
// several threads at once: a new range is added under a lock and published
// with an atomic count, so the range checks read the table without one.
#pragma once

#include <cstdint>

namespace tavrik {

struct MemRange {
  const unsigned char* start;
  const unsigned char* end;  // one past the last recorded byte
};

inline constexpr int MEM_RANGE_CAPACITY = 1024;

void* mem_alloc(int size);
void* mem_calloc(int count, int size);
void* mem_realloc(void* block, int size);
void mem_free(void* block);

void mem_register(const void* start, std::uint32_t length);
void mem_check_range(const void* start, std::uint32_t length);
// The one place a range outside every recorded block is reported. Empty by
// default; a build that wants the report adds it here.
void mem_report_stray(const void* start, const void* end);

// Number of recorded ranges and read access to them (for checks and tests).
int mem_range_count();
const MemRange* mem_ranges();

// Prints at most 50 bytes as " 01 AB FF ..." with an extra space every 8, and
// a newline, on standard error.
void hex_dump(const void* data, std::uint16_t len);

// Prints the formatted message (no newline added) on standard error and ends
// the process with status 1.
[[noreturn]] void fatal_exit(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace tavrik
