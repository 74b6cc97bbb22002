#pragma once

#include "export/batch.hpp"
#include "export/batch_state.hpp"
#include "fonts/font_context.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace folio::app {

class App;
struct Batch;

// The batch view's own state (beside the conversion's output::BatchState).
struct BatchView {
    // A run waits for the folder dialog: it starts when a folder is chosen, and not at all when it is cancelled.
    bool start_when_chosen = false;
};

// The threads of folder conversions, kept by the App until they end. A run whose view has gone ends after the files
// it is converting; when the window closes, every run is told to stop and is waited for, so that no PDF is left
// half written.
class BatchWorkers {
public:
    BatchWorkers() = default;
    ~BatchWorkers();
    BatchWorkers(const BatchWorkers&) = delete;
    BatchWorkers& operator=(const BatchWorkers&) = delete;

    void add(std::thread thread, std::shared_ptr<std::atomic<bool>> stop);

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> stop;
    };
    std::vector<Worker> m_workers;
};

// Where a run's PDFs go, decided from the settings before it starts.
struct OutputChoice {
    enum class Kind { Beside, Folder, Ask };
    Kind kind = Kind::Beside;
    std::filesystem::path folder; // Folder: the chosen folder
};
// Beside each file; in the saved folder when it still exists; otherwise the folder must be asked for.
OutputChoice output_choice(bool to_one_folder, const std::string& batch_folder);

// "Convert…" and "Try the remaining…": starts a run with PDFs beside the files or in the saved folder, or first
// shows the folder dialog (the run then starts when a folder is chosen). Nothing while a run is in progress.
void start_batch(App& app, Batch& batch);
// "Stop": the files being converted finish; the rest stay Waiting.
void stop_batch(Batch& batch);
// "Open the folder": the output folder in the desktop's file manager.
void open_output_folder(const Batch& batch);
// "Choose folder": the folder dialog; a chosen folder becomes the saved one.
void choose_batch_folder(App& app, Batch& batch);
// Shows the folder dialog titled "Choose where the PDFs go". False when it cannot be shown (one is open already,
// or there is no desktop to show it on).
bool show_batch_folder_dialog(App& app, Batch& batch);
// The folder dialog's answer (absent: cancelled): a chosen folder is saved in the settings, and a run waiting for
// it starts.
void batch_folder_chosen(App& app, const std::optional<std::filesystem::path>& folder);

// Called every frame while the window is in `Batch`: takes the statuses of a running conversion.
void poll_batch_view(App& app, Batch& batch);
// Draws the "batch-bar" and the conversion view in the area left above the footer strip.
void draw_batch(App& app, Batch& batch);

// The rows of the "Files" list that fall in the visible band [top, bottom) of a list whose rows have the given
// heights: the first index and one past the last. Only these are drawn, so thousands of files scroll smoothly.
struct RowRange {
    std::size_t first = 0;
    std::size_t end = 0;
};
RowRange visible_rows(const std::vector<float>& row_tops, float total_height, float top, float bottom);

} // namespace folio::app
