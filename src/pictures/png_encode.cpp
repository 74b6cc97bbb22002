#include "pictures/png_encode.hpp"

#include <png.h>

namespace folio::pictures {

std::optional<std::vector<std::uint8_t>> encode_png(const RgbaImage& image)
{
    if (image.size.width == 0 || image.size.height == 0
        || image.pixels.size() != std::size_t { image.size.width } * image.size.height * 4)
        return std::nullopt;
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.size.width;
    png.height = image.size.height;
    png.format = PNG_FORMAT_RGBA;
    // First ask for the size, then write into a buffer of that size.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr))
        return std::nullopt;
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

} // namespace folio::pictures
