#pragma once

#include <cstddef>

// Memory that reads as zeros and costs nothing until it is written: for buffers a library demands but never uses.
namespace folio::platform {

// A block of `size` zero bytes taken straight from the system, so that no page of it is resident until written (an
// allocator would clear reused memory by writing it). nullptr when the system refuses. Give it back with
// release_untouched with the same size.
void* reserve_untouched(std::size_t size);
void release_untouched(void* block, std::size_t size);

} // namespace folio::platform
