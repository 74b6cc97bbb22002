/*
 * Checks and installs an unpacked package into an install location and removes an installation,
 * with optional hooks around both. install_package runs a fixed sequence, from manifest read and
 * architecture check through the system package check, copy, switch of the current version and
 * cleanup to the hook, and stops at the first failure with its reason.
 */
#include "update/installer.hpp"

#include "platform/process.hpp"
#include "update/build_settings.hpp"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace folio::update {

namespace fs = std::filesystem;

Result<Manifest> checked_manifest(const fs::path& package_folder)
{
    auto manifest = read_manifest(package_folder);
    if (!manifest)
        return manifest;
    if (manifest->arch != machine_architecture())
        return fail("This package is for " + manifest->arch + " computers; this one is "
            + std::string(machine_architecture()) + ".");
    return manifest;
}

std::string version_text(const platform::InstallLocation& location, const fs::path& program)
{
    if (auto installed = platform::installed_version_of(location, program)) {
        auto manifest = read_manifest(platform::package_folder_of(program));
        if (manifest)
            return manifest->version.text();
    }
    std::string_view built = build_version();
    // When the program is not an installed version, or its manifest cannot be read, the build
    // version is shown instead, for example 0.1.0 (dev), with 0.1.0 also used when the build has
    // no version.
    return std::string(built.empty() ? "0.1.0" : built) + " (dev)";
}

std::string program_version_text()
{
    auto program = platform::executable_path();
    return version_text(platform::default_install_location(), program ? *program : fs::path());
}

Result<Manifest> read_manifest(const fs::path& package_folder)
{
    fs::path path = package_folder / MANIFEST_FILE;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(path.string() + ": the package's manifest cannot be read");
    std::ostringstream text;
    // Reads the whole file in binary mode so the manifest text reaches parse_manifest unchanged.
    text << in.rdbuf();
    auto manifest = parse_manifest(text.str());
    if (!manifest)
        return fail(path.string() + ": " + manifest.error());
    return manifest;
}

std::optional<std::string> missing_packages_sentence(const std::vector<std::string>& missing)
{
    if (missing.empty())
        return std::nullopt;
    std::string listed, words;
    for (const auto& name : missing) {
        // Example: missing x and y give the list "x, y" and the command words " x y", so the
        // sentence ends in sudo apt-get install x y.
        listed += (listed.empty() ? "" : ", ") + name;
        words += " " + name;
    }
    return "Folioscope needs these Debian packages, which are not installed: " + listed
        + "; install them with \"sudo apt-get install" + words + "\" and run the installation again.";
}

Result<std::string> install_package(
    const platform::InstallLocation& location, const fs::path& package_folder, const InstallHooks& hooks)
{
    auto manifest = checked_manifest(package_folder);
    if (!manifest)
        return fail(manifest.error());
    if (auto sentence = missing_packages_sentence(platform::missing_system_packages(manifest->depends)))
        return fail(*sentence);
    std::string version = manifest->version.text();
    if (auto copied = platform::copy_package(location, package_folder, version); !copied)
        return fail(copied.error());
    // The switch runs only after the copy succeeded, and old versions are removed only after the
    // switch.
    if (auto switched = platform::switch_current(location, version); !switched)
        return fail(switched.error());
    platform::remove_old_versions(location);
    if (hooks.after_install)
        hooks.after_install(location.current_program(), version);
    return version;
}

Result<void> uninstall(const platform::InstallLocation& location, const InstallHooks& hooks)
{
    // The hook runs before removal and regardless of whether removal then succeeds.
    if (hooks.before_uninstall)
        hooks.before_uninstall();
    return platform::remove_installation(location);
}

} // namespace folio::update
