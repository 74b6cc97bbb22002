#include "export/page_drawing.hpp"

#include "export/conversion.hpp"
#include "export/pdf_images.hpp"
#include "pubdoc/loader.hpp"
#include "renderer/page_renderer.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace folio::output {

namespace {

    void free_bytes(void* data)
    {
        std::free(data);
    }

    // Names a picture by its pixels, so that the PDF surface writes a picture met on several pages (a master page's
    // logo) once and compresses it once. Pictures that already carry a name (JPEG data) keep it.
    void name_by_pixels(cairo_surface_t* surface)
    {
        if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
            return;
        const unsigned char* existing = nullptr;
        unsigned long existing_length = 0;
        cairo_surface_get_mime_data(surface, CAIRO_MIME_TYPE_UNIQUE_ID, &existing, &existing_length);
        if (existing)
            return;
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const int width = cairo_image_surface_get_width(surface);
        const int height = cairo_image_surface_get_height(surface);
        if (!data || stride <= 0 || height <= 0)
            return;
        const std::size_t size = std::size_t(stride) * std::size_t(height);
        // Two independent 64-bit lanes over 8-byte words: a 128-bit name, cheap next to compressing the pixels.
        std::uint64_t a = 0x9e3779b97f4a7c15ull, b = 0xc2b2ae3d27d4eb4full;
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            a = (a ^ word) * 0x100000001b3ull;
            a ^= a >> 29;
            b = (b + word) * 0xff51afd7ed558ccdull;
            b ^= b >> 32;
        }
        for (; i < size; ++i) {
            a = (a ^ data[i]) * 0x100000001b3ull;
            b = (b + data[i]) * 0xff51afd7ed558ccdull;
        }
        char text[96];
        int length = std::snprintf(text, sizeof text, "folio-pixels-%016llx%016llx-%dx%d-%d",
            static_cast<unsigned long long>(a), static_cast<unsigned long long>(b), width, height,
            int(cairo_image_surface_get_format(surface)));
        if (length <= 0)
            return;
        void* copy = std::malloc(std::size_t(length));
        if (!copy)
            return;
        std::memcpy(copy, text, std::size_t(length));
        if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_UNIQUE_ID, static_cast<unsigned char*>(copy),
                std::size_t(length), free_bytes, copy)
            != CAIRO_STATUS_SUCCESS)
            std::free(copy);
    }

} // namespace

ScenePainter vector_painter(const renderer::TextShaper* text)
{
    return [text](cairo_t* cr, const pubdoc::Page& page) -> Result<void> {
        // PNG and JPEG pictures go into the PDF from their own bytes, never through pixels.
        auto list = renderer::parse_page_scene(page, renderer::PictureData::Encoded);
        if (!list)
            return fail(std::move(list.error()));
        const double sx = list->width > 0 ? page.width / list->width : 0;
        const double sy = list->height > 0 ? page.height / list->height : 0;
        if (!(std::isfinite(sx) && std::isfinite(sy) && sx > 0 && sy > 0))
            return {}; // a scene without a size draws nothing, as in the picture of the page
        embed_pictures(cr, *list);
        for (const auto& picture : list->pictures)
            name_by_pixels(picture.surface.get());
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
    return conversion_loader({}, std::move(fonts), std::move(text));
}

} // namespace folio::output
