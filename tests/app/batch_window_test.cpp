#include "support/corpus.hpp"
#include "support/run_command.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>

namespace fs = std::filesystem;
using folio::test::run_command;

// The whole road under a virtual X server: the window opens on a folder, converts it beside the files, and a second
// run gives "(2).pdf" names; every PDF passes qpdf's check. Screenshots land in the build tree.
TEST(BatchWindow, ConvertsAFolderTwiceUnderXvfb)
{
    FOLIO_REQUIRE_CORPUS();
    for (const char* tool : { "xvfb-run", "xdotool", "import", "qpdf" })
        if (run_command(std::string("command -v ") + tool).second != 0)
            GTEST_SKIP() << tool << " is not installed";

    std::random_device random;
    fs::path root = fs::temp_directory_path() / ("folio-batch-window-" + std::to_string(random()));
    fs::path club = root / "Club";
    fs::create_directories(club / "Sub");
    fs::path source = *folio::test::corpus_folder() / "fosnola+libmspub-test";
    fs::copy_file(source / "testset-11.0-tables.pub", club / "Tables.pub");
    fs::copy_file(source / "testset-9.0-text-format.pub", club / "Text format.pub");
    fs::copy_file(source / "testset-8.0-essai97.pub", club / "Sub" / "essai97.pub");
    fs::path shots = fs::path(FOLIO_TEST_OUTPUT) / "batch-window-shots";

    auto [output, status] = run_command("timeout 600 xvfb-run -a -s '-screen 0 1180x780x24' '" FOLIO_TEST_DATA
                                        "/batch_window.sh' '" FOLIOSCOPE_BIN "' '"
        + club.string() + "' '" + shots.string() + "' 3");
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("first: 3 PDFs"), std::string::npos) << output;
    EXPECT_NE(output.find("checked: Sub/essai97 (2).pdf"), std::string::npos) << output;
    EXPECT_NE(output.find("checked: Text format (2).pdf"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(club / "Tables.pdf"));
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
