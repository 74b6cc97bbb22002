// The command-line converter, run as a separate process the way scripts use it.
#include "export/batch_state.hpp"
#include "export/page_facts.hpp"
#include "renderer/glyph_shaper.hpp"
#include "scratch_folder.hpp"
#include "support/corpus.hpp"
#include "support/run_command.hpp"
#include "support/test_fonts.hpp"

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

// Runs the converter binary through the shell and returns what it printed with its exit status.
// LC_ALL=C pins the locale so the expected text can be compared exactly. Only the binary path is
// quoted, so callers must wrap any path argument with quoted().
ProgramRun folioscope(const std::string& arguments)
{
    auto [output, status] = folio::test::run_command(std::string("LC_ALL=C '") + FOLIOSCOPE_BIN + "' " + arguments);
    return { output, status };
}

// Single quotes keep a path with spaces, such as "Summer fair.pub", as one shell argument.
std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// A small real publication with two pages, copied under a name of the test's choosing.
fs::path sample_copy(const fs::path& folder, const std::string& name)
{
    fs::path source = *folio::test::corpus_folder() / "apache+poi" / "test-data-publisher-Sample.pub";
    // The folder may be nested, such as Club/Flyers, so every missing level is created first.
    fs::create_directories(folder);
    // Overwriting lets a test copy the sample under a name that already exists without the copy
    // failing.
    fs::copy_file(source, folder / name, fs::copy_options::overwrite_existing);
    return folder / name;
}

} // namespace

TEST(Converter, UsageErrorsExitWithTwo)
{
    // Each list is malformed in its own way: no input, an unknown format, a non-numeric
    // resolution, an unknown option, or --info with no file.
    for (const char* arguments : { "--convert", "--convert --to tiff x.pub", "--convert --dpi many x.pub",
             "--convert --frobnicate x.pub", "--info" }) {
        ProgramRun run = folioscope(arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        // Besides the status 2, the usage text must be printed, so the caller sees how to call the
        // program.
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
    // The upper-case extension is still picked up by the folder scan, while notes.txt is not,
    // which is why the count below is 2 and not 3.
    std::ofstream(club / "broken.PUB") << "not a Publisher file";
    std::ofstream(club / "notes.txt") << "skipped in folders";

    ProgramRun run = folioscope("--convert --to txt " + quoted(club));
    // One failed file makes the whole run exit with 1, even though the other file converted.
    EXPECT_EQ(run.status, 1) << run.output;
    // Names are shown relative to the given folder, and a middle dot separates the status from the
    // page count.
    EXPECT_NE(run.output.find("[1/2] Flyers/Summer fair.pub: Done \u00b7 2 pages\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[2/2] broken.PUB: Failed: This is not a Publisher file"), std::string::npos)
        << run.output;
    // The summary counts converted files against all listed files, then reports the unreadable
    // ones on a separate line.
    EXPECT_NE(run.output.find("1 of 2 converted\n1 file could not be read\n"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(club / "Flyers" / "Summer fair.txt"));

    // A second run takes a free name; --overwrite replaces; --out mirrors the subfolders of the given folder.
    fs::remove(club / "broken.PUB");
    // With the broken file gone the run succeeds, and because "Summer fair.txt" already exists the
    // new output takes the suffix " (2)".
    run = folioscope("--convert --to txt " + quoted(club));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(club / "Flyers" / "Summer fair (2).txt"));
    run = folioscope("--convert --to txt --overwrite " + quoted(club));
    // With --overwrite the existing output is replaced, so no " (3)" name appears.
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
    // The four names differ only in case, so each is its own file on a case-sensitive file system.
    ScratchFolder scratch;
    // Four files whose outputs all want the name "news.txt" in one folder.
    for (const char* name : { "news.pub", "news.PUB", "news.Pub", "news.pUB" })
        sample_copy(scratch / "In", name);
    ProgramRun run
        = folioscope("--convert --to txt --jobs 4 --out " + quoted(scratch / "Out") + " " + quoted(scratch / "In"));
    EXPECT_EQ(run.status, 0) << run.output;
    // Extra copies are numbered from 2 upward, as in the single-file case.
    for (const char* name : { "news.txt", "news (2).txt", "news (3).txt", "news (4).txt" })
        EXPECT_TRUE(fs::exists(scratch / "Out" / name)) << name;
    // Lines come in the order of the list, whatever order the files finish in.
    EXPECT_LT(run.output.find("[1/4] news.PUB"), run.output.find("[2/4] news.Pub")) << run.output;
    EXPECT_LT(run.output.find("[3/4] news.pUB"), run.output.find("[4/4] news.pub")) << run.output;
}

TEST(Converter, GivesTheSameStatusesAsTheWindowsRunner)
{
    FOLIO_REQUIRE_CORPUS();
    ScratchFolder scratch;
    fs::path club = scratch / "Club";
    sample_copy(club, "a.pub");
    sample_copy(club / "Sub", "d.pub");
    fs::copy_file(*folio::test::corpus_folder() / "apache+poi"
            / "test-data-publisher-clusterfuzz-testcase-minimized-POIHPBFFuzzer-4701121678278656.pub",
        club / "b-damaged.pub");
    std::ofstream(club / "c.pub") << "not a Publisher file";

    // The window's way: the batch state, a worker thread, the channel.
    using namespace folio::output;
    // The steps follow the window's order: collect the files, build the batch state, begin a run
    // into an output folder, then hand the run to a worker thread.
    auto collected = collect_publisher_files({ club });
    BatchState state = create_batch(collected.files, collected.source_folder, collected.name_base);
    BatchRun run = begin_run(state, scratch / "Window");
    auto fonts = folio::test::make_test_font_context();
    auto text = std::make_shared<const folio::renderer::GlyphShaper>(fonts);
    // The worker is joined before anything is read, so every status has been sent when poll_batch
    // runs.
    start_batch_worker(std::move(run), conversion_loader({}, fonts, text), nullptr).join();
    // poll_batch moves the worker's reports into state; the statuses below are read only after
    // this call.
    poll_batch(state);
    ASSERT_FALSE(state.running());
    std::string window_lines;
    // The lines are rebuilt here in the converter's format, so the comparison below requires both
    // front ends to word every status the same way.
    for (std::size_t i = 0; i < state.files.size(); ++i) {
        const FileStatus& status = state.files[i].status;
        window_lines += "[" + std::to_string(i + 1) + "/" + std::to_string(state.files.size()) + "] "
            + state.files[i].name + ": "
            + (status.kind == FileStatus::Kind::Done ? "Done \u00b7 " + page_count_text(status.pages)
                                                     : "Failed: " + status.reason)
            + "\n";
    }
    // The damaged corpus file must fail with the could-not-be-read reason, not with the
    // not-a-Publisher-file reason that c.pub gets.
    EXPECT_NE(window_lines.find("Failed: This Publisher file could not be read. It may be damaged."), std::string::npos)
        << window_lines;

    // No --to is given, so the converter uses its default format.
    ProgramRun cli = folioscope("--convert --out " + quoted(scratch / "Cli") + " " + quoted(club));
    EXPECT_EQ(cli.status, 1);
    // Four files are listed: a.pub, b-damaged.pub, c.pub and Sub/d.pub. The two good ones convert,
    // giving "2 of 4" and exit 1, and the output must match exactly with nothing else printed.
    EXPECT_EQ(cli.output, window_lines + "2 of 4 converted\n2 files could not be read\n");
}

TEST(Converter, StopsOnTermWithASummary)
{
    FOLIO_REQUIRE_CORPUS();
    ScratchFolder scratch;
    // Forty files, converted one at a time, keep the run busy long enough for the signal to land
    // in the middle of it.
    for (int i = 0; i < 40; ++i)
        sample_copy(scratch / "In", "news" + std::to_string(i) + ".pub");
    // Stopped once the first file is done; SIGTERM because a shell's background command ignores SIGINT.
    std::string log = (scratch / "log").string();
    // The shell starts the converter in the background and polls its log up to 400 times, every
    // 0.05 s. It sends SIGTERM once a "Done" line appears, then waits and prints the converter's
    // exit status before the log.
    auto [output, status] = folio::test::run_command("LC_ALL=C '" + std::string(FOLIOSCOPE_BIN)
        + "' --convert --jobs 1 --out " + quoted(scratch / "Out") + " " + quoted(scratch / "In") + " > '" + log
        + "' 2>&1 & pid=$!; for i in $(seq 400); do grep -q Done '" + log
        + "' && break; sleep 0.05; done; kill -TERM $pid; wait $pid; echo \"exit $?\"; cat '" + log + "'");
    // 143 is 128 plus SIGTERM's number, 15. This is the status of a process ended by that signal,
    // yet the converter still prints its summary first.
    EXPECT_NE(output.find("exit 143\n"), std::string::npos) << output;
    EXPECT_NE(output.find("files were not converted\n"), std::string::npos) << output;
    std::size_t written = 0;
    for (const auto& entry : fs::directory_iterator(scratch / "Out")) {
        // Only finished .pdf files may remain in the output folder, so an interrupted file leaves
        // no partial or temporary file behind.
        EXPECT_EQ(entry.path().extension(), ".pdf") << "nothing half-written is left: " << entry.path();
        ++written;
    }
    EXPECT_GE(written, 1u);
    EXPECT_LT(written, 40u);
    // The summary's count must match the files actually on disk.
    EXPECT_NE(output.find(std::to_string(written) + " of 40 converted\n"), std::string::npos) << output;
}
