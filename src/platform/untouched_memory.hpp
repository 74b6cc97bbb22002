#pragma once

#include <cstddef>

// Memory that reads as zeros and costs nothing until it is written: for buffers a library demands but never uses.
namespace folio::platform {

// A block of `size` zero bytes taken straight from the system, so that no page of it is resident until written (an
// allocator would clear reused memory by writing it). nullptr when the system refuses. Give it back with
// release_untouched with the same size.
void* reserve_untouched(std::size_t size);
void release_untouched(void* block, std::size_t size);

// Gives back the whole pages that lie within [from, to) of a block from reserve_untouched, which then read as zeros
// again: for the part of a large buffer that is done with while the rest is still read. Returns where the pages
// given back end (`from` when no whole page lies in the range), which is where the next call should start.
std::size_t release_untouched_pages(void* block, std::size_t from, std::size_t to);

// Drops this process's resident pages of a read-only file mapping (`block` from mmap, `size` its length); the
// bytes stay the file's and pages read again come back from the system's file cache. Never for a mapping that was
// written: its copies would be lost.
void release_file_pages(const void* block, std::size_t size);

} // namespace folio::platform
