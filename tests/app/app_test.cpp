// The window's state machine without a window: routing of opened paths, loads, the save job's notice, the recent
// files, and the keys of a frame drawn by a headless ImGui.
#include "app/app.hpp"
#include "app/keyboard.hpp"
#include "app/made_up.hpp"
#include "app/main_window.hpp"
#include "app/start_up.hpp"
#include "theme/theme.hpp"

#include <GLFW/glfw3.h>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <imgui.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace folio;
using namespace folio::app;

namespace {

struct ScratchFolder {
    fs::path path;
    ScratchFolder()
    {
        static int n = 0;
        path = fs::temp_directory_path() / ("folio-app-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchFolder() { fs::remove_all(path); }
    fs::path file(const std::string& relative, const std::string& bytes = "x") const
    {
        fs::path p = path / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << bytes;
        return p;
    }
};

// A loader that gives the made-up newsletter for ".pub" files and "not a Publisher file" for anything else.
// A file named "slow.pub" waits until its load is stopped (for at most five seconds) and then reports that.
struct FakeLoader {
    std::shared_ptr<std::atomic<bool>> slow_load_stopped = std::make_shared<std::atomic<bool>>(false);

    LoadFunction function() const
    {
        return [stopped = slow_load_stopped](
                   const fs::path& path, fonts::FontContext&, const CancelToken& stop) -> pubdoc::LoadResult {
            if (path.filename() == "slow.pub") {
                auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!stop.cancelled() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                stopped->store(stop.cancelled());
                return fail(pubdoc::LoadError { pubdoc::LoadError::Kind::Stopped, {} });
            }
            if (path.extension() == ".pub")
                return made_up_newsletter();
            return fail(pubdoc::LoadError::not_publisher());
        };
    }
};

struct Harness {
    ScratchFolder scratch;
    FakeLoader loader;
    std::optional<Sender<renderer::RenderResponse>> responses;
    std::unique_ptr<App> app;

    explicit Harness(Settings settings = {})
    {
        AppSetup setup;
        setup.settings = std::move(settings);
        setup.settings_file = scratch.path / "config" / "settings.json";
        setup.version = "1.2.3 (dev)";
        setup.fonts = std::make_shared<fonts::FontContext>(
            std::make_shared<const fonts::FontDatabase>(std::vector<fonts::FaceInfo> {}));
        setup.render_queue = std::make_shared<renderer::RenderQueue>();
        auto [sender, receiver] = make_channel<renderer::RenderResponse>();
        responses = std::move(sender);
        setup.responses = std::move(receiver);
        setup.load = loader.function();
        app = std::make_unique<App>(std::move(setup));
    }

    // Takes worker results until the state is no longer Loading (at most five seconds).
    void settle()
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::holds_alternative<Loading>(app->state) && std::chrono::steady_clock::now() < until) {
            app->take_worker_results();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::vector<std::string> batch_names() const
    {
        std::vector<std::string> names;
        if (auto* batch = std::get_if<Batch>(&app->state)) {
            for (const auto& file : batch->state.files)
                names.push_back(file.path.lexically_relative(scratch.path).string());
        }
        return names;
    }
};

} // namespace

TEST(OpenPaths, OneFileOpensWhateverItsExtension)
{
    Harness h;
    fs::path notes = h.scratch.file("notes.txt", "hello");
    h.app->open_paths({ notes });
    auto* loading = std::get_if<Loading>(&h.app->state);
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->name, "notes.txt");
    h.settle();
    auto* failed = std::get_if<OpenFailed>(&h.app->state);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->title, "notes.txt");
    EXPECT_EQ(failed->message, "This is not a Publisher file, or it is from a version this app cannot read.");
}

TEST(OpenPaths, EverythingElseBecomesAFolderConversion)
{
    struct Case {
        std::vector<std::string> given; // relative to the scratch folder
        std::vector<std::string> expected;
        bool one_folder = false;
    };
    const Case cases[] = {
        // Files only in subfolders, found and sorted by path; letter case of the extension does not matter.
        { { "club" }, { "club/b/z.pub", "club/c/a.PUB", "club/c/d/e.pub" }, true },
        // A file given before a folder stays first; no sorting across the given paths.
        { { "b.pub", "club" }, { "b.pub", "club/b/z.pub", "club/c/a.PUB", "club/c/d/e.pub" } },
        // With another path, a file of another kind is skipped; a missing .pub is passed on.
        { { "notes.txt", "gone.pub" }, { "gone.pub" } },
        // One missing .pub is not an existing file: it goes to the conversion, which reports it.
        { { "gone.pub" }, { "gone.pub" } },
        // A folder without Publisher files: an empty conversion, which says so.
        { { "empty" }, {}, true },
    };
    for (const Case& c : cases) {
        Harness h;
        h.scratch.file("club/c/a.PUB");
        h.scratch.file("club/b/z.pub");
        h.scratch.file("club/c/d/e.pub");
        h.scratch.file("club/readme.txt");
        h.scratch.file("b.pub");
        h.scratch.file("notes.txt");
        fs::create_directories(h.scratch.path / "empty");
        std::vector<fs::path> given;
        for (const auto& relative : c.given)
            given.push_back(h.scratch.path / relative);
        h.app->open_paths(given);
        ASSERT_TRUE(std::holds_alternative<Batch>(h.app->state)) << c.given.front();
        EXPECT_EQ(h.batch_names(), c.expected) << c.given.front();
        const auto& batch = std::get<Batch>(h.app->state).state;
        EXPECT_EQ(batch.source_folder.has_value(), c.one_folder) << c.given.front();
    }

    Harness h;
    h.app->open_paths({});
    EXPECT_TRUE(std::holds_alternative<Welcome>(h.app->state));
}

TEST(OpenPaths, DropsAreIgnoredWhileAConversionRuns)
{
    Harness h;
    fs::path file = h.scratch.file("a.pub");
    h.app->open_paths({ h.scratch.path });
    auto& batch = std::get<Batch>(h.app->state).state;
    // A run in progress: its worker is alive and may still send.
    auto [sender, receiver] = make_channel<output::BatchMessage>();
    batch.receiver = std::move(receiver);
    h.app->drop({ file });
    h.app->take_worker_results();
    EXPECT_TRUE(std::holds_alternative<Batch>(h.app->state));

    // Once the run has ended, a drop opens the file; items without a path are skipped.
    {
        auto gone = std::move(sender);
    }
    h.app->take_worker_results();
    h.app->drop({ fs::path(), file });
    h.app->take_worker_results();
    EXPECT_TRUE(std::holds_alternative<Loading>(h.app->state));
}

TEST(OpenFile, ANewFileStopsTheLoadBeforeIt)
{
    Harness h;
    fs::path slow = h.scratch.file("slow.pub");
    fs::path quick = h.scratch.file("quick.pub");
    h.app->open_file(slow);
    h.app->open_file(quick);
    h.settle();
    auto* viewing = std::get_if<Viewing>(&h.app->state);
    ASSERT_TRUE(viewing);
    EXPECT_EQ(viewing->viewer.name, "quick.pub");
    h.app.reset(); // joins the loader threads
    EXPECT_TRUE(h.loader.slow_load_stopped->load());
}

TEST(EnterViewing, AsksForEveryThumbnailAndRemembersTheFile)
{
    Settings settings;
    settings.fit_width = true;
    for (int i = 1; i <= 6; ++i)
        settings.recent.push_back("/old/" + std::to_string(i) + ".pub");
    Harness h(settings);
    fs::path file = h.scratch.file("News.pub");
    h.app->open_file(file);
    h.settle();
    auto* viewing = std::get_if<Viewing>(&h.app->state);
    ASSERT_TRUE(viewing);
    EXPECT_EQ(viewing->viewer.generation, 1u);
    EXPECT_EQ(viewing->viewer.zoom_mode, ZoomMode::PageWidth);
    EXPECT_EQ(viewing->viewer.thumbnails.size(), 3u);

    for (std::size_t i = 0; i < 3; ++i) {
        auto request = h.app->render_queue->take();
        ASSERT_TRUE(request);
        EXPECT_TRUE(request->thumbnail);
        EXPECT_EQ(request->page_index, i);
        EXPECT_EQ(request->pixel_width, 224u);
        EXPECT_EQ(request->generation, 1u);
    }

    // The file is first among the recent files, the seventh entry dropped, and the settings are on disk.
    Settings saved = load_settings(h.app->settings_file);
    ASSERT_EQ(saved.recent.size(), 6u);
    EXPECT_EQ(saved.recent.front(), file.string());
    EXPECT_EQ(saved.recent.back(), "/old/5.pub");

    // Opening the same file again leaves one entry; the next document gets the next generation.
    h.app->open_file(file);
    h.settle();
    EXPECT_EQ(std::get<Viewing>(h.app->state).viewer.generation, 2u);
    EXPECT_EQ(std::count(h.app->settings.recent.begin(), h.app->settings.recent.end(), file.string()), 1);
}

TEST(SaveJob, EndsInANotice)
{
    Harness h;
    auto job = [&](std::optional<std::string> label) {
        auto [sender, receiver] = make_channel<JobResult>();
        ExportJob made { std::move(receiver), std::move(label) };
        h.app->toast = Toast { Toast::Kind::Copied, {}, {} };
        h.app->start_job(std::move(made));
        EXPECT_FALSE(h.app->toast); // starting a job clears the notice
        return std::move(sender);
    };

    auto sender = job(std::nullopt);
    h.app->take_worker_results();
    EXPECT_TRUE(h.app->job); // no answer yet: still running
    sender.send(fs::path("/out/Spring news.pdf"));
    h.app->take_worker_results();
    EXPECT_FALSE(h.app->job);
    ASSERT_TRUE(h.app->toast);
    EXPECT_EQ(h.app->toast->kind, Toast::Kind::Saved);
    EXPECT_EQ(h.app->toast->text, "Saved Spring news.pdf");
    EXPECT_EQ(h.app->toast->path, fs::path("/out/Spring news.pdf"));

    sender = job("3 pictures");
    sender.send(fs::path("/out/pictures"));
    h.app->take_worker_results();
    EXPECT_EQ(h.app->toast->text, "Saved 3 pictures");

    sender = job(std::nullopt);
    sender.send(fail(std::string("The disk is full.")));
    h.app->take_worker_results();
    EXPECT_EQ(h.app->toast->kind, Toast::Kind::NotSaved);
    EXPECT_EQ(h.app->toast->text, "The disk is full.");

    // A worker that ends without a word does not leave a job running for ever.
    {
        auto gone = job(std::nullopt);
    }
    h.app->take_worker_results();
    EXPECT_FALSE(h.app->job);
    EXPECT_EQ(h.app->toast->kind, Toast::Kind::NotSaved);
}

TEST(Keyboard, PageKeysApplyInOrder)
{
    struct Case {
        std::size_t page, count;
        PageKeys keys;
        std::size_t expected;
    };
    const Case cases[] = {
        { 0, 3, { .next = true }, 1 },
        { 2, 3, { .next = true }, 2 }, // the last page stays
        { 0, 3, { .previous = true }, 0 },
        { 1, 3, { .next = true, .previous = true }, 1 }, // cancel out
        { 2, 3, { .next = true, .previous = true }, 1 }, // next does nothing on the last page, previous does
        { 1, 3, { .first = true, .last = true }, 2 }, // End wins
        { 2, 3, { .next = true, .first = true }, 0 },
        { 0, 1, { .last = true }, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(apply_page_keys(c.page, c.count, c.keys), c.expected) << c.page << " of " << c.count;
}

TEST(StartUp, ArgumentsNameTheSchemeTheShotsAndThePaths)
{
    auto parsed = parse_window_arguments({ "--theme", "dark", "a.pub", "", "--register-shell", "--theme", "light",
        "--shots", "pics", "--frobnicate", "b" });
    EXPECT_EQ(parsed.scheme, theme::Scheme::Dark);
    EXPECT_EQ(parsed.shots, fs::path("pics"));
    EXPECT_EQ(parsed.paths, (std::vector<fs::path> { "a.pub", "b" }));

    EXPECT_FALSE(parse_window_arguments({ "--theme" }).scheme);
    EXPECT_FALSE(parse_window_arguments({ "--theme", "blue", "c.pub" }).scheme);
    EXPECT_EQ(parse_window_arguments({ "--theme", "blue", "c.pub" }).paths, std::vector<fs::path> { "c.pub" });
    EXPECT_EQ(parse_window_arguments({ "--scale=2", "2" }).paths, std::vector<fs::path> { "2" });
}

TEST(Welcome, CardsAreCentredVertically)
{
    EXPECT_EQ(welcome_top_space(700, 0), 194); // (700 - 280) / 2 - 16
    EXPECT_EQ(welcome_top_space(700, 2), 132); // (700 - 280 - 124) / 2 - 16
    EXPECT_EQ(welcome_top_space(200, 6), 0); // never negative
    EXPECT_EQ(welcome_top_space(701.01f, 0), 194.5f); // 194.505 to the nearest 1/32
}

// Frames drawn by a headless ImGui with the theme's fonts built into an atlas that is never uploaded.
class Frames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1180, 780);
        io.DeltaTime = 1.f / 60;
        m_theme = std::make_unique<theme::Theme>(theme::InterfaceFaces {});
        theme::install(*m_theme);
        m_theme->fonts().build(*io.Fonts, 1);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    void frame(App& app, std::initializer_list<int> keys = {}, bool ctrl = false)
    {
        ImGuiIO& io = ImGui::GetIO();
        for (bool& down : io.KeysDown)
            down = false;
        for (int key : keys)
            io.KeysDown[key] = true;
        io.KeyCtrl = ctrl;
        ImGui::NewFrame();
        app.frame();
        ImGui::Render();
        // Release the keys so that the next frame presses them anew.
        for (bool& down : io.KeysDown)
            down = false;
        ImGui::NewFrame();
        ImGui::Render();
    }

    std::unique_ptr<theme::Theme> m_theme;
};

TEST_F(Frames, PageKeysTurnPagesOnlyWhileViewing)
{
    Harness h;
    frame(*h.app, { GLFW_KEY_END });
    EXPECT_TRUE(std::holds_alternative<Welcome>(h.app->state));
    frame(*h.app, { GLFW_KEY_S }, true); // Ctrl+S on the welcome screen does nothing

    h.app->enter_viewing(made_up_newsletter(), h.scratch.path / "News.pub");
    auto page = [&] { return std::get<Viewing>(h.app->state).viewer.page; };
    frame(*h.app, { GLFW_KEY_RIGHT });
    EXPECT_EQ(page(), 1u);
    // The thumbnail strip drawn in the same frame has brought the new page into view and taken the request.
    EXPECT_FALSE(std::get<Viewing>(h.app->state).viewer.scroll_to_current);
    frame(*h.app, { GLFW_KEY_END });
    EXPECT_EQ(page(), 2u);
    frame(*h.app, { GLFW_KEY_PAGE_DOWN });
    EXPECT_EQ(page(), 2u);
    frame(*h.app, { GLFW_KEY_HOME, GLFW_KEY_RIGHT });
    EXPECT_EQ(page(), 0u);
    frame(*h.app, { GLFW_KEY_0 }, true);
    EXPECT_EQ(std::get<Viewing>(h.app->state).viewer.zoom_mode, ZoomMode::WholePage);
}

TEST_F(Frames, TheFindFieldTakesTheTypingAndThePageKeysUntilEscape)
{
    Harness h;
    ImGuiIO& io = ImGui::GetIO();
    // The keys a text field reads, as the GLFW back end maps them.
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
    io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
    h.app->enter_viewing(made_up_newsletter(), h.scratch.path / "News.pub");
    auto viewer = [&]() -> ViewerState& { return std::get<Viewing>(h.app->state).viewer; };
    // One frame with the keys down, then one with them up; the field must be drawn in every frame to keep the focus.
    auto press = [&](std::initializer_list<int> keys, bool ctrl = false, const char* typed = "") {
        for (int key : keys)
            io.KeysDown[key] = true;
        io.KeyCtrl = ctrl;
        io.AddInputCharactersUTF8(typed);
        ImGui::NewFrame();
        h.app->frame();
        ImGui::Render();
        for (bool& down : io.KeysDown)
            down = false;
        io.KeyCtrl = false;
        ImGui::NewFrame();
        h.app->frame();
        ImGui::Render();
    };

    press({ GLFW_KEY_F }, true);
    EXPECT_TRUE(viewer().find.open);
    press({});
    EXPECT_TRUE(viewer().find.has_focus);
    press({}, false, "market");
    EXPECT_EQ(viewer().find.query, "market");
    press({ GLFW_KEY_RIGHT });
    press({ GLFW_KEY_END });
    EXPECT_EQ(viewer().page, 0u); // the keys moved the caret, not the page
    EXPECT_EQ(viewer().find.query, "market");

    press({ GLFW_KEY_ESCAPE });
    EXPECT_FALSE(viewer().find.open);
    press({ GLFW_KEY_RIGHT });
    EXPECT_EQ(viewer().page, 1u);
    // Ctrl+F brings the field back with what was typed.
    press({ GLFW_KEY_F }, true);
    EXPECT_TRUE(viewer().find.open);
    EXPECT_EQ(viewer().find.query, "market");
}
