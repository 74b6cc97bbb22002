// Developer tool: draws every page of the corpus with our rasteriser and with librsvg at the same size and compares
// the pixels; writes the pages that disagree most and a contact sheet of every file's first page.
//
//   renderer_oracle OUTDIR [DPI]
//
// Per page it prints the mean absolute difference over the colour channels (0..255) and the share of pixels where
// some channel differs by more than 32.
#include "fonts/system_fonts.hpp"
#include "librsvg_reference.hpp"
#include "pubdoc/loader.hpp"
#include "renderer/glyph_shaper.hpp"
#include "renderer/page_renderer.hpp"
#include "support/corpus.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// Each compared page keeps both full rasters so that the worst pages can still be written after
// sorting. page is 1-based.
struct Outcome {
    std::string file;
    std::size_t page;
    folio::bench::Difference difference;
    folio::bench::Difference without_text;
    folio::renderer::PageRaster ours, theirs;
};

// The scene without its text elements: what is left tells shapes and pictures apart from glyph placement, where
// librsvg rounds glyph positions to whole pixels and we place them where the layout measured them.
std::string without_text(const std::string& scene)
{
    // Each span from "<text " through the first "</text>" after it is dropped, with 7 being the
    // length of "</text>", so "a<text x>b</text>c" becomes "ac". An opening with no close leaves
    // the rest of the scene as it is.
    std::string out;
    std::size_t at = 0;
    while (true) {
        const auto open = scene.find("<text ", at);
        if (open == std::string::npos)
            break;
        const auto close = scene.find("</text>", open);
        if (close == std::string::npos)
            break;
        out.append(scene, at, open - at);
        at = close + 7;
    }
    out.append(scene, at);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: renderer_oracle OUTDIR [DPI]\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    // The resolution defaults to 72 dpi; strtof gives 0 for an argument that is not a number.
    const float dpi = argc > 2 ? std::strtof(argv[2], nullptr) : 72.0f;
    std::filesystem::create_directories(out);
    const auto files = folio::test::corpus_files();
    if (files.empty()) {
        std::fprintf(stderr, "renderer_oracle: no corpus (set FOLIOSCOPE_CORPUS)\n");
        return 1;
    }
    // The root and one separator are cut from each path to make names relative: root "/c" turns
    // "/c/x/y.pub" into "x/y.pub".
    const auto root = folio::test::corpus_folder()->string();
    auto fonts = std::make_shared<folio::fonts::FontContext>(folio::fonts::build_system_font_database());
    folio::renderer::GlyphShaper shaper(fonts);

    std::vector<Outcome> outcomes;
    std::vector<std::pair<std::string, folio::renderer::PageImage>> first_pages;
    std::size_t rejected = 0, librsvg_rejected = 0;
    for (const auto& path : files) {
        auto document = folio::pubdoc::load_publication(path, *fonts);
        if (!document)
            continue;
        const std::string name = path.string().substr(root.size() + 1);
        auto pages = folio::renderer::page_list(*document);
        // render_page_image takes a 0-based index; the first page is drawn 200 pixels wide for the
        // contact sheet.
        if (auto image = folio::renderer::render_page_image(pages, 0, 200, &shaper))
            first_pages.emplace_back(name, std::move(*image));
        for (std::size_t i = 0; i < pages->size(); ++i) {
            const auto& page = (*pages)[i];
            auto ours = folio::renderer::render_page(page, dpi, &shaper);
            if (!ours) {
                ++rejected;
                std::printf("REJECTED %s page %zu: %s\n", name.c_str(), i + 1, ours.error().c_str());
                continue;
            }
            // librsvg draws at exactly our raster's size so that compare can match the two pixel
            // by pixel; empty pixels mean librsvg rejected the scene.
            auto theirs
                = folio::bench::render_with_librsvg(page.scene.svg, ours->width, ours->height, page.width, page.height);
            if (theirs.pixels.empty()) {
                ++librsvg_rejected;
                std::printf("LIBRSVG REJECTED %s page %zu\n", name.c_str(), i + 1);
                continue;
            }
            const auto difference = folio::bench::compare(*ours, theirs);
            // The same page is drawn again by both sides with its text removed.
            folio::pubdoc::Page shapes = page;
            shapes.scene.svg = without_text(page.scene.svg);
            auto ours_shapes = folio::renderer::render_page(shapes, dpi, &shaper);
            auto theirs_shapes = folio::bench::render_with_librsvg(
                shapes.scene.svg, ours->width, ours->height, page.width, page.height);
            // When our renderer rejects the text-less scene, the worst possible difference {255,
            // 1} is recorded for it.
            const auto shape_difference = ours_shapes ? folio::bench::compare(*ours_shapes, theirs_shapes)
                                                      : folio::bench::Difference { 255, 1 };
            // The threshold 0.001 means more than 0.1% of pixels differ.
            if (ours_shapes && shape_difference.share_over_32 > 0.001) {
                // Shapes and pictures disagree: keep both drawings to look at.
                std::string stem = name + "-" + std::to_string(i + 1);
                // Slashes are replaced so that the file lands directly in the output folder:
                // "a/b.pub-3" becomes "a_b.pub-3".
                std::replace(stem.begin(), stem.end(), '/', '_');
                folio::bench::write_png(*ours_shapes, (out / ("shapes-" + stem + "-ours.png")).string());
                folio::bench::write_png(theirs_shapes, (out / ("shapes-" + stem + "-librsvg.png")).string());
            }
            outcomes.push_back({ name, i + 1, difference, shape_difference, std::move(*ours), std::move(theirs) });
        }
    }
    // Pages are sorted by the share over 32 with text, descending, so the first entries disagree
    // most.
    std::sort(outcomes.begin(), outcomes.end(),
        [](const Outcome& a, const Outcome& b) { return a.difference.share_over_32 > b.difference.share_over_32; });
    double mean_sum = 0;
    std::size_t over_1_percent = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const auto& o = outcomes[i];
        mean_sum += o.difference.mean;
        // This counts pages where more than 1% of pixels differ by more than 32.
        over_1_percent += o.difference.share_over_32 > 0.01;
        std::printf("%-70s page %3zu  mean %6.3f  over32 %7.4f  without text: mean %6.3f  over32 %7.4f\n",
            o.file.c_str(), o.page, o.difference.mean, o.difference.share_over_32, o.without_text.mean,
            o.without_text.share_over_32);
        // Only the first twelve pages after sorting are written, and only those whose share
        // exceeds 0.001; they are named worst-1, worst-2 and so on.
        if (i < 12 && o.difference.share_over_32 > 0.001) {
            const std::string stem = (out / ("worst-" + std::to_string(i + 1))).string();
            folio::bench::write_png(o.ours, stem + "-ours.png");
            folio::bench::write_png(o.theirs, stem + "-librsvg.png");
        }
    }
    // The mean of means is printed as 0 when no page was compared, so there is no division by
    // zero.
    std::printf("%zu pages compared at %.0f dpi; mean of means %.3f; %zu pages with more than 1%% of pixels over 32; "
                "%zu rejected by our reader, %zu by librsvg\n",
        outcomes.size(), dpi, outcomes.empty() ? 0.0 : mean_sum / outcomes.size(), over_1_percent, rejected,
        librsvg_rejected);

    // Contact sheet: every file's first page, 200 pixels wide, in rows of eight, numbered in file order.
    const int cell_w = 210, cell_h = 300, columns = 8;
    // The row count rounds up, so 17 first pages take 3 rows. max(1, ...) keeps the sheet at least
    // one pixel tall when no page was drawn.
    const int rows = int((first_pages.size() + columns - 1) / columns);
    cairo_surface_t* sheet
        = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cell_w * columns, std::max(1, cell_h * rows));
    cairo_t* cr = cairo_create(sheet);
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.6);
    cairo_paint(cr);
    for (std::size_t i = 0; i < first_pages.size(); ++i) {
        auto& image = first_pages[i].second;
        // Each drawing sits 5 pixels into its cell: i = 9 falls in column 1, row 1, so x = 215 and
        // y = 305.
        const int x = int(i % columns) * cell_w + 5, y = int(i / columns) * cell_h + 5;
        // PageImage holds cairo's own words.
        const int height = std::min<int>(int(image.height), cell_h - 25);
        cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(image.width), height);
        unsigned char* data = cairo_image_surface_get_data(picture);
        const int stride = cairo_image_surface_get_stride(picture);
        // The copy goes row by row because the surface's stride may be wider than width * 4.
        for (int row = 0; row < height; ++row)
            std::memcpy(data + row * stride, image.pixels.data() + std::size_t(row) * image.width * 4, image.width * 4);
        cairo_surface_mark_dirty(picture);
        cairo_set_source_surface(cr, picture, x, y);
        cairo_paint(cr);
        cairo_surface_destroy(picture);
        cairo_set_source_rgb(cr, 0, 0, 0);
        // The number is drawn 10 pixels above the bottom of its cell.
        cairo_move_to(cr, x, y + cell_h - 10);
        cairo_set_font_size(cr, 12);
        cairo_show_text(cr, std::to_string(i + 1).c_str());
        // Each printed line maps a sheet number to its file.
        std::printf("sheet %2zu: %s\n", i + 1, first_pages[i].first.c_str());
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(sheet, (out / "contact-sheet.png").c_str());
    cairo_surface_destroy(sheet);
    return 0;
}
