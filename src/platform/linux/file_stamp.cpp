/*
 * Takes a snapshot of a file's identity, size and times through stat, so that callers can tell
 * whether it changed, and names the user's cache folder for the program.
 */
#include "platform/file_stamp.hpp"

#include "platform/linux/xdg_files.hpp"

#include <sys/stat.h>

namespace folio::platform {

namespace {

    std::int64_t nanoseconds(const struct timespec& time)
    {
        // Seconds scaled to nanoseconds plus the fraction: 2 s and 5 ns gives 2000000005.
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    }

} // namespace

FileStamp file_stamp(const std::filesystem::path& path)
{
    struct stat status { };
    // A path that cannot be examined gives a default stamp.
    if (::stat(path.c_str(), &status) != 0)
        return {};
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.mode = status.st_mode;
    stamp.size = status.st_size;
    stamp.contents_time = nanoseconds(status.st_mtim);
    stamp.status_time = nanoseconds(status.st_ctim);
    return stamp;
}

std::filesystem::path user_cache_folder()
{
    return xdg::cache_home() / "folioscope";
}

} // namespace folio::platform
