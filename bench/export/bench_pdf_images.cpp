// Makes the PDF image of each PNG file named on the command line, FOLIO_ROUNDS times (default 3), and
// prints each picture's size, its samples' and soft mask's compressed sizes and the best time of a round, then the
// totals. The pictures a publication embeds can be had from its event stream (folioscope-events).
#include "export/pdf_images.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    using Clock = std::chrono::steady_clock;
    const char* rounds_text = std::getenv("FOLIO_ROUNDS");
    const int rounds = std::max(1, rounds_text ? std::atoi(rounds_text) : 3);
    double total_seconds = 0;
    std::size_t total_samples = 0, total_alpha = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        double best = 1e9;
        std::size_t samples = 0, alpha = 0;
        std::uint32_t width = 0, height = 0;
        for (int round = 0; round < rounds; ++round) {
            const auto start = Clock::now();
            auto image = folio::output::pdf_image_from_png(png);
            best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
            if (!image) {
                std::printf("%s: %s\n", argv[i], image.error().c_str());
                break;
            }
            samples = image->samples.size();
            alpha = image->alpha.size();
            width = image->width;
            height = image->height;
        }
        std::printf("%-40s %5u x %-5u samples %9zu alpha %8zu  %7.2f ms\n", argv[i], width, height, samples, alpha,
            best * 1000);
        total_seconds += best;
        total_samples += samples;
        total_alpha += alpha;
    }
    std::printf("total: samples %zu alpha %zu  %.2f ms\n", total_samples, total_alpha, total_seconds * 1000);
}
