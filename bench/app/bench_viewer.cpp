// The window's speed on real files, run by hand on a display (xvfb-run works; llvmpipe is the slow case):
//   bench_viewer [FOLDER]
// For every Publisher file of the folder (the corpus by default) at 1180 x 780 points:
//   - page turn: from the next-page key to that page's full image on screen, for every page;
//   - thumbnails: from the document's arrival to every thumbnail on screen (the largest document is reported);
//   - scrolling a 400 % page: the time of one frame while the view scrolls.
// Prints medians and slowest values, and, as the baseline measured in the same run, the time of drawing the same
// pages straight with the renderer (no window), so that the ratio says what the window adds.
#include "app/app.hpp"
#include "app/viewer_panels.hpp"
#include "app/window_session.hpp"
#include "fonts/system_fonts.hpp"
#include "renderer/glyph_shaper.hpp"
#include "support/corpus.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <imgui.h>
#include <vector>

using namespace folio;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Window {
    std::unique_ptr<app::WindowSession> session;
    std::unique_ptr<app::App> app;

    void frame()
    {
        glfwPollEvents();
        session->begin_frame();
        app->frame();
        session->render();
        session->swap();
    }

    app::ViewerState* viewer()
    {
        auto* viewing = std::get_if<app::Viewing>(&app->state);
        return viewing ? &viewing->viewer : nullptr;
    }

    // Runs frames until `done` holds or `limit_ms` passes; false on time-out.
    template <class Done> bool frames_until(Done&& done, double limit_ms = 20000)
    {
        auto start = Clock::now();
        while (!done()) {
            if (ms_since(start) > limit_ms)
                return false;
            glfwWaitEventsTimeout(0.002);
            frame();
        }
        return true;
    }
};

bool image_on_screen(app::ViewerState& viewer)
{
    return viewer.image && viewer.image->page == viewer.page && viewer.pending
        && viewer.image->pixel_width == viewer.pending->pixel_width && viewer.pending->page == viewer.page;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> files;
    if (argc > 1) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
            if (entry.is_regular_file() && entry.path().extension() == ".pub")
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
    } else {
        files = test::corpus_files();
    }
    if (files.empty()) {
        std::fprintf(stderr, "bench_viewer: no Publisher files\n");
        return 2;
    }

    std::string error;
    Window w;
    w.session = app::WindowSession::open({ true, 1.0f }, error);
    if (!w.session) {
        std::fprintf(stderr, "bench_viewer: %s\n", error.c_str());
        return 1;
    }
    w.session->resize_points(1180, 780);

    app::AppSetup setup;
    setup.settings_file = std::filesystem::temp_directory_path() / "folioscope-bench-settings.json";
    setup.version = "bench";
    auto database = fonts::build_system_font_database();
    setup.fonts = std::make_shared<fonts::FontContext>(std::move(database));
    setup.render_queue = std::make_shared<renderer::RenderQueue>();
    auto [responses, receiver] = make_channel<renderer::RenderResponse>();
    setup.responses = std::move(receiver);
    auto shaper = std::make_shared<renderer::GlyphShaper>(setup.fonts, renderer::VIEWER_KEPT_SHAPING_BYTES);
    setup.text = shaper;
    auto wake = [] { glfwPostEmptyEvent(); };
    setup.repaint = wake;
    auto queue = setup.render_queue;
    auto renderer_thread
        = renderer::start_page_renderer(queue, std::move(responses), wake, renderer::page_image_renderer(shaper));
    w.app = std::make_unique<app::App>(std::move(setup));

    std::vector<double> turns, baseline;
    double slowest_turn = 0;
    std::string slowest_name;
    double thumbs_ms = 0;
    std::size_t thumbs_pages = 0;
    std::string thumbs_name;
    std::vector<double> scroll_frames;

    for (const auto& file : files) {
        w.app->open_file(file);
        auto loaded = Clock::now();
        if (!w.frames_until(
                [&] { return w.viewer() != nullptr || std::holds_alternative<app::OpenFailed>(w.app->state); }))
            continue;
        auto* viewer = w.viewer();
        if (!viewer)
            continue;
        loaded = Clock::now();
        // Every thumbnail on screen (in the strip's texture slots, drawn by the next frame).
        w.frames_until([&] {
            return std::all_of(viewer->thumbnails.begin(), viewer->thumbnails.end(), [](auto& t) { return bool(t); });
        });
        double all_thumbs = ms_since(loaded);
        if (viewer->page_count() > thumbs_pages) {
            thumbs_pages = viewer->page_count();
            thumbs_ms = all_thumbs;
            thumbs_name = file.filename().string();
        }
        w.frames_until([&] { return image_on_screen(*viewer); });

        for (std::size_t page = 1; page < viewer->page_count(); ++page) {
            auto start = Clock::now();
            app::next_page(*viewer);
            bool shown = w.frames_until([&] { return image_on_screen(*viewer); });
            w.frame(); // the frame that draws it
            double ms = ms_since(start);
            if (!shown)
                continue;
            turns.push_back(ms);
            if (ms > slowest_turn) {
                slowest_turn = ms;
                slowest_name = file.filename().string() + " page " + std::to_string(page + 1);
            }
            // Baseline: the same image drawn straight by the renderer, without the window.
            auto base = Clock::now();
            renderer::render_page_image(
                renderer::page_list(viewer->document), page, viewer->image->pixel_width, shaper.get());
            baseline.push_back(ms_since(base));
        }

        // Scrolling a 400 % page: the frame time while the view moves down by 40 points a frame.
        if (scroll_frames.size() < 600) {
            viewer->zoom_mode = app::ZoomMode::Custom;
            viewer->zoom = 4;
            w.frames_until([&] { return image_on_screen(*viewer); });
            // The pointer over the page view; each frame scrolls by one notch of the wheel.
            glfwSetCursorPos(w.session->window(), 600, 400);
            for (int i = 0; i < 60; ++i) {
                auto start = Clock::now();
                glfwPollEvents();
                ImGui::GetIO().MouseWheel = -1;
                w.session->begin_frame();
                w.app->frame();
                w.session->render();
                w.session->swap();
                scroll_frames.push_back(ms_since(start));
            }
        }
    }

    std::printf("page turns: %zu, median %.1f ms, slowest %.1f ms (%s)\n", turns.size(), median(turns), slowest_turn,
        slowest_name.c_str());
    std::printf("  baseline (renderer alone, same widths): median %.1f ms; ratio %.2f\n", median(baseline),
        median(baseline) > 0 ? median(turns) / median(baseline) : 0.0);
    std::printf("all thumbnails of the largest document (%s, %zu pages): %.0f ms\n", thumbs_name.c_str(), thumbs_pages,
        thumbs_ms);
    std::printf("scrolling a 400 %% page: %zu frames, median %.2f ms, slowest %.2f ms\n", scroll_frames.size(),
        median(scroll_frames),
        scroll_frames.empty() ? 0.0 : *std::max_element(scroll_frames.begin(), scroll_frames.end()));

    w.app.reset();
    queue->close();
    if (renderer_thread)
        renderer_thread->join();
    return 0;
}
