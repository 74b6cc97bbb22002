#pragma once

#include "core/result.hpp"
#include "platform/file_system.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folio::output {

// The file a save writes first: the target with its extension replaced by "tmp-folioscope", in the same folder.
// The extension is what follows the last dot of the file name unless that dot starts the name; a name without
// one gets ".tmp-folioscope" appended. A target that already ends in ".tmp-folioscope" gets a second one, so that
// the temporary file is never the target itself.
std::filesystem::path temporary_path(const std::filesystem::path& target);

// Writes `bytes` to `target` so that the target is either the old file or the complete new one: the bytes go to
// the temporary file, which is flushed to disk and then renamed over the target. Saves that share a temporary name
// at the same time (news.pdf and news.txt) each get their own file. On failure the temporary file is removed and
// the text of `io_error_text` is returned. Safe on any thread.
Result<void> save_file(const std::filesystem::path& target, std::string_view bytes);

// The folders that saves have put files in, whose new names reach the disk once the folders are flushed: saves
// finished together flush each of their folders once, not once a file.
class FoldersToFlush {
public:
    FoldersToFlush() = default;
    FoldersToFlush(const FoldersToFlush&) = delete;
    FoldersToFlush& operator=(const FoldersToFlush&) = delete;
    // Flushes what is left.
    ~FoldersToFlush() { flush(); }

    void add(const std::filesystem::path& folder);
    // Each folder once, in the order first added.
    const std::vector<std::filesystem::path>& folders() const { return m_folders; }
    // Flushes each folder and forgets them all.
    void flush();

private:
    std::vector<std::filesystem::path> m_folders;
};

// Saves whose bytes are written and whose last step, the flush to disk and the rename over the target, is still to
// come. Saves not finished leave nothing behind: their temporary files are removed as this goes away.
class UnfinishedSaves {
public:
    UnfinishedSaves() = default;
    UnfinishedSaves(UnfinishedSaves&&) noexcept = default;
    UnfinishedSaves& operator=(UnfinishedSaves&&) noexcept = default;

    bool empty() const { return m_saves.empty(); }

    // Flushes and renames each save in the order it was made, as save_file would have; at the first failure, the
    // saves after it are dropped and its sentence returned. The folders of the files put in place are flushed
    // before this returns.
    Result<void> finish();
    // The same, leaving the folders of the files put in place to `folders`: they are durable once it is flushed.
    Result<void> finish(FoldersToFlush& folders);

private:
    friend class HeldSaves;
    friend Result<void> save_file(const std::filesystem::path& target, std::string_view bytes);
    std::vector<std::pair<platform::TemporaryFile, std::filesystem::path>> m_saves;
};

// While this lives, save_file on the thread that made it returns once the bytes are written, and leaves the rest to
// whoever takes the saves: a thread with more files to convert goes on while the disk catches up. Saves made on
// other threads are not held.
class HeldSaves {
public:
    HeldSaves();
    ~HeldSaves();
    HeldSaves(const HeldSaves&) = delete;
    HeldSaves& operator=(const HeldSaves&) = delete;

    // The saves held so far.
    UnfinishedSaves take();

private:
    UnfinishedSaves m_held;
    UnfinishedSaves* m_outer;
};

// The sentence shown for a file-system error.
std::string io_error_text(const platform::IoError& error);

} // namespace folio::output
