#pragma once

#include "pictures/picture_drawer.hpp"

#include <cairo.h>
#include <optional>

namespace folio::pictures::linux_impl {

// An ARGB32 image surface of `size`, cleared to transparent; nothing if cairo cannot make one.
cairo_surface_t* create_canvas(PixelSize size);

// Turns a finished ARGB32 surface (premultiplied, native-endian) into straight RGBA bytes. A canvas made by
// create_canvas gives up its own bytes, converted in place: afterwards it may only be destroyed.
RgbaRaster canvas_pixels(cairo_surface_t* surface);

} // namespace folio::pictures::linux_impl
