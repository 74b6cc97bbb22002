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

std::optional<RgbaRaster> rasterize_svg(std::string_view svg, SourceRect source, PixelSize size)
{
    if (size.width == 0 || size.height == 0 || size.width > MAX_PICTURE_SIDE || size.height > MAX_PICTURE_SIDE)
        return std::nullopt;
    if (!(source.width > 0) || !(source.height > 0))
        return std::nullopt;

    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, GObjectUnref> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
    if (!handle) {
        g_clear_error(&error);
        return std::nullopt;
    }
    double intrinsic_width = 0, intrinsic_height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &intrinsic_width, &intrinsic_height)
        || !(intrinsic_width > 0) || !(intrinsic_height > 0))
        return std::nullopt;

    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(create_canvas(size));
    if (!surface)
        return std::nullopt;
    {
        std::unique_ptr<cairo_t, ContextDestroy> cr(cairo_create(surface.get()));
        cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GOOD);
        cairo_scale(cr.get(), size.width / source.width, size.height / source.height);
        cairo_translate(cr.get(), -source.x, -source.y);
        // The document is drawn at its own size in user units; the transform above does the stretching.
        const RsvgRectangle viewport { 0, 0, intrinsic_width, intrinsic_height };
        const bool drawn = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error);
        g_clear_error(&error);
        if (!drawn || cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
            return std::nullopt;
    }
    return canvas_pixels(surface.get());
}

} // namespace folio::pictures::linux_impl
