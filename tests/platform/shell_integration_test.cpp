/*
 * Tests that register the program with the desktop shell and remove it again, each as a private
 * user whose HOME and XDG folders lie in a fresh temporary folder. Registering must write a
 * desktop entry, an icon from the given bytes, a thumbnailer and an association in mimeapps.list,
 * and must never displace another program's default. Unregistering must remove only what
 * registering wrote. Where desktop-file-validate or gio is installed, the results are also checked
 * with them; otherwise those checks are logged as skipped or left out.
 */
#include "platform/linux/xdg_files.hpp"
#include "platform/process.hpp"
#include "platform/shell_integration.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace folio::platform;

namespace {

// Reads a whole file into a string. A file that is missing reads as an empty string.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent folders first, so a test can write into folders that do not exist yet.
void write_text(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A user of their own: HOME and the XDG folders in a fresh temporary folder.
class ShellIntegration : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder name carries the process id. remove_all clears whatever an earlier run with
        // the same id left behind.
        m_root = fs::temp_directory_path() / ("folio-shell-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "home");
        ::setenv("HOME", (m_root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        // gio reads the system's MIME database, but applications only from the folders above.
        ::setenv("XDG_DATA_DIRS", (m_root / "none:/usr/share").c_str(), 1);
        // A program whose path holds spaces and quotes.
        m_program = m_root / "with space" / "it's \"here\"" / "folioscope";
        fs::create_directories(m_program.parent_path());
        write_text(m_program, "#!/bin/sh\n");
        // owner_all makes the script executable, so gio can launch it.
        fs::permissions(m_program, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path data() const { return m_root / "data"; }
    fs::path mimeapps() const { return m_root / "config" / "mimeapps.list"; }

    fs::path m_root;
    fs::path m_program;
};

// Returns gio's listing of the default and registered applications for the Publisher MIME type.
// The result is empty when gio is missing or cannot be run, and the caller then skips its checks.
std::string gio_mime()
{
    auto gio = find_program("gio");
    if (!gio)
        return {};
    auto out = run_and_capture(*gio, { "mime", "application/vnd.ms-publisher" });
    return out ? out->output : std::string();
}

} // namespace

TEST_F(ShellIntegration, RegistersOnceBesideAnotherDefaultAndRemovesOnlyItsOwn)
{
    write_text(data() / "applications" / "draw.desktop",
        "[Desktop Entry]\nType=Application\nName=Draw\nExec=true %F\nMimeType=application/vnd.ms-publisher;\n");
    write_text(mimeapps(),
        "[Default Applications]\napplication/vnd.ms-publisher=draw.desktop;\n\n"
        "[Added Associations]\napplication/vnd.ms-publisher=draw.desktop;\n");

    ShellProgram program { m_program, "PNG bytes" };
    // Registering twice checks that a repeated call adds nothing: the association below must list
    // folioscope.desktop only once.
    for (int i = 0; i < 2; ++i) {
        auto registered = register_shell(program);
        ASSERT_TRUE(registered) << registered.error();
    }

    // The existing default stays as it was, and ours is appended after draw.desktop under Added
    // Associations.
    EXPECT_EQ(read_text(mimeapps()),
        "[Default Applications]\napplication/vnd.ms-publisher=draw.desktop;\n\n"
        "[Added Associations]\napplication/vnd.ms-publisher=draw.desktop;folioscope.desktop;\n");
    fs::path entry = data() / "applications" / "folioscope.desktop";
    EXPECT_EQ(read_text(data() / "icons/hicolor/64x64/apps/folioscope.png"), "PNG bytes");
    std::string thumbnailer = read_text(data() / "thumbnailers" / "folioscope.thumbnailer");
    // The path holds spaces and quotes, so the Exec line must quote it exactly as
    // quote_exec_argument does.
    EXPECT_NE(thumbnailer.find("Exec=" + xdg::quote_exec_argument(m_program.string()) + " --thumbnail %s %i %o\n"),
        std::string::npos);

    if (auto validate = find_program("desktop-file-validate")) {
        auto checked = run_and_capture(*validate, { entry.string() });
        ASSERT_TRUE(checked);
        EXPECT_EQ(checked->status, 0) << checked->output;
    } else {
        GTEST_LOG_(INFO) << "desktop-file-validate is not installed; the entry is not validated";
    }
    std::string listed = gio_mime();
    if (!listed.empty()) {
        // The other program stays the default; ours is one of the registered ones.
        EXPECT_NE(listed.find(": draw.desktop\nRegistered applications:"), std::string::npos) << listed;
        EXPECT_NE(listed.find("folioscope.desktop"), std::string::npos) << listed;
    }

    // Unregistering must leave draw.desktop in place and restore mimeapps.list byte for byte.
    unregister_shell();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(fs::exists(data() / "icons/hicolor/64x64/apps/folioscope.png"));
    EXPECT_FALSE(fs::exists(data() / "thumbnailers" / "folioscope.thumbnailer"));
    EXPECT_TRUE(fs::exists(data() / "applications" / "draw.desktop"));
    EXPECT_EQ(read_text(mimeapps()),
        "[Default Applications]\napplication/vnd.ms-publisher=draw.desktop;\n\n"
        "[Added Associations]\napplication/vnd.ms-publisher=draw.desktop;\n");
}

TEST_F(ShellIntegration, TheExecLineStartsTheProgramWithTheFile)
{
    // The desktop's own launcher reads the quoted path back: the program runs and receives the file.
    fs::path marker = m_root / "ran";
    // Written aside and renamed, so the test never reads a marker the script has only begun to write.
    write_text(m_program,
        "#!/bin/sh\nprintf '%s' \"$1\" > '" + marker.string() + ".part' && mv '" + marker.string() + ".part' '"
            + marker.string() + "'\n");
    // No icon bytes are given; only launching is tested here.
    auto registered = register_shell({ m_program, {} });
    ASSERT_TRUE(registered) << registered.error();
    auto gio = find_program("gio");
    if (!gio)
        GTEST_SKIP() << "gio is not installed";
    fs::path document = m_root / "a file.pub";
    write_text(document, "x");
    // gio launch reads the entry's Exec line as a desktop would and passes the document's path.
    // The script writes its first argument to the marker.
    auto launched = run_and_wait(
        *gio, { "launch", (data() / "applications" / "folioscope.desktop").string(), document.string() });
    ASSERT_TRUE(launched);
    // gio starts the program on its own; a loaded machine may take seconds to get there.
    for (int i = 0; i < 3000 && !fs::exists(marker); ++i)
        ::usleep(10000);
    // Polling for up to 3000 × 10 ms = 30 seconds, the marker must hold exactly the document's
    // path, spaces included.
    EXPECT_EQ(read_text(marker), document.string());
}

TEST_F(ShellIntegration, RemovingWhatOnlyRegisteringMadeLeavesNothing)
{
    auto registered = register_shell({ m_program, "PNG" });
    ASSERT_TRUE(registered) << registered.error();
    unregister_shell();
    // With no mimeapps.list before registering, removal also deletes the file it created and
    // leaves the data folder empty.
    EXPECT_FALSE(fs::exists(mimeapps()));
    EXPECT_TRUE(fs::is_empty(data()));
}

TEST_F(ShellIntegration, RemovingWhatWasNeverRegisteredChangesNothing)
{
    // Removing when nothing was registered must not create mimeapps.list or any entry.
    unregister_shell();
    EXPECT_FALSE(fs::exists(mimeapps()));
    EXPECT_FALSE(fs::exists(data() / "applications" / "folioscope.desktop"));
}

TEST_F(ShellIntegration, AFailureNamesTheFileAndTheReason)
{
    // A file where the applications folder should be.
    write_text(data() / "applications", "not a folder");
    // The applications path is a regular file, so registering fails.
    auto registered = register_shell({ m_program, {} });
    ASSERT_FALSE(registered);
    // rfind with position 0 tests for a prefix: the error must begin with the folder's path and ":
    // ", followed by the system's reason.
    EXPECT_EQ(registered.error().rfind((data() / "applications").string() + ": ", 0), 0u) << registered.error();
    EXPECT_NE(registered.error().find("Not a directory"), std::string::npos) << registered.error();
}
