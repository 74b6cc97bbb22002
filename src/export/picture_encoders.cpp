/*
 * Encodes straight RGBA pixels as PNG or JPEG. PNG work goes to pictures::encode_png, whose
 * compression depends on whether the page stands alone. JPEG is written here with libjpeg into a
 * memory buffer, and any pixel that is not opaque is flattened onto white. libjpeg errors jump
 * back into write_jpeg, and their message becomes the failure text.
 */
#include "export/picture_export.hpp"
#include "pictures/png_encode.hpp"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace folio::output {

namespace {

    bool holds_all_pixels(const RgbaPixels& pixels)
    {
        // The 64-bit product keeps width*height*4 from wrapping; extra bytes pass, too few fail.
        return pixels.bytes.size() >= std::uint64_t(pixels.width) * pixels.height * 4;
    }

    struct JpegErrors {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
        std::string text;
    };

    // Replaces libjpeg's default error_exit, which would end the process: it keeps the formatted
    // message and jumps back to write_jpeg's setjmp.
    void jpeg_fail(j_common_ptr info)
    {
        auto* errors = reinterpret_cast<JpegErrors*>(info->err);
        char buffer[JMSG_LENGTH_MAX];
        info->err->format_message(info, buffer);
        errors->text = buffer;
        std::longjmp(errors->jump, 1);
    }

    // Warnings and trace messages are dropped.
    void jpeg_ignore_message(j_common_ptr, int) { }

    // Keeps what setjmp must not see destroyed out of the function that calls it.
    struct JpegState {
        jpeg_compress_struct info {};
        JpegErrors errors {};
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        std::vector<JSAMPLE> row;
        // Runs on success and after a jump alike, releasing libjpeg's memory and the buffer
        // jpeg_mem_dest allocated.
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
        // Nonzero only when jpeg_fail jumps back; all libjpeg state lives in `state`, so nothing
        // this frame owns is skipped.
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
        // Every component at 1x1 sampling means no chroma subsampling, so colour keeps full
        // resolution.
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
                // Non-opaque pixels are blended over white with rounding: c*a/255 + (255-a). For
                // c=0 and a=128: (0+32385+127)/255 = 127. For a=0 the result is 255.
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

} // namespace

Result<std::string> encode_png(const RgbaPixels& pixels)
{
    return pictures::encode_png(pixels, pictures::PngCompression::Pages);
}

Result<std::string> encode_jpeg(const RgbaPixels& pixels)
{
    if (!holds_all_pixels(pixels))
        return fail(std::string("bad image size"));
    JpegState state;
    if (!write_jpeg(state, pixels))
        return fail(std::move(state.errors.text));
    // The compressed bytes are copied out; the state's destructor then frees libjpeg's buffer.
    return std::string(reinterpret_cast<const char*>(state.buffer), state.size);
}

Result<std::string> encode_picture(const RgbaPixels& pixels, PictureFormat format)
{
    return format == PictureFormat::Jpeg ? encode_jpeg(pixels) : encode_png(pixels);
}

// The PNG path takes the raster by move; the JPEG path only reads it.
Result<std::string> encode_picture(RgbaRaster&& pixels, PictureFormat format, PageAlone alone)
{
    if (format == PictureFormat::Jpeg)
        return encode_jpeg(pixels);
    return pictures::encode_png(std::move(pixels),
        alone == PageAlone::Yes ? pictures::PngCompression::PageAlone : pictures::PngCompression::Pages);
}

} // namespace folio::output
