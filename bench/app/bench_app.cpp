// Benchmark of the window, run under a display (xvfb-run -a -s "-screen 0 1280x900x24" bench_app):
//
//   bench_app start            time from process start to the first frame on screen (target: under 300 ms)
//   bench_app pages [FILES]    per corpus file (or the files given), time from the loaded document to its first
//                              page on screen at 1180 x 780 (target: median under 150 ms)
//   bench_app idle             processor time of the idle window over 10 s (target: under 1 %)
//
// The window is the real one (run_window), watched from the inside after each frame.
#include "app/app.hpp"
#include "app/start_up.hpp"
#include "support/corpus.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Milliseconds since this process started, from its start time in /proc (in clock ticks since boot).
double since_process_start()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long start_ticks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22)
            start_ticks = std::stoull(field);
    }
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    double now_ms = double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
    return now_ms - double(start_ticks) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int bench_start()
{
    folio::app::WindowProbe probe;
    probe.after_frame = [](folio::app::App&) {
        std::printf("start to first frame: %.0f ms (target 300)\n", since_process_start());
        return false;
    };
    return folio::app::run_window({ "--theme", "light" }, &probe);
}

int bench_idle()
{
    folio::app::WindowProbe probe;
    int frames = 0;
    Clock::time_point begin;
    double cpu_begin = 0;
    std::thread timer;
    bool done = false;
    probe.after_frame = [&](folio::app::App&) {
        ++frames;
        if (frames == 10) {
            // Measured from a settled window on: the first frames draw and build fonts.
            begin = Clock::now();
            cpu_begin = cpu_seconds();
            timer = std::thread([&done] {
                std::this_thread::sleep_for(std::chrono::seconds(10));
                done = true;
                glfwPostEmptyEvent();
            });
        }
        if (done) {
            double wall = std::chrono::duration<double>(Clock::now() - begin).count();
            std::printf("idle window: %.2f %% of one processor over %.1f s, %d frames (target under 1 %%)\n",
                100 * (cpu_seconds() - cpu_begin) / wall, wall, frames - 10);
            return false;
        }
        // Until the measurement starts, frames are asked for so that the settling frames pass.
        if (frames < 10)
            glfwPostEmptyEvent();
        return true;
    };
    int status = folio::app::run_window({ "--theme", "light" }, &probe);
    if (timer.joinable())
        timer.join();
    return status;
}

int bench_pages(std::vector<std::filesystem::path> files)
{
    if (files.empty())
        files = folio::test::corpus_files();
    if (files.empty()) {
        std::fprintf(stderr, "bench_app: no corpus (set FOLIOSCOPE_CORPUS)\n");
        return 1;
    }
    folio::app::WindowProbe probe;
    std::size_t next = 0;
    bool waiting = false;
    Clock::time_point loaded;
    std::vector<std::pair<double, std::string>> times;
    probe.after_frame = [&](folio::app::App& app) {
        auto* viewing = std::get_if<folio::app::Viewing>(&app.state);
        if (waiting && viewing && loaded == Clock::time_point())
            loaded = Clock::now(); // the frame that took the document in
        bool shown = viewing && viewing->viewer.image && viewing->viewer.image->page == 0;
        bool failed = std::holds_alternative<folio::app::OpenFailed>(app.state);
        if (waiting && (shown || failed)) {
            if (shown)
                times.emplace_back(milliseconds(Clock::now() - loaded), files[next - 1].filename().string());
            waiting = false;
        }
        if (!waiting) {
            if (next == files.size())
                return false;
            loaded = Clock::time_point();
            app.open_file(files[next++]);
            waiting = true;
            glfwPostEmptyEvent();
        }
        return true;
    };
    int status = folio::app::run_window({ "--theme", "light" }, &probe);
    std::sort(times.begin(), times.end());
    if (times.empty())
        return 1;
    std::printf("loaded document to first page on screen, %zu files: median %.1f ms (target 150), slowest %.1f ms "
                "(%s)\n",
        times.size(), times[times.size() / 2].first, times.back().first, times.back().second.c_str());
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "start")
        return bench_start();
    if (what == "idle")
        return bench_idle();
    if (what == "pages")
        return bench_pages(std::vector<std::filesystem::path>(argv + 2, argv + argc));
    std::fprintf(stderr, "usage: bench_app start|idle|pages [FILES...]\n");
    return 2;
}
