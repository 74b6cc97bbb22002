/*
 * Writes each file through a temporary sibling that is filled first and then committed over the
 * target. A thread-local pointer lets a HeldSaves on the current thread collect written but
 * uncommitted saves instead. UnfinishedSaves later flushes and renames those saves in order,
 * recording their folders in FoldersToFlush so that each folder is flushed once. HeldSaves nest:
 * each one restores the previous pointer when it is destroyed, so it must end on its own thread,
 * innermost first.
 */
#include "export/save_file.hpp"

#include <algorithm>

namespace folio::output {

namespace fs = std::filesystem;

namespace {
    // The saves of this thread's innermost HeldSaves.
    thread_local UnfinishedSaves* t_held = nullptr;
}

fs::path temporary_path(const fs::path& target)
{
    static constexpr std::string_view SUFFIX = "tmp-folioscope";
    std::string name = target.filename().string();
    std::string stem = name;
    if (name != "..") {
        auto dot = name.rfind('.');
        // "report.pdf" gives "report.tmp-folioscope", while ".profile", whose only dot starts the
        // name, gives ".profile.tmp-folioscope".
        if (dot != std::string::npos && dot != 0)
            stem = name.substr(0, dot);
    }
    std::string temporary = stem + "." + std::string(SUFFIX);
    // Saving to "x.tmp-folioscope" must not write, and on failure remove, the target itself.
    if (temporary == name)
        temporary = name + "." + std::string(SUFFIX);
    return target.parent_path() / temporary;
}

Result<void> save_file(const fs::path& target, std::string_view bytes)
{
    // On every failure the temporary file is removed as `temporary` goes away.
    auto temporary = platform::TemporaryFile::open(temporary_path(target));
    if (!temporary)
        return fail(io_error_text(temporary.error()));
    if (auto written = temporary->write_all(bytes); !written)
        return fail(io_error_text(written.error()));
    // A HeldSaves on this thread takes the written file and its target, leaving the flush and
    // rename to UnfinishedSaves::finish.
    if (t_held) {
        t_held->m_saves.emplace_back(std::move(*temporary), target);
        return {};
    }
    if (auto committed = temporary->commit(target); !committed)
        return fail(io_error_text(committed.error()));
    return {};
}

void FoldersToFlush::add(const fs::path& folder)
{
    // A run writes into few folders, so a look along the list is enough.
    if (std::find(m_folders.begin(), m_folders.end(), folder) == m_folders.end())
        m_folders.push_back(folder);
}

void FoldersToFlush::flush()
{
    for (const auto& folder : m_folders)
        platform::flush_folder(folder);
    m_folders.clear();
}

Result<void> UnfinishedSaves::finish()
{
    FoldersToFlush folders;
    return finish(folders);
}

Result<void> UnfinishedSaves::finish(FoldersToFlush& folders)
{
    // Moving the list out leaves m_saves empty even on an early return, and the saves not yet
    // reached are destroyed with the local list, which removes their temporary files.
    auto saves = std::move(m_saves);
    m_saves.clear();
    for (auto& [temporary, target] : saves) {
        if (auto flushed = temporary.flush(); !flushed)
            return fail(io_error_text(flushed.error()));
        if (auto renamed = temporary.rename_over(target); !renamed)
            return fail(io_error_text(renamed.error()));
        folders.add(target.parent_path());
    }
    return {};
}

HeldSaves::HeldSaves()
    : m_outer(t_held)
{
    t_held = &m_held;
}

HeldSaves::~HeldSaves()
{
    t_held = m_outer;
}

UnfinishedSaves HeldSaves::take()
{
    return std::exchange(m_held, {});
}

std::string io_error_text(const platform::IoError& error)
{
    switch (error.kind) {
    case platform::IoErrorKind::NotFound:
        return "The folder no longer exists.";
    case platform::IoErrorKind::PermissionDenied:
        return "The system would not let the app write there. The file may be open in another program.";
    case platform::IoErrorKind::Other:
        break;
    }
    if (error.code == 0)
        return error.description;
    return error.description + " (os error " + std::to_string(error.code) + ")";
}

} // namespace folio::output
