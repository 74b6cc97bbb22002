// The window run: the start-up steps inside the window, then the event loop until the window closes.
#include "app/app.hpp"
#include "app/shots.hpp"
#include "app/start_up.hpp"
#include "app/version.hpp"
#include "app/window_session.hpp"
#include "fonts/system_fonts.hpp"
#include "platform/colour_scheme.hpp"
#include "renderer/glyph_shaper.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <cstdio>
#include <imgui.h>

namespace folio::app {

namespace {

    // Frames drawn after an input event before the loop waits again: ImGui settles hover and layout changes that
    // the event caused in the frame after it.
    constexpr int SETTLE_FRAMES = 2;
    // The frame rate while something moves (also where the display does not hold the swap to its refresh).
    constexpr double ANIMATION_FRAME = 1.0 / 60;

    std::shared_ptr<fonts::FontContext> make_font_context()
    {
        auto database = fonts::build_system_font_database(fonts::program_font_catalogue());
        if (!database)
            database = std::make_shared<const fonts::FontDatabase>(std::vector<fonts::FaceInfo> {});
        return std::make_shared<fonts::FontContext>(std::move(database));
    }

} // namespace

int run_window(const std::vector<std::string>& arguments, WindowProbe* probe)
{
    WindowArguments parsed = parse_window_arguments(arguments);
    if (parsed.shots)
        return run_shots(*parsed.shots, parsed.shots_scale);

    std::string error;
    auto session = WindowSession::open({}, error);
    if (!session) {
        std::fprintf(stderr, "folioscope: %s\n", error.c_str());
        return 1;
    }
    auto wake = [] { glfwPostEmptyEvent(); };

    // The theme and its fonts are in place; the scheme is the one asked for, else the desktop's, followed.
    std::unique_ptr<platform::ColourSchemeWatch> desktop_scheme;
    if (parsed.scheme) {
        session->set_scheme(*parsed.scheme);
    } else {
        desktop_scheme = std::make_unique<platform::ColourSchemeWatch>(wake);
        session->on_focus([&] { desktop_scheme->refresh(); });
    }
    auto follow_desktop = [&] {
        if (!desktop_scheme)
            return;
        auto scheme
            = desktop_scheme->scheme() == platform::ColourScheme::Dark ? theme::Scheme::Dark : theme::Scheme::Light;
        if (scheme != session->theme().scheme())
            session->set_scheme(scheme);
    };
    follow_desktop();
    AppSetup setup;
    setup.settings = load_settings(setup.settings_file);
    setup.version = version_text();
    setup.fonts = make_font_context();
    setup.render_queue = std::make_shared<renderer::RenderQueue>();
    auto [responses, response_receiver] = make_channel<renderer::RenderResponse>();
    setup.responses = std::move(response_receiver);
    auto shaper = std::make_shared<renderer::GlyphShaper>(setup.fonts, renderer::VIEWER_KEPT_SHAPING_BYTES);
    auto page_cache = std::make_shared<renderer::PageCache>();
    auto renderer_thread = renderer::start_page_renderer(
        setup.render_queue, std::move(responses), wake, renderer::page_image_renderer(shaper, page_cache));
    if (!renderer_thread) {
        std::fprintf(stderr, "folioscope: %s\n", renderer_thread.error().c_str());
        return 1;
    }
    setup.repaint = wake;
    setup.text = shaper;
    setup.page_cache = page_cache;
    auto queue = setup.render_queue;

    int result = 0;
    {
        App app(std::move(setup));
        session->on_drop([&app](std::vector<std::string> paths) {
            std::vector<std::filesystem::path> dropped(paths.begin(), paths.end());
            app.drop(std::move(dropped));
        });
        app.open_paths(parsed.paths);

        int settle = SETTLE_FRAMES;
        bool animating = false;
        while (!glfwWindowShouldClose(session->window())) {
            if (animating)
                glfwWaitEventsTimeout(ANIMATION_FRAME);
            else if (settle > 0)
                glfwPollEvents();
            else if (auto limit = app.wait_limit())
                glfwWaitEventsTimeout(std::max(*limit, 0.001));
            else
                glfwWaitEvents();
            settle = settle > 0 ? settle - 1 : SETTLE_FRAMES;

            follow_desktop();
            if (session->begin_frame())
                settle = SETTLE_FRAMES;
            app.frame();
            session->render();
            session->swap();
            animating = session->theme().take_animating();
            if (probe && probe->after_frame && !probe->after_frame(app))
                glfwSetWindowShouldClose(session->window(), GLFW_TRUE);
        }
        session->on_drop(nullptr);
    }
    // The App is gone, so the renderer can no longer deliver: close its queue and wait for it.
    queue->close();
    renderer_thread->join();
    return result;
}

} // namespace folio::app
