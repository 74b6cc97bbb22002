#pragma once

#include <cstddef>
#include <cstdint>

namespace folio::platform {

// A block of bytes for one step of a picture's work (its samples gathered whole, its inflated rows, a compressor's
// output), whose bytes are undefined when it is taken: the caller writes what it reads. Large blocks are taken from
// blocks kept between uses by the whole process, and go back there when let go: a conversion writes each picture's
// samples into memory written by the pictures and files before it, where fresh memory would cost a page fault for
// every 4 KiB (tens of microseconds each in some virtual machines). Blocks are backed by 2 MiB pages where the
// system offers them on request. Kept blocks hold at most SCRATCH_KEPT_MOST bytes that were written; the rest is
// given back to the system as a block returns.
class ScratchBlock {
public:
    ScratchBlock() = default;
    // data() is null when the system refuses the memory.
    explicit ScratchBlock(std::size_t size);
    ~ScratchBlock();
    ScratchBlock(ScratchBlock&& other) noexcept;
    ScratchBlock& operator=(ScratchBlock&& other) noexcept;
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;

    std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }

    // Gives back the whole large pages within bytes [from, to), which are no longer read (the rows of a picture
    // already handed on); they read as undefined bytes again. Returns where the pages given back end (`from` when
    // none lie in the range), which is where the next call should start.
    std::size_t release_pages(std::size_t from, std::size_t to);

private:
    void let_go();

    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0; // 0 for a block from the allocator
    std::size_t m_written = 0; // how far the block may have been written, when it was taken
};

// Blocks smaller than this come from the allocator, which reuses small freed memory by itself; a kept block is at
// least one large page.
inline constexpr std::size_t SCRATCH_FROM = std::size_t(2) << 20;
// How many written bytes the kept blocks hold at most while no one uses them. Over the shared corpus in one run with
// two workers, keeping 8 MiB (with the large pages) cut the page faults by more than half; 12 and 16 MiB cut no
// more and raised the peak by up to 10 MB.
inline constexpr std::size_t SCRATCH_KEPT_MOST = std::size_t(8) << 20;

// What the kept blocks hold while no one uses them: how many there are, their bytes that may be resident.
struct ScratchKept {
    std::size_t blocks = 0;
    std::size_t written = 0;
};
ScratchKept scratch_kept();

} // namespace folio::platform
