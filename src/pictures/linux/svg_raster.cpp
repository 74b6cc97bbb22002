#include "pictures/linux/svg_raster.hpp"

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

std::optional<RgbaImage> rasterize_svg(std::string_view svg, SourceRect source, PixelSize size)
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

    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width), static_cast<int>(size.height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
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
    cairo_surface_flush(surface.get());

    // cairo keeps premultiplied native-endian ARGB; the result is straight RGBA bytes.
    RgbaImage image;
    image.size = size;
    image.pixels.resize(std::size_t { size.width } * size.height * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    std::uint8_t* out = image.pixels.data();
    for (std::uint32_t y = 0; y < size.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        for (std::uint32_t x = 0; x < size.width; ++x, out += 4) {
            const std::uint32_t argb = row[x];
            const std::uint32_t a = argb >> 24;
            if (a == 0) {
                out[0] = out[1] = out[2] = out[3] = 0;
                continue;
            }
            const auto unpremultiply = [a](std::uint32_t c) { return static_cast<std::uint8_t>((c * 255 + a / 2) / a); };
            out[0] = unpremultiply(argb >> 16 & 0xFF);
            out[1] = unpremultiply(argb >> 8 & 0xFF);
            out[2] = unpremultiply(argb & 0xFF);
            out[3] = static_cast<std::uint8_t>(a);
        }
    }
    return image;
}

} // namespace folio::pictures::linux_impl
