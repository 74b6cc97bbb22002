#pragma once

#include "core/channel.hpp"
#include "export/batch.hpp"
#include "export/conversion.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The folder conversion as the window keeps it: the files with their states, the run in progress, and the texts
// its view shows. Pure state changes; the window owns the thread and the channel that carry the statuses.
namespace folio::output {

struct BatchFile {
    std::filesystem::path path;
    std::string name; // relative to the name base when inside it, else the file name
    FileStatus status;
};

struct BatchState {
    std::vector<BatchFile> files;
    std::optional<std::filesystem::path> source_folder; // the one folder given, if that is what was given
    std::optional<std::filesystem::path> output_folder; // what "Open the folder" shows; set when a run starts
    std::optional<Receiver<BatchMessage>> receiver; // present exactly while a run is in progress
    bool has_run = false; // a run has ended since the last start
    std::shared_ptr<std::atomic<bool>> stop_flag; // shared with the running worker

    bool running() const { return receiver.has_value(); }
};

// What a worker needs for one run.
struct BatchRun {
    std::vector<BatchItem> items;
    Sender<BatchMessage> sender;
    std::shared_ptr<std::atomic<bool>> stop_flag;
    RunSettings settings; // files converted at once from the processor count; free names unless writing pages
};

// Every file Waiting, nothing run yet.
BatchState create_batch(const std::vector<std::filesystem::path>& files,
    std::optional<std::filesystem::path> source_folder, const std::optional<std::filesystem::path>& name_base);

// Starts a run: selects every file not Done (each set to Waiting), works out each target (beside the file, or in
// `one_folder` mirroring the subfolders of the source folder), sets the output folder, makes a new stop flag and
// status channel and keeps its receiving end (the state is now running). Returns what the worker needs.
// Targets take the extension of `format`.
BatchRun begin_run(
    BatchState& state, const std::optional<std::filesystem::path>& one_folder, OutputFormat format = OutputFormat::Pdf);

// Runs the batch runner (`run_batch`, several files at once) for the run on a new thread, sending every status
// through the run's channel and calling `repaint` after each. The thread ends after the last file, when stopped,
// or when the receiving end is gone; the runner's threads have all ended and the sending end is dropped before
// it does, so a receiver whose `senders_alive()` is false has every status of the run. The caller detaches or
// joins the thread. `load` is typically `conversion_loader` and is called on several threads at once.
std::thread start_batch_worker(BatchRun run, FileLoader load, std::function<void()> repaint);

// Takes every waiting status without blocking and applies it; when the worker has gone, ends the run.
void poll_batch(BatchState& state);

// Asks the running worker to stop after the file it is on.
void stop_run(BatchState& state);

// Applies a status message from the worker; messages for unknown files are ignored.
void apply_status(BatchState& state, const BatchMessage& message);

// The worker has gone: drops the receiver, marks that a run has ended, and sets a file still Converting back to
// Waiting.
void end_run(BatchState& state);

enum class BatchAction { None, Stop, OpenFolder, Convert };

// What the batch view shows, computed from the state and the output settings.
struct BatchViewTexts {
    std::string title;
    std::string subtitle;
    BatchAction main_action = BatchAction::None;
    std::string main_button; // empty with BatchAction::None
    std::string output_note;
    bool choose_folder_button = false;
    float progress = 0; // 0..1
    std::string progress_text;
    std::string failures; // empty when none failed
    std::string retry_button; // empty when there is nothing to retry
    std::string empty_list; // shown instead of the files when there are none
};

BatchViewTexts batch_view_texts(const BatchState& state, bool to_one_folder, const std::string& batch_folder);

} // namespace folio::output
