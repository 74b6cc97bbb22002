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

// Creates `path` (or truncates it), writes all of `bytes` and flushes them to the disk before returning.
// Does not follow a symbolic link at `path`. On failure the file may exist with part of the bytes: the caller
// removes it.
Result<void, IoError> write_file_synced(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` to `to`, replacing whatever file is at `to` in one step, then flushes the folder of `to` so that
// the new name survives a power cut. A failure to flush the folder is not reported: the rename has happened.
Result<void, IoError> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file, ignoring every error (used to clean up after a failure).
void remove_file_quietly(const std::filesystem::path& path) noexcept;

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
