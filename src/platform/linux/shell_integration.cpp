#include "platform/shell_integration.hpp"

#include "platform/file_system.hpp"
#include "platform/linux/xdg_files.hpp"
#include "platform/process.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace folio::platform {

namespace fs = std::filesystem;

namespace {

    constexpr std::string_view ICON_NAME = "folioscope";

    struct ShellFiles {
        fs::path applications = xdg::data_home() / "applications";
        fs::path desktop_entry = applications / xdg::DESKTOP_ID;
        fs::path icon = xdg::data_home() / "icons" / "hicolor" / "64x64" / "apps" / "folioscope.png";
        fs::path thumbnailer = xdg::data_home() / "thumbnailers" / "folioscope.thumbnailer";
        fs::path mimeapps = xdg::config_home() / "mimeapps.list";
    };

    std::string error_text(const fs::path& path, const IoError& error)
    {
        return path.string() + ": " + error.description;
    }

    // The file's bytes; nothing when it does not exist.
    Result<std::optional<std::string>> read_file(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            int error = errno;
            if (error == ENOENT)
                return std::optional<std::string>();
            return fail(error_text(path, io_error_from_code(error ? error : EIO)));
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (in.bad())
            return fail(error_text(path, io_error_from_code(EIO)));
        return std::optional<std::string>(bytes.str());
    }

    // Writes the whole file under a temporary name and renames it into place, so that a reader never sees half of
    // it. A link (a dotfile manager's) is followed: the file it points to is replaced, the link stays.
    Result<void> write_file(fs::path path, std::string_view bytes)
    {
        std::error_code error;
        if (fs::is_symlink(path, error)) {
            fs::path target = fs::canonical(path, error);
            if (!error)
                path = target;
        }
        if (auto made = create_folders(path.parent_path()); !made)
            return fail(error_text(path.parent_path(), made.error()));
        auto file = TemporaryFile::open(path);
        if (!file)
            return fail(error_text(path, file.error()));
        if (auto written = file->write_all(bytes); !written)
            return fail(error_text(path, written.error()));
        if (auto committed = file->commit(path); !committed)
            return fail(error_text(path, committed.error()));
        return {};
    }

    // Lets menus and "Open with" lists see the change at once; without the tool they notice it on their own.
    void refresh_desktop_database(const fs::path& applications)
    {
        if (auto tool = find_program("update-desktop-database"))
            (void)run_and_wait(*tool, { "-q", applications.string() });
    }

    // Whether any desktop entry is left in the folder (the cache the database tool writes does not count).
    bool holds_desktop_entries(const fs::path& applications)
    {
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(applications, error))
            if (entry.path().extension() == ".desktop")
                return true;
        return false;
    }

} // namespace

void remove_empty_folders(fs::path folder, const fs::path& stop)
{
    std::error_code error;
    while (folder != stop && folder.has_relative_path() && fs::is_empty(folder, error) && !error) {
        if (!fs::remove(folder, error) || error)
            return;
        folder = folder.parent_path();
    }
}

Result<void> register_shell(const ShellProgram& program)
{
    ShellFiles files;
    if (auto written = write_file(files.desktop_entry, xdg::desktop_entry(program.executable, ICON_NAME)); !written)
        return written;
    if (!program.icon_png.empty())
        if (auto written = write_file(files.icon, program.icon_png); !written)
            return written;
    if (auto written = write_file(files.thumbnailer, xdg::thumbnailer_entry(program.executable)); !written)
        return written;
    auto current = read_file(files.mimeapps);
    if (!current)
        return fail(current.error());
    std::string before = current->value_or("");
    std::string after = xdg::add_association(before, xdg::PUBLISHER_MIME_TYPE, xdg::DESKTOP_ID);
    if (after != before || !current->has_value())
        if (auto written = write_file(files.mimeapps, after); !written)
            return written;
    refresh_desktop_database(files.applications);
    return {};
}

void unregister_shell()
{
    ShellFiles files;
    std::error_code ignored;
    fs::remove(files.desktop_entry, ignored);
    fs::remove(files.icon, ignored);
    fs::remove(files.thumbnailer, ignored);
    if (auto current = read_file(files.mimeapps); current && current->has_value()) {
        std::string after = xdg::remove_associations(**current, xdg::DESKTOP_ID);
        if (after.empty() && !fs::is_symlink(files.mimeapps, ignored))
            fs::remove(files.mimeapps, ignored);
        else if (after != **current)
            (void)write_file(files.mimeapps, after);
    }
    if (holds_desktop_entries(files.applications))
        refresh_desktop_database(files.applications);
    else
        fs::remove(files.applications / "mimeinfo.cache", ignored);
    // Folders that registering made and that are now empty; a folder holding anything stays.
    fs::path data = xdg::data_home();
    remove_empty_folders(files.icon.parent_path(), data);
    remove_empty_folders(files.thumbnailer.parent_path(), data);
    remove_empty_folders(files.applications, data);
}

} // namespace folio::platform
