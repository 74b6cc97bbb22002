#pragma once

#include "export/batch.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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
    bool running = false; // a worker is converting
    bool has_run = false; // a run has ended since the last start
    std::shared_ptr<std::atomic<bool>> stop_flag; // shared with the running worker
};

// Every file Waiting, nothing run yet.
BatchState create_batch(const std::vector<std::filesystem::path>& files,
    std::optional<std::filesystem::path> source_folder, const std::optional<std::filesystem::path>& name_base);

// Starts a run: selects every file not Done (each set to Waiting), works out each target (beside the file, or in
// `one_folder` mirroring the subfolders of the source folder), sets the output folder, a new stop flag, and marks
// the state running. Returns the items for `run_batch`.
std::vector<BatchItem> begin_run(BatchState& state, const std::optional<std::filesystem::path>& one_folder);

// Asks the running worker to stop after the file it is on.
void stop_run(BatchState& state);

// Applies a status message from the worker; messages for unknown files are ignored.
void apply_status(BatchState& state, const BatchMessage& message);

// The worker has gone: the run has ended, and a file still Converting goes back to Waiting.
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
