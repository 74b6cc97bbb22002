#pragma once

#include "core/result.hpp"
#include "core/rgba_raster.hpp"

#include <string>

namespace folio::pictures {

enum class PngCompression {
    // Deflate level 1 without row filters. Drawn pictures are mostly flat colour: on the corpus's metafiles this was
    // both the quickest (a 4000 x 3000 picture in 0.25 s against 1.6 s with the defaults) and the smallest choice.
    Fastest,
    // Deflate level 4 without row filters. Page pictures are large and mostly flat: on twelve corpus pages at
    // 150 dpi this was 14 % smaller and twice as quick as level 3 with libpng's adaptive row filters, whose choice
    // per row took most of the time and compressed flat areas worse (only a page of photographs came out 4 %
    // larger).
    Pages,
};

// The one PNG writer: 8-bit RGBA, not interlaced, no physical-size chunk. Fails with "bad image size" when the
// bytes are fewer than the size says, or with libpng's text (a zero width, say).
Result<std::string> encode_png(const RgbaView& pixels, PngCompression compression = PngCompression::Fastest);

} // namespace folio::pictures
