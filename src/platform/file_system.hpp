#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

// The operating system's file operations that the writers of user files need, with failures as values.
namespace folio::platform {

enum class IoErrorKind {
    NotFound, // a folder on the path does not exist
    PermissionDenied, // access refused, read-only file or file system
    Other,
};

struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    int code = 0; // the system's error number, 0 when there is none
    std::string description; // the system's own description of the error
};

// The error for a system error number, classified and described as the system describes it.
IoError io_error_from_code(int code);

// A file being written beside its target, renamed over the target once complete. Only one writer uses a temporary
// file at a time: it is locked while open, and a writer that finds the name in use by another one writes under a
// new name (the name followed by ".<process>-<n>") instead. A stale file left at the name by a crash is taken over.
// Unless committed, the file is removed when the object goes away.
class TemporaryFile {
public:
    static Result<TemporaryFile, IoError> open(const std::filesystem::path& path);
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // The name the bytes are written under.
    const std::filesystem::path& path() const { return m_path; }

    // Appends all of `bytes` (a write interrupted by a signal is retried).
    Result<void, IoError> write_all(std::string_view bytes);

    // Flushes the bytes to the disk, renames the file over `target` in one step (replacing what is there), then
    // flushes the target's folder so that the new name survives a power cut. A failure of that last flush is not
    // reported: the rename has happened.
    Result<void, IoError> commit(const std::filesystem::path& target);

    // commit in its steps, for a writer that puts several files in place and flushes their folder once. The bytes
    // go to the disk first (flush), then the file takes the target's name (rename_over, which closes it: nothing is
    // removed from then on); the new name survives a power cut only once the folder is flushed (flush_folder).
    Result<void, IoError> flush();
    Result<void, IoError> rename_over(const std::filesystem::path& target);

private:
    TemporaryFile(int fd, std::filesystem::path path)
        : m_fd(fd)
        , m_path(std::move(path))
    {
    }
    void discard() noexcept;

    int m_fd = -1;
    std::filesystem::path m_path;
};

// Flushes a folder's entries to the disk, so that names given in it (a rename, say) survive a power cut. An empty
// path is the current folder. Failures are not reported: the names are given already, and only their durability is
// at stake.
void flush_folder(const std::filesystem::path& folder);

// Creates `folder` and every missing folder above it. An existing folder is success.
Result<void, IoError> create_folders(const std::filesystem::path& folder);

} // namespace folio::platform

namespace folio::platform {

// How text files are written on this system.
struct TextFileConvention {
    std::string_view line_end; // "\n" on Linux
    std::string_view byte_order_mark; // what a UTF-8 text file starts with; empty on Linux
};
TextFileConvention text_file_convention();

} // namespace folio::platform
