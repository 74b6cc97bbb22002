/*
 * Tests installing, removing and self-updating the program in a throwaway folder tree named after
 * the process id. Installation builds unpacked packages on disk and checks the links and hook
 * calls that install_package and uninstall leave. Updates first installs 0.1.0. Its local
 * HttpServer then serves a release feed, a package archive and the archive's minisign signature,
 * and the test calls update_installation. snapshot records the whole tree, so a refused update can
 * be compared entry by entry with the state before it. Calls logs each hook that the installer
 * runs.
 */
#include "archive_builder.hpp"
#include "http_server.hpp"
#include "platform/installation.hpp"
#include "test_keys.hpp"
#include "update/installer.hpp"

#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;
using namespace folio::update;
using folio::platform::InstallLocation;
using folio::test::ArchiveEntry;
using folio::test::HttpServer;

namespace {

// A manifest is key=value lines; tests append more lines, such as depends=, to this text.
std::string manifest_text(const std::string& version, const std::string& arch = "x86_64")
{
    return "name=folioscope\nversion=" + version + "\narch=" + arch + "\n";
}

// Creates any missing parent folders first, so one call can place a file anywhere under the root.
void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Everything under a folder: each path with its file's bytes or its link's target, to compare before and after.
std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(root))
        return files;
    // By default the iterator does not walk into linked folders, so links such as current and
    // previous are recorded by their target, shown as "-> versions/0.1.0". Switching a link
    // therefore shows up as a change.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            files[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            files[name] = folio::test::read_file(it->path());
        else
            files[name] = "folder";
    }
    return files;
}

// Records each hook call as one line, so tests can check which hooks ran, in what order, and with
// which version and program path.
struct Calls {
    std::vector<std::string> log;
    InstallHooks hooks()
    {
        InstallHooks hooks;
        // The lambdas capture this, so the Calls object must outlive every InstallHooks it hands
        // out; the fixture member does.
        hooks.after_install = [this](const fs::path& program, const std::string& version) {
            log.push_back("after install " + version + " " + program.string());
        };
        hooks.after_update = [this](const fs::path& program, const std::string& version) {
            log.push_back("after update " + version + " " + program.string());
        };
        hooks.before_uninstall = [this] { log.push_back("before uninstall"); };
        return hooks;
    }
};

class Installation : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time apart; anything left from
        // an earlier run is removed first.
        m_root = fs::temp_directory_path() / ("folio-install-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        // The installation and its command link both sit inside the root, so the test can check
        // that uninstall leaves other files in bin alone.
        m_location = { m_root / "share" / "folioscope", m_root / "bin" / "folioscope" };
    }
    void TearDown() override { fs::remove_all(m_root); }

    // An unpacked package as scripts/package makes it.
    fs::path package(const std::string& version, const std::string& manifest)
    {
        // Each version gets its own unpacked folder, so making a second package leaves the first
        // one in place.
        fs::path folder = m_root / "unpacked" / ("folioscope-" + version);
        write(folder / "bin" / "folioscope", "#!/bin/sh\necho " + version + "\n");
        // owner_all makes the script executable, as a packaged program is.
        fs::permissions(folder / "bin" / "folioscope", fs::perms::owner_all);
        write(folder / "manifest", manifest);
        return folder;
    }

    fs::path m_root;
    InstallLocation m_location;
    Calls m_calls;
};

} // namespace

TEST_F(Installation, InstallsSwitchesCurrentAndRemovesExactlyWhatItMade)
{
    auto installed = install_package(m_location, package("0.1.0", manifest_text("0.1.0")), m_calls.hooks());
    ASSERT_TRUE(installed) << installed.error();
    // current is a relative link into versions, and the command link points at current's program
    // path rather than at a version folder, so switching current switches the command too.
    EXPECT_EQ(fs::read_symlink(m_location.current()), "versions/0.1.0");
    EXPECT_EQ(fs::read_symlink(m_location.command_link), m_location.current_program());
    EXPECT_EQ(m_calls.log, std::vector<std::string> { "after install 0.1.0 " + m_location.current_program().string() });

    // The version text of the installed program and of one run from anywhere else.
    fs::path program = fs::canonical(m_location.current_program());
    // Only a program inside the installation reports the installed version; the unpacked copy
    // reports the build version with " (dev)" appended.
    EXPECT_EQ(version_text(m_location, program), "0.1.0");
    EXPECT_EQ(version_text(m_location, m_root / "unpacked/folioscope-0.1.0/bin/folioscope"),
        std::string(FOLIO_BUILD_VERSION) + " (dev)");

    ASSERT_TRUE(install_package(m_location, package("0.2.0", manifest_text("0.2.0")), m_calls.hooks()));
    ASSERT_TRUE(install_package(m_location, package("0.3.0", manifest_text("0.3.0")), m_calls.hooks()));
    // The previous version is kept for going back; older ones go.
    EXPECT_EQ(fs::read_symlink(m_location.previous()), "versions/0.2.0");
    // After three installs, current is 0.3.0, previous is 0.2.0 and 0.1.0's folder has been
    // removed.
    EXPECT_FALSE(fs::exists(m_location.version_folder("0.1.0")));

    // A file the installer did not make sits next to the command link, to show that uninstall
    // removes only its own link.
    write(m_root / "bin" / "other-tool", "mine");
    ASSERT_TRUE(uninstall(m_location, m_calls.hooks()));
    EXPECT_EQ(m_calls.log.back(), "before uninstall");
    EXPECT_FALSE(fs::exists(m_location.root));
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_location.command_link)));
    EXPECT_TRUE(fs::exists(m_root / "bin" / "other-tool"));
}

TEST_F(Installation, RefusesAPackageForAnotherMachineOrWithMissingDebianPackages)
{
    EXPECT_FALSE(install_package(m_location, package("0.1.0", manifest_text("0.1.0", "aarch64")), m_calls.hooks()));
    auto missing = install_package(m_location,
        package("0.1.0", manifest_text("0.1.0") + "depends=libc6 folioscope-no-such-package\n"), m_calls.hooks());
    ASSERT_FALSE(missing);
    // libc6 is also listed under depends but is not named in the message; only the missing package
    // appears, in the list and in the apt-get command.
    EXPECT_EQ(missing.error(),
        "Folioscope needs these Debian packages, which are not installed: folioscope-no-such-package; install them "
        "with \"sudo apt-get install folioscope-no-such-package\" and run the installation again.");
    // A refused package leaves no installation root behind and runs no hook.
    EXPECT_FALSE(fs::exists(m_location.root));
    EXPECT_TRUE(m_calls.log.empty());
}

namespace {

// An installation of 0.1.0 with a feed on a local server.
class Updates : public Installation {
protected:
    void SetUp() override
    {
        Installation::SetUp();
        // The base install gets empty hooks, so m_calls logs only what the update under test runs.
        ASSERT_TRUE(install_package(m_location, package("0.1.0", manifest_text("0.1.0")), {}));
        // canonical resolves current into versions/0.1.0, the path a running installed program
        // has.
        m_program = fs::canonical(m_location.current_program());
        auto key = parse_public_key(folio::test::read_file(folio::test::key_folder() / "trusted.pub"));
        ASSERT_TRUE(key);
        m_source = { m_server.url("/releases"), *key, "http" };
    }

    // Offers `version` with the package `archive` and `signature` in the feed.
    void offer(const std::string& version, const std::string& archive, const std::string& signature,
        std::size_t declared_length = std::string::npos)
    {
        // The feed is a JSON list holding one release, tagged with the version after a "v". Its
        // two assets are the archive, served from /p, and the archive's .minisig signature, served
        // from /s.
        std::string name = "folioscope-" + version + "-linux-x86_64.tar.gz";
        m_server.set("/releases",
            { "[{\"tag_name\": \"v" + version + "\", \"assets\": [{\"name\": \"" + name
                + "\", \"browser_download_url\": \"" + m_server.url("/p") + "\"}, {\"name\": \"" + name
                + ".minisig\", \"browser_download_url\": \"" + m_server.url("/s") + "\"}]}]" });
        // declared_length lets a case send fewer bytes than its Content-Length promises.
        m_server.set("/p", { archive, declared_length });
        m_server.set("/s", { signature });
    }

    static std::string package_archive(const std::string& version, const std::string& manifest)
    {
        // Every entry sits under one top folder named after the version, as in an unpacked
        // package.
        std::string top = "folioscope-" + version + "/";
        return folio::test::make_tar_gz({ { top, "", AE_IFDIR, "", 0755 },
            { top + "bin/folioscope", "#!/bin/sh\n", AE_IFREG, "", 0755 }, { top + "manifest", manifest } });
    }

    HttpServer m_server;
    fs::path m_program;
    UpdateSource m_source;
};

} // namespace

TEST_F(Updates, ANewerSignedPackageBecomesCurrent)
{
    std::string archive = package_archive("0.2.0", manifest_text("0.2.0"));
    offer("0.2.0", archive, folio::test::minisign(archive, "trusted"));
    auto updated = update_installation(m_location, m_program, m_source, m_calls.hooks());
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(*updated, UpdateOutcome::Updated);
    EXPECT_EQ(fs::read_symlink(m_location.current()), "versions/0.2.0");
    EXPECT_EQ(fs::read_symlink(m_location.previous()), "versions/0.1.0");
    // The running program's files stay where they were.
    EXPECT_TRUE(fs::exists(m_program));
    EXPECT_EQ(m_calls.log, std::vector<std::string> { "after update 0.2.0 " + m_location.current_program().string() });
    EXPECT_EQ(version_text(m_location, fs::canonical(m_location.current_program())), "0.2.0");

    // The old program, started again by the daily trigger, finds nothing newer than current.
    auto again = update_installation(m_location, m_program, m_source, m_calls.hooks());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, UpdateOutcome::UpToDate);
}

TEST_F(Updates, AnythingWrongLeavesTheInstallationExactlyAsItWas)
{
    std::string good = package_archive("0.2.0", manifest_text("0.2.0"));
    std::string good_signature = folio::test::minisign(good, "trusted");
    // A manifest plus one entry whose path climbs out of the package's top folder.
    std::string escaping = folio::test::make_tar_gz(
        { { "folioscope-0.2.0/manifest", manifest_text("0.2.0") }, { "folioscope-0.2.0/../../../escaped", "x" } });
    std::string other_machine = package_archive("0.2.0", manifest_text("0.2.0", "aarch64"));
    // A properly signed 0.0.9 package, offered under the tag 0.2.0.
    std::string older_inside = package_archive("0.0.9", manifest_text("0.0.9"));
    std::string needs_more = package_archive("0.2.0", manifest_text("0.2.0") + "depends=folioscope-no-such-package\n");
    struct Case {
        const char* name;
        std::string version;
        std::string archive;
        std::string signature;
        const char* reason; // what the refusal says; none when nothing newer is offered
        std::size_t declared_length = std::string::npos;
    };
    // Each case differs from the good package in one way: the signer, bytes added after signing, a
    // body cut in half while the full length is declared, a path, the architecture, the version
    // inside, or a dependency. The last case offers the installed version with an empty signature
    // and expects UpToDate instead of an error.
    const Case cases[] = {
        { "signed with another key", "0.2.0", good, folio::test::minisign(good, "other"), "another key" },
        { "package changed after signing", "0.2.0", good + "x", good_signature, "does not match" },
        { "truncated download", "0.2.0", good.substr(0, good.size() / 2), good_signature, "partial", good.size() },
        { "a path with ../", "0.2.0", escaping, folio::test::minisign(escaping, "trusted"), "outside its folder" },
        { "another architecture", "0.2.0", other_machine, folio::test::minisign(other_machine, "trusted"), "aarch64" },
        { "an older signed package under a newer name", "0.2.0", older_inside,
            folio::test::minisign(older_inside, "trusted"), "another version" },
        { "needs a Debian package that is missing", "0.2.0", needs_more, folio::test::minisign(needs_more, "trusted"),
            "folioscope-no-such-package" },
        { "the same version", "0.1.0", package_archive("0.1.0", manifest_text("0.1.0")), "", nullptr },
    };
    // Taken once, so each case must also leave behind nothing that an earlier case could have
    // left.
    const auto before = snapshot(m_root);
    for (const auto& c : cases) {
        offer(c.version, c.archive, c.signature, c.declared_length);
        auto outcome = update_installation(m_location, m_program, m_source, m_calls.hooks());
        // A success becomes "none", so a case that expects a refusal fails with a readable reason.
        std::string reason = outcome ? std::string("none") : outcome.error();
        if (c.reason)
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
        else
            EXPECT_EQ(outcome.value_or(UpdateOutcome::Updated), UpdateOutcome::UpToDate) << c.name;
        EXPECT_EQ(snapshot(m_root), before) << c.name;
    }
    // No case, refused or up to date, may run any hook.
    EXPECT_TRUE(m_calls.log.empty());

    // No server at all.
    m_source.feed_url = "http://127.0.0.1:1/releases";
    EXPECT_FALSE(update_installation(m_location, m_program, m_source, m_calls.hooks()));
    EXPECT_EQ(snapshot(m_root), before);
}

TEST_F(Updates, ACopyThatIsNotInstalledLooksForNothing)
{
    // A program path outside the installation gives NotInstalled as a success, not as an error.
    auto outcome = update_installation(m_location, m_root / "build" / "folioscope", m_source, m_calls.hooks());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, UpdateOutcome::NotInstalled);
}
