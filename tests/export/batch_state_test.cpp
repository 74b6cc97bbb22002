/*
 * Tests the batch window's state. create_batch builds the file list, begin_run picks the files to
 * convert and their targets, apply_status and end_run record results, and batch_view_texts turns
 * the state into the texts shown. A worker started with start_batch_worker reports through the
 * state's channel, and nothing reaches the state until poll_batch.
 */
#include "export/batch_state.hpp"

#include <gtest/gtest.h>
#include <thread>

using namespace folio::output;
namespace fs = std::filesystem;

namespace {

// Five files under one given folder, one of them in a subfolder, so names and targets keep the
// subfolder part.
BatchState club_of_five()
{
    std::vector<fs::path> files;
    for (auto name : { "a.pub", "b.pub", "c.pub", "d.pub", "Sub/e.pub" })
        files.push_back(fs::path("/data/Club") / name);
    return create_batch(files, fs::path("/data/Club"), fs::path("/data/Club"));
}

} // namespace

TEST(BatchState, RunWithOneDamagedFile)
{
    BatchState state = club_of_five();
    auto texts = batch_view_texts(state, false, "");
    EXPECT_EQ(texts.title, "Club");
    EXPECT_EQ(texts.subtitle, "5 Publisher files, including subfolders");
    EXPECT_EQ(texts.main_button, "Convert 5 files to PDF");
    EXPECT_EQ(texts.progress_text, "Not started yet");
    EXPECT_EQ(texts.output_note, "Each PDF gets the name of its .pub file and goes in the same folder.");
    // Names are shown relative to the given folder, so the subfolder file keeps its Sub/ prefix.
    EXPECT_EQ(state.files[4].name, "Sub/e.pub");

    // A first run with no output folder takes every file and puts each PDF beside its source.
    auto items = begin_run(state, std::nullopt).items;
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[4].target, "/data/Club/Sub/e.pdf");
    EXPECT_EQ(state.output_folder, fs::path("/data/Club"));
    EXPECT_EQ(batch_view_texts(state, false, "").main_button, "Stop");

    for (std::size_t i = 0; i < 5; ++i)
        apply_status(state,
            { i,
                i == 2 ? FileStatus::failed("This Publisher file could not be read. It may be damaged.")
                       : FileStatus::done(2) });
    apply_status(state, { 99, FileStatus::done(1) }); // ignored
    end_run(state);
    texts = batch_view_texts(state, false, "");
    // Progress counts Done files, four of five here, and the failed one is counted apart.
    EXPECT_EQ(texts.progress_text, "4 of 5 converted");
    EXPECT_EQ(texts.failures, "1 file could not be read");
    EXPECT_EQ(texts.main_action, BatchAction::OpenFolder);
    EXPECT_EQ(texts.main_button, "Open the folder");
    EXPECT_EQ(texts.retry_button, "Try the remaining file again");
    EXPECT_FLOAT_EQ(texts.progress, 1.0f);

    // A retry takes only the file that is not Done.
    items = begin_run(state, fs::path("/Out")).items;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].index, 2u);
    // Given an output folder, the retried file's target moves there, and its status goes back to
    // waiting.
    EXPECT_EQ(items[0].target, "/Out/c.pdf");
    EXPECT_EQ(state.files[2].status, FileStatus::waiting());
    EXPECT_EQ(state.output_folder, fs::path("/Out"));
}

TEST(BatchState, StopLeavesTheRestWaiting)
{
    BatchState state = club_of_five();
    begin_run(state, std::nullopt);
    apply_status(state, { 0, FileStatus::done(1) });
    apply_status(state, { 1, FileStatus::converting() });
    // stop_run only raises the shared stop flag; the worker still reports the file it is on.
    stop_run(state);
    EXPECT_TRUE(state.stop_flag->load());
    // A Done arriving after the stop still counts, which gives two of five converted.
    apply_status(state, { 1, FileStatus::done(3) });
    end_run(state);
    auto texts = batch_view_texts(state, false, "");
    EXPECT_EQ(texts.progress_text, "2 of 5 converted");
    EXPECT_EQ(texts.main_button, "Open the folder");
    EXPECT_EQ(texts.retry_button, ""); // the retry counts failed files only
    EXPECT_EQ(state.files[4].status, FileStatus::waiting());

    // A file that was converting when the worker went away waits again.
    state = club_of_five();
    begin_run(state, std::nullopt);
    apply_status(state, { 0, FileStatus::converting() });
    // end_run turns a Converting status back into Waiting, since no worker will finish that file.
    end_run(state);
    EXPECT_EQ(state.files[0].status, FileStatus::waiting());
}

TEST(BatchState, EmptyListsAndLooseFiles)
{
    // The trailing slash does not reach the title, which is the folder's last name part.
    BatchState empty = create_batch({}, fs::path("/data/Empty/"), fs::path("/data/Empty/"));
    auto texts = batch_view_texts(empty, true, "");
    EXPECT_EQ(texts.title, "Empty");
    EXPECT_EQ(texts.subtitle, "0 Publisher files, including subfolders");
    EXPECT_EQ(texts.main_action, BatchAction::None);
    EXPECT_EQ(texts.empty_list, "There are no Publisher (.pub) files in this folder or the folders inside it.");
    EXPECT_EQ(texts.output_note, "You choose the folder when you start.");
    EXPECT_TRUE(texts.choose_folder_button);
    EXPECT_FLOAT_EQ(texts.progress, 0.0f);

    // Files given without a source folder get a generic title, and a file outside the name base is
    // shown by its file name alone.
    BatchState loose = create_batch({ "/a/x.pub", "/b/Sub/y.pub" }, std::nullopt, fs::path("/a"));
    texts = batch_view_texts(loose, true, "/Out");
    EXPECT_EQ(texts.title, "Files to convert");
    EXPECT_EQ(texts.output_note, "/Out");
    EXPECT_EQ(loose.files[1].name, "y.pub");
    auto items = begin_run(loose, fs::path("/Out")).items;
    EXPECT_EQ(items[1].target, "/Out/y.pdf"); // without a given folder, straight into the chosen one
    // A single file gets the singular subtitle and, with no output folder given, its output goes
    // beside it in /a.
    loose = create_batch({ "/a/x.pub" }, std::nullopt, fs::path("/a"));
    EXPECT_EQ(batch_view_texts(loose, false, "").subtitle, "1 Publisher file");
    begin_run(loose, std::nullopt);
    EXPECT_EQ(loose.output_folder, fs::path("/a"));
}

TEST(BatchState, WorkerThreadReportsThroughTheChannel)
{
    BatchState state = club_of_five();
    auto run = begin_run(state, std::nullopt);
    EXPECT_TRUE(state.running());
    std::atomic<int> repaints = 0;
    // The loader fails for c.pub and reports two pages for every other file; its writer writes
    // nothing.
    FileLoader load = [](const fs::path& source) -> folio::Result<LoadedFile> {
        if (source.filename() == "c.pub")
            return folio::fail(std::string("This Publisher file could not be read. It may be damaged."));
        return LoadedFile { 2, [](const fs::path&) { return folio::Result<void> {}; } };
    };
    std::thread worker = start_batch_worker(std::move(run), load, [&] { ++repaints; });
    worker.join();
    EXPECT_TRUE(state.running()); // nothing is applied until the window polls
    // poll_batch drains the channel; with the worker finished, it applies every status and the run
    // is no longer running.
    poll_batch(state);
    EXPECT_FALSE(state.running());
    EXPECT_TRUE(state.has_run);
    EXPECT_EQ(batch_view_texts(state, false, "").progress_text, "4 of 5 converted");
    EXPECT_EQ(state.files[2].status.reason, "This Publisher file could not be read. It may be damaged.");
    // Five files give ten messages, a start and an end for each, and at least one repaint is
    // expected per message.
    EXPECT_GE(repaints.load(), 10);

    // A worker whose window has gone ends after the file it is on.
    state = club_of_five();
    run = begin_run(state, std::nullopt);
    // Resetting the receiver makes every send from the worker fail, as when the window has closed.
    state.receiver.reset();
    std::atomic<int> loaded = 0;
    worker = start_batch_worker(
        std::move(run),
        [&](const fs::path&) -> folio::Result<LoadedFile> {
            ++loaded;
            return LoadedFile { 1, [](const fs::path&) { return folio::Result<void> {}; } };
        },
        nullptr);
    worker.join();
    EXPECT_EQ(loaded.load(), 0); // its first message could not be delivered
}
