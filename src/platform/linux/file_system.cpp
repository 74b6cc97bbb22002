#include "platform/file_system.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

Result<void, IoError> write_file_synced(const std::filesystem::path& path, std::string_view bytes)
{
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return last_error();

    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            IoError error = io_error_from_code(errno);
            close_descriptor(fd);
            return fail(error);
        }
        if (written == 0) {
            // A regular file never accepts zero bytes without an error; do not spin on it.
            close_descriptor(fd);
            return fail(io_error_from_code(EIO));
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    if (fsync_retrying(fd) != 0) {
        IoError error = io_error_from_code(errno);
        close_descriptor(fd);
        return fail(error);
    }
    // Delayed write errors of network file systems show up at close.
    if (close_descriptor(fd) != 0 && errno != EINTR)
        return last_error();
    return {};
}

Result<void, IoError> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return last_error();
    std::filesystem::path folder = to.parent_path();
    if (folder.empty())
        folder = ".";
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync_retrying(fd);
        close_descriptor(fd);
    }
    return {};
}

TextFileConvention text_file_convention()
{
    // Linux tools expect line feeds, and a byte-order mark would show up as text in most of them.
    return { "\n", "" };
}

void remove_file_quietly(const std::filesystem::path& path) noexcept
{
    ::unlink(path.c_str());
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
