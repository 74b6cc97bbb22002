/*
 * Gives a temporary file with no name in the system's temporary folder, so its space goes back
 * when the descriptor is closed. The file is written and read at explicit offsets and thinned by
 * punching holes.
 */
#include "platform/scratch_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace folio::platform {

std::unique_ptr<ScratchFile> ScratchFile::create()
{
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error);
    if (error)
        return nullptr;
    // Never named in the folder, so nobody else can open it.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<ScratchFile>(new ScratchFile(fd));
}

ScratchFile::~ScratchFile()
{
    ::close(m_fd);
}

// Loops over partial writes and retries after a signal; false on any other failure or on a
// zero-byte write.
bool ScratchFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(m_fd, bytes.data(), bytes.size(), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes = bytes.subspan(std::size_t(n));
        offset += std::uint64_t(n);
    }
    return true;
}

// False when the file ends before `out` is filled, so reading past what was written fails; a
// punched hole reads as zeros.
bool ScratchFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    while (!out.empty()) {
        const ssize_t n = ::pread(m_fd, out.data(), out.size(), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out = out.subspan(std::size_t(n));
        offset += std::uint64_t(n);
    }
    return true;
}

// KEEP_SIZE leaves the file's length unchanged, so later offsets stay valid.
void ScratchFile::release(std::uint64_t offset, std::uint64_t size)
{
    // A file system that cannot punch holes keeps the space until the file is closed.
    ::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(size));
}

} // namespace folio::platform
