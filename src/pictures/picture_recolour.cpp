/*
 * Recolours a converted picture's pixels towards one colour, and decodes PNGs to straight RGBA for
 * it. recolour_picture takes a drawn picture's decoded pixels, or decodes a passed-through PNG
 * with libpng's simplified reader, then recolour_pixels rewrites red, green and blue in place and
 * leaves alpha as it was.
 */
#include "pictures/picture_recolour.hpp"

#include "pictures/picture_drawer.hpp"

#include <algorithm>
#include <png.h>

namespace folio::pictures {

void recolour_pixels(RgbaRaster& raster, RecolourColour colour)
{
    // Limited by both the buffer and the announced size, so a short buffer is never read past its
    // end.
    const std::size_t count
        = std::min<std::size_t>(raster.pixels.size() / 4, std::size_t(raster.width) * raster.height);
    const unsigned target[3] = { colour.red, colour.green, colour.blue };
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = raster.pixels.data() + i * 4;
        // Lightness as the eye weighs the channels (ITU-R BT.601), 0 to 255.
        const unsigned lightness = (299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u;
        // Lightness 0 gives the target channel, 255 gives 255: a target of 200 at lightness 128
        // gives 200 + (55 × 128 + 127) / 255 = 228.
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<std::uint8_t>(target[c] + ((255u - target[c]) * lightness + 127u) / 255u);
    }
}

std::optional<RgbaRaster> decode_png(std::span<const std::uint8_t> bytes)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::nullopt;
    // Checked from the header alone, so an empty or oversized picture is refused before its pixel
    // buffer is allocated.
    if (image.width == 0 || image.height == 0 || std::uint64_t(image.width) * image.height > MAX_DECODED_PIXELS) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Asking for RGBA has libpng convert palette, grey and 16-bit pictures to 8-bit RGBA, so the
    // buffer holds four bytes a pixel.
    image.format = PNG_FORMAT_RGBA;
    RgbaRaster raster { image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image)) };
    if (!png_image_finish_read(&image, nullptr, raster.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return raster;
}

std::optional<RgbaRaster> recolour_picture(const ConvertedPicture& picture, RecolourColour colour)
{
    std::optional<RgbaRaster> raster;
    if (picture.drawn) {
        raster = picture.drawn->decoded_pixels();
    } else if (picture.passed.bytes) {
        raster = decode_png(*picture.passed.bytes);
    }
    if (raster)
        recolour_pixels(*raster, colour);
    return raster;
}

} // namespace folio::pictures
