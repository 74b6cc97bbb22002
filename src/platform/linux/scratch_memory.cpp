#include "platform/scratch_memory.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <utility>
#include <vector>

namespace folio::platform {

namespace {

    // The system backs the whole 2 MiB stretches of a block by large pages and the rest by small ones; blocks are
    // whole small pages, since a block rounded up to large pages was written up to 2 MiB past its last byte (the
    // folder's peak rose by 3 MB).
    constexpr std::size_t SMALL_PAGE = std::size_t(4) << 10;
    constexpr std::size_t LARGE_PAGE = std::size_t(2) << 20;
    static_assert(SCRATCH_KEPT_MOST % LARGE_PAGE == 0);

    std::size_t whole_pages(std::size_t size)
    {
        return (size + SMALL_PAGE - 1) / SMALL_PAGE * SMALL_PAGE;
    }

    struct Kept {
        std::uint8_t* at = nullptr;
        std::size_t capacity = 0;
        std::size_t written = 0;
    };

    struct Keeper {
        std::mutex mutex;
        std::vector<Kept> idle;
        std::size_t written = 0; // summed over idle
    };

    // Never destroyed: a block may return after static objects are gone.
    Keeper& keeper()
    {
        static Keeper* kept = new Keeper;
        return *kept;
    }

    // A block starting on a large page, so that every whole 2 MiB of it can be one.
    std::uint8_t* map_block(std::size_t capacity)
    {
        // Anonymous mappings cost nothing until written; MAP_NORESERVE keeps them out of the commit charge.
        const std::size_t reach = capacity + LARGE_PAGE;
        void* at = ::mmap(nullptr, reach, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (at == MAP_FAILED)
            return nullptr;
        const auto begin = reinterpret_cast<std::uintptr_t>(at);
        const std::uintptr_t aligned = (begin + LARGE_PAGE - 1) & ~std::uintptr_t(LARGE_PAGE - 1);
        if (aligned > begin)
            ::munmap(at, aligned - begin);
        if (begin + reach > aligned + capacity)
            ::munmap(reinterpret_cast<void*>(aligned + capacity), begin + reach - aligned - capacity);
        // Advice only: where the system has no such pages, or refuses, pages stay small.
        ::madvise(reinterpret_cast<void*>(aligned), capacity, MADV_HUGEPAGE);
        return reinterpret_cast<std::uint8_t*>(aligned);
    }

    // The idle block for `capacity` bytes: the smallest that is large enough, else the one holding the most written
    // pages (to be grown). Taken out of the list.
    Kept take_kept(std::size_t capacity)
    {
        Keeper& keeper = platform::keeper();
        std::lock_guard lock(keeper.mutex);
        auto& idle = keeper.idle;
        if (idle.empty())
            return {};
        auto chosen = idle.end();
        for (auto it = idle.begin(); it != idle.end(); ++it)
            if (it->capacity >= capacity && (chosen == idle.end() || it->capacity < chosen->capacity))
                chosen = it;
        if (chosen == idle.end())
            chosen = std::max_element(
                idle.begin(), idle.end(), [](const Kept& a, const Kept& b) { return a.written < b.written; });
        const Kept found = *chosen;
        idle.erase(chosen);
        keeper.written -= found.written;
        return found;
    }

    // Keeps a block for later, giving back what is past the bound: the smallest blocks first, then the written
    // pages of the one left past SCRATCH_KEPT_MOST.
    void keep(Kept block)
    {
        std::vector<Kept> dropped;
        {
            Keeper& keeper = platform::keeper();
            std::lock_guard lock(keeper.mutex);
            auto& idle = keeper.idle;
            idle.push_back(block);
            keeper.written += block.written;
            while (keeper.written > SCRATCH_KEPT_MOST && idle.size() > 1) {
                auto smallest = std::min_element(
                    idle.begin(), idle.end(), [](const Kept& a, const Kept& b) { return a.capacity < b.capacity; });
                keeper.written -= smallest->written;
                dropped.push_back(*smallest);
                idle.erase(smallest);
            }
            if (keeper.written > SCRATCH_KEPT_MOST) {
                // Within the lock: once listed, the block may be taken and written by another thread.
                Kept& last = idle.front();
                ::madvise(last.at + SCRATCH_KEPT_MOST, last.capacity - SCRATCH_KEPT_MOST, MADV_DONTNEED);
                last.written = SCRATCH_KEPT_MOST;
                keeper.written = SCRATCH_KEPT_MOST;
            }
        }
        for (const Kept& gone : dropped)
            ::munmap(gone.at, gone.capacity);
    }

} // namespace

ScratchBlock::ScratchBlock(std::size_t size)
    : m_size(size)
{
    if (size < SCRATCH_FROM) {
        m_data = new (std::nothrow) std::uint8_t[size == 0 ? 1 : size];
        if (!m_data)
            m_size = 0;
        return;
    }
    if (size > SIZE_MAX - LARGE_PAGE) {
        m_size = 0;
        return;
    }
    const std::size_t capacity = whole_pages(size);
    Kept block = take_kept(capacity);
    if (block.at && block.capacity < capacity) {
        // Grown where it lies or moved, its written pages kept rather than given back and cleared anew.
        void* grown = ::mremap(block.at, block.capacity, capacity, MREMAP_MAYMOVE);
        if (grown == MAP_FAILED) {
            ::munmap(block.at, block.capacity);
            block = {};
        } else {
            block.at = static_cast<std::uint8_t*>(grown);
            block.capacity = capacity;
        }
    }
    if (!block.at) {
        block.at = map_block(capacity);
        block.capacity = capacity;
        block.written = 0;
    }
    if (!block.at) {
        m_size = 0;
        return;
    }
    m_data = block.at;
    m_capacity = block.capacity;
    m_written = block.written;
}

ScratchBlock::~ScratchBlock()
{
    let_go();
}

ScratchBlock::ScratchBlock(ScratchBlock&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_capacity(std::exchange(other.m_capacity, 0))
    , m_written(std::exchange(other.m_written, 0))
{
}

ScratchBlock& ScratchBlock::operator=(ScratchBlock&& other) noexcept
{
    if (this != &other) {
        let_go();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_written = std::exchange(other.m_written, 0);
    }
    return *this;
}

void ScratchBlock::let_go()
{
    if (!m_data)
        return;
    if (m_capacity == 0)
        delete[] m_data;
    else
        keep({ m_data, m_capacity, std::min(m_capacity, std::max(m_written, whole_pages(m_size))) });
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_written = 0;
}

std::size_t ScratchBlock::release_pages(std::size_t from, std::size_t to)
{
    if (!m_data || m_capacity == 0 || to > m_size)
        return from;
    const auto begin = reinterpret_cast<std::uintptr_t>(m_data);
    const std::uintptr_t first = (begin + from + LARGE_PAGE - 1) & ~std::uintptr_t(LARGE_PAGE - 1);
    const std::uintptr_t end = (begin + to) & ~std::uintptr_t(LARGE_PAGE - 1);
    if (end <= first)
        return from;
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    return end - begin;
}

ScratchKept scratch_kept()
{
    Keeper& keeper = platform::keeper();
    std::lock_guard lock(keeper.mutex);
    return { keeper.idle.size(), keeper.written };
}

} // namespace folio::platform
