#pragma once

// The main window's state and its frame.
//
// How to plug in. The window calls one function per plug-in, each declared in that plug-in's own header and defined
// in its own files (today with a stub body):
//   viewer_panels.hpp    draw_viewer (the four panels of `Viewing`), take_response (a page image or thumbnail).
//   viewer_state.hpp     ViewerState and go_to / next_page / previous_page / zoom_in / zoom_out (keyboard).
//   viewer_commands.hpp  run_open_dialog (Ctrl+O, the welcome buttons), run_convert_folder ("Convert a folder"),
//                        save_as_pdf (Ctrl+S), poll_dialogs (every frame), draw_pictures_dialog (while
//                        `pictures_dialog` is open); `PicturesDialog` is the dialog's state.
//   batch_view.hpp       BatchView (the view's own state), poll_batch_view (every frame in `Batch`), draw_batch
//                        (the "batch-bar" and the conversion view).
//   feedback_view.hpp    FeedbackView (the form's state, `App::feedback`), poll_feedback (every frame),
//                        draw_feedback_link (in the footer), draw_feedback_sheet (while the form is open).
// Plug-ins get the `App` and change it directly on the GUI thread; they never wait. Work that takes time runs on a
// thread that owns its inputs, sends its result through a channel (core/channel.hpp) polled once per frame, and
// then calls `App::repaint` so that the loop wakes. Something that moves on screen without input calls
// `theme::current().keep_animating()` while it moves, or `App::repaint_within` for a slower beat. Settings change
// in `App::settings` and reach the file through `App::save_settings`.

#include "app/batch_view.hpp"
#include "app/feedback_view.hpp"
#include "app/settings.hpp"
#include "app/viewer_commands.hpp"
#include "app/viewer_state.hpp"
#include "core/cancel_token.hpp"
#include "core/channel.hpp"
#include "export/batch_state.hpp"
#include "fonts/font_context.hpp"
#include "pubdoc/loader.hpp"
#include "renderer/page_renderer.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace folio::app {

// ---- the five states -------------------------------------------------------------------------------------------

// Nothing open.
struct Welcome { };

// A file being read on the loader thread.
struct Loading {
    Receiver<pubdoc::LoadResult> result;
    std::filesystem::path path;
    std::string name; // the display name of the path
    CancelToken stop; // cancelled when the load is no longer wanted
};

// The last file could not be opened.
struct OpenFailed {
    std::string title; // the display name
    std::string message; // the loader's sentence
};

// A document on screen.
struct Viewing {
    ViewerState viewer;
};

// A folder conversion.
struct Batch {
    output::BatchState state;
    BatchView view;
};

using AppState = std::variant<Welcome, Loading, OpenFailed, Viewing, Batch>;

// ---- the save job and its notice -------------------------------------------------------------------------------

// What a save worker sends once: the path written, or the sentence saying why nothing was.
using JobResult = Result<std::filesystem::path, std::string>;

// The one job that may run at a time: a save (a PDF or pictures) or printing.
struct ExportJob {
    Receiver<JobResult> result; // a save's
    std::optional<std::string> label; // what is being saved; only for pictures of more than one page
    std::shared_ptr<std::atomic<std::uint64_t>> done = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t total = 0; // the pages the job works through (printing: 0 until the dialog is answered)
    // A save's worker sends its result; printing runs on the window's thread and is polled (take_print_result).
    enum class Kind { Save, Print };
    Kind kind = Kind::Save;
};

// The notice in the viewer bar after a job or a copy.
struct Toast {
    enum class Kind { Saved, Copied, NotSaved, Printed, NotPrinted };
    Kind kind = Kind::Saved;
    std::string text; // Saved: "Saved " and the name; NotSaved, NotPrinted: the reason; Copied, Printed: empty
    std::filesystem::path path; // Saved: what was written
};

// ---- the window ------------------------------------------------------------------------------------------------

// Reads a file on a loader thread. `stop` is cancelled when the load is no longer wanted.
using LoadFunction = std::function<pubdoc::LoadResult(
    const std::filesystem::path& path, fonts::FontContext& fonts, const CancelToken& stop)>;

// What the window is built with.
struct AppSetup {
    Settings settings;
    std::filesystem::path settings_file = settings_path();
    std::string version;
    std::shared_ptr<fonts::FontContext> fonts;
    std::shared_ptr<renderer::RenderQueue> render_queue;
    Receiver<renderer::RenderResponse> responses;
    std::function<void()> repaint = [] {}; // wakes the event loop; safe on any thread
    LoadFunction load; // load_publication when empty
    std::shared_ptr<const renderer::TextShaper> text; // draws text for the save jobs (shared with the renderer)
    std::shared_ptr<renderer::PageCache> page_cache; // pages read by the renderer, drawn again by the save jobs
};

// The display name of a path: its last component, or the whole path when it has none.
std::string display_name(const std::filesystem::path& path);

// The window's state, owned by the GUI thread for the window's lifetime.
class App {
public:
    explicit App(AppSetup setup);
    ~App(); // stops and joins the loader threads
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Settings settings;
    std::filesystem::path settings_file;
    std::string version;
    std::shared_ptr<fonts::FontContext> fonts;
    std::shared_ptr<renderer::RenderQueue> render_queue;
    Receiver<renderer::RenderResponse> responses;
    std::function<void()> repaint;
    std::uint64_t generation = 0; // increased each time a document is shown
    AppState state = Welcome {};
    std::optional<ExportJob> job;
    std::optional<Toast> toast;
    std::optional<PicturesDialog> pictures_dialog; // closed when absent
    FeedbackView feedback;
    BatchWorkers batch_workers; // the threads of folder conversions, waited for when the window closes
    std::shared_ptr<const renderer::TextShaper> text;
    std::shared_ptr<renderer::PageCache> page_cache; // may be null
    Commands commands; // the desktop's dialogs and the save workers

    // One file opens it; anything else (several paths, a folder) becomes a folder conversion. Empty: nothing.
    void open_paths(const std::vector<std::filesystem::path>& paths);
    // Starts reading the file on a loader thread and shows the loading card. A load still running is stopped.
    void open_file(const std::filesystem::path& path);
    // Shows a loaded document: drops waiting renders, asks for every thumbnail, remembers the file.
    void enter_viewing(std::shared_ptr<const pubdoc::Document> document, const std::filesystem::path& path);
    // Makes `job` the running save job and clears the notice.
    void start_job(ExportJob job);

    // Files and folders dropped on the window; taken by the next frame.
    void drop(std::vector<std::filesystem::path> paths);
    // True while a folder conversion runs (drops are then ignored).
    bool batch_running() const;

    // Writes the settings (failures ignored).
    void save_settings() const;
    // Asks for a frame within `seconds` even without input (the batch view's 250 ms beat, a dialog pumping its
    // events). Cleared after each frame.
    void repaint_within(double seconds);
    // The wait the loop may do after this frame: absent waits for input.
    std::optional<double> wait_limit() const { return m_wait_limit; }

    // The frame update: takes what the workers sent, handles drops and keys, and draws everything. Needs a current
    // ImGui frame with the theme installed.
    void frame();
    // The first half of the frame, without drawing: worker results, drops. For tests and for frame().
    void take_worker_results();

private:
    void take_load_result();
    void take_render_responses();
    void take_job_result();
    void take_drops();
    void handle_keys();
    void draw();

    struct LoaderThread {
        std::thread thread;
        CancelToken stop;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    LoadFunction m_load;
    std::vector<std::filesystem::path> m_dropped;
    std::vector<LoaderThread> m_loaders;
    std::optional<double> m_wait_limit;
};

} // namespace folio::app
