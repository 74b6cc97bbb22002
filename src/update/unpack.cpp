/*
 * Extracts a gzip-compressed tar held in memory into a new folder with libarchive, refusing the
 * whole archive on the first unsafe or damaged entry. unpack_package creates and resolves the
 * target folder. unpack_entries then checks each header (paths, links, file types, running size
 * total), rewrites its path under the folder and copies its data blocks. Any failure after the
 * folder is created removes it again.
 */
#include "update/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace folio::update {

namespace fs = std::filesystem;

namespace {

    // Let unique_ptr free the reader and the disk writer with their own libarchive calls on every
    // return path.
    struct ReaderDeleter {
        void operator()(archive* a) const { archive_read_free(a); }
    };
    struct WriterDeleter {
        void operator()(archive* a) const { archive_write_free(a); }
    };

    // A path inside the archive that stays inside the folder: relative, with no ".." component.
    bool stays_inside(std::string_view name)
    {
        // The check is lexical: "a/../b" is refused for its ".." even though it would land inside.
        if (name.empty() || name.front() == '/')
            return false;
        for (const auto& part : fs::path(name))
            if (part == "..")
                return false;
        return true;
    }

    // A link's target, read from the folder of the link, must name something inside the unpacked folder.
    bool link_stays_inside(std::string_view link_name, std::string_view target)
    {
        if (target.empty() || target.front() == '/')
            return false;
        // For link "docs/l", target "../img/x" resolves to "img/x" and is kept; target "../../x"
        // resolves to "../x" and is refused.
        fs::path resolved = (fs::path(link_name).parent_path() / target).lexically_normal();
        return !resolved.empty() && *resolved.begin() != "..";
    }

    std::string archive_text(archive* a, const char* fallback)
    {
        const char* text = archive_error_string(a);
        // libarchive may have no error text to give; the fallback names the step that failed.
        return text ? text : fallback;
    }

    Result<void> unpack_entries(archive* reader, archive* writer, const fs::path& folder)
    {
        std::uint64_t total = 0;
        archive_entry* entry = nullptr;
        while (true) {
            int status = archive_read_next_header(reader, &entry);
            // The loop ends only through a return: end of archive succeeds, anything else fails.
            if (status == ARCHIVE_EOF)
                return {};
            if (status != ARCHIVE_OK)
                return fail("the package is damaged: " + archive_text(reader, "unreadable entry"));
            const char* raw_name = archive_entry_pathname(entry);
            std::string name = raw_name ? raw_name : "";
            if (!stays_inside(name))
                return fail("the package holds a path outside its folder: " + name);
            const char* hardlink = archive_entry_hardlink(entry);
            if (hardlink && !stays_inside(hardlink))
                return fail("the package holds a link outside its folder: " + name);
            auto type = archive_entry_filetype(entry);
            if (type == AE_IFLNK) {
                const char* target = archive_entry_symlink(entry);
                if (!target || !link_stays_inside(name, target))
                    return fail("the package holds a link outside its folder: " + name);
            } else if (type != AE_IFREG && type != AE_IFDIR && !hardlink) {
                // Reached for devices, pipes, sockets and other types; hard links of any type
                // pass, since their target path was checked above.
                return fail("the package holds a device or other special file: " + name);
            }
            // A header without a size counts as 0. The running total over all entries is what is
            // capped: two 600 MiB files together exceed the 1 GiB limit.
            std::int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
            if (size < 0 || (total += std::uint64_t(size)) > MAX_UNPACKED_BYTES)
                return fail(std::string("the package is larger than allowed"));

            // Rewritten only after every check, so names are judged as the archive gives them, not
            // joined with the folder.
            archive_entry_set_pathname(entry, (folder / name).c_str());
            if (hardlink)
                archive_entry_set_hardlink(entry, (folder / hardlink).c_str());
            // Masking with 0755 drops set-id and sticky bits and write permission for group and
            // others: 04777 becomes 0755.
            archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
            if (archive_write_header(writer, entry) != ARCHIVE_OK)
                return fail("cannot unpack " + name + ": " + archive_text(writer, "write failed"));
            const void* block = nullptr;
            std::size_t length = 0;
            la_int64_t offset = 0;
            // Each block is written at the offset it was read from, so the data lands at the same
            // positions as in the archive.
            while ((status = archive_read_data_block(reader, &block, &length, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(writer, block, length, offset) != ARCHIVE_OK)
                    return fail("cannot unpack " + name + ": " + archive_text(writer, "write failed"));
            }
            if (status != ARCHIVE_EOF)
                return fail("the package is damaged: " + archive_text(reader, "unreadable data"));
            if (archive_write_finish_entry(writer) != ARCHIVE_OK)
                return fail("cannot unpack " + name + ": " + archive_text(writer, "write failed"));
        }
    }

} // namespace

Result<void> unpack_package(std::string_view bytes, const fs::path& folder)
{
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer)
        return fail(std::string("the unpacker cannot start"));
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // libarchive's own guards as a second line behind the checks above. Entries are written under the folder's
    // resolved path (absolute, so its guard against absolute paths cannot be used; ours stands instead), and with
    // every link on the way resolved, so that its guard against writing through links refuses only the archive's.
    archive_write_disk_set_options(writer.get(),
        ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT
            | ARCHIVE_EXTRACT_NO_OVERWRITE);
    // The archive is read straight from the downloaded bytes; no temporary file is written.
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return fail("the package is damaged: " + archive_text(reader.get(), "not an archive"));
    std::error_code error;
    // An existing folder is refused, so nothing already there is mixed with the package or removed
    // on this failure.
    if (fs::exists(folder, error) || !fs::create_directories(folder, error))
        return fail(folder.string() + ": cannot create the folder to unpack into");
    fs::path resolved = fs::canonical(folder, error);
    // If the new folder cannot be resolved, it is removed again before failing.
    if (error) {
        fs::remove_all(folder, error);
        return fail(folder.string() + ": cannot create the folder to unpack into");
    }
    auto unpacked = unpack_entries(reader.get(), writer.get(), resolved);
    // Closing flushes the writer; a failure there counts as a failed unpack and removes the folder
    // too.
    if (unpacked && archive_write_close(writer.get()) != ARCHIVE_OK)
        unpacked = fail("cannot unpack: " + archive_text(writer.get(), "write failed"));
    if (!unpacked) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    return unpacked;
}

} // namespace folio::update
