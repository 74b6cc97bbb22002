/*
 * Writes the screenshot set. It opens a window session and fills a scratch folder with empty
 * files, so the welcome screen has recent files to list. Then, for each colour scheme, it builds
 * an App with its own render queue and render thread, and walks it through the welcome, loading,
 * open-failed, viewing and batch states by assigning `app.state` directly. Shooter runs frames
 * until a state is ready and saves the framebuffer as a PNG. Each scheme's App is destroyed before
 * its queue is closed and its render thread joined.
 */
#include "app/shots.hpp"

#include "app/app.hpp"
#include "app/made_up.hpp"
#include "app/version.hpp"
#include "app/window_session.hpp"
#include "export/save_file.hpp"
#include "fonts/system_fonts.hpp"
#include "pictures/png_encode.hpp"
#include "renderer/glyph_shaper.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <imgui.h>
#include <system_error>
#include <unistd.h>

namespace folio::app {

namespace fs = std::filesystem;

namespace {

    // Made-up recent files, created empty in a scratch folder so that the welcome screen lists them.
    const char* const RECENT_NAMES[] = {
        "Spring newsletter.pub",
        "Гала-концерт — программа вечера и список участников.pub",
        "町内会だより 2024年春号.pub",
        "Bản tin câu lạc bộ.pub",
    };

    // Ties the scratch folder to the run. The constructor first wipes any folder left over with
    // the same process id, and the destructor removes it on every return, including the early
    // return when a render thread fails to start.
    struct Scratch {
        fs::path folder;
        Scratch()
        {
            folder = fs::temp_directory_path() / ("folioscope-shots-" + std::to_string(::getpid()));
            std::error_code ignored;
            fs::remove_all(folder, ignored);
            fs::create_directories(folder / "Riverside Residents", ignored);
        }
        ~Scratch()
        {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    };

    class Shooter {
    public:
        Shooter(WindowSession& session, fs::path folder)
            : m_session(session)
            , m_folder(std::move(folder))
        {
        }

        // Draws frames until `ready` holds (or a few seconds pass), then writes the last one.
        bool shoot(
            App& app, const std::string& name, const std::function<bool()>& ready = [] { return true; })
        {
            // The ten-second limit writes whatever is on screen even when `ready` never holds, so
            // a stuck state gives a picture instead of a hang.
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            int settled = 0;
            for (;;) {
                glfwPollEvents();
                m_session.begin_frame();
                app.frame();
                m_session.render();
                // Three frames after the state is ready, so that sizes measured in one frame are used in the next.
                bool done = (ready() && ++settled >= 3) || std::chrono::steady_clock::now() > give_up;
                if (done) {
                    // The picture is read before the swap, so it is the frame that `ready` was
                    // checked against.
                    bool written = write(name);
                    m_session.swap();
                    return written;
                }
                m_session.swap();
                // The loop sleeps only while the state is still waiting; once it is ready, frames
                // run back to back until the three settling frames are done.
                if (!ready())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }

    private:
        bool write(const std::string& name)
        {
            int width = 0, height = 0;
            std::vector<std::uint8_t> pixels = m_session.read_pixels(width, height);
            RgbaRaster image { std::uint32_t(width), std::uint32_t(height), std::move(pixels) };
            // A failed encoding returns false without a message; only a failed save is reported on
            // stderr.
            auto png = pictures::encode_png(image);
            if (!png)
                return false;
            fs::path target = m_folder / (name + ".png");
            auto saved = output::save_file(target, *png);
            if (!saved)
                std::fprintf(stderr, "folioscope: %s: %s\n", target.string().c_str(), saved.error().c_str());
            return bool(saved);
        }

        WindowSession& m_session;
        fs::path m_folder;
    };

} // namespace

int run_shots(const fs::path& folder, float pixels_per_point)
{
    std::error_code error;
    // The error is ignored because the is_directory check below decides, and that check also
    // accepts a folder that already existed.
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder)) {
        std::fprintf(stderr, "folioscope: the folder %s cannot be made\n", folder.string().c_str());
        return 1;
    }
    std::string message;
    auto session = WindowSession::open({ true, pixels_per_point, true }, message);
    if (!session) {
        std::fprintf(stderr, "folioscope: %s\n", message.c_str());
        return 1;
    }

    Scratch scratch;
    std::vector<std::string> recent;
    for (const char* name : RECENT_NAMES) {
        // u8path reads each name as UTF-8 whatever the locale, so the non-Latin names become the
        // right file names.
        fs::path file = scratch.folder / "Riverside Residents" / fs::u8path(name);
        // The content only makes the file exist; nothing reads it.
        std::ofstream(file) << "made up";
        recent.push_back(file.string());
    }
    // The first made-up file stands as the path of the made-up newsletter in the loading and
    // viewing shots.
    fs::path newsletter = recent.front();

    auto database = fonts::build_system_font_database();
    // With no system font database, the run goes on with an empty one rather than stopping.
    if (!database)
        database = std::make_shared<const fonts::FontDatabase>(std::vector<fonts::FaceInfo> {});
    auto font_context = std::make_shared<fonts::FontContext>(std::move(database));
    auto shaper = std::make_shared<renderer::GlyphShaper>(font_context, renderer::VIEWER_KEPT_SHAPING_BYTES);
    auto document = made_up_newsletter();

    Shooter shooter(*session, folder);
    bool all = true;
    for (theme::Scheme scheme : { theme::Scheme::Light, theme::Scheme::Dark }) {
        session->set_scheme(scheme);
        std::string suffix = scheme == theme::Scheme::Dark ? "-dark" : "-light";

        // Each scheme gets a new queue and render thread, because the previous ones are closed and
        // joined at the end of the loop body.
        auto queue = std::make_shared<renderer::RenderQueue>();
        auto [sender, receiver] = make_channel<renderer::RenderResponse>();
        auto renderer_thread = renderer::start_page_renderer(
            queue, std::move(sender), [] { glfwPostEmptyEvent(); }, renderer::page_image_renderer(shaper));
        if (!renderer_thread)
            return 1;
        {
            AppSetup setup;
            setup.settings.recent = recent;
            setup.settings_file = scratch.folder / "settings.json";
            setup.version = version_text();
            setup.fonts = font_context;
            setup.render_queue = queue;
            setup.responses = std::move(receiver);
            setup.repaint = [] { glfwPostEmptyEvent(); };
            App app(std::move(setup));

            // `&& all` comes after the shot, so every picture is still attempted after one has
            // failed.
            all = shooter.shoot(app, "welcome" + suffix) && all;

            // load_sender stays in scope until the block ends, and nothing is ever sent on it, so
            // the Loading state has no result while it is shot.
            auto [load_sender, load_receiver] = make_channel<pubdoc::LoadResult>();
            app.state = Loading { std::move(load_receiver), newsletter, display_name(newsletter), CancelToken::make() };
            all = shooter.shoot(app, "loading" + suffix) && all;

            app.state = OpenFailed { "Minutes of the May meeting.docx", pubdoc::LoadError::not_publisher().message() };
            all = shooter.shoot(app, "open-failed" + suffix) && all;

            app.enter_viewing(document, newsletter);
            // The check waits until every thumbnail has a texture and the main image belongs to
            // the current page. It returns true at once if the state is no longer Viewing, so the
            // shot does not wait out the ten seconds.
            all = shooter.shoot(app, "viewing" + suffix, [&] {
                auto* viewing = std::get_if<Viewing>(&app.state);
                if (!viewing)
                    return true;
                const ViewerState& viewer = viewing->viewer;
                bool thumbnails = std::all_of(
                    viewer.thumbnails.begin(), viewer.thumbnails.end(), [](const Texture& t) { return bool(t); });
                return thumbnails && viewer.image && viewer.image->page == viewer.page;
            }) && all;

            std::vector<fs::path> files;
            for (const std::string& path : recent)
                files.emplace_back(path);
            // The made-up files' own folder is passed as both folder arguments of create_batch.
            fs::path club = files.empty() ? scratch.folder : files.front().parent_path();
            app.state = Batch { output::create_batch(files, club, club), {} };
            {
                // A conversion under way: two files done, one converting, one that could not be read. The run's
                // sending end is held here, so the view shows it running; no thread converts anything.
                auto& batch = std::get<Batch>(app.state).state;
                output::BatchRun run = output::begin_run(batch, std::nullopt);
                // Statuses are applied by index into `files`, in the order the made-up names were
                // listed.
                output::apply_status(batch, { 0, output::FileStatus::done(4) });
                output::apply_status(batch, { 1, output::FileStatus::done(1) });
                output::apply_status(batch, { 2, output::FileStatus::converting() });
                output::apply_status(batch, { 3, output::FileStatus::failed(pubdoc::LoadError::damaged().message()) });
                all = shooter.shoot(app, "batch" + suffix) && all;
            }
        }
        // The queue is closed before join is called, so the render thread is not left waiting for
        // more work.
        queue->close();
        renderer_thread->join();
    }
    return all ? 0 : 1;
}

} // namespace folio::app
