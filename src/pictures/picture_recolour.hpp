#pragma once

#include "core/rgba_raster.hpp"
#include "pictures/picture_convert.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace folio::pictures {

struct RecolourColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// A picture the author recoloured in Publisher shows in tints of one colour: each pixel's lightness decides how far
// it lies from the colour towards white, so black becomes the colour, white stays white and greys become tints.
// Transparency is kept. Recolouring to black gives the picture in greys.
void recolour_pixels(RgbaRaster& raster, RecolourColour colour);

// Decodes a PNG to straight 8-bit RGBA. Returns nothing for damaged data and for pictures announcing more pixels
// than may be decoded (MAX_DECODED_PIXELS).
std::optional<RgbaRaster> decode_png(std::span<const std::uint8_t> bytes);

// The pixels of a converted picture recoloured: a picture drawn here, or a PNG passed through. Returns
// nothing when the picture holds no PNG that can be decoded: a JPEG is not recoloured.
std::optional<RgbaRaster> recolour_picture(const ConvertedPicture& picture, RecolourColour colour);

} // namespace folio::pictures
