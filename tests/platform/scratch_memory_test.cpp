#include "platform/scratch_memory.hpp"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

using folio::platform::SCRATCH_FROM;
using folio::platform::scratch_kept;
using folio::platform::SCRATCH_KEPT_MOST;
using folio::platform::ScratchBlock;

namespace {

constexpr std::size_t MIB = std::size_t(1) << 20;

long long resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return (long long)(resident) * ::sysconf(_SC_PAGESIZE);
}

} // namespace

TEST(ScratchBlock, ABlockLetGoServesTheNextOneThatFits)
{
    std::uint8_t* first = nullptr;
    {
        ScratchBlock block(5 * MIB);
        ASSERT_NE(block.data(), nullptr);
        EXPECT_EQ(block.size(), 5 * MIB);
        std::memset(block.data(), 0x5a, block.size());
        first = block.data();
    }
    EXPECT_EQ(scratch_kept().blocks, 1u);
    {
        // Smaller, and larger than the block (grown in place or moved, but not a block of its own).
        ScratchBlock smaller(3 * MIB);
        EXPECT_EQ(smaller.data(), first);
        EXPECT_EQ(scratch_kept().blocks, 0u);
    }
    {
        ScratchBlock larger(7 * MIB);
        ASSERT_NE(larger.data(), nullptr);
        std::memset(larger.data(), 1, larger.size());
        EXPECT_EQ(scratch_kept().blocks, 0u);
    }
    // Small blocks come from the allocator and are never kept.
    const auto kept = scratch_kept();
    {
        ScratchBlock small(SCRATCH_FROM - 1);
        ASSERT_NE(small.data(), nullptr);
        std::memset(small.data(), 1, small.size());
    }
    EXPECT_EQ(scratch_kept().blocks, kept.blocks);
}

// A run keeps at most the bound of written memory between pictures, however large the pictures were.
TEST(ScratchBlock, BlocksLetGoKeepNoMoreThanTheBoundResident)
{
    std::vector<ScratchBlock> blocks;
    for (std::size_t size : { 6 * MIB, 4 * MIB, 30 * MIB }) {
        blocks.emplace_back(size);
        ASSERT_NE(blocks.back().data(), nullptr);
        std::memset(blocks.back().data(), 3, size);
    }
    const long long before = resident_bytes();
    blocks.clear();
    EXPECT_LE(scratch_kept().written, SCRATCH_KEPT_MOST);
    // 40 MiB written, at most 8 of them kept.
    EXPECT_GE(before - resident_bytes(), (long long)(30 * MIB));
    // What is kept still serves the largest picture, its pages past the bound written anew.
    ScratchBlock again(30 * MIB);
    ASSERT_NE(again.data(), nullptr);
    std::memset(again.data(), 4, again.size());
    EXPECT_EQ(again.data()[again.size() - 1], 4);
}

TEST(ScratchBlock, PagesGivenBackAreOnlyWholeLargePagesWithinTheRange)
{
    ScratchBlock block(9 * MIB);
    ASSERT_NE(block.data(), nullptr);
    std::memset(block.data(), 9, block.size());
    // Nothing within the first megabyte: the caller's next range starts where it asked.
    EXPECT_EQ(block.release_pages(0, MIB), 0u);
    const std::size_t end = block.release_pages(MIB, 7 * MIB);
    EXPECT_LE(end, 7 * MIB);
    EXPECT_GE(end, 5 * MIB);
    // Bytes outside what was given back are as written.
    EXPECT_EQ(block.data()[MIB - 1], 9);
    EXPECT_EQ(block.data()[end], 9);
    EXPECT_EQ(block.data()[block.size() - 1], 9);
}
