#include "platform/memory.hpp"
#include "platform/untouched_memory.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

long long resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return (long long)(resident) * ::sysconf(_SC_PAGESIZE);
}

// Frees `megabytes` of small blocks written to, keeping the last block so that the allocator cannot give the
// memory back by itself from the top of its heap.
void free_behind_a_kept_block(std::size_t megabytes, std::vector<void*>& kept)
{
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < megabytes * 16; ++i) {
        void* block = std::malloc(64 << 10);
        std::memset(block, 1, 64 << 10);
        blocks.push_back(block);
    }
    kept.push_back(blocks.back());
    blocks.pop_back();
    for (void* block : blocks)
        std::free(block);
}

// The mappings asked to be backed by large pages ("hg" among their flags), as [start, end) pairs.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> large_page_mappings()
{
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> found;
    std::ifstream smaps("/proc/self/smaps");
    std::uintptr_t start = 0, end = 0;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream fields(line);
        if (line.find(':') > line.find(' ') && fields >> std::hex >> from >> dash >> to && dash == '-') {
            start = from;
            end = to;
        } else if (line.rfind("VmFlags:", 0) == 0 && (line + ' ').find(" hg ") != std::string::npos) {
            found.emplace_back(start, end);
        }
    }
    return found;
}

} // namespace

// Runs first: it fixes the allocator's settings for the rest of the process.
TEST(HeapForConversions, TheHeapsNextBlocksLieWhereLargePagesWereAskedFor)
{
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "this system has no large pages to ask for";
    folio::platform::set_heap_for_conversions();
    // Drawn pictures of a few megabytes come from the heap's top, of which whole 2 MiB pages were advised.
    const std::size_t size = std::size_t(4) << 20;
    auto* block = static_cast<unsigned char*>(std::malloc(size));
    ASSERT_NE(block, nullptr);
    const auto from = reinterpret_cast<std::uintptr_t>(block), to = from + size;
    std::size_t advised = 0;
    for (auto [start, end] : large_page_mappings())
        advised += start < to && from < end ? std::min(end, to) - std::max(start, from) : 0;
    std::free(block);
    // At least one whole 2 MiB page lies within any 4 MiB of an advised range.
    EXPECT_GE(advised, std::size_t(2) << 20);
}

TEST(ReturnFreeMemory, GivesBackLargeAmountsAndLeavesSmallOnes)
{
    std::vector<void*> kept;
    folio::platform::return_free_memory();
    // A few megabytes are kept for the next file, which would write them again.
    free_behind_a_kept_block(8, kept);
    long long before = resident_bytes();
    folio::platform::return_free_memory();
    EXPECT_LT(before - resident_bytes(), 4ll << 20);
    // A hundred are given back.
    free_behind_a_kept_block(100, kept);
    before = resident_bytes();
    folio::platform::return_free_memory();
    EXPECT_GT(before - resident_bytes(), 80ll << 20);
    for (void* block : kept)
        std::free(block);
}

TEST(ReturnFreeMemory, AllOfItIsGivenBackBeforeALargeStep)
{
    std::vector<void*> kept;
    folio::platform::return_free_memory();
    // The few megabytes the threshold keeps are given back too.
    free_behind_a_kept_block(8, kept);
    const long long before = resident_bytes();
    folio::platform::return_all_free_memory();
    EXPECT_GT(before - resident_bytes(), 6ll << 20);
    for (void* block : kept)
        std::free(block);
}

TEST(UntouchedMemory, OnlyWholePagesWithinTheRangeAreGivenBack)
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t size = 4 * page;
    auto* block = static_cast<unsigned char*>(folio::platform::reserve_untouched(size));
    ASSERT_NE(block, nullptr);
    std::memset(block, 7, size);
    // A range inside one page gives nothing back and leaves the start where it was.
    EXPECT_EQ(folio::platform::release_untouched_pages(block, 10, page - 10), 10u);
    // From inside the first page to inside the last: the two pages between are given back and read as zeros.
    EXPECT_EQ(folio::platform::release_untouched_pages(block, 10, 3 * page + 5), 3 * page);
    EXPECT_EQ(block[page - 1], 7);
    EXPECT_EQ(block[page], 0);
    EXPECT_EQ(block[3 * page - 1], 0);
    EXPECT_EQ(block[3 * page], 7);
    folio::platform::release_untouched(block, size);
}

TEST(PrepareForWriting, MapsABlockInAtOnceAndKeepsWhatItHolds)
{
    const std::size_t size = std::size_t(12) << 20, capacity = size + 12345;
    // A fresh mapping, used from an odd start to an end inside a page, as an allocator's large buffer is.
    auto* mapping = static_cast<unsigned char*>(folio::platform::reserve_untouched(capacity + 16));
    ASSERT_NE(mapping, nullptr);
    unsigned char* block = mapping + 3;
    const std::size_t written = std::size_t(5) << 20;
    for (std::size_t i = 0; i < written; ++i)
        block[i] = static_cast<unsigned char>(i * 31 + 7);
    const long long before = resident_bytes();
    folio::platform::prepare_for_writing(block, size, capacity);
    const long long grown = resident_bytes() - before;
    for (std::size_t i = 0; i < written; ++i)
        ASSERT_EQ(block[i], static_cast<unsigned char>(i * 31 + 7)) << "at " << i;
    for (std::size_t i = written; i < size; i += 4096)
        ASSERT_EQ(block[i], 0) << "at " << i;
    EXPECT_EQ(block[size], 0);
    // Older systems cannot map a block in ahead of use; the bytes must be kept either way.
    auto* probe = static_cast<unsigned char*>(folio::platform::reserve_untouched(4096));
    ASSERT_NE(probe, nullptr);
    const bool can_populate = ::madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
    folio::platform::release_untouched(probe, 4096);
    if (can_populate) {
        EXPECT_GE(grown, (long long)(size - written) - (1 << 20)) << "the unwritten part is resident";
    }
    folio::platform::release_untouched(mapping, capacity + 16);

    // Small blocks and no block are left alone.
    unsigned char small[64] = { 1, 2, 3 };
    folio::platform::prepare_for_writing(small, sizeof small, sizeof small);
    folio::platform::prepare_for_writing(nullptr, size, size);
    EXPECT_EQ(small[2], 3);
}
