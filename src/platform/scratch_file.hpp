#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// A file of the program's own in the temporary folder, with no name: it is gone when it is closed or the process
// ends, and its bytes live in the system's file cache (or on disk), not in the program's memory.
namespace folio::platform {

class ScratchFile {
public:
    // A new empty file in the temporary folder; null when the system gives none.
    static std::unique_ptr<ScratchFile> create();
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Writes all of `bytes` at `offset`; false when the system refuses (the disk is full, say).
    bool write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Reads exactly out.size() bytes from `offset`; false when they are not all there.
    bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // Gives the space of [offset, offset + size) back to the system; the range then reads as zeros.
    void release(std::uint64_t offset, std::uint64_t size);

private:
    explicit ScratchFile(int fd)
        : m_fd(fd)
    {
    }
    int m_fd;
};

} // namespace folio::platform
