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

// The same drawing handed to `sink` `band_rows` rows at a time (see draw_metafile_rows); false where rasterize_svg
// gives nothing.
bool rasterize_svg_rows(
    std::string_view svg, SourceRect source, PixelSize size, std::uint32_t band_rows, RowSink& sink);

} // namespace folio::pictures::linux_impl
