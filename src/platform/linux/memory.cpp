#include "platform/memory.hpp"

#include <cstddef>
#include <malloc.h>

namespace folio::platform {

namespace {

    // Trimming below this is not worth what it costs. Memory given back is written again (the system clears each
    // page on its next use) by the next file: converting the shared corpus, giving back whatever was free after
    // every load and file took a fifth more processor time than giving it back only above 48 MiB, for the same
    // peak.
    constexpr std::size_t WORTH_RETURNING = std::size_t(48) << 20;

} // namespace

void return_free_memory()
{
    // Counting the free memory walks the allocator's lists, which is far cheaper than trimming them.
    if (::mallinfo2().fordblks < WORTH_RETURNING)
        return;
    ::malloc_trim(0);
}

void set_heap_for_conversions()
{
    // Chosen on the shared corpus's posters: mapping from 4 MiB faulted pictures' rows and samples in again for
    // each picture (a fifth more processor time), from 16 MiB or trimming above 32 MiB kept up to 6 MB more.
    ::mallopt(M_MMAP_THRESHOLD, 8 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 16 << 20);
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
