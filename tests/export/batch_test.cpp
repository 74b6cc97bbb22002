/*
 * Tests batch conversion end to end in a scratch folder. collect_publisher_files finds the .pub
 * files; shown_name, output_target and free_target name them and their outputs; run_batch converts
 * a list of items through a FileLoader and sends a message for each status change. A loader
 * returns a page count and a write callback, and fake_loader writes the source path as each
 * output's content, so tests can tell which source an output came from. Later tests run several
 * jobs at once and check the report order, scheduling by cost, memory limits and interruption.
 */
#include "core/worker_budget.hpp"
#include "export/batch.hpp"
#include "export/batch_cost.hpp"
#include "export/page_facts.hpp"
#include "export/save_file.hpp"
#include "scratch_folder.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace folio::output;
using folio::test::ScratchFolder;

namespace folio::output {
// Lets gtest print a FileStatus as its status text and reason in failure messages.
void PrintTo(const FileStatus& status, std::ostream* out)
{
    *out << status_text(status) << " " << status.reason;
}
}

namespace {

// Makes the parent folders first, then writes a one-byte file, so any path can be touched.
void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// Names are relative to base, so expectations do not depend on where the scratch folder lies.
std::vector<std::string> relative_names(const std::vector<fs::path>& files, const fs::path& base)
{
    std::vector<std::string> names;
    for (const auto& file : files)
        names.push_back(file.lexically_relative(base).string());
    return names;
}

// A loader that "reads" every file whose name does not contain "damaged" and writes its name as the output.
FileLoader fake_loader(std::vector<fs::path>* written = nullptr)
{
    // The page count is the length of the file name, so a.pub reports 5 pages and f10.pub reports
    // 7.
    return [written](const fs::path& source) -> folio::Result<LoadedFile> {
        if (source.filename().string().find("damaged") != std::string::npos)
            return folio::fail(std::string("This Publisher file could not be read. It may be damaged."));
        LoadedFile loaded;
        loaded.page_count = source.filename().string().size();
        // The writer captures source by value, since it runs after the loader returns; written, if
        // given, records each target actually used.
        loaded.write = [source, written](const fs::path& target) {
            if (written)
                written->push_back(target);
            // save_file writes the source path as the content, which later tests read back to
            // match outputs to sources.
            return save_file(target, source.string());
        };
        return loaded;
    };
}

} // namespace

TEST(CollectFiles, WalksFoldersSortedAndSkipsWhatIsNotAPublisherFile)
{
    ScratchFolder scratch;
    fs::path club = scratch / "Club";
    touch(club / "a.pub");
    touch(club / "Sub" / "b.pub");
    touch(club / "notes.txt");
    touch(club / "C.PUB");
    // Letter case matters ("Sub" before "a"), and the order is by component, not by string: "a/x.pub" sorts before "a
    // b/x.pub" although ' ' < '/'.
    touch(club / "a" / "x.pub");
    touch(club / "a b" / "x.pub");
    touch(scratch / "Elsewhere" / "linked.pub");
    fs::create_directory_symlink(scratch / "Elsewhere", club / "Link");
    // A named pipe with a .pub name, and a linked folder holding a .pub file, must both be left
    // out of the list below.
    ASSERT_EQ(::mkfifo((club / "pipe.pub").c_str(), 0600), 0);

    // Extension matching ignores case, since C.PUB is collected while notes.txt is not.
    auto collected = collect_publisher_files({ club });
    EXPECT_EQ(relative_names(collected.files, club),
        (std::vector<std::string> { "C.PUB", "Sub/b.pub", "a/x.pub", "a b/x.pub", "a.pub" }));
    // Given one folder, it becomes both the source folder and the base for shown names.
    EXPECT_EQ(collected.source_folder, club);
    EXPECT_EQ(collected.name_base, club);
}

TEST(CollectFiles, KeepsTheOrderOfTheGivenPaths)
{
    ScratchFolder scratch;
    touch(scratch / "Club" / "a.pub");
    touch(scratch / "b.pub");
    touch(scratch / "readme.txt");
    // A file, a folder, a non-.pub file and a missing path: given files keep their order, even
    // when absent, as long as their extension matches in any case, and the folder's files take the
    // folder's place.
    auto collected = collect_publisher_files(
        { scratch / "b.pub", scratch / "Club", scratch / "readme.txt", scratch / "missing.Pub" });
    EXPECT_EQ(relative_names(collected.files, scratch.path()),
        (std::vector<std::string> { "b.pub", "Club/a.pub", "missing.Pub" }));
    // With more than one given path there is no source folder, but the name base is the scratch
    // folder they all lie in.
    EXPECT_FALSE(collected.source_folder);
    EXPECT_EQ(collected.name_base, scratch.path());

    // Files named on the command line are taken whatever their extension.
    auto named = collect_publisher_files({ scratch / "readme.txt" }, NamedFiles::Any);
    EXPECT_EQ(relative_names(named.files, scratch.path()), std::vector<std::string> { "readme.txt" });
    // A relative path gives no name base, and an empty list gives no files.
    EXPECT_FALSE(collect_publisher_files({ "relative.pub" }).name_base);
    EXPECT_TRUE(collect_publisher_files({}).files.empty());
}

TEST(BatchNames, ShownNamesAndTargets)
{
    const fs::path club = "/data/Club";
    // Inside the base the shown name keeps its subfolders; outside the base, or without one, it is
    // the file name alone.
    EXPECT_EQ(shown_name(club / "Flyers" / "Summer fair.pub", club), "Flyers/Summer fair.pub");
    EXPECT_EQ(shown_name("/other/x.pub", club), "x.pub");
    EXPECT_EQ(shown_name("/other/x.pub", std::nullopt), "x.pub");

    // Only the last extension is replaced, in any letter case; a name without one gets it
    // appended, and a bare folder gets output.pdf.
    EXPECT_EQ(with_extension("/d/report.final.pub", "pdf"), "/d/report.final.pdf");
    EXPECT_EQ(with_extension("/d/Flyer.PUB", "pdf"), "/d/Flyer.pdf");
    EXPECT_EQ(with_extension("/d/noext", "pdf"), "/d/noext.pdf");
    EXPECT_EQ(with_extension("/d/", "pdf"), "/d/output.pdf");

    // Beside each file, and in one folder mirroring the subfolders of the given folder.
    EXPECT_EQ(output_target(club / "a.pub", "pdf", std::nullopt, club), club / "a.pdf");
    EXPECT_EQ(output_target(club / "Sub" / "b.pub", "pdf", std::nullopt, club), club / "Sub" / "b.pdf");
    EXPECT_EQ(output_target(club / "a.pub", "pdf", fs::path("/Out"), club), "/Out/a.pdf");
    EXPECT_EQ(output_target(club / "Sub" / "b.pub", "pdf", fs::path("/Out"), club), "/Out/Sub/b.pdf");
    // Without a given folder every output goes directly into the chosen one.
    EXPECT_EQ(output_target(club / "Sub" / "b.pub", "pdf", fs::path("/Out"), std::nullopt), "/Out/b.pdf");
    // A source outside the given folder goes straight into the output folder, without subfolders.
    EXPECT_EQ(output_target("/elsewhere/c.pub", "pdf", fs::path("/Out"), club), "/Out/c.pdf");
}

TEST(BatchNames, FreeTargetCountsUp)
{
    ScratchFolder scratch;
    // A free name is returned unchanged.
    EXPECT_EQ(free_target(scratch / "Summer fair.pdf"), scratch / "Summer fair.pdf");
    touch(scratch / "Summer fair.pdf");
    // A taken name gets the first free counter from 2 up, placed before the extension.
    EXPECT_EQ(free_target(scratch / "Summer fair.pdf"), scratch / "Summer fair (2).pdf");
    touch(scratch / "Summer fair (2).pdf");
    fs::create_directory(scratch / "Summer fair (3).pdf"); // anything at the name counts
    EXPECT_EQ(free_target(scratch / "Summer fair.pdf"), scratch / "Summer fair (4).pdf");
}

TEST(BatchTexts, StatusesAndCounts)
{
    EXPECT_EQ(status_text(FileStatus::waiting()), "Waiting");
    EXPECT_EQ(status_text(FileStatus::converting()), "Converting");
    EXPECT_EQ(status_text(FileStatus::done(1)), "Done  \u00b7  1 page");
    EXPECT_EQ(status_text(FileStatus::done(4)), "Done  \u00b7  4 pages");
    EXPECT_EQ(status_text(FileStatus::failed("why")), "Failed");

    // Four Done and one Failed give four of five converted; page counts do not enter the counts.
    auto counts = count_statuses({ FileStatus::done(2), FileStatus::failed("x"), FileStatus::done(1),
        FileStatus::done(3), FileStatus::done(3) });
    EXPECT_EQ(progress_text(counts), "4 of 5 converted");
    EXPECT_EQ(failures_text(counts), "1 file could not be read");
    // failed is set by hand to check the plural and the empty text for none.
    counts.failed = 3;
    EXPECT_EQ(failures_text(counts), "3 files could not be read");
    counts.failed = 0;
    EXPECT_EQ(failures_text(counts), "");
}

TEST(RunBatch, ConvertsEveryFileAndRecordsFailures)
{
    ScratchFolder scratch;
    fs::path club = scratch / "Club";
    for (auto name : { "a.pub", "b.pub", "c-damaged.pub", "Sub/d.pub", "e.pub" })
        touch(club / name);
    auto collected = collect_publisher_files({ club });
    std::vector<BatchItem> items;
    for (std::size_t i = 0; i < collected.files.size(); ++i)
        items.push_back({ i, collected.files[i], output_target(collected.files[i], "pdf", scratch / "Out", club) });

    std::vector<BatchMessage> messages;
    std::atomic<bool> stop = false;
    run_batch(
        items, fake_loader(),
        [&](BatchMessage m) {
            messages.push_back(std::move(m));
            return true;
        },
        stop);

    // One Converting and one final message per file: ten for five.
    ASSERT_EQ(messages.size(), 10u);
    std::vector<FileStatus> statuses(items.size());
    for (const auto& m : messages)
        statuses[m.index] = m.status;
    EXPECT_EQ(messages[0].status, FileStatus::converting());
    // Collection sorts Sub/d.pub first, so the damaged file sits at index 3.
    ASSERT_EQ(collected.files[0], club / "Sub" / "d.pub");
    ASSERT_EQ(collected.files[3], club / "c-damaged.pub");
    EXPECT_EQ(statuses[3], FileStatus::failed("This Publisher file could not be read. It may be damaged."));
    // d.pub has five characters in its name, hence five pages from fake_loader.
    EXPECT_EQ(statuses[0], FileStatus::done(5));
    EXPECT_EQ(progress_text(count_statuses(statuses)), "4 of 5 converted");
    EXPECT_TRUE(fs::exists(scratch / "Out" / "Sub" / "d.pdf"));
    // A failed file leaves no output behind.
    EXPECT_FALSE(fs::exists(scratch / "Out" / "c-damaged.pdf"));

    // A second run into the same place keeps the first outputs and takes free names.
    std::vector<fs::path> written;
    run_batch(
        items, fake_loader(&written), [](BatchMessage) { return true; }, stop);
    ASSERT_FALSE(written.empty());
    // Without Overwrite the existing d.pdf is kept, and the new output counts up to d (2).pdf.
    EXPECT_EQ(written.front(), scratch / "Out" / "Sub" / "d (2).pdf");
    written.clear();
    run_batch(
        items, fake_loader(&written), [](BatchMessage) { return true; }, stop, Overwrite::Yes);
    // With Overwrite::Yes the same run writes the first name again.
    EXPECT_EQ(written.front(), scratch / "Out" / "Sub" / "d.pdf");
}

TEST(RunBatch, StopsBeforeTheNextFileAndWhenNobodyListens)
{
    ScratchFolder scratch;
    std::vector<BatchItem> items;
    for (std::size_t i = 0; i < 5; ++i)
        items.push_back(
            { i, scratch / ("f" + std::to_string(i) + ".pub"), scratch / ("f" + std::to_string(i) + ".pdf") });

    // Stop pressed while the second file converts: it finishes, the other three stay untouched.
    std::atomic<bool> stop = false;
    std::vector<BatchMessage> messages;
    run_batch(
        items, fake_loader(),
        [&](BatchMessage m) {
            // Raising stop as file 1 starts lets that file finish, while files 2 to 4 are never
            // begun.
            if (m.index == 1 && m.status.kind == FileStatus::Kind::Converting)
                stop = true;
            messages.push_back(std::move(m));
            return true;
        },
        stop);
    // Two messages each for files 0 and 1, and nothing for the rest.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages.back().index, 1u);
    EXPECT_EQ(messages.back().status.kind, FileStatus::Kind::Done);
    EXPECT_FALSE(fs::exists(scratch / "f2.pdf"));

    // When the window is gone the worker ends after the file it is on.
    stop = false;
    std::size_t sent = 0;
    run_batch(
        items, fake_loader(), [&](BatchMessage) { return ++sent < 2; }, stop);
    EXPECT_EQ(sent, 2u);
}

TEST(RunBatch, ReportsFoldersThatCannotBeMadeAndNeverOverwritesTheSource)
{
    ScratchFolder scratch;
    touch(scratch / "a.pub");
    touch(scratch / "blocker"); // a file where the output folder should go
    // The output folder would have to be made inside a plain file, so making it fails.
    std::vector<BatchItem> items { { 0, scratch / "a.pub", scratch / "blocker" / "Sub" / "a.pdf" } };
    std::vector<BatchMessage> messages;
    std::atomic<bool> stop = false;
    run_batch(
        items, fake_loader(),
        [&](BatchMessage m) {
            messages.push_back(std::move(m));
            return true;
        },
        stop);
    ASSERT_EQ(messages.size(), 2u);
    // The folder error becomes the file's failure, after its Converting message.
    EXPECT_EQ(messages[1].status, FileStatus::failed("The folder no longer exists."));

    // A file converted into its own name must not replace itself, even when told to overwrite.
    std::vector<fs::path> written;
    // The target equals the source; even Overwrite::Yes may not replace it, so a counted name is
    // taken.
    items = { { 0, scratch / "a.pub", scratch / "a.pub" } };
    run_batch(
        items, fake_loader(&written), [](BatchMessage) { return true; }, stop, Overwrite::Yes);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], scratch / "a (2).pub");
}

TEST(RunBatch, AFileIsDoneOnlyOnceItsOutputIsInPlace)
{
    // Several at once, the workers leave the flush to disk and the rename to a thread of their own; a failure there
    // is the file's, as when files are converted one at a time.
    ScratchFolder scratch;
    std::vector<BatchItem> items;
    for (std::size_t i = 0; i < 12; ++i) {
        fs::path source = scratch / ("f" + std::to_string(i) + ".pub");
        touch(source);
        items.push_back({ i, source, scratch / "out" / ("f" + std::to_string(i) + ".pdf") });
    }
    // Target 4 is a folder with contents, so writing there fails even with overwriting on.
    fs::create_directories(items[4].target / "inside"); // a folder at a target cannot be replaced by a file
    // The same items run with one job and with two, and both must give the same results.
    for (unsigned jobs : { 1u, 2u }) {
        SCOPED_TRACE(testing::Message() << jobs << " jobs");
        std::vector<BatchMessage> finals;
        std::atomic<bool> stop = false;
        RunSettings settings;
        settings.jobs = jobs;
        settings.overwrite = Overwrite::Yes;
        run_batch(
            items, fake_loader(),
            [&](BatchMessage m) {
                // When Done arrives, the output must already hold the full source path, not a
                // partial or temporary file.
                if (m.status.kind == FileStatus::Kind::Done) {
                    std::ifstream in(items[m.index].target);
                    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), items[m.index].source.string())
                        << items[m.index].target;
                }
                if (m.status.kind != FileStatus::Kind::Converting)
                    finals.push_back(std::move(m));
                return true;
            },
            stop, settings);
        ASSERT_EQ(finals.size(), items.size());
        for (std::size_t i = 0; i < finals.size(); ++i) {
            EXPECT_EQ(finals[i].index, i);
            EXPECT_EQ(finals[i].status,
                i == 4 ? FileStatus::failed("Is a directory (os error 21)") : FileStatus::done(6 + (i >= 10)));
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(scratch / "out"))
            left.push_back(entry.path().filename().string());
        // Twelve entries, eleven outputs and the folder at target 4, so any leftover temporary
        // file would raise the count.
        EXPECT_EQ(left.size(), items.size()) << "no temporary file is left";
    }
}

TEST(RunBatch, SeveralAtOnceReportInListOrderAndNeverShareAName)
{
    // Six files all wanting "out.pdf"; each takes longer to read the earlier it is in the list, so later files
    // finish first.
    ScratchFolder scratch;
    std::vector<BatchItem> items;
    for (std::size_t i = 0; i < 6; ++i)
        items.push_back({ i, scratch / ("f" + std::to_string(i) + ".pub"), scratch / "out.pdf" });
    // The stem's second character is the position digit: f0 sleeps 60 ms and f5 sleeps 10 ms, so
    // later files load faster.
    FileLoader load = [](const fs::path& source) -> folio::Result<LoadedFile> {
        int position = source.stem().string()[1] - '0';
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * (6 - position)));
        return LoadedFile { 1, [source](const fs::path& target) { return save_file(target, source.string()); } };
    };
    std::vector<BatchMessage> finals;
    std::atomic<bool> stop = false;
    RunSettings settings;
    // Three jobs let several files with the same target load at the same time.
    settings.jobs = 3;
    run_batch(
        items, load,
        [&](BatchMessage m) {
            if (m.status.kind != FileStatus::Kind::Converting)
                finals.push_back(m);
            return true;
        },
        stop, settings);
    ASSERT_EQ(finals.size(), 6u);
    std::set<std::string> contents;
    for (std::size_t i = 0; i < finals.size(); ++i) {
        // Final messages still arrive in list order, although later files finished first.
        EXPECT_EQ(finals[i].index, i);
        EXPECT_EQ(finals[i].status, FileStatus::done(1));
    }
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
        std::ifstream in(entry.path());
        contents.insert(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // Six distinct contents mean every file got an output of its own through free names, with none
    // overwritten by another.
    EXPECT_EQ(contents.size(), 6u) << "each file has an output of its own";
}

TEST(RunBatch, SeveralAtOnceStartTheLargestFirst)
{
    ScratchFolder scratch;
    std::vector<BatchItem> items;
    // The sizes differ, so the guessed costs differ, and file 3, the largest, should start first
    // with two jobs.
    const std::size_t sizes[] = { 1, 50, 30, 900, 20 };
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        fs::path source = scratch / ("f" + std::to_string(i) + ".pub");
        std::ofstream(source) << std::string(sizes[i], 'x');
        items.push_back({ i, source, scratch / ("f" + std::to_string(i) + ".pdf") });
    }
    struct Run {
        unsigned jobs;
        bool stop_at_first;
        std::vector<std::size_t> starts; // the order of the Converting messages, when all files start
    };
    // One at a time keeps the list's order; stopped as the first file starts, the files started finish and are
    // reported even though the first in the list never started.
    for (const Run& run :
        { Run { 2, false, { 3, 1, 2, 4, 0 } }, Run { 1, false, { 0, 1, 2, 3, 4 } }, Run { 2, true, {} } }) {
        SCOPED_TRACE(testing::Message() << run.jobs << " jobs" << (run.stop_at_first ? ", stopped" : ""));
        std::vector<std::size_t> starts, finals;
        std::atomic<bool> stop = false;
        RunSettings settings;
        settings.jobs = run.jobs;
        settings.overwrite = Overwrite::Yes;
        run_batch(
            items, fake_loader(),
            [&](BatchMessage m) {
                if (m.status.kind == FileStatus::Kind::Converting) {
                    starts.push_back(m.index);
                    // Stop is raised on each start, so in the stopped run the flag goes up as soon
                    // as the first file starts.
                    stop = run.stop_at_first;
                } else {
                    EXPECT_EQ(m.status.kind, FileStatus::Kind::Done);
                    finals.push_back(m.index);
                }
                return true;
            },
            stop, settings);
        if (run.stop_at_first) {
            ASSERT_FALSE(starts.empty());
            // The costliest file starts first even when stopped at once, and each file that
            // started is reported as finished.
            EXPECT_EQ(starts.front(), 3u);
            std::sort(starts.begin(), starts.end());
            EXPECT_EQ(finals, starts);
        } else {
            // Two jobs start files from the largest to the smallest, 900 characters down to 1; one
            // job keeps list order.
            EXPECT_EQ(starts, run.starts);
            EXPECT_EQ(finals, (std::vector<std::size_t> { 0, 1, 2, 3, 4 }));
        }
    }
}

TEST(RunBatch, LargeFilesNeverRunTogetherWhileSmallOnesFillTheOtherWorker)
{
    // Three files holding a picture of 4000 x 3000 pixels (48 MB once decoded: two would not fit the run's budget)
    // and small ones. The large ones start first, never two at once; each waits to be written until a small file
    // has been converted beside it, which only the other worker can have done.
    ScratchFolder scratch;
    std::vector<BatchItem> items;
    for (std::size_t i = 0; i < 7; ++i) {
        // Items 1 and 4 are the large ones; the other five hold a single byte.
        bool large = i % 3 == 1;
        fs::path source = scratch / ((large ? "large" : "small") + std::to_string(i) + ".pub");
        std::ofstream out(source, std::ios::binary);
        if (large) {
            // A PNG picture record of the drawing layer: header, id, tag byte, then the PNG's signature and IHDR.
            const unsigned char record[] = { 0x00, 0x6E, 0x1E, 0xF0, 0x40, 0, 0, 0 };
            out.write(reinterpret_cast<const char*>(record), sizeof record);
            out << std::string(17, '\0') << "\x89PNG\r\n\x1a\n"
                << std::string("\0\0\0\x0dIHDR", 8) << std::string("\0\0\x0f\xa0\0\0\x0b\xb8", 8)
                << std::string("\x08\x06\0\0\0", 5); // 8-bit RGBA: decoded
        } else {
            out << "x";
        }
        items.push_back({ i, source, scratch / ("f" + std::to_string(i) + ".pdf") });
    }
    // The rest relies on the cost guess reading the picture header, so a large file must weigh
    // over 40 MiB.
    ASSERT_GT(guess_file_cost(items[1].source).memory, std::uint64_t(40) << 20);
    std::atomic<int> large_now = 0, most_large = 0, small_beside = 0, places_left = 0;
    FileLoader load = [&](const fs::path& source) -> folio::Result<LoadedFile> {
        bool large = source.filename().string().starts_with("large");
        if (large) {
            int now = ++large_now;
            // Keeps the highest number of large loads in progress at once, raised by
            // compare-and-swap.
            for (int seen = most_large.load(); now > seen && !most_large.compare_exchange_weak(seen, now);) { }
            // The worker that found nothing to run beside this file has let its place go for this file's helpers.
            folio::WorkerPlace helper(folio::WorkerBudget::process());
            // Counts loads that found a place free in the process budget for their helpers.
            places_left += helper.held();
        } else if (large_now > 0) {
            // Counts small files that load while a large one is between its load and its write.
            ++small_beside;
        }
        LoadedFile loaded { 1, [&, source, large](const fs::path& target) {
                               // A large file's write waits up to five seconds for a small file to
                               // have loaded beside it, and only then lowers large_now.
                               if (large) {
                                   auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                                   while (small_beside.load() == 0 && std::chrono::steady_clock::now() < give_up)
                                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                   --large_now;
                               }
                               return save_file(target, source.string());
                           } };
        return loaded;
    };
    std::vector<std::size_t> starts, finals;
    std::atomic<bool> stop = false;
    RunSettings settings;
    settings.jobs = 2;
    // Timed so that a large file left waiting the full five seconds shows up as a slow run.
    auto started = std::chrono::steady_clock::now();
    run_batch(
        items, load,
        [&](BatchMessage m) {
            if (m.status.kind == FileStatus::Kind::Converting) {
                starts.push_back(m.index);
            } else {
                EXPECT_EQ(m.status, FileStatus::done(1));
                finals.push_back(m.index);
            }
            return true;
        },
        stop, settings);
    EXPECT_EQ(finals, (std::vector<std::size_t> { 0, 1, 2, 3, 4, 5, 6 }));
    ASSERT_EQ(starts.size(), 7u);
    EXPECT_EQ(starts.front(), 1u) << "the costliest file starts first";
    EXPECT_EQ(most_large.load(), 1) << "two large files held their memory at once";
    EXPECT_GT(small_beside.load(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4))
        << "no small file was converted while a large one ran";
    // At least one large file found a place free in the process budget for its helpers.
    EXPECT_GT(places_left.load(), 0);
}

TEST(RunBatch, InterruptedLoadsLeaveTheirFilesWaiting)
{
    ScratchFolder scratch;
    std::vector<BatchItem> items;
    for (std::size_t i = 0; i < 5; ++i)
        items.push_back(
            { i, scratch / ("f" + std::to_string(i) + ".pub"), scratch / ("f" + std::to_string(i) + ".pdf") });
    RunSettings settings;
    // This is the run's interrupt token, which the loader below cancels itself.
    settings.interrupt = folio::CancelToken::make();
    // The second file's load is interrupted, as Ctrl+C does: it fails because it was stopped.
    FileLoader load = [&](const fs::path& source) -> folio::Result<LoadedFile> {
        if (source.stem() == "f1") {
            settings.interrupt.cancel();
            // After cancelling, the loader returns a failure, as an interrupted load does.
            return folio::fail(std::string("Loading was stopped."));
        }
        return fake_loader()(source);
    };
    std::vector<BatchMessage> messages;
    std::atomic<bool> stop = false;
    run_batch(
        items, load,
        [&](BatchMessage m) {
            messages.push_back(std::move(m));
            return true;
        },
        stop, settings);
    // Four messages: f0 starts and ends Done, f1 starts and goes back to Waiting instead of
    // Failed, and nothing later starts.
    ASSERT_EQ(messages.size(), 4u);
    // f0.pub is six characters long, so six pages.
    EXPECT_EQ(messages[1].status, FileStatus::done(6));
    EXPECT_EQ(messages[3].index, 1u);
    EXPECT_EQ(messages[3].status, FileStatus::waiting());
    EXPECT_FALSE(fs::exists(scratch / "f2.pdf"));
}

TEST(PageFacts, PaperSizesAndPageCounts)
{
    EXPECT_EQ(page_count_text(1), "1 page");
    EXPECT_EQ(page_count_text(12), "12 pages");
    EXPECT_EQ(paper_size_text(595.3f, 841.9f), "A4");
    EXPECT_EQ(paper_size_text(841.9f, 595.3f), "A4"); // landscape
    EXPECT_EQ(paper_size_text(612, 792), "Letter");
    // Sizes in points match a named paper within 3 points either way, in either orientation.
    EXPECT_EQ(paper_size_text(614.5f, 790), "Letter"); // within 3 points
    EXPECT_EQ(paper_size_text(612, 1008), "Legal");
    EXPECT_EQ(paper_size_text(419.5f, 595.3f), "A5");
    EXPECT_EQ(paper_size_text(1190.6f, 841.9f), "A3");
    // Other sizes are given in inches, at 72 points each, to one decimal: 600 by 800 gives 8.3 by
    // 11.1.
    EXPECT_EQ(paper_size_text(600, 800), "8.3 \u00d7 11.1 in");
    EXPECT_EQ(paper_size_text(800, 600), "11.1 \u00d7 8.3 in"); // width first, not the shorter side
}
