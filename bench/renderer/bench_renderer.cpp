// Benchmark: our page rasteriser against librsvg over every page of the corpus, at 96, 150 and 300 dpi, in one run.
//
//   bench_renderer [ROUNDS] [--cache] [--only TEXT]
//
// --only keeps the corpus files whose path contains TEXT (to profile a few pages).
// With --cache it measures the page cache instead: each page drawn cold at 1180 pixels wide (its scene read and its
// pictures decoded), then warm at 1500 pixels and as a 224-pixel thumbnail from the cache. It prints the warm times
// as fractions of the cold one (median over the pages, and at the page slowest to draw cold) and the cache's peak
// bytes over the corpus. The target is at most 0.5 for both. Last, each page is drawn at 1180 pixels again: the
// drawing alone (with glyphs cairo kept), which tells the scene read and picture decoding from the drawing.
//
// Both sides read the page scene, draw it over white and hand back straight RGBA pixels; each page's fastest of
// ROUNDS runs counts. Text uses the machine's fonts on both sides (ours through the font database, librsvg through
// fontconfig). The ratio printed is our time / librsvg's time; the target is at most 1.0 at each resolution.
#include "fonts/system_fonts.hpp"
#include "librsvg_reference.hpp"
#include "pubdoc/loader.hpp"
#include "renderer/glyph_shaper.hpp"
#include "renderer/page_renderer.hpp"
#include "support/corpus.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct LoadedPage {
    std::string file;
    std::size_t index;
    const folio::pubdoc::Page* page;
    folio::renderer::PageList list;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double thread_cpu_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Times of each page's three renders, on one clock.
struct CacheTimes {
    std::vector<double> cold, wide, thumbnail, again;
};

void print_cache_times(const char* clock, const CacheTimes& times, const std::vector<LoadedPage>& pages)
{
    std::vector<double> wide_ratio, thumbnail_ratio, again_ratio;
    double cold_total = 0, wide_total = 0, thumbnail_total = 0, again_total = 0;
    std::size_t slowest = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        wide_ratio.push_back(times.wide[p] / times.cold[p]);
        thumbnail_ratio.push_back(times.thumbnail[p] / times.cold[p]);
        again_ratio.push_back(times.again[p] / times.cold[p]);
        again_total += times.again[p];
        cold_total += times.cold[p];
        wide_total += times.wide[p];
        thumbnail_total += times.thumbnail[p];
        if (times.cold[p] > times.cold[slowest])
            slowest = p;
    }
    std::printf("%s: cold 1180 px: %8.1f ms; warm 1500 px: %8.1f ms; warm 224 px: %8.1f ms (sums)\n", clock,
        cold_total * 1e3, wide_total * 1e3, thumbnail_total * 1e3);
    std::printf(
        "%s: warm / cold, median: 1500 px %.3f, 224 px %.3f\n", clock, median(wide_ratio), median(thumbnail_ratio));
    std::printf("%s: drawing alone (1180 px again, last): %8.1f ms (sum), median %.3f of cold\n", clock,
        again_total * 1e3, median(again_ratio));
    std::printf("%s: slowest cold page: %s page %zu, cold %.1f ms, 1500 px %.1f ms (%.3f), 224 px %.1f ms (%.3f)\n",
        clock, pages[slowest].file.c_str(), pages[slowest].index, times.cold[slowest] * 1e3, times.wide[slowest] * 1e3,
        times.wide[slowest] / times.cold[slowest], times.thumbnail[slowest] * 1e3,
        times.thumbnail[slowest] / times.cold[slowest]);
}

int bench_cache(const std::vector<LoadedPage>& pages, const folio::renderer::TextShaper& shaper)
{
    folio::renderer::PageCache cache;
    // Wall time, and the CPU time of this thread (the system's work for it included), which a busy machine
    // disturbs less.
    CacheTimes wall, cpu;
    for (auto* times : { &wall, &cpu }) {
        times->cold.resize(pages.size());
        times->wide.resize(pages.size());
        times->thumbnail.resize(pages.size());
        times->again.resize(pages.size());
    }
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const auto& page = pages[p];
        auto render = [&](std::uint32_t width, double& wall_seconds, double& cpu_seconds) {
            const auto start = Clock::now();
            const double cpu_start = thread_cpu_seconds();
            auto image = folio::renderer::render_page_image(page.list, page.index - 1, width, &shaper, &cache);
            cpu_seconds = thread_cpu_seconds() - cpu_start;
            wall_seconds = seconds_since(start);
            if (!image)
                std::printf("  %s page %zu not drawn at %u px: %s\n", page.file.c_str(), page.index, width,
                    image.error().c_str());
            else // as the window does once its texture holds them
                folio::renderer::recycle_pixels(std::move(image->pixels));
        };
        render(1180, wall.cold[p], cpu.cold[p]);
        render(1500, wall.wide[p], cpu.wide[p]);
        render(224, wall.thumbnail[p], cpu.thumbnail[p]);
        // The cold render's drawing alone: the cold render less this is the scene read and the picture decoding.
        render(1180, wall.again[p], cpu.again[p]);
    }
    print_cache_times("wall", wall, pages);
    print_cache_times("cpu ", cpu, pages);
    const auto stats = cache.stats();
    std::printf("cache: peak %.1f MB of %.0f MB, %zu pages held at the end, %llu reads, %llu hits\n",
        double(stats.peak_bytes) / 1048576.0, double(cache.capacity()) / 1048576.0, stats.pages,
        static_cast<unsigned long long>(stats.reads), static_cast<unsigned long long>(stats.hits));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 1;
    bool cache_only = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cache") == 0)
            cache_only = true;
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    const auto files = folio::test::corpus_files();
    if (files.empty()) {
        std::fprintf(stderr, "bench_renderer: no corpus (set FOLIOSCOPE_CORPUS)\n");
        return 1;
    }
    auto fonts = std::make_shared<folio::fonts::FontContext>(folio::fonts::build_system_font_database());
    folio::renderer::GlyphShaper shaper(fonts);
    // The window's shaper keeps what it shaped; the page cache measures what the window does.
    folio::renderer::GlyphShaper viewer_shaper(fonts, folio::renderer::VIEWER_KEPT_SHAPING_BYTES);
    std::vector<std::shared_ptr<const folio::pubdoc::Document>> documents;
    std::vector<LoadedPage> pages;
    const auto root = folio::test::corpus_folder()->string();
    for (const auto& file : files) {
        if (!only.empty() && file.string().find(only) == std::string::npos)
            continue;
        auto document = folio::pubdoc::load_publication(file, *fonts);
        if (!document)
            continue;
        documents.push_back(*document);
        for (std::size_t i = 0; i < (*document)->pages.size(); ++i)
            pages.push_back({ file.string().substr(root.size() + 1), i + 1, &(*document)->pages[i],
                folio::renderer::page_list(*document) });
    }
    std::printf("%zu pages of %zu loadable files (%zu corpus files)\n", pages.size(), documents.size(), files.size());
    if (pages.empty())
        return 1;
    if (cache_only) {
        // Font set-up before timing (this also keeps the first page's shaped text: one page of many).
        (void)folio::renderer::render_page(*pages.front().page, 96, &viewer_shaper);
        return bench_cache(pages, viewer_shaper);
    }
    // Both sides pay their one-time set-up (fonts) before timing.
    {
        const auto& page = *pages.front().page;
        (void)folio::renderer::render_page(page, 96, &shaper);
        (void)folio::bench::render_with_librsvg(page.scene.svg, 10, 10, page.width, page.height);
    }
    for (float dpi : { 96.0f, 150.0f, 300.0f }) {
        double ours_total = 0, theirs_total = 0;
        std::size_t slowest = 0, worst_ratio = 0;
        std::vector<double> ours_best(pages.size()), theirs_best(pages.size());
        std::size_t failures = 0;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const auto& page = *pages[p].page;
            double ours = std::numeric_limits<double>::infinity(), theirs = ours;
            for (int round = 0; round < rounds; ++round) {
                auto start = Clock::now();
                auto raster = folio::renderer::render_page(page, dpi, &shaper);
                ours = std::min(ours, seconds_since(start));
                if (!raster) {
                    ++failures;
                    break;
                }
                start = Clock::now();
                auto reference = folio::bench::render_with_librsvg(
                    page.scene.svg, raster->width, raster->height, page.width, page.height);
                theirs = std::min(theirs, seconds_since(start));
            }
            if (!std::isfinite(theirs))
                continue;
            ours_best[p] = ours;
            theirs_best[p] = theirs;
            ours_total += ours;
            theirs_total += theirs;
            if (ours > ours_best[slowest])
                slowest = p;
            if (ours / theirs > ours_best[worst_ratio] / std::max(1e-9, theirs_best[worst_ratio]))
                worst_ratio = p;
        }
        std::printf("%4.0f dpi: ours %8.1f ms, librsvg %8.1f ms, ratio %.3f%s\n", dpi, ours_total * 1e3,
            theirs_total * 1e3, ours_total / theirs_total, failures ? " (some pages failed)" : "");
        std::printf("          slowest page: %s page %zu, ours %.1f ms, librsvg %.1f ms\n", pages[slowest].file.c_str(),
            pages[slowest].index, ours_best[slowest] * 1e3, theirs_best[slowest] * 1e3);
        std::printf("          highest ratio: %s page %zu, ours %.1f ms, librsvg %.1f ms\n",
            pages[worst_ratio].file.c_str(), pages[worst_ratio].index, ours_best[worst_ratio] * 1e3,
            theirs_best[worst_ratio] * 1e3);
    }
    return 0;
}
