#include "platform/file_system.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace folio::platform {

namespace {

    Failure<IoError> last_error()
    {
        return fail(io_error_from_code(errno));
    }

    // Closes a descriptor, retrying nothing: after EINTR the descriptor is gone on Linux.
    int close_descriptor(int fd)
    {
        return ::close(fd);
    }

    int fsync_retrying(int fd)
    {
        int rc;
        do
            rc = ::fsync(fd);
        while (rc != 0 && errno == EINTR);
        return rc;
    }

} // namespace

IoError io_error_from_code(int code)
{
    IoError error;
    error.code = code;
    switch (code) {
    case ENOENT:
    case ENOTDIR:
        error.kind = IoErrorKind::NotFound;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        error.kind = IoErrorKind::PermissionDenied;
        break;
    default:
        error.kind = IoErrorKind::Other;
        break;
    }
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    error.description = text ? text : "Unknown error";
    return error;
}

namespace {

    bool same_file(int fd, const std::filesystem::path& path)
    {
        struct stat opened {
        }, named {};
        return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino;
    }

    int open_retrying(const std::filesystem::path& path, int flags)
    {
        int fd;
        do
            fd = ::open(path.c_str(), flags, 0666);
        while (fd < 0 && errno == EINTR);
        return fd;
    }

    // Opens `path` and takes its lock. -1 with errno EBUSY when another writer holds it (or replaced it meanwhile).
    int open_locked(const std::filesystem::path& path, int flags)
    {
        int fd = open_retrying(path, flags);
        if (fd < 0)
            return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !same_file(fd, path)) {
            // Another writer has it, or renamed it over its target between our open and our lock.
            close_descriptor(fd);
            errno = EBUSY;
            return -1;
        }
        return fd;
    }

} // namespace

Result<TemporaryFile, IoError> TemporaryFile::open(const std::filesystem::path& path)
{
    constexpr int FLAGS = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    int fd = open_locked(path, FLAGS);
    if (fd < 0 && errno != EBUSY && errno != ELOOP)
        return last_error();
    std::filesystem::path chosen = path;
    // A name in use, or a link where the file should be: write under a name of our own, never taking over a file.
    static std::atomic<unsigned> s_counter = 0;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        chosen = path;
        chosen += "." + std::to_string(::getpid()) + "-" + std::to_string(++s_counter);
        fd = open_locked(chosen, FLAGS | O_EXCL);
        if (fd < 0 && errno != EEXIST && errno != EBUSY)
            return last_error();
    }
    if (fd < 0)
        return fail(io_error_from_code(EBUSY));
    // Only now, holding the lock, are a stale file's old bytes dropped.
    if (::ftruncate(fd, 0) != 0) {
        IoError error = io_error_from_code(errno);
        TemporaryFile owned(fd, chosen);
        return fail(error);
    }
    return TemporaryFile(fd, chosen);
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
{
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept
{
    if (this != &other) {
        discard();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

TemporaryFile::~TemporaryFile()
{
    discard();
}

void TemporaryFile::discard() noexcept
{
    if (m_fd < 0)
        return;
    // The lock is still held, so the name still belongs to this writer unless it is gone.
    if (same_file(m_fd, m_path))
        ::unlink(m_path.c_str());
    close_descriptor(m_fd);
    m_fd = -1;
}

Result<void, IoError> TemporaryFile::write_all(std::string_view bytes)
{
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(m_fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        if (written == 0) // a regular file never accepts nothing without an error; do not spin on it
            return fail(io_error_from_code(EIO));
        data += written;
        left -= static_cast<size_t>(written);
    }
    return {};
}

Result<void, IoError> TemporaryFile::commit(const std::filesystem::path& target)
{
    if (auto flushed = flush(); !flushed)
        return flushed;
    if (auto renamed = rename_over(target); !renamed)
        return renamed;
    flush_folder(target.parent_path());
    return {};
}

Result<void, IoError> TemporaryFile::flush()
{
    if (fsync_retrying(m_fd) != 0)
        return last_error();
    return {};
}

Result<void, IoError> TemporaryFile::rename_over(const std::filesystem::path& target)
{
    if (::rename(m_path.c_str(), target.c_str()) != 0)
        return last_error();
    // Renamed: from here on nothing is removed, and closing releases the lock.
    close_descriptor(m_fd);
    m_fd = -1;
    return {};
}

void flush_folder(const std::filesystem::path& folder)
{
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync_retrying(dir);
        close_descriptor(dir);
    }
}

TextFileConvention text_file_convention()
{
    // Linux tools expect line feeds, and a byte-order mark would show up as text in most of them.
    return { "\n", "" };
}

Result<void, IoError> create_folders(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return fail(io_error_from_code(ec.value()));
    return {};
}

} // namespace folio::platform
