#pragma once

#include "pictures/picture_drawer.hpp"

#include <algorithm>
#include <cairo.h>
#include <optional>

namespace folio::pictures::linux_impl {

// An ARGB32 image surface of `size`, cleared to transparent; nothing if cairo cannot make one.
cairo_surface_t* create_canvas(PixelSize size);

// Turns a finished ARGB32 surface (premultiplied, native-endian) into straight RGBA bytes. A canvas made by
// create_canvas gives up its own bytes, converted in place: afterwards it may only be destroyed.
RgbaRaster canvas_pixels(cairo_surface_t* surface);

// How drawing a band went.
enum class BandDrawing {
    Drawn,
    Failed,
    // The drawing is only exactly the same when drawn whole (it samples pictures); nothing was handed over.
    OnlyWhole,
};

// Draws a picture of `size` a band of `band_rows` rows at a time: `draw` is called for each band with a context
// whose device is moved up to the band's first row (cairo's device offset, so the drawing's own transforms are
// untouched) and says how it went; the band's rows then go to `sink`. One band's canvas is reused, cleared, for the
// next. Stops at the first band that is not Drawn (Failed too when cairo cannot make a canvas).
template <typename Draw> BandDrawing draw_bands(PixelSize size, std::uint32_t band_rows, RowSink& sink, Draw&& draw);

// Hands a picture drawn whole to `sink` as one band; false when there is none.
bool hand_over_whole(const std::optional<RgbaRaster>& pixels, RowSink& sink);

// The pieces of draw_bands that need no template.
cairo_surface_t* create_band(std::uint32_t width, std::uint32_t rows);
void clear_band(cairo_surface_t* band);
void hand_over_band(cairo_surface_t* band, std::uint32_t rows, RowSink& sink);

template <typename Draw> BandDrawing draw_bands(PixelSize size, std::uint32_t band_rows, RowSink& sink, Draw&& draw)
{
    if (size.width == 0 || size.height == 0 || size.width > MAX_PICTURE_SIDE || size.height > MAX_PICTURE_SIDE)
        return BandDrawing::Failed;
    band_rows = std::clamp<std::uint32_t>(band_rows, 1, size.height);
    cairo_surface_t* band = nullptr;
    BandDrawing drawn = BandDrawing::Drawn;
    for (std::uint32_t top = 0; drawn == BandDrawing::Drawn && top < size.height; top += band_rows) {
        const std::uint32_t rows = std::min(band_rows, size.height - top);
        // The last band's canvas is exactly as tall as what is left of the picture, as the whole canvas ends there.
        if (!band || std::uint32_t(cairo_image_surface_get_height(band)) != rows) {
            if (band)
                cairo_surface_destroy(band);
            band = create_band(size.width, rows);
        } else {
            clear_band(band);
        }
        if (!band)
            return BandDrawing::Failed;
        cairo_surface_set_device_offset(band, 0, -double(top));
        cairo_t* cr = cairo_create(band);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
        drawn = draw(cr);
        if (drawn == BandDrawing::Drawn && cairo_status(cr) != CAIRO_STATUS_SUCCESS)
            drawn = BandDrawing::Failed;
        cairo_destroy(cr);
        if (drawn == BandDrawing::Drawn)
            hand_over_band(band, rows, sink);
    }
    cairo_surface_destroy(band);
    return drawn;
}

} // namespace folio::pictures::linux_impl
