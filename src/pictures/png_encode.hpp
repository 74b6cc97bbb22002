#pragma once

#include "core/result.hpp"
#include "core/rgba_raster.hpp"

#include <string>

namespace folio::pictures {

enum class PngCompression {
    // The quickest deflate, without row filters. Drawn pictures are mostly flat colour, where row filters cost time
    // and gain nothing.
    Fastest,
    // A middle deflate level without row filters. Page pictures are large and mostly flat: libpng's choice of a
    // filter per row took most of the time and compressed flat areas worse. Rows repeating the row above are written
    // behind the Up filter. Saved page pictures are RGBA always, opaque or not: that is their promised format.
    Pages,
    // As Pages, for a page that is drawn alone, with no other page beside it to keep the other processors busy: a
    // large one is deflated in pieces on helpers while places are free.
    PageAlone,
    // As Pages, for previews other programs keep (file-manager thumbnails): a picture without a translucent pixel
    // (a page drawn over white) is written as RGB, a quarter fewer bytes to deflate and a smaller file.
    Previews,
};

// The one PNG writer: 8-bit RGBA (RGB for opaque previews), not interlaced, no physical-size chunk, deflated whole
// by libdeflate (which needs the rows once more in memory, each behind its filter byte). Fails with "bad image size"
// when the bytes are fewer than the size says or a side is zero.
Result<std::string> encode_png(const RgbaView& pixels, PngCompression compression = PngCompression::Fastest);

// The same from a raster that is used up: when its buffer has room for one more byte a row (RgbaRaster's capacity),
// the rows are put behind their filter bytes where they are, so that a large picture is not held twice. `pixels` is
// left empty either way.
Result<std::string> encode_png(RgbaRaster&& pixels, PngCompression compression = PngCompression::Fastest);

} // namespace folio::pictures
