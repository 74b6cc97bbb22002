#include "platform/memory.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>

namespace folio::platform {

namespace {

    // Trimming below this is not worth what it costs. Memory given back is written again (the system clears each
    // page on its next use) by the next file: converting the shared corpus, giving back whatever was free after
    // every load and file took a fifth more processor time than giving it back only above 48 MiB, for the same
    // peak.
    constexpr std::size_t WORTH_RETURNING = std::size_t(48) << 20;

    // Chosen on the shared corpus's posters: mapping from 4 MiB faulted pictures' rows and samples in again for
    // each picture (a fifth more processor time), from 16 MiB or trimming above 32 MiB kept up to 6 MB more.
    constexpr std::size_t MAPPED_FROM = std::size_t(8) << 20;
    constexpr std::size_t TRIMMED_ABOVE = std::size_t(16) << 20;

    // The part of the heap a conversion's pictures and drawings are first written to, backed by 2 MiB pages. It is
    // left free at the heap's top, so it must stay below the trimming limit.
    constexpr std::size_t LARGE_PAGE = std::size_t(2) << 20;
    constexpr std::size_t LARGE_PAGED = std::size_t(14) << 20;
    static_assert(LARGE_PAGED < TRIMMED_ABOVE);

    // Every page written for the first time costs a fault, tens of microseconds on some virtual machines; a small
    // publication's conversion writes a few megabytes of new pictures, drawings and samples, and its faults were
    // a fifth of its processor time. Where the system offers 2 MiB pages on request, one fault serves 512 pages'
    // worth. The heap is grown by one block, taken from the heap rather than mapped on its own, and freed at once:
    // the heap keeps its space as its free top, where the next allocations are carved from, and the advice stays
    // with those addresses.
    void ask_large_pages_for_heap_top()
    {
        ::mallopt(M_MMAP_THRESHOLD, int(LARGE_PAGED + LARGE_PAGE));
        void* block = std::malloc(LARGE_PAGED);
        ::mallopt(M_MMAP_THRESHOLD, int(MAPPED_FROM));
        if (!block)
            return;
        const auto at = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t first = (at + LARGE_PAGE - 1) & ~std::uintptr_t(LARGE_PAGE - 1);
        const std::uintptr_t end = (at + LARGE_PAGED) & ~std::uintptr_t(LARGE_PAGE - 1);
        // Advice only: where the system has no such pages, or refuses, pages stay as they were.
        if (end > first)
            ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
        std::free(block);
    }

    constexpr std::size_t SMALL_PAGE = std::size_t(4) << 10;
    // Below this, a block is mostly the allocator's reused memory or a few dozen faults.
    constexpr std::size_t WORTH_PREPARING = std::size_t(1) << 20;

} // namespace

void prepare_for_writing(void* block, std::size_t size, std::size_t capacity)
{
    if (!block || size < WORTH_PREPARING || capacity < size)
        return;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    // Large pages for the whole 2 MiB stretches of the block, up to the one the last byte falls in when the block
    // reaches that far (a large page is filled whole as soon as one byte of it is written).
    const std::uintptr_t large_begin = (begin + LARGE_PAGE - 1) & ~std::uintptr_t(LARGE_PAGE - 1);
    std::uintptr_t large_end = (begin + size + LARGE_PAGE - 1) & ~std::uintptr_t(LARGE_PAGE - 1);
    if (large_end > begin + capacity)
        large_end = (begin + capacity) & ~std::uintptr_t(LARGE_PAGE - 1);
    if (large_end > large_begin)
        ::madvise(reinterpret_cast<void*>(large_begin), large_end - large_begin, MADV_HUGEPAGE);
    // Only the whole small pages within the block: the pages at its ends may be shared with other allocations.
    const std::uintptr_t first = (begin + SMALL_PAGE - 1) & ~std::uintptr_t(SMALL_PAGE - 1);
    const std::uintptr_t end = (begin + size) & ~std::uintptr_t(SMALL_PAGE - 1);
    // Systems before Linux 5.14 refuse this; the pages are then faulted in one by one as they are written.
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

void return_free_memory()
{
    // Counting the free memory walks the allocator's lists, which is far cheaper than trimming them.
    if (::mallinfo2().fordblks < WORTH_RETURNING)
        return;
    ::malloc_trim(0);
}

void return_free_memory_above(std::size_t bytes)
{
    if (::mallinfo2().fordblks > bytes)
        ::malloc_trim(0);
}

void set_heap_for_conversions()
{
    ::mallopt(M_MMAP_THRESHOLD, int(MAPPED_FROM));
    ::mallopt(M_TRIM_THRESHOLD, int(TRIMMED_ABOVE));
    // A helper thread's pictures then land in the same large pages, rather than in fresh pages of a heap of its own.
    share_one_heap();
    ask_large_pages_for_heap_top();
}

void return_all_free_memory()
{
    ::malloc_trim(0);
}

void share_one_heap()
{
    ::mallopt(M_ARENA_MAX, 1);
}

} // namespace folio::platform
