#pragma once

#include <cstdint>
#include <filesystem>

// What the file system tells of a path, enough to see that it changed since it was last looked at: a cache of
// something read from files keeps the stamps of those files and is stale once any stamp differs.
namespace folio::platform {

struct FileStamp {
    bool exists = false; // the path names something (links followed); every other field is 0 when it does not
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0; // the kind of file and its permissions
    std::int64_t size = 0;
    // Nanoseconds since 1970. A folder's contents time moves when an entry is added, removed or renamed; the
    // status time moves with every change of the contents or the attributes and, unlike the contents time, cannot
    // be set back by a program (an unpacked archive keeps its files' old contents times).
    std::int64_t contents_time = 0;
    std::int64_t status_time = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of `path`, following links; a path that cannot be looked at (missing, or a folder above it not
// readable) gives the stamp of nothing.
FileStamp file_stamp(const std::filesystem::path& path);

// The folder where the program keeps what it can build again at any time: $XDG_CACHE_HOME/folioscope when that
// holds an absolute path, otherwise ~/.cache/folioscope. It may not exist yet.
std::filesystem::path user_cache_folder();

} // namespace folio::platform
