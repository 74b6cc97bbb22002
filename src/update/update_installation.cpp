// The unattended update run: the only part of installing that downloads, checks signatures and unpacks, in a file
// of its own so that programs that only install or report versions do not link the network and archive libraries.
#include "platform/process.hpp"
#include "update/build_settings.hpp"
#include "update/feed.hpp"
#include "update/installer.hpp"
#include "update/unpack.hpp"

#include <unistd.h>

namespace folio::update {

namespace fs = std::filesystem;

namespace {

    constexpr std::size_t MAX_FEED_BYTES = 4 << 20;
    constexpr std::size_t MAX_SIGNATURE_BYTES = 4096;
    constexpr std::size_t MAX_PACKAGE_BYTES = std::size_t(512) << 20;

    std::optional<Version> version_of(const std::optional<std::string>& text)
    {
        return text ? Version::parse(*text) : std::nullopt;
    }

    // The single folder an unpacked package keeps its files in.
    std::optional<fs::path> only_folder(const fs::path& unpacked)
    {
        std::optional<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(unpacked, error)) {
            if (found || !entry.is_directory(error) || entry.is_symlink(error))
                return std::nullopt;
            found = entry.path();
        }
        return found;
    }

} // namespace

Result<UpdateOutcome> update_installation(const platform::InstallLocation& location, const fs::path& program,
    const UpdateSource& source, const InstallHooks& hooks)
{
    auto running = version_of(platform::installed_version_of(location, program));
    if (!running)
        return UpdateOutcome::NotInstalled;
    // Another run may have installed a newer version since this program started.
    Version installed = *running;
    if (auto current = version_of(platform::current_version(location)); current && *current > installed)
        installed = *current;

    DownloadRules rules;
    rules.protocols = source.protocols;
    rules.max_bytes = MAX_FEED_BYTES;
    auto feed = download(source.feed_url, rules);
    if (!feed)
        return fail("feed: " + feed.error());
    auto release = newest_release(*feed, installed, machine_architecture());
    if (!release)
        return fail(release.error());
    if (!*release)
        return UpdateOutcome::UpToDate;
    rules.max_bytes = MAX_SIGNATURE_BYTES;
    auto signature = download((*release)->signature_url, rules);
    if (!signature)
        return fail("signature: " + signature.error());
    rules.max_bytes = MAX_PACKAGE_BYTES;
    auto package = download((*release)->package_url, rules);
    if (!package)
        return fail("package: " + package.error());
    // Nothing of the package is looked into before its signature holds.
    if (auto verified = verify_signature(*package, *signature, source.key); !verified)
        return fail(verified.error());

    fs::path staging = location.versions() / (".unpack-" + std::to_string(::getpid()));
    std::error_code error;
    fs::create_directories(location.versions(), error);
    fs::remove_all(staging, error);
    auto cleanup = [&] {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    };
    if (auto unpacked = unpack_package(*package, staging); !unpacked)
        return fail(unpacked.error());
    auto folder = only_folder(staging);
    if (!folder) {
        cleanup();
        return fail(std::string("the package does not hold one folder"));
    }
    auto manifest = checked_manifest(*folder);
    // A validly signed older package offered under a newer name must not take the place of the installed one.
    if (manifest && manifest->version != (*release)->version)
        manifest = fail(std::string("the package holds another version than its release"));
    // A version that needs Debian packages this machine lacks would not start: the installed one stays.
    if (manifest)
        if (auto sentence = missing_packages_sentence(platform::missing_system_packages(manifest->depends)))
            manifest = fail(*sentence);
    if (!manifest) {
        cleanup();
        return fail(manifest.error());
    }
    std::string version = manifest->version.text();
    // A folder of this version left by a run that stopped before switching is not in use: newer than current.
    fs::remove_all(location.version_folder(version), error);
    auto adopted = platform::adopt_package(location, *folder, version);
    cleanup();
    if (!adopted)
        return fail(adopted.error());
    if (auto switched = platform::switch_current(location, version); !switched)
        return fail(switched.error());
    if (hooks.after_update)
        hooks.after_update(location.current_program(), version);
    return UpdateOutcome::Updated;
}

std::optional<UpdateSource> built_in_update_source()
{
    if (update_feed_url().empty() || update_public_key().empty())
        return std::nullopt;
    auto key = parse_public_key(update_public_key());
    if (!key)
        return std::nullopt;
    return UpdateSource { std::string(update_feed_url()), *key, "https" };
}

} // namespace folio::update
