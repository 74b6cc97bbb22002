#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <string>
#include <vector>

namespace folio::test {

// Entries of a gzip-compressed tar archive written with libarchive, so that a test can build the hostile ones (paths
// with "..", links outside, devices) no well-behaved tool would make.
struct ArchiveEntry {
    ArchiveEntry(std::string path, std::string contents = {}, unsigned type = AE_IFREG, std::string link = {},
        unsigned perm = 0644)
        : path(std::move(path))
        , contents(std::move(contents))
        , type(type)
        , link(std::move(link))
        , perm(perm)
    {
    }
    std::string path;
    std::string contents; // a regular file's bytes
    unsigned type; // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR...
    std::string link; // a symbolic link's target
    unsigned perm;
};

inline std::string make_tar_gz(const std::vector<ArchiveEntry>& entries)
{
    std::string bytes(std::size_t(4) << 20, '\0');
    std::size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_memory(writer, bytes.data(), bytes.size(), &used);
    for (const auto& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        archive_entry_set_filetype(entry, item.type);
        archive_entry_set_perm(entry, item.perm);
        if (item.type == AE_IFLNK)
            archive_entry_set_symlink(entry, item.link.c_str());
        if (item.type == AE_IFREG)
            archive_entry_set_size(entry, la_int64_t(item.contents.size()));
        archive_write_header(writer, entry);
        if (item.type == AE_IFREG)
            archive_write_data(writer, item.contents.data(), item.contents.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    bytes.resize(used);
    return bytes;
}

} // namespace folio::test
