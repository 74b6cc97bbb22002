#include "pictures/linux/svg_raster.hpp"

#include "pictures/linux/cairo_pixels.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <memory>

namespace folio::pictures::linux_impl {

namespace {

    struct GObjectUnref {
        void operator()(gpointer object) const { g_object_unref(object); }
    };
    struct SurfaceDestroy {
        void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    };
    struct ContextDestroy {
        void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    };

} // namespace

namespace {

    // An SVG document ready to be drawn stretched over a canvas, as many times as asked.
    class SvgDrawing {
    public:
        SvgDrawing(std::string_view svg, SourceRect source, PixelSize size)
            : m_source(source)
            , m_size(size)
        {
            if (size.width == 0 || size.height == 0 || size.width > MAX_PICTURE_SIDE || size.height > MAX_PICTURE_SIDE)
                return;
            if (!(source.width > 0) || !(source.height > 0))
                return;
            GError* error = nullptr;
            m_handle.reset(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
            g_clear_error(&error);
            if (m_handle
                && (!rsvg_handle_get_intrinsic_size_in_pixels(m_handle.get(), &m_width, &m_height) || !(m_width > 0)
                    || !(m_height > 0)))
                m_handle.reset();
        }

        bool usable() const { return m_handle != nullptr; }

        bool draw(cairo_t* cr) const
        {
            cairo_scale(cr, m_size.width / m_source.width, m_size.height / m_source.height);
            cairo_translate(cr, -m_source.x, -m_source.y);
            // The document is drawn at its own size in user units; the transform above does the stretching.
            const RsvgRectangle viewport { 0, 0, m_width, m_height };
            GError* error = nullptr;
            const bool drawn = rsvg_handle_render_document(m_handle.get(), cr, &viewport, &error);
            g_clear_error(&error);
            return drawn && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        }

    private:
        std::unique_ptr<RsvgHandle, GObjectUnref> m_handle;
        SourceRect m_source;
        PixelSize m_size;
        double m_width = 0;
        double m_height = 0;
    };

} // namespace

std::optional<RgbaRaster> rasterize_svg(std::string_view svg, SourceRect source, PixelSize size)
{
    const SvgDrawing drawing(svg, source, size);
    if (!drawing.usable())
        return std::nullopt;
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(create_canvas(size));
    if (!surface)
        return std::nullopt;
    {
        std::unique_ptr<cairo_t, ContextDestroy> cr(cairo_create(surface.get()));
        cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GOOD);
        if (!drawing.draw(cr.get()))
            return std::nullopt;
    }
    return canvas_pixels(surface.get());
}

bool rasterize_svg_rows(std::string_view svg, SourceRect source, PixelSize size, std::uint32_t band_rows, RowSink& sink)
{
    // Pictures, gradients and patterns are sampled by cairo at positions it rounds relative to what it draws, and
    // filters and masks are drawn aside over what is drawn: such documents come out the same only when drawn whole.
    for (std::string_view element : { "<image", "Gradient", "<pattern", "<filter", "<mask" }) {
        if (svg.find(element) != std::string_view::npos)
            return hand_over_whole(rasterize_svg(svg, source, size), sink);
    }
    const SvgDrawing drawing(svg, source, size);
    return drawing.usable() && draw_bands(size, band_rows, sink, [&](cairo_t* cr) {
        return drawing.draw(cr) ? BandDrawing::Drawn : BandDrawing::Failed;
    }) == BandDrawing::Drawn;
}

} // namespace folio::pictures::linux_impl
