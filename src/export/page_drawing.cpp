/*
 * Supplies the drawing callbacks that export uses: a vector painter for PDF pages, a rasteriser
 * for pixels, and a PDF-only folder loader built on conversion_loader. Both drawing paths use the
 * page cache's display list when a cache is given and the page lies inside `pages`. Otherwise they
 * read the page scene afresh.
 */
#include "export/page_drawing.hpp"

#include "export/conversion.hpp"
#include "export/pdf_images.hpp"
#include "pubdoc/loader.hpp"
#include "renderer/page_renderer.hpp"

#include <cmath>
#include <functional>
#include <optional>

namespace folio::output {

namespace {

    // Where `page` stands in `pages`, when it is one of them.
    std::optional<std::size_t> index_in(const renderer::PageList& pages, const pubdoc::Page& page)
    {
        // A null or empty list holds no page.
        if (!pages || pages->empty())
            return std::nullopt;
        // std::less gives a total order even for pointers into different arrays, so a page from
        // elsewhere can be tested without an unspecified raw comparison. With three pages, &page
        // == first + 2 gives index 2, while first + 3 fails the upper test.
        const std::less<const pubdoc::Page*> before;
        const pubdoc::Page* first = pages->data();
        if (before(&page, first) || !before(&page, first + pages->size()))
            return std::nullopt;
        return std::size_t(&page - first);
    }

} // namespace

ScenePainter vector_painter(const renderer::TextShaper* text, renderer::PageList pages, renderer::PageCache* cache)
{
    return [text, pages = std::move(pages), cache](cairo_t* cr, const pubdoc::Page& page) -> Result<void> {
        std::shared_ptr<const renderer::DisplayList> list;
        // The cache is consulted only when the page is found in `pages`; any other page is read
        // fresh below.
        if (auto index = cache ? index_in(pages, page) : std::nullopt) {
            auto kept = cache->display_list(pages, *index);
            if (!kept)
                return fail(std::move(kept.error()));
            list = std::move(*kept);
        } else {
            // PNG and JPEG pictures go into the PDF from their own bytes, never through pixels.
            auto read = renderer::parse_page_scene(page, renderer::PictureData::Encoded);
            if (!read)
                return fail(std::move(read.error()));
            list = std::make_shared<const renderer::DisplayList>(std::move(*read));
        }
        // Stretches the scene's declared size over the page: a scene 1000 wide on a 612-point page
        // scales by 0.612. A zero size gives 0, and the check below rejects it.
        const double sx = list->width > 0 ? page.width / list->width : 0;
        const double sy = list->height > 0 ? page.height / list->height : 0;
        // Written as a negation, so that NaN scales are rejected too.
        if (!(std::isfinite(sx) && std::isfinite(sy) && sx > 0 && sy > 0))
            return {}; // a scene without a size draws nothing, as in the picture of the page
        // The painter options point at this vector, which outlives paint_scene.
        const std::vector<renderer::Picture> pictures = embedded_pictures(cr, *list);
        // Glyph positions come from the layout: hinting would move them.
        cairo_font_options_t* font_options = cairo_font_options_create();
        cairo_font_options_set_hint_style(font_options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(font_options, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, font_options);
        cairo_font_options_destroy(font_options);
        // Save and restore keep the scaling from reaching whatever the caller draws next on cr.
        // The font options, set before the save, stay on cr.
        cairo_save(cr);
        cairo_scale(cr, sx, sy);
        renderer::PaintOptions options;
        options.text = text;
        options.target = renderer::Target::Vector;
        options.pictures = &pictures;
        auto painted = renderer::paint_scene(cr, *list, options);
        cairo_restore(cr);
        return painted;
    };
}

PageRasteriser pixel_rasteriser(const renderer::TextShaper* text, renderer::PageList pages, renderer::PageCache* cache)
{
    return [text, pages = std::move(pages), cache](const pubdoc::Page& page, float dpi) -> Result<RgbaRaster> {
        // Cached pages are rendered from their display list at the page's size; other pages go
        // through render_page.
        if (auto index = cache ? index_in(pages, page) : std::nullopt) {
            auto list = cache->display_list(pages, *index);
            if (!list)
                return fail(std::move(list.error()));
            return renderer::render_display_list(**list, page.width, page.height, dpi, text);
        }
        return renderer::render_page(page, dpi, text);
    };
}

FileLoader pdf_file_loader(std::shared_ptr<fonts::FontContext> fonts, std::shared_ptr<const renderer::TextShaper> text)
{
    // Default settings: PDF with shared pictures, and no interrupt token.
    return conversion_loader({}, std::move(fonts), std::move(text));
}

} // namespace folio::output
