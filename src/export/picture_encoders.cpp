#include "export/picture_export.hpp"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <png.h>

namespace folio::output {

namespace {

    bool holds_all_pixels(const RgbaPixels& pixels)
    {
        return pixels.bytes.size() >= std::uint64_t(pixels.width) * pixels.height * 4;
    }

    // libpng reports errors through a callback that must not return; it jumps back to the encoder.
    struct PngSink {
        std::string bytes;
        std::string error;
    };

    void png_write_to_string(png_structp png, png_bytep data, png_size_t length)
    {
        auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
        sink->bytes.append(reinterpret_cast<const char*>(data), length);
    }

    void png_flush_nothing(png_structp) { }

    void png_fail(png_structp png, png_const_charp message)
    {
        auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
        sink->error = message ? message : "PNG encoding failed";
        png_longjmp(png, 1);
    }

    void png_ignore_warning(png_structp, png_const_charp) { }

    struct JpegErrors {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
        std::string text;
    };

    void jpeg_fail(j_common_ptr info)
    {
        auto* errors = reinterpret_cast<JpegErrors*>(info->err);
        char buffer[JMSG_LENGTH_MAX];
        info->err->format_message(info, buffer);
        errors->text = buffer;
        std::longjmp(errors->jump, 1);
    }

    void jpeg_ignore_message(j_common_ptr, int) { }

    // Keeps what setjmp must not see destroyed out of the function that calls it.
    struct JpegState {
        jpeg_compress_struct info {};
        JpegErrors errors {};
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        std::vector<JSAMPLE> row;
        ~JpegState()
        {
            jpeg_destroy_compress(&info);
            std::free(buffer);
        }
    };

    bool write_jpeg(JpegState& state, const RgbaPixels& pixels)
    {
        jpeg_compress_struct& info = state.info;
        info.err = jpeg_std_error(&state.errors.manager);
        state.errors.manager.error_exit = jpeg_fail;
        state.errors.manager.emit_message = jpeg_ignore_message;
        if (setjmp(state.errors.jump))
            return false;
        jpeg_create_compress(&info);
        jpeg_mem_dest(&info, &state.buffer, &state.size);
        info.image_width = pixels.width;
        info.image_height = pixels.height;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        // Quality 92 scales the standard tables to 16 %; baseline keeps every entry within 1..255.
        jpeg_set_quality(&info, 92, TRUE);
        jpeg_set_colorspace(&info, JCS_YCbCr);
        for (int c = 0; c < info.num_components; ++c) {
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
        info.write_JFIF_header = TRUE;
        info.JFIF_major_version = 1;
        info.JFIF_minor_version = 2;
        info.density_unit = 0; // the densities give the pixel aspect ratio only
        info.X_density = 1;
        info.Y_density = 1;
        jpeg_start_compress(&info, TRUE);
        state.row.resize(std::size_t(pixels.width) * 3);
        const std::uint8_t* source = pixels.bytes.data();
        while (info.next_scanline < info.image_height) {
            const std::uint8_t* in = source + std::size_t(info.next_scanline) * pixels.width * 4;
            JSAMPLE* out = state.row.data();
            for (std::uint32_t x = 0; x < pixels.width; ++x, in += 4, out += 3) {
                unsigned alpha = in[3];
                if (alpha == 255) {
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                } else {
                    unsigned white = 255 * (255 - alpha);
                    out[0] = JSAMPLE((in[0] * alpha + white + 127) / 255);
                    out[1] = JSAMPLE((in[1] * alpha + white + 127) / 255);
                    out[2] = JSAMPLE((in[2] * alpha + white + 127) / 255);
                }
            }
            JSAMPROW row = state.row.data();
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        return true;
    }

    bool write_png(png_structp png, png_infop info, const RgbaPixels& pixels)
    {
        if (setjmp(png_jmpbuf(png)))
            return false;
        png_set_write_fn(png, png_get_io_ptr(png), png_write_to_string, png_flush_nothing);
        png_set_IHDR(png, info, pixels.width, pixels.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Page pictures are large and mostly flat: a fast level loses little size and saves much time.
        png_set_compression_level(png, 3);
        png_write_info(png, info);
        const std::uint8_t* row = pixels.bytes.data();
        for (std::uint32_t y = 0; y < pixels.height; ++y, row += std::size_t(pixels.width) * 4)
            png_write_row(png, const_cast<png_bytep>(row));
        png_write_end(png, info);
        return true;
    }

} // namespace

Result<std::string> encode_png(const RgbaPixels& pixels)
{
    if (!holds_all_pixels(pixels))
        return fail(std::string("bad image size"));
    PngSink sink;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_fail, png_ignore_warning);
    if (!png)
        return fail(std::string("PNG encoder could not start"));
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return fail(std::string("PNG encoder could not start"));
    }
    png_set_write_fn(png, &sink, png_write_to_string, png_flush_nothing);
    bool ok = write_png(png, info, pixels);
    png_destroy_write_struct(&png, &info);
    if (!ok)
        return fail(std::move(sink.error));
    return std::move(sink.bytes);
}

Result<std::string> encode_jpeg(const RgbaPixels& pixels)
{
    if (!holds_all_pixels(pixels))
        return fail(std::string("bad image size"));
    JpegState state;
    if (!write_jpeg(state, pixels))
        return fail(std::move(state.errors.text));
    return std::string(reinterpret_cast<const char*>(state.buffer), state.size);
}

Result<std::string> encode_picture(const RgbaPixels& pixels, PictureFormat format)
{
    return format == PictureFormat::Jpeg ? encode_jpeg(pixels) : encode_png(pixels);
}

} // namespace folio::output
