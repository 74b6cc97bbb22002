// Benchmark: our page rasteriser against librsvg over every page of the corpus, at 96, 150 and 300 dpi, in one run.
//
//   bench_renderer [ROUNDS]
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

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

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
};

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const auto files = folio::test::corpus_files();
    if (files.empty()) {
        std::fprintf(stderr, "bench_renderer: no corpus (set FOLIOSCOPE_CORPUS)\n");
        return 1;
    }
    auto fonts = std::make_shared<folio::fonts::FontContext>(folio::fonts::build_system_font_database());
    folio::renderer::GlyphShaper shaper(fonts);
    std::vector<std::shared_ptr<const folio::pubdoc::Document>> documents;
    std::vector<LoadedPage> pages;
    const auto root = folio::test::corpus_folder()->string();
    for (const auto& file : files) {
        auto document = folio::pubdoc::load_publication(file, *fonts);
        if (!document)
            continue;
        documents.push_back(*document);
        for (std::size_t i = 0; i < (*document)->pages.size(); ++i)
            pages.push_back({ file.string().substr(root.size() + 1), i + 1, &(*document)->pages[i] });
    }
    std::printf("%zu pages of %zu loadable files (%zu corpus files)\n", pages.size(), documents.size(), files.size());
    if (pages.empty())
        return 1;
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
