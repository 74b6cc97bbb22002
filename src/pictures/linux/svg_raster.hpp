#pragma once

#include "pictures/picture_drawer.hpp"

#include <optional>
#include <string_view>

namespace folio::pictures::linux_impl {

// A rectangle in an SVG document's user units.
struct SourceRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Draws the SVG document `svg` with librsvg so that `source` fills exactly `size` pixels (stretched, not
// letterboxed), on a transparent canvas, anti-aliased. Returns nothing when librsvg cannot read or draw it.
std::optional<RgbaRaster> rasterize_svg(std::string_view svg, SourceRect source, PixelSize size);

} // namespace folio::pictures::linux_impl
