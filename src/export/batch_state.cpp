/*
 * Keeps the folder conversion's state for the window and moves it through a run. create_batch
 * lists every file as Waiting. begin_run picks the unfinished files, makes a fresh stop flag and
 * status channel, keeps the receiving end (so running() is true) and hands the rest to
 * start_batch_worker, which runs run_batch on its own thread. The window then calls poll_batch
 * repeatedly: it applies each status by file index and calls end_run once the sending end has been
 * dropped. batch_view_texts derives the view's labels from the counts and from has_run and
 * running().
 */
#include "export/batch_state.hpp"

namespace folio::output {

namespace fs = std::filesystem;

// No receiver and has_run false, so the new state is neither running nor finished.
BatchState create_batch(
    const std::vector<fs::path>& files, std::optional<fs::path> source_folder, const std::optional<fs::path>& name_base)
{
    BatchState state;
    for (const auto& file : files)
        state.files.push_back({ file, shown_name(file, name_base), FileStatus::waiting() });
    state.source_folder = std::move(source_folder);
    return state;
}

BatchRun begin_run(BatchState& state, const std::optional<fs::path>& one_folder, OutputFormat format)
{
    std::vector<BatchItem> items;
    for (std::size_t i = 0; i < state.files.size(); ++i) {
        BatchFile& file = state.files[i];
        // Done files are left out, so a later run converts only what failed, was stopped or never
        // ran. Each item keeps its index into state.files, so statuses map back: with files 0
        // Done, 1 Failed and 2 Waiting, the items carry indices 1 and 2.
        if (file.status.kind == FileStatus::Kind::Done)
            continue;
        file.status = FileStatus::waiting();
        items.push_back(
            { i, file.path, output_target(file.path, format_extension(format), one_folder, state.source_folder) });
    }
    // Precedence is the chosen folder, then the source folder, then the first file's folder. An
    // empty list leaves no folder, so "Open the folder" is never offered for it.
    if (one_folder)
        state.output_folder = one_folder;
    else if (state.source_folder)
        state.output_folder = state.source_folder;
    else if (!state.files.empty())
        state.output_folder = state.files.front().path.parent_path();
    else
        state.output_folder.reset();
    // Each run gets its own flag, so a stop asked of an earlier run does not carry over; an older
    // worker keeps its own shared pointer.
    state.stop_flag = std::make_shared<std::atomic<bool>>(false);
    // Cleared so that the view shows Stop and live progress rather than the retry and open-folder
    // texts of the previous run.
    state.has_run = false;
    auto [sender, receiver] = make_channel<BatchMessage>();
    state.receiver = std::move(receiver);
    RunSettings settings;
    settings.jobs = 0;
    // Per-page formats replace files of the same name, as writes_pages describes; other formats
    // keep existing files.
    settings.overwrite = writes_pages(format) ? Overwrite::Yes : Overwrite::No;
    return { std::move(items), std::move(sender), state.stop_flag, std::move(settings) };
}

std::thread start_batch_worker(BatchRun run, FileLoader load, std::function<void()> repaint)
{
    // The lambda owns the run; it is mutable so the sender can be moved out once the runner
    // returns.
    return std::thread([run = std::move(run), load = std::move(load), repaint = std::move(repaint)]() mutable {
        run_batch(
            run.items, load,
            [&](BatchMessage message) {
                // A false result means the window has dropped its receiver; it is passed back to
                // run_batch, and repaint is skipped because nobody reads the message.
                bool delivered = run.sender.send(std::move(message));
                if (delivered && repaint)
                    repaint();
                return delivered;
            },
            *run.stop_flag, run.settings);
        // Dropping the sending end tells the window that the run has ended.
        Sender<BatchMessage> ended = std::move(run.sender);
        (void)ended;
        // This last repaint comes after the sender is gone, so the window polls again and sees
        // senders_alive() false.
        if (repaint)
            repaint();
    });
}

void poll_batch(BatchState& state)
{
    // Not running: nothing to read.
    if (!state.receiver)
        return;
    // Whether the worker is gone is read before the messages are taken, so that its last message is never missed.
    bool worker_gone = !state.receiver->senders_alive();
    for (const auto& message : state.receiver->receive_all())
        apply_status(state, message);
    // end_run comes only after the drain, so the final statuses are applied before the run is
    // closed.
    if (worker_gone)
        end_run(state);
}

void stop_run(BatchState& state)
{
    // Before the first run there is no flag. Setting it only asks the worker to stop; the statuses
    // keep arriving until it ends.
    if (state.stop_flag)
        state.stop_flag->store(true);
}

void apply_status(BatchState& state, const BatchMessage& message)
{
    // An index outside the list is dropped, not used.
    if (message.index < state.files.size())
        state.files[message.index].status = message.status;
}

void end_run(BatchState& state)
{
    // Resetting the receiver is what makes running() false.
    state.receiver.reset();
    state.has_run = true;
    // A stopped run can leave a file mid-conversion. As Waiting it counts as remaining and is
    // picked again by the next begin_run.
    for (auto& file : state.files)
        if (file.status.kind == FileStatus::Kind::Converting)
            file.status = FileStatus::waiting();
}

namespace {

    // For "/docs/news/", the normal form keeps the trailing separator and has no file name, so the
    // parent's "news" is used. For "/", neither part has one, and "/" itself is returned.
    std::string folder_name(const fs::path& folder)
    {
        fs::path normal = folder.lexically_normal();
        if (normal.has_filename())
            return normal.filename().string();
        fs::path parent = normal.parent_path();
        return parent.has_filename() ? parent.filename().string() : normal.string();
    }

} // namespace

BatchViewTexts batch_view_texts(const BatchState& state, bool to_one_folder, const std::string& batch_folder)
{
    BatchViewTexts texts;
    std::vector<FileStatus> statuses;
    for (const auto& file : state.files)
        statuses.push_back(file.status);
    BatchCounts counts = count_statuses(statuses);
    // Remaining includes failed as well as waiting files.
    std::size_t remaining = counts.total - counts.done;

    texts.title = state.source_folder ? folder_name(*state.source_folder) : "Files to convert";
    texts.subtitle = counts.total == 1 ? "1 Publisher file"
                                       : std::to_string(counts.total) + " Publisher files, including subfolders";

    // Stop wins while running. After a run that finished at least one file, the folder is offered
    // even if some failed; the retry button covers those. With nothing remaining, the action stays
    // None and the button empty.
    if (state.running()) {
        texts.main_action = BatchAction::Stop;
        texts.main_button = "Stop";
    } else if (state.has_run && counts.done > 0 && state.output_folder) {
        texts.main_action = BatchAction::OpenFolder;
        texts.main_button = "Open the folder";
    } else if (remaining == 1) {
        texts.main_action = BatchAction::Convert;
        texts.main_button = "Convert 1 file to PDF";
    } else if (remaining > 1) {
        texts.main_action = BatchAction::Convert;
        texts.main_button = "Convert " + std::to_string(remaining) + " files to PDF";
    }

    if (!to_one_folder) {
        texts.output_note = "Each PDF gets the name of its .pub file and goes in the same folder.";
    } else {
        texts.output_note = batch_folder.empty() ? "You choose the folder when you start." : batch_folder;
        texts.choose_folder_button = true;
    }

    // Failed files count as handled: with 4 files, 2 done and 1 failed, progress is 0.75.
    texts.progress = counts.total ? float(counts.done + counts.failed) / float(counts.total) : 0.0f;
    texts.progress_text = state.running() || state.has_run ? progress_text(counts) : "Not started yet";
    texts.failures = failures_text(counts);
    // Retry is offered only after a run has ended, and is worded by the failed count alone.
    if (!state.running() && state.has_run) {
        if (counts.failed == 1)
            texts.retry_button = "Try the remaining file again";
        else if (counts.failed > 1)
            texts.retry_button = "Try the remaining " + std::to_string(counts.failed) + " files again";
    }
    if (counts.total == 0)
        texts.empty_list = "There are no Publisher (.pub) files in this folder or the folders inside it.";
    return texts;
}

} // namespace folio::output
