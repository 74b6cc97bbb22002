#include "platform/untouched_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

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

std::size_t release_untouched_pages(void* block, std::size_t from, std::size_t to)
{
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    // The block starts on a page, so offsets round as addresses do.
    const std::size_t first = (from + page - 1) / page * page;
    const std::size_t end = to / page * page;
    if (!block || end <= first)
        return from;
    ::madvise(static_cast<char*>(block) + first, end - first, MADV_DONTNEED);
    return end;
}

void release_file_pages(const void* block, std::size_t size)
{
    if (block && size > 0)
        ::madvise(const_cast<void*>(block), size, MADV_DONTNEED);
}

} // namespace folio::platform
