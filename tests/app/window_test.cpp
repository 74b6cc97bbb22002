// The real program under a virtual X server that each test starts itself: the one-shot commands without a display,
// the screenshot mode, a corpus file reaching the screen, and a file that is not a Publisher file.
#include "support/corpus.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <png.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct ScratchFolder {
    fs::path path;
    ScratchFolder()
    {
        static int n = 0;
        path = fs::temp_directory_path() / ("folio-window-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchFolder() { fs::remove_all(path); }
};

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::uint32_t at(int x, int y) const
    {
        const std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
        return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    }
    // How many pixels of the rectangle are within `tolerance` of the colour in every channel.
    int count(std::uint32_t colour, int x0, int y0, int x1, int y1, int tolerance = 8) const
    {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
                std::uint32_t c = at(x, y);
                bool near = true;
                for (int shift : { 0, 8, 16 })
                    near = near && std::abs(int((c >> shift) & 0xff) - int((colour >> shift) & 0xff)) <= tolerance;
                n += near;
            }
        }
        return n;
    }
};

std::optional<Picture> read_png(const fs::path& file)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Picture picture;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

// Starts a program with extra environment entries (NAME=value; a bare NAME removes it). Returns its process id.
pid_t spawn(const std::vector<std::string>& command, const std::vector<std::string>& environment,
    posix_spawn_file_actions_t* actions = nullptr)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const auto& change : environment) {
            std::string name = change.substr(0, change.find('='));
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        }
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& change : environment) {
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    }
    std::vector<char*> argv, envp;
    for (const auto& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    for (const auto& entry : env)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

int wait_for(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A virtual X server of its own, on the first free display.
class VirtualScreen {
public:
    VirtualScreen()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        m_pid = spawn({ "Xvfb", "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp" }, {}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
    }
    ~VirtualScreen() { stop(m_pid); }

    const std::string& display() const { return m_display; }

    std::optional<Picture> screenshot(const fs::path& file) const
    {
        pid_t pid = spawn({ "import", "-display", m_display, "-window", "root", file.string() }, {});
        if (pid <= 0 || wait_for(pid) != 0)
            return std::nullopt;
        return read_png(file);
    }

    // Screenshots until `check` accepts one or `seconds` pass; the last picture either way.
    std::optional<Picture> wait_for_picture(
        const fs::path& file, const std::function<bool(const Picture&)>& check, int seconds = 30) const
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::optional<Picture> last;
        while (std::chrono::steady_clock::now() < until) {
            last = screenshot(file);
            if (last && check(*last))
                return last;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return last;
    }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// The window's environment: the virtual display, no session bus (no desktop portal), settings in the scratch.
std::vector<std::string> window_environment(const VirtualScreen& screen, const ScratchFolder& scratch)
{
    return { "DISPLAY=" + screen.display(), "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
        "XDG_CONFIG_HOME=" + (scratch.path / "config").string(), "GSETTINGS_BACKEND=memory" };
}

constexpr std::uint32_t LIGHT_BACKGROUND = 0xf5f6f8, DARK_BACKGROUND = 0x121318;
constexpr std::uint32_t LIGHT_DANGER = 0xc0302e, LIGHT_BACKDROP = 0xe9ebef;

} // namespace

TEST(Window, OneShotCommandsNeedNoDisplay)
{
    ScratchFolder scratch;
    fs::path notes = scratch.path / "notes.txt";
    std::ofstream(notes) << "not a publication";
    fs::path log = scratch.path / "log.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = spawn({ FOLIOSCOPE_BIN, "--info", notes.string() }, { "DISPLAY", "WAYLAND_DISPLAY" }, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_for(pid), 1); // the file cannot be read; the command still ran
    std::ifstream in(log);
    std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(output.find("not a Publisher file"), std::string::npos) << output;
    EXPECT_EQ(output.find("window"), std::string::npos) << output;
}

// Conversions and previews start many times a minute in a file manager: they must not pay for loading the window's
// libraries, the update's, or the picture drawing's when the file has no picture that needs it. The dynamic loader's
// own record of the files it opened says which were loaded.
TEST(Window, OneShotCommandsLoadOnlyTheLibrariesTheyNeed)
{
    ScratchFolder scratch;
    fs::path notes = scratch.path / "notes.pub";
    std::ofstream(notes) << "not a publication";
    const std::vector<std::string> window { "libfolioscope-window", "libgtk-3", "libgdk-3", "libglfw", "libGL" };
    const std::vector<std::string> update { "libfolioscope-update", "libcurl", "libsodium", "libarchive" };
    const std::vector<std::string> emf { "libfolioscope-emf", "librsvg", "libemf2svg" };
    const std::vector<std::string> pictures { "libfolioscope-pictures", "libgdk_pixbuf", emf[0], emf[1], emf[2] };
    // qpdf's cryptography (the PDFs cairo writes are not encrypted) and the X11 libraries of cairo's window surfaces.
    const std::vector<std::string> crypto { "libgnutls", "libnettle", "libp11-kit" };
    const std::vector<std::string> x11 { "libX11", "libxcb" };
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> loads;
        std::vector<std::vector<std::string>> never;
    };
    std::vector<Case> cases {
        { { "--info", notes.string() }, { "libmspub" }, { window, update, pictures, crypto, x11 } },
        { { "--convert", "--to", "txt", "--out", (scratch.path / "out").string(), notes.string() }, { "libmspub" },
            { window, update, pictures, crypto, x11 } },
        { { "--thumbnail", "128", notes.string(), (scratch.path / "preview.png").string() }, { "libmspub" },
            { window, update, pictures, crypto, x11 } },
        { { "--auto-update" }, { "libfolioscope-update", "libcurl" }, { window, pictures } },
    };
    // A publication with WMF pictures and plain GIFs loads neither the bitmap decoding nor the EMF drawing (the
    // program plays and decodes them), nor does one with only WMF pictures; a poster with an EMF picture loads the
    // EMF drawing (and all draw them: --info counts none that cannot be shown).
    if (auto corpus = folio::test::corpus_folder()) {
        fs::path brochure = *corpus / "apache+poi" / "test-data-publisher-SampleBrochure.pub";
        cases.push_back({ { "--info", brochure.string() }, {}, { window, update, pictures } });
        cases.push_back({ { "--convert", "--out", (scratch.path / "out").string(), brochure.string() }, {},
            { window, update, pictures, crypto, x11 } });
        fs::path clip_art = *corpus / "fosnola+libmspub-test" / "testset-2.0-origami.pub";
        cases.push_back({ { "--info", clip_art.string() }, {}, { window, update, pictures, crypto, x11 } });
        fs::path poster = *corpus / "cnorthwood+ternip" / "docs-poster@428a5c58f5.pub";
        cases.push_back({ { "--info", poster.string() }, { "libfolioscope-emf", "librsvg" }, { window, update } });
    }
    for (const auto& c : cases) {
        std::vector<std::string> command { FOLIOSCOPE_BIN };
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        fs::path record = scratch.path / "loader";
        fs::path output = scratch.path / "output.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = spawn(command,
            { "LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + record.string(), "HOME=" + scratch.path.string(), "XDG_DATA_HOME",
                "XDG_CONFIG_HOME" },
            &actions);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_GT(pid, 0);
        wait_for(pid);
        std::ifstream in(record.string() + "." + std::to_string(pid));
        std::string loaded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ifstream printed_in(output);
        std::string printed((std::istreambuf_iterator<char>(printed_in)), std::istreambuf_iterator<char>());
        const std::string name = c.arguments.front() + " " + c.arguments.back();
        EXPECT_EQ(printed.find("cannot be shown"), std::string::npos) << name << "\n" << printed;
        for (const auto& library : c.loads)
            EXPECT_NE(loaded.find(library), std::string::npos) << name << " does not load " << library;
        for (const auto& group : c.never) {
            for (const auto& library : group)
                EXPECT_EQ(loaded.find(library), std::string::npos) << name << " loads " << library;
        }
    }
    // The brochure's PDF was made without the cryptography library.
    if (folio::test::corpus_folder())
        EXPECT_TRUE(fs::is_regular_file(scratch.path / "out" / "test-data-publisher-SampleBrochure.pdf"));
}

// The window module parses through the program's bridge (tools/folioscope/program_bridge.hpp; window_load_test.cpp
// shows what that brings): a module that named the parser itself would hold a bridge of its own again, which gets
// every picture as Base64 text.
TEST(Window, TheWindowModuleHoldsNoParserOfItsOwn)
{
    std::ifstream in(FOLIOSCOPE_WINDOW_MODULE, std::ios::binary);
    const std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(module.size(), 0u);
    for (const char* name : { "libmspub-0.1.so", "librevenge-0.0.so", "_ZN8libmspub" })
        EXPECT_EQ(module.find(name), std::string::npos) << name;
}

// Run from a copy laid out as a package is (bin/ and lib/folioscope/), where an installed program finds its window.
TEST(Window, ScreenshotsOfEveryStateInBothSchemes)
{
    VirtualScreen screen;
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    ScratchFolder scratch;
    fs::path package = scratch.path / "package";
    fs::create_directories(package / "bin");
    fs::create_directories(package / "lib" / "folioscope");
    fs::copy_file(FOLIOSCOPE_BIN, package / "bin" / "folioscope");
    fs::copy_file(FOLIOSCOPE_WINDOW_MODULE, package / "lib" / "folioscope" / "libfolioscope-window.so");
    fs::path shots = scratch.path / "shots";
    pid_t pid = spawn(
        { (package / "bin" / "folioscope").string(), "--shots", shots.string() }, window_environment(screen, scratch));
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wait_for(pid), 0);
    for (const char* state : { "welcome", "loading", "open-failed", "viewing" }) {
        auto light = read_png(shots / (std::string(state) + "-light.png"));
        auto dark = read_png(shots / (std::string(state) + "-dark.png"));
        ASSERT_TRUE(light && dark) << state;
        EXPECT_EQ(light->width, 1180) << state;
        EXPECT_EQ(light->height, 780) << state;
        // The footer strip is the scheme's background; everything else may differ only where the schemes do.
        EXPECT_EQ(light->at(600, 775), LIGHT_BACKGROUND) << state;
        EXPECT_EQ(dark->at(600, 775), DARK_BACKGROUND) << state;
    }
    // The page of the made-up newsletter is on the card, in both schemes: its masthead colour is there.
    auto viewing = read_png(shots / "viewing-dark.png");
    ASSERT_TRUE(viewing);
    EXPECT_GT(viewing->count(0x1f4e79, 0, 0, 1180, 740), 1000);
    auto failed = read_png(shots / "open-failed-light.png");
    EXPECT_GT(failed->count(LIGHT_DANGER, 0, 0, 1180, 740, 24), 10);
}

TEST(Window, ACorpusFileReachesTheScreen)
{
    FOLIO_REQUIRE_CORPUS();
    fs::path file = *folio::test::corpus_folder() / "apache+poi" / "test-data-publisher-Sample.pub";
    VirtualScreen screen;
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    ScratchFolder scratch;
    pid_t pid = spawn({ FOLIOSCOPE_BIN, "--theme", "light", file.string() }, window_environment(screen, scratch));
    ASSERT_GT(pid, 0);
    // The page card: a white sheet on the backdrop, with dark text on it.
    auto picture = screen.wait_for_picture(scratch.path / "screen.png", [](const Picture& p) {
        return p.count(LIGHT_BACKDROP, 0, 0, 1180, 700, 2) > 10000 && p.count(0xffffff, 300, 50, 880, 700, 0) > 100000
            && p.count(0x000000, 300, 50, 880, 700, 60) > 200;
    });
    stop(pid);
    ASSERT_TRUE(picture);
    EXPECT_GT(picture->count(0x000000, 300, 50, 880, 700, 60), 200) << "no page text on screen";
}

TEST(Window, AFileThatIsNotAPublicationEndsInTheFailureCard)
{
    VirtualScreen screen;
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    ScratchFolder scratch;
    fs::path notes = scratch.path / "notes.pub";
    std::ofstream(notes) << "This is only text, whatever its name says.";
    pid_t pid = spawn({ FOLIOSCOPE_BIN, "--theme", "light", notes.string() }, window_environment(screen, scratch));
    ASSERT_GT(pid, 0);
    // The error symbol in the danger colour beside the title.
    auto picture = screen.wait_for_picture(
        scratch.path / "screen.png", [](const Picture& p) { return p.count(LIGHT_DANGER, 0, 0, 1180, 740, 24) > 10; });
    stop(pid);
    ASSERT_TRUE(picture);
    EXPECT_GT(picture->count(LIGHT_DANGER, 0, 0, 1180, 740, 24), 10);
}
