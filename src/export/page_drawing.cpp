#include "export/page_drawing.hpp"

#include "pubdoc/loader.hpp"
#include "renderer/page_renderer.hpp"

#include <cmath>

namespace folio::output {

ScenePainter vector_painter(const renderer::TextShaper* text)
{
    return [text](cairo_t* cr, const pubdoc::Page& page) -> Result<void> {
        auto list = renderer::parse_page_scene(page);
        if (!list)
            return fail(std::move(list.error()));
        const double sx = list->width > 0 ? page.width / list->width : 0;
        const double sy = list->height > 0 ? page.height / list->height : 0;
        if (!(std::isfinite(sx) && std::isfinite(sy) && sx > 0 && sy > 0))
            return {}; // a scene without a size draws nothing, as in the picture of the page
        // Glyph positions come from the layout: hinting would move them.
        cairo_font_options_t* font_options = cairo_font_options_create();
        cairo_font_options_set_hint_style(font_options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(font_options, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, font_options);
        cairo_font_options_destroy(font_options);
        cairo_save(cr);
        cairo_scale(cr, sx, sy);
        renderer::PaintOptions options;
        options.text = text;
        options.target = renderer::Target::Vector;
        auto painted = renderer::paint_scene(cr, *list, options);
        cairo_restore(cr);
        return painted;
    };
}

PageRasteriser pixel_rasteriser(const renderer::TextShaper* text)
{
    return [text](const pubdoc::Page& page, float dpi) -> Result<Raster> {
        auto drawn = renderer::render_page(page, dpi, text);
        if (!drawn)
            return fail(std::move(drawn.error()));
        return Raster { drawn->width, drawn->height, std::move(drawn->pixels) };
    };
}

FileLoader pdf_file_loader(std::shared_ptr<fonts::FontContext> fonts, std::shared_ptr<const renderer::TextShaper> text)
{
    return [fonts, text](const std::filesystem::path& source) -> Result<LoadedFile> {
        auto loaded = pubdoc::load_publication(source, *fonts);
        if (!loaded)
            return fail(loaded.error().message());
        std::shared_ptr<const pubdoc::Document> document = *loaded;
        LoadedFile file;
        file.page_count = document->pages.size();
        file.write = [document, text](const std::filesystem::path& target) {
            return export_pdf(document->pages, target, vector_painter(text.get()));
        };
        return file;
    };
}

} // namespace folio::output
