/*
 * Keeps unpacked versions of the program side by side in the install root's versions folder. The
 * relative links current and previous each name one of those versions, and a command link reaches
 * the program through current. A version arrives by copy_package, which builds a copy under a
 * hidden name, or by adopt_package, which moves a folder in. switch_current then repoints the
 * links, and remove_old_versions deletes what neither link names. Temporary names end in a dash
 * and the process number, which lets cleanup tell a live run's leftovers from abandoned ones.
 */
#include "platform/installation.hpp"

#include "platform/file_system.hpp"
#include "platform/linux/xdg_files.hpp"
#include "platform/process.hpp"
#include "platform/shell_integration.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <signal.h>
#include <unistd.h>

namespace folio::platform {

namespace fs = std::filesystem;

namespace {

    std::string error_text(const fs::path& path, const std::error_code& error)
    {
        return path.string() + ": " + io_error_from_code(error.value()).description;
    }

    // Makes `link` point to `target` by renaming a new link over it, so that there is never a moment without one.
    Result<void> replace_link(const fs::path& link, const fs::path& target)
    {
        // The name is unique to this process, so two runs switching at once do not race over one
        // temporary link; a leftover with the same name is removed first.
        fs::path fresh = link;
        fresh += ".new-" + std::to_string(::getpid());
        std::error_code error;
        fs::remove(fresh, error);
        fs::create_symlink(target, fresh, error);
        if (error)
            return fail(error_text(fresh, error));
        // rename replaces an existing link in one step; on failure the fresh link is removed so
        // that it does not linger.
        if (::rename(fresh.c_str(), link.c_str()) != 0) {
            int code = errno;
            fs::remove(fresh, error);
            return fail(link.string() + ": " + io_error_from_code(code).description);
        }
        return {};
    }

    // The version folder a link names ("versions/0.2.0" gives "0.2.0").
    std::optional<std::string> link_version(const fs::path& link)
    {
        std::error_code error;
        fs::path target = fs::read_symlink(link, error);
        if (error || target.filename().empty())
            return std::nullopt;
        return target.filename().string();
    }

    // Only a link whose target is exactly current_program() counts; that path goes through the
    // current link, so it stays ours across version switches.
    bool is_our_command_link(const InstallLocation& location)
    {
        std::error_code error;
        if (!fs::is_symlink(location.command_link, error))
            return false;
        return fs::read_symlink(location.command_link, error) == location.current_program();
    }

} // namespace

fs::path InstallLocation::current_program() const
{
    return package_program(current());
}

InstallLocation default_install_location()
{
    return { xdg::data_home() / "folioscope", xdg::home_folder() / ".local" / "bin" / "folioscope" };
}

fs::path package_program(const fs::path& package_folder)
{
    return package_folder / "bin" / "folioscope";
}

fs::path package_folder_of(const fs::path& program)
{
    return program.parent_path().parent_path();
}

// `program` must be exactly versions/<name>/bin/folioscope here. It is compared as given against
// the canonical versions folder, so it must already be in resolved form, such as a path read from
// /proc/self/exe.
std::optional<std::string> installed_version_of(const InstallLocation& location, const fs::path& program)
{
    std::error_code error;
    fs::path versions = fs::weakly_canonical(location.versions(), error);
    if (error)
        return std::nullopt;
    fs::path package = package_folder_of(program);
    if (package.parent_path() != versions || program != package_program(package))
        return std::nullopt;
    return package.filename().string();
}

std::optional<std::string> current_version(const InstallLocation& location)
{
    return link_version(location.current());
}

Result<void> copy_package(const InstallLocation& location, const fs::path& package_folder, const std::string& version)
{
    fs::path target = location.version_folder(version);
    // The copy is built under a hidden name, so a half-written copy never sits at the version's
    // own name; remove_old_versions clears it once this process is gone.
    fs::path staging = location.versions() / (".copy-" + std::to_string(::getpid()));
    std::error_code error;
    fs::create_directories(location.versions(), error);
    if (error)
        return fail(error_text(location.versions(), error));
    fs::remove_all(staging, error);
    // copy_symlinks copies links inside the package as links rather than as the files they point
    // to.
    fs::copy(package_folder, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return fail(error_text(staging, error));
    }
    // The same version installed again: the old copy goes only once the new one is complete.
    fs::path replaced = location.versions() / (".old-" + std::to_string(::getpid()));
    fs::remove_all(replaced, error);
    if (fs::exists(target, error))
        fs::rename(target, replaced, error);
    fs::rename(staging, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return fail(error_text(target, error));
    }
    fs::remove_all(replaced, error);
    return {};
}

// Moves the folder itself rather than copying it, so it must be on the same file system as the
// versions folder; unlike copy_package, it never replaces an existing version.
Result<void> adopt_package(const InstallLocation& location, const fs::path& package_folder, const std::string& version)
{
    fs::path target = location.version_folder(version);
    std::error_code error;
    if (fs::exists(target, error))
        return fail(target.string() + ": " + io_error_from_code(EEXIST).description);
    fs::rename(package_folder, target, error);
    if (error)
        return fail(error_text(target, error));
    return {};
}

Result<void> switch_current(const InstallLocation& location, const std::string& version)
{
    std::optional<std::string> before = current_version(location);
    fs::path relative = fs::path("versions") / version;
    // current is switched first, so when that fails, previous and the command link are left
    // untouched.
    if (auto switched = replace_link(location.current(), relative); !switched)
        return switched;
    // Reinstalling the current version keeps previous on the older one rather than pointing it at
    // itself.
    if (before && *before != version)
        (void)replace_link(location.previous(), fs::path("versions") / *before);
    std::error_code error;
    // symlink_status also sees a dangling link. Anything at that path that is not our link is left
    // alone, and the switch still succeeds.
    if (fs::exists(fs::symlink_status(location.command_link, error)) && !is_our_command_link(location))
        return {};
    fs::create_directories(location.command_link.parent_path(), error);
    if (error)
        return fail(error_text(location.command_link.parent_path(), error));
    return replace_link(location.command_link, location.current_program());
}

void remove_old_versions(const InstallLocation& location)
{
    std::optional<std::string> keep_current = current_version(location);
    std::optional<std::string> keep_previous = link_version(location.previous());
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(location.versions(), error)) {
        std::string name = entry.path().filename().string();
        if (name == keep_current || name == keep_previous)
            continue;
        // ".unpack-<process>" and the like belong to a run that may still be going on.
        if (name.starts_with(".")) {
            auto dash = name.rfind('-');
            // Takes the number after the last dash; no dash or a non-number gives 0, and the entry
            // is kept. Example: ".copy-4242" is removed only when kill(4242, 0) fails with ESRCH;
            // EPERM means the process exists.
            int process = dash == std::string::npos ? 0 : std::atoi(name.c_str() + dash + 1);
            if (process <= 0 || ::kill(process, 0) == 0 || errno != ESRCH)
                continue;
        }
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

Result<void> remove_installation(const InstallLocation& location)
{
    std::error_code error;
    if (is_our_command_link(location))
        fs::remove(location.command_link, error);
    if (error)
        return fail(error_text(location.command_link, error));
    fs::remove_all(location.root, error);
    if (error)
        return fail(error_text(location.root, error));
    // ~/.local/bin when installing made it and nothing else is in it.
    remove_empty_folders(location.command_link.parent_path(), location.command_link.parent_path().parent_path());
    return {};
}

std::vector<std::string> missing_system_packages(const std::vector<std::string>& packages)
{
    if (packages.empty())
        return {};
    // Without dpkg-query, or when it cannot be run, no package is reported missing.
    auto query = find_program("dpkg-query");
    if (!query)
        return {};
    std::vector<std::string> arguments { "-W", "-f=${Package} ${db:Status-Status}\\n" };
    arguments.insert(arguments.end(), packages.begin(), packages.end());
    // The exit status is not checked, so the listed lines are used even when the query also
    // complains about an unknown package.
    auto listed = run_and_capture(*query, arguments);
    if (!listed)
        return {};
    // One line per known package; an unknown one is only named on the error stream.
    std::set<std::string> installed;
    std::string_view rest = listed->output;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        auto space = line.find(' ');
        // Only the status word installed counts: "libfoo installed" adds libfoo, while "libfoo
        // config-files" does not.
        if (space != std::string_view::npos && line.substr(space + 1) == "installed")
            installed.emplace(line.substr(0, space));
    }
    std::vector<std::string> missing;
    for (const auto& name : packages) {
        // An architecture suffix is dropped for the lookup, so "libfoo:amd64" matches the listed
        // "libfoo", but the name is reported as it was asked.
        std::string plain = name.substr(0, name.find(':'));
        if (!installed.count(plain))
            missing.push_back(name);
    }
    return missing;
}

} // namespace folio::platform
