#pragma once

#include "core/result.hpp"
#include "platform/installation.hpp"
#include "update/download.hpp"
#include "update/manifest.hpp"
#include "update/signature.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Installing, updating and removing the per-user copy of Folioscope, and the version it reports.
namespace folio::update {

// What the program does at the moments of an installation's life. Each is handed the program of the version
// concerned and that version.
struct InstallHooks {
    std::function<void(const std::filesystem::path& program, const std::string& version)> after_install;
    std::function<void(const std::filesystem::path& program, const std::string& version)> after_update;
    std::function<void()> before_uninstall;
};

// The text shown as the program's version: the installed package's version when `program` runs from an
// installation, otherwise the build's version followed by " (dev)" ("0.1.0 (dev)" for a build without one).
std::string version_text(const platform::InstallLocation& location, const std::filesystem::path& program);

// version_text for the running program and the user's installation.
std::string program_version_text();

// The manifest of a package folder. Fails with the file's path and the reason.
Result<Manifest> read_manifest(const std::filesystem::path& package_folder);

// The manifest of a package folder, refused (with one sentence) when the package is for another architecture.
Result<Manifest> checked_manifest(const std::filesystem::path& package_folder);

// The sentence naming the Debian packages a package needs that are missing; nothing when none is.
std::optional<std::string> missing_packages_sentence(const std::vector<std::string>& missing);

// Installs the unpacked package `package_folder` (the folder of the running program when run with --install):
// checks its manifest and the Debian packages it needs, copies it to versions/VERSION, switches `current` to it,
// links the command, removes versions older than the previous one and runs the after-install hook. Fails with
// one sentence; an installation that existed stays as it was.
Result<std::string> install_package(
    const platform::InstallLocation& location, const std::filesystem::path& package_folder, const InstallHooks& hooks);

// Runs the before-uninstall hook and removes the installation and the command link.
Result<void> uninstall(const platform::InstallLocation& location, const InstallHooks& hooks);

struct UpdateSource {
    std::string feed_url;
    PublicKey key;
    std::string protocols = "https"; // for the feed, the packages and every redirect
};

enum class UpdateOutcome { NotInstalled, UpToDate, Updated };

// One unattended update of the installation `program` runs from: reads the feed, downloads the newest newer
// package and its signature, checks the signature before anything is unpacked, unpacks the package beside the
// installed versions, checks its manifest (the release's version, this machine's architecture, Debian packages that
// are all installed), switches `current` to it and runs the after-update hook with the new program. A running
// program keeps the files of its version; the new one is used from the next start. On any failure the installation
// stays exactly as it was and the reason is returned.
Result<UpdateOutcome> update_installation(const platform::InstallLocation& location,
    const std::filesystem::path& program, const UpdateSource& source, const InstallHooks& hooks);

// The source the build names (feed address and key); nothing when the build looks for no updates.
std::optional<UpdateSource> built_in_update_source();

} // namespace folio::update
