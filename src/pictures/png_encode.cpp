#include "pictures/png_encode.hpp"

#include <csetjmp>
#include <png.h>

namespace folio::pictures {

namespace {

    // Where libpng writes, and what it said when it gave up.
    struct PngSink {
        std::string bytes;
        std::string error;
    };

    void append_bytes(png_structp png, png_bytep data, png_size_t length)
    {
        auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
        sink->bytes.append(reinterpret_cast<const char*>(data), length);
    }

    void flush_nothing(png_structp) { }

    // Called by libpng for fatal errors: it must not return, so it jumps back to the encoder.
    [[noreturn]] void fail_encoding(png_structp png, png_const_charp message)
    {
        auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
        sink->error = message ? message : "PNG encoding failed";
        png_longjmp(png, 1);
    }
    void ignore_warning(png_structp, png_const_charp) { }

    // Kept apart from the function that owns the sink, so that nothing with a destructor lives in the frame that
    // calls setjmp.
    bool write_rows(png_structp png, png_infop info, const RgbaView& pixels, PngCompression compression)
    {
        if (setjmp(png_jmpbuf(png)))
            return false;
        png_set_compression_level(png, compression == PngCompression::Fastest ? 1 : 4);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_IHDR(png, info, pixels.width, pixels.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_write_info(png, info);
        const std::uint8_t* row = pixels.bytes.data();
        for (std::uint32_t y = 0; y < pixels.height; ++y, row += std::size_t(pixels.width) * 4)
            png_write_row(png, const_cast<png_bytep>(row));
        png_write_end(png, info);
        return true;
    }

} // namespace

Result<std::string> encode_png(const RgbaView& pixels, PngCompression compression)
{
    if (!pixels.complete())
        return fail(std::string("bad image size"));
    PngSink sink;
    sink.bytes.reserve(pixels.bytes.size() / 8 + 1024);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, fail_encoding, ignore_warning);
    if (!png)
        return fail(std::string("PNG encoder could not start"));
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return fail(std::string("PNG encoder could not start"));
    }
    png_set_write_fn(png, &sink, append_bytes, flush_nothing);
    const bool written = write_rows(png, info, pixels, compression);
    png_destroy_write_struct(&png, &info);
    if (!written)
        return fail(std::move(sink.error));
    return std::move(sink.bytes);
}

} // namespace folio::pictures
