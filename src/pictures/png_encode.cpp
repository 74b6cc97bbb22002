#include "pictures/png_encode.hpp"

#include <csetjmp>
#include <png.h>

namespace folio::pictures {

namespace {

    void append_bytes(png_structp png, png_bytep data, png_size_t length)
    {
        auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
        out->insert(out->end(), data, data + length);
    }

    void flush_nothing(png_structp) { }

    // Called by libpng for fatal errors: it must not return.
    [[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    void ignore_warning(png_structp, png_const_charp) { }

    // The result of one encoding; kept outside the function that calls setjmp so that nothing with a destructor
    // lives in that frame.
    bool encode_into(const RgbaImage& image, std::vector<std::uint8_t>& out)
    {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore_warning);
        if (!png)
            return false;
        png_infop info = png_create_info_struct(png);
        if (!info) {
            png_destroy_write_struct(&png, nullptr);
            return false;
        }
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            return false;
        }
        png_set_write_fn(png, &out, append_bytes, flush_nothing);
        // Drawn pictures are mostly flat colour. On the corpus's metafiles the fastest deflate level without row
        // filters was both the quickest (a 4000 x 3000 picture in 0.25 s against 1.6 s with the defaults) and the
        // smallest of the choices tried.
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_IHDR(png, info, image.size.width, image.size.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_write_info(png, info);
        const std::size_t stride = std::size_t { image.size.width } * 4;
        for (std::uint32_t y = 0; y < image.size.height; ++y)
            png_write_row(png, image.pixels.data() + y * stride);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        return true;
    }

} // namespace

std::optional<std::vector<std::uint8_t>> encode_png(const RgbaImage& image)
{
    if (image.size.width == 0 || image.size.height == 0
        || image.pixels.size() != std::size_t { image.size.width } * image.size.height * 4)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(image.pixels.size() / 8 + 1024);
    if (!encode_into(image, out))
        return std::nullopt;
    return out;
}

} // namespace folio::pictures
