// The program's one-shot commands, run as the desktop and the installation run them.
#include "support/run_command.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Commands : public testing::Test {
protected:
    void SetUp() override
    {
        m_home = fs::temp_directory_path() / ("folio-commands-" + std::to_string(::getpid()));
        fs::remove_all(m_home);
        fs::create_directories(m_home);
    }
    void TearDown() override { fs::remove_all(m_home); }

    // Runs the program as a user whose home is a fresh folder; returns the exit status.
    int run(const std::string& arguments, std::string* output = nullptr)
    {
        auto [text, status] = folio::test::run_command("env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME='"
            + m_home.string() + "' '" + FOLIOSCOPE_BIN + "' " + arguments);
        if (output)
            *output = text;
        return status;
    }
    fs::path entry() const { return m_home / ".local/share/applications/folioscope.desktop"; }

    fs::path m_home;
};

} // namespace

TEST_F(Commands, OnlyTheFirstArgumentNamesACommand)
{
    // Anything after the command is ignored.
    EXPECT_EQ(run("--register-shell some.pub"), 0);
    EXPECT_TRUE(fs::exists(entry()));
    EXPECT_TRUE(fs::exists(m_home / ".local/share/thumbnailers/folioscope.thumbnailer"));
    EXPECT_EQ(run("--unregister-shell"), 0);
    EXPECT_FALSE(fs::exists(entry()));
    // An installation hook acts only on a version that reads.
    EXPECT_EQ(run("--after-install not-a-version"), 0);
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(run("--after-update 0.2.0"), 0);
    EXPECT_TRUE(fs::exists(entry()));
    EXPECT_EQ(run("--before-uninstall 0.2.0"), 0);
    EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(Commands, ACopyRunFromTheBuildUpdatesNothingAndSaysNothing)
{
    std::string output;
    EXPECT_EQ(run("--auto-update", &output), 0);
    EXPECT_EQ(output, "");
    EXPECT_TRUE(fs::is_empty(m_home));
}

TEST_F(Commands, RegisteringReportsAFailureButEndsWell)
{
    // The applications folder cannot be made: a file holds its place.
    fs::create_directories(m_home / ".local/share");
    std::ofstream(m_home / ".local/share/applications") << "in the way";
    std::string output;
    EXPECT_EQ(run("--register-shell", &output), 0);
    EXPECT_NE(output.find((m_home / ".local/share/applications").string() + ": "), std::string::npos) << output;
}
