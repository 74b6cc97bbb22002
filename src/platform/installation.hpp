#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The per-user installation: a folder the user owns with one folder per version, a `current` link naming the one
// in use and a `previous` link naming the one before it (kept for going back), plus the command on the user's PATH.
// Switching versions is one rename of a link, so a start sees either the old or the new version, never a mix, and
// a running program keeps the files of its own version.
namespace folio::platform {

struct InstallLocation {
    std::filesystem::path root; // holds versions/, current and previous
    std::filesystem::path command_link; // the command on the user's PATH, a link to current's program

    std::filesystem::path versions() const { return root / "versions"; }
    std::filesystem::path current() const { return root / "current"; }
    std::filesystem::path previous() const { return root / "previous"; }
    std::filesystem::path version_folder(const std::string& version) const { return versions() / version; }
    // The program as the desktop and the command start it: through `current`, so that it survives updates.
    std::filesystem::path current_program() const;
};

// ~/.local/share/folioscope (under $XDG_DATA_HOME when set) and ~/.local/bin/folioscope.
InstallLocation default_install_location();

// The program inside a package folder.
std::filesystem::path package_program(const std::filesystem::path& package_folder);
// The package folder a program belongs to (the folder above its bin/).
std::filesystem::path package_folder_of(const std::filesystem::path& program);

// The version folder that `program` (a resolved path) runs from, when it lies in this installation.
std::optional<std::string> installed_version_of(const InstallLocation& location, const std::filesystem::path& program);

// The version `current` names, if any.
std::optional<std::string> current_version(const InstallLocation& location);

// Copies a package folder's files to versions/`version` (replacing a copy of the same version). Fails with the
// path and the system's description.
Result<void> copy_package(
    const InstallLocation& location, const std::filesystem::path& package_folder, const std::string& version);

// Moves an unpacked package folder (on the same file system) to versions/`version`. Fails when that exists.
Result<void> adopt_package(
    const InstallLocation& location, const std::filesystem::path& package_folder, const std::string& version);

// Points `current` at versions/`version` and `previous` at the version current named before (when different), each
// with a new link renamed over the old one, then links the command to current's program (an existing file there
// that is not our link is left alone).
Result<void> switch_current(const InstallLocation& location, const std::string& version);

// Removes every version folder other than the ones `current` and `previous` name, and unpacking leftovers.
void remove_old_versions(const InstallLocation& location);

// Removes the whole installation and the command link (only when it is ours). Fails with the first path that
// could not be removed.
Result<void> remove_installation(const InstallLocation& location);

// The names among `packages` (Debian package names) that the system's package manager does not have installed.
// Empty when every one is installed, and when the system has no Debian package manager to ask.
std::vector<std::string> missing_system_packages(const std::vector<std::string>& packages);

} // namespace folio::platform
