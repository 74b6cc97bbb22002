/*
 * Runs the main window's state machine on the GUI thread. Opening a single regular file starts a
 * load on a loader thread, and anything else becomes a folder conversion. Each frame polls the
 * workers' channels, which moves the state between Loading, Viewing, OpenFailed and Batch. Loader
 * threads sit in `m_loaders` with a cancel token and a shared finished flag; each frame joins the
 * finished ones, and the destructor cancels and joins the rest. A frame resets the wait limit,
 * takes worker results, polls dialogs, handles keys and then draws, so keys and drawing see what
 * the workers just changed. `generation` tags render requests so that answers meant for an earlier
 * document are dropped.
 */
#include "app/app.hpp"

#include "app/keyboard.hpp"
#include "app/main_window.hpp"
#include "app/viewer_panels.hpp"
#include "export/batch.hpp"

#include <algorithm>
#include <imgui.h>
#include <system_error>

namespace folio::app {

namespace fs = std::filesystem;

// Takes the last component, except for a path that ends in a separator. For example, "/a/b/" has
// an empty filename and a parent of "/a/b", so it gives "b".
std::string display_name(const fs::path& path)
{
    fs::path name = path.filename();
    if (name.empty()) {
        // "/some/folder/" names its folder; "/" has no name at all.
        fs::path trimmed = path.parent_path();
        // The root's parent is the root itself, so the `trimmed != path` test stops "/" from being
        // trimmed; the root and the empty path fall through and are returned as written.
        if (!path.empty() && trimmed != path && !trimmed.filename().empty())
            return trimmed.filename().string();
        return path.string();
    }
    return name.string();
}

namespace {

    pubdoc::LoadResult load_file(const fs::path& path, fonts::FontContext& fonts, const CancelToken& stop)
    {
        return pubdoc::load_publication(path, fonts, stop);
    }

} // namespace

// `repaint` falls back to a no-op, so worker threads can always call it. `m_load` falls back to
// `load_file`.
App::App(AppSetup setup)
    : settings(std::move(setup.settings))
    , settings_file(std::move(setup.settings_file))
    , version(std::move(setup.version))
    , fonts(std::move(setup.fonts))
    , render_queue(std::move(setup.render_queue))
    , responses(std::move(setup.responses))
    , repaint(setup.repaint ? std::move(setup.repaint) : [] {})
    , text(std::move(setup.text))
    , page_cache(std::move(setup.page_cache))
    , m_load(setup.load ? std::move(setup.load) : LoadFunction(load_file))
{
}

// Every token is cancelled before any join, so all loaders wind down together rather than one
// after another. Joining is required because destroying a joinable std::thread terminates the
// program.
App::~App()
{
    for (auto& loader : m_loaders)
        loader.stop.cancel();
    for (auto& loader : m_loaders) {
        if (loader.thread.joinable())
            loader.thread.join();
    }
}

void App::save_settings() const
{
    app::save_settings(settings, settings_file);
}

// Within one frame the smallest request wins, and negative values count as 0. For example, calls
// with 0.25 and then 0 leave 0.
void App::repaint_within(double seconds)
{
    seconds = std::max(seconds, 0.0);
    m_wait_limit = m_wait_limit ? std::min(*m_wait_limit, seconds) : seconds;
}

void App::open_paths(const std::vector<fs::path>& paths)
{
    if (paths.empty())
        return;
    std::error_code error;
    // The error_code overload keeps a missing or unreadable path from throwing; such a path goes
    // on to the folder-conversion branch.
    if (paths.size() == 1 && fs::is_regular_file(paths.front(), error)) {
        open_file(paths.front());
        return;
    }
    auto collected = output::collect_publisher_files(paths, output::NamedFiles::PublisherOnly);
    // A running load is cancelled because `state` is about to be replaced; its thread then sends
    // nothing.
    if (auto* loading = std::get_if<Loading>(&state))
        loading->stop.cancel();
    state = Batch { output::create_batch(collected.files, collected.source_folder, collected.name_base), {} };
}

void App::open_file(const fs::path& path)
{
    if (auto* loading = std::get_if<Loading>(&state))
        loading->stop.cancel();
    auto [sender, receiver] = make_channel<pubdoc::LoadResult>();
    // Each load gets a fresh token, so cancelling an earlier load never touches this one.
    CancelToken stop = CancelToken::make();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The thread owns its inputs: the path, the shared font context, the loader and the wake-up call.
    std::thread thread(
        [path, fonts = fonts, load = m_load, wake = repaint, sender = std::move(sender), stop, finished]() mutable {
            // The result starts as a failure, so an exception escaping `load` still sends a
            // failure.
            pubdoc::LoadResult result = fail(pubdoc::LoadError::damaged());
            try {
                result = load(path, *fonts, stop);
            } catch (const std::exception&) {
                // A fault the loader did not turn into a value still ends in the failure card, not in a dead window.
            }
            // A cancelled load sends nothing, because no Loading state is waiting for it any more.
            if (!stop.cancelled())
                sender.send(std::move(result));
            // The flag is set before `wake()`, so the frame that the wake-up triggers already
            // finds this thread ready to join.
            finished->store(true);
            wake();
        });
    m_loaders.push_back({ std::move(thread), stop, finished });

    // Opening a file drops any earlier notice and any open pictures dialog.
    toast.reset();
    pictures_dialog.reset();
    std::string name = display_name(path);
    // Assigning the state destroys the previous Loading, along with its receiver.
    state = Loading { std::move(receiver), path, std::move(name), std::move(stop) };
}

void App::enter_viewing(std::shared_ptr<const pubdoc::Document> document, const fs::path& path)
{
    // Renders still waiting for the previous document are dropped. The generation bump makes
    // `take_render_responses` discard answers that are already in flight.
    render_queue->clear();
    ++generation;
    auto pages = renderer::page_list(document);
    for (std::size_t i = 0; i < document->pages.size(); ++i)
        render_queue->submit({ pages, generation, i, 224, true });

    // The file goes into the recent list, and the settings are written at once.
    remember_recent(settings, path.string());
    save_settings();

    ViewerState viewer;
    viewer.document = std::move(document);
    viewer.path = path;
    viewer.name = display_name(path);
    viewer.generation = generation;
    viewer.zoom_mode = settings.fit_width ? ZoomMode::PageWidth : ZoomMode::WholePage;
    viewer.thumbnails.resize(viewer.document->pages.size());
    state = Viewing { std::move(viewer) };
}

void App::start_job(ExportJob new_job)
{
    job = std::move(new_job);
    toast.reset();
}

void App::drop(std::vector<fs::path> paths)
{
    for (auto& path : paths) {
        if (!path.empty())
            m_dropped.push_back(std::move(path));
    }
}

bool App::batch_running() const
{
    auto* batch = std::get_if<Batch>(&state);
    return batch && batch->state.running();
}

void App::take_load_result()
{
    auto* loading = std::get_if<Loading>(&state);
    if (!loading)
        return;
    auto results = loading->result.receive_all();
    if (results.empty())
        return;
    pubdoc::LoadResult result = std::move(results.front());
    if (result) {
        // The path is copied because `enter_viewing` replaces `state`, which destroys `*loading`.
        fs::path path = loading->path;
        enter_viewing(std::move(*result), path);
    } else {
        state = OpenFailed { loading->name, result.error().message() };
    }
}

void App::take_render_responses()
{
    for (auto& response : responses.receive_all()) {
        auto* viewing = std::get_if<Viewing>(&state);
        // A response is skipped if it has no image, if no document is on screen, or if it was
        // rendered for an earlier generation.
        if (!response.image || !viewing || response.generation != viewing->viewer.generation)
            continue;
        take_response(viewing->viewer, std::move(response));
    }
}

void App::take_job_result()
{
    if (!job)
        return;
    // Printing runs on this thread and has no result channel, so it is polled separately.
    if (job->kind == ExportJob::Kind::Print) {
        take_print_result(*this);
        return;
    }
    auto results = job->result.receive_all();
    if (results.empty()) {
        // `senders_alive()` is checked first, and only then is the channel read a second time.
        // This catches a result sent just before the worker's sender closed.
        if (job->result.senders_alive())
            return;
        // The worker has gone: its last word may have come just now; without one the save failed.
        results = job->result.receive_all();
        if (results.empty())
            results.push_back(fail(std::string("The file could not be saved.")));
    }
    JobResult& result = results.front();
    if (result) {
        // A pictures job with several pages shows its label; otherwise the written file's name is
        // shown.
        std::string name = job->label ? *job->label : display_name(*result);
        toast = Toast { Toast::Kind::Saved, "Saved " + name, *result };
    } else {
        toast = Toast { Toast::Kind::NotSaved, result.error(), {} };
    }
    job.reset();
}

void App::take_drops()
{
    if (m_dropped.empty())
        return;
    // A moved-from vector is valid but unspecified, so it is cleared to be empty for the next
    // drops.
    std::vector<fs::path> dropped = std::move(m_dropped);
    m_dropped.clear();
    // Drops that arrive during a folder conversion are discarded, not kept for later.
    if (batch_running())
        return;
    open_paths(dropped);
}

void App::take_worker_results()
{
    // Only finished loaders are joined, so this never blocks. `i` is not advanced after an erase,
    // because the next loader has moved into slot `i`.
    for (std::size_t i = 0; i < m_loaders.size();) {
        if (m_loaders[i].finished->load()) {
            m_loaders[i].thread.join();
            m_loaders.erase(m_loaders.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    take_load_result();
    take_render_responses();
    take_job_result();
    poll_feedback(*this);
    if (auto* batch = std::get_if<Batch>(&state))
        poll_batch_view(*this, *batch);
    take_drops();
}

void App::handle_keys()
{
    // While the pictures dialog is open, it takes every key.
    if (pictures_dialog)
        return;
    auto* viewing = std::get_if<Viewing>(&state);
    // The find field takes the keys it types with and Enter; the commands still reach the window, the page keys
    // do not. Any other text field (the feedback form) keeps every key.
    const bool in_find = viewing && viewing->viewer.find.open && viewing->viewer.find.has_focus;
    if (ImGui::GetIO().WantTextInput && !in_find)
        return;
    Shortcuts keys = read_shortcuts();
    if (keys.open)
        run_open_dialog(*this);
    if (keys.save)
        save_as_pdf(*this);
    if (keys.print)
        print_document(*this);
    // Find, page and zoom keys work only with a document on screen and the feedback form closed.
    if (!viewing || feedback.open())
        return;
    ViewerState& viewer = viewing->viewer;
    if (keys.find)
        open_find(viewer);
    if (keys.escape && viewer.find.open)
        close_find(viewer);
    if (keys.find_next || keys.find_previous) {
        // Find-next and find-previous open the find bar first if it is closed, then search (true
        // means forward).
        if (!viewer.find.open)
            open_find(viewer);
        find_next(viewer, keys.find_next);
    }
    if (in_find)
        keys.pages = {};
    // `go_to` runs only when the keys actually change the page.
    std::size_t page = apply_page_keys(viewer.page, viewer.page_count(), keys.pages);
    if (page != viewer.page)
        go_to(viewer, page);
    switch (keys.zoom) {
    case ZoomKey::None:
        break;
    case ZoomKey::In:
        zoom_in(viewer);
        break;
    case ZoomKey::Out:
        zoom_out(viewer);
        break;
    case ZoomKey::WholePage:
        viewer.zoom_mode = ZoomMode::WholePage;
        break;
    }
}

void App::frame()
{
    // Cleared first, so only requests made during this frame set the loop's next wait.
    m_wait_limit.reset();
    take_worker_results();
    poll_dialogs(*this);
    handle_keys();
    draw();
}

void App::draw()
{
    draw_main_window(*this);
}

} // namespace folio::app
