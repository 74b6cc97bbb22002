// The command-line converter, run as a separate process the way scripts use it.
#include "run_command.hpp"
#include "scratch_folder.hpp"
#include "support/corpus.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using folio::test::ScratchFolder;

namespace {

struct ProgramRun {
    std::string output; // standard error and standard output together
    int status = -1;
};

ProgramRun folioscope(const std::string& arguments)
{
    auto [output, status] = folio::test::run_command(std::string("LC_ALL=C '") + FOLIOSCOPE_BIN + "' " + arguments);
    return { output, status };
}

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// A small real publication with two pages, copied under a name of the test's choosing.
fs::path sample_copy(const fs::path& folder, const std::string& name)
{
    fs::path source = *folio::test::corpus_folder() / "apache+poi" / "test-data-publisher-Sample.pub";
    fs::create_directories(folder);
    fs::copy_file(source, folder / name, fs::copy_options::overwrite_existing);
    return folder / name;
}

} // namespace

TEST(Converter, UsageErrorsExitWithTwo)
{
    for (const char* arguments : { "--convert", "--convert --to tiff x.pub", "--convert --dpi many x.pub",
             "--convert --frobnicate x.pub", "--info" }) {
        ProgramRun run = folioscope(arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_NE(run.output.find("usage: folioscope --convert"), std::string::npos) << arguments;
    }
}

TEST(Converter, ReportsEachFileAndASummary)
{
    FOLIO_REQUIRE_CORPUS();
    ScratchFolder scratch;
    fs::path club = scratch / "Club";
    sample_copy(club / "Flyers", "Summer fair.pub");
    fs::create_directories(club);
    std::ofstream(club / "broken.PUB") << "not a Publisher file";
    std::ofstream(club / "notes.txt") << "skipped in folders";

    ProgramRun run = folioscope("--convert --to txt " + quoted(club));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("[1/2] Flyers/Summer fair.pub: Done \u00b7 2 pages\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[2/2] broken.PUB: Failed: This is not a Publisher file"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("1 of 2 converted\n1 file could not be read\n"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(club / "Flyers" / "Summer fair.txt"));

    // A second run takes a free name; --overwrite replaces; --out mirrors the subfolders of the given folder.
    fs::remove(club / "broken.PUB");
    run = folioscope("--convert --to txt " + quoted(club));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(club / "Flyers" / "Summer fair (2).txt"));
    run = folioscope("--convert --to txt --overwrite " + quoted(club));
    EXPECT_FALSE(fs::exists(club / "Flyers" / "Summer fair (3).txt"));
    run = folioscope("--convert --to txt --out " + quoted(scratch / "Out") + " " + quoted(club));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(scratch / "Out" / "Flyers" / "Summer fair.txt"));
}

TEST(Converter, NamedFilesAreConvertedWhateverTheirExtension)
{
    FOLIO_REQUIRE_CORPUS();
    ScratchFolder scratch;
    fs::path file = sample_copy(scratch.path(), "renamed.bin");
    ProgramRun run = folioscope("--convert --to svg " + quoted(file));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(scratch / "renamed-page-1.svg"));
    EXPECT_TRUE(fs::exists(scratch / "renamed-page-2.svg"));

    run = folioscope("--info " + quoted(file));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("2 pages \u00b7 A4"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Arial"), std::string::npos) << run.output;
}

TEST(Converter, FilesConvertedAtOnceNeverShareAName)
{
    FOLIO_REQUIRE_CORPUS();
    ScratchFolder scratch;
    // Four files whose outputs all want the name "news.txt" in one folder.
    for (const char* name : { "news.pub", "news.PUB", "news.Pub", "news.pUB" })
        sample_copy(scratch / "In", name);
    ProgramRun run
        = folioscope("--convert --to txt --jobs 4 --out " + quoted(scratch / "Out") + " " + quoted(scratch / "In"));
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* name : { "news.txt", "news (2).txt", "news (3).txt", "news (4).txt" })
        EXPECT_TRUE(fs::exists(scratch / "Out" / name)) << name;
    // Lines come in the order of the list, whatever order the files finish in.
    EXPECT_LT(run.output.find("[1/4] news.PUB"), run.output.find("[2/4] news.Pub")) << run.output;
    EXPECT_LT(run.output.find("[3/4] news.pUB"), run.output.find("[4/4] news.pub")) << run.output;
}
