// The window's folder conversion against `folioscope --convert` on the same folder, in the same run.
//   bench_window_batch [FOLDER] [ROUNDS]   (default: $FOLIOSCOPE_CORPUS, else ../shared/corpus; 3 rounds)
// Each round converts the folder once each way, in alternating order, into fresh folders. The window's side is the
// App with its batch view, driven as the window drives it (open_paths, start_batch, then the non-drawing half of
// each frame until the run has ended), timed from the folder's arrival to the end of the run. The converter's side is
// the whole process, start-up included. Prints each round, the medians and the ratio window / converter.
#include "app/app.hpp"
#include "app/batch_view.hpp"
#include "fonts/system_fonts.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::size_t count_pdfs(const fs::path& folder)
{
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.path().extension() == ".pdf";
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    fs::path folder;
    if (argc > 1)
        folder = argv[1];
    else if (const char* env = std::getenv("FOLIOSCOPE_CORPUS"); env && *env)
        folder = env;
    else
        folder = fs::path(FOLIO_SOURCE_DIR).parent_path() / "shared" / "corpus";
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (!fs::is_directory(folder)) {
        std::fprintf(stderr, "bench: %s is not a folder\n", folder.c_str());
        return 1;
    }
    folder = fs::canonical(folder);
    char pattern[] = "/tmp/folio-bench-window-batch.XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    fs::path scratch = pattern;

    auto database = folio::fonts::build_system_font_database();
    if (!database)
        database = std::make_shared<const folio::fonts::FontDatabase>(std::vector<folio::fonts::FaceInfo> {});
    auto fonts = std::make_shared<folio::fonts::FontContext>(std::move(database));

    std::vector<double> window_times, cli_times;
    std::size_t window_pdfs = 0, cli_pdfs = 0;
    for (int round = 0; round < rounds; ++round) {
        auto run_window = [&] {
            fs::path out = scratch / ("window-" + std::to_string(round));
            fs::create_directories(out);
            folio::app::AppSetup setup;
            setup.settings_file = scratch / "settings.json";
            setup.settings.batch_to_folder = true;
            setup.settings.batch_folder = out.string();
            setup.version = "bench";
            setup.fonts = fonts;
            folio::app::App app(std::move(setup));
            auto start = Clock::now();
            app.open_paths({ folder });
            auto& batch = std::get<folio::app::Batch>(app.state);
            folio::app::start_batch(app, batch);
            while (app.batch_running()) {
                app.take_worker_results();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            window_times.push_back(seconds_since(start));
            window_pdfs = count_pdfs(out);
        };
        auto run_cli = [&] {
            fs::path out = scratch / ("cli-" + std::to_string(round));
            std::string command = std::string("'") + FOLIOSCOPE_BIN + "' --convert --out '" + out.string() + "' '"
                + folder.string() + "' >/dev/null 2>&1";
            auto start = Clock::now();
            int status = std::system(command.c_str());
            cli_times.push_back(seconds_since(start));
            (void)status; // unreadable files make the converter end with 1
            cli_pdfs = count_pdfs(out);
        };
        if (round % 2) {
            run_cli();
            run_window();
        } else {
            run_window();
            run_cli();
        }
        std::printf(
            "round %d: window %.2f s, folioscope --convert %.2f s\n", round + 1, window_times.back(), cli_times.back());
        std::fflush(stdout);
    }
    double window = median(window_times), cli = median(cli_times);
    std::printf("median: window %.2f s (%zu PDFs), folioscope --convert %.2f s (%zu PDFs), ratio %.3f\n", window,
        window_pdfs, cli, cli_pdfs, window / cli);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return 0;
}
