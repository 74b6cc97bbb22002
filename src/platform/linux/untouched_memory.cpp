#include "platform/untouched_memory.hpp"

#include <sys/mman.h>

namespace folio::platform {

void* reserve_untouched(std::size_t size)
{
    // Anonymous mappings start as the shared zero page; MAP_NORESERVE keeps them out of the commit charge.
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void release_untouched(void* block, std::size_t size)
{
    if (block)
        ::munmap(block, size);
}

} // namespace folio::platform
