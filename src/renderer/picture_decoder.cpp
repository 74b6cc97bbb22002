#include "renderer/picture_decoder.hpp"

#include "core/base64.hpp"
#include "core/rgba_raster.hpp"
#include "platform/memory.hpp"

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

namespace folio::renderer {

namespace {

    constexpr int MAX_PICTURE_SIDE = 32767;
    // Progressive JPEGs with thousands of scans take minutes to decode; real pictures use a dozen or so.
    constexpr int MAX_JPEG_SCANS = 500;

    bool acceptable_size(std::uint64_t width, std::uint64_t height)
    {
        return width > 0 && height > 0 && width <= MAX_PICTURE_SIDE && height <= MAX_PICTURE_SIDE
            && width * height <= MAX_PICTURE_PIXELS;
    }

    std::uint32_t read_be32(const std::uint8_t* p)
    {
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    }

    struct PngSource {
        const std::uint8_t* data;
        std::size_t size;
        std::size_t offset;
    };

    cairo_status_t read_png_bytes(void* closure, unsigned char* out, unsigned int length)
    {
        auto* source = static_cast<PngSource*>(closure);
        if (source->size - source->offset < length)
            return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, source->data + source->offset, length);
        source->offset += length;
        return CAIRO_STATUS_SUCCESS;
    }

    cairo_surface_t* decode_png(const std::vector<std::uint8_t>& bytes)
    {
        // The header's size is checked first, so that a forged size never reaches the allocator.
        static constexpr std::array<std::uint8_t, 16> signature
            = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
        if (bytes.size() < 33 || std::memcmp(bytes.data(), signature.data(), signature.size()) != 0)
            return nullptr;
        if (!acceptable_size(read_be32(bytes.data() + 16), read_be32(bytes.data() + 20)))
            return nullptr;
        PngSource source { bytes.data(), bytes.size(), 0 };
        cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_png_bytes, &source);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        return surface;
    }

    struct JpegFailure {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    [[noreturn]] void jpeg_fail(j_common_ptr info)
    {
        std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
    }

    void jpeg_quiet(j_common_ptr, int) { }

    void jpeg_progress(j_common_ptr info)
    {
        if (info->is_decompressor) {
            auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
            if (decompress->input_scan_number > MAX_JPEG_SCANS)
                jpeg_fail(info);
        }
    }

    // Kept free of C++ objects with destructors: libjpeg reports errors by jumping out of its calls.
    cairo_surface_t* decode_jpeg_pixels(const std::uint8_t* data, std::size_t size)
    {
        jpeg_decompress_struct info;
        JpegFailure failure;
        jpeg_progress_mgr progress;
        cairo_surface_t* volatile surface = nullptr;
        unsigned char* volatile row = nullptr;

        info.err = jpeg_std_error(&failure.manager);
        failure.manager.error_exit = jpeg_fail;
        failure.manager.emit_message = jpeg_quiet;
        if (setjmp(failure.jump)) {
            jpeg_destroy_decompress(&info);
            std::free(row);
            if (surface)
                cairo_surface_destroy(surface);
            return nullptr;
        }
        jpeg_create_decompress(&info);
        progress.progress_monitor = jpeg_progress;
        info.progress = &progress;
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        jpeg_read_header(&info, TRUE);
        if (!acceptable_size(info.image_width, info.image_height)) {
            jpeg_destroy_decompress(&info);
            return nullptr;
        }
        const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
        info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
        jpeg_start_decompress(&info);
        const int width = static_cast<int>(info.output_width);
        const int height = static_cast<int>(info.output_height);
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
            jpeg_fail(reinterpret_cast<j_common_ptr>(&info));
        unsigned char* pixels = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        if (cmyk) {
            row = static_cast<unsigned char*>(std::malloc(std::size_t(width) * 4));
            if (!row)
                jpeg_fail(reinterpret_cast<j_common_ptr>(&info));
        }
        // Adobe writes CMYK inverted; without its marker the values are plain ink amounts.
        const bool inverted = info.saw_Adobe_marker;
        while (info.output_scanline < info.output_height) {
            unsigned char* target = pixels + std::size_t(info.output_scanline) * stride;
            JSAMPROW rows[1] = { cmyk ? row : target };
            jpeg_read_scanlines(&info, rows, 1);
            if (cmyk) {
                for (int x = 0; x < width; ++x) {
                    unsigned c = row[x * 4], m = row[x * 4 + 1], y = row[x * 4 + 2], k = row[x * 4 + 3];
                    if (!inverted) {
                        c = 255 - c;
                        m = 255 - m;
                        y = 255 - y;
                        k = 255 - k;
                    }
                    const std::uint32_t pixel = 0xff000000u | ((c * k + 127) / 255) << 16 | ((m * k + 127) / 255) << 8
                        | ((y * k + 127) / 255);
                    std::memcpy(target + x * 4, &pixel, 4);
                }
            } else {
                // JCS_EXT_BGRA writes B, G, R, A bytes; cairo keeps each pixel as one native-endian 32-bit word.
                for (int x = 0; x < width; ++x) {
                    unsigned char* p = target + x * 4;
                    const std::uint32_t pixel
                        = 0xff000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
                    std::memcpy(p, &pixel, 4);
                }
            }
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        std::free(row);
        cairo_surface_mark_dirty(surface);
        return surface;
    }

    // Reads a JPEG's header only: its size and number of components. False when the header cannot be read.
    bool read_jpeg_header(const std::uint8_t* data, std::size_t size, int& width, int& height, int& components)
    {
        jpeg_decompress_struct info;
        JpegFailure failure;
        info.err = jpeg_std_error(&failure.manager);
        failure.manager.error_exit = jpeg_fail;
        failure.manager.emit_message = jpeg_quiet;
        if (setjmp(failure.jump)) {
            jpeg_destroy_decompress(&info);
            return false;
        }
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        jpeg_read_header(&info, TRUE);
        width = static_cast<int>(info.image_width);
        height = static_cast<int>(info.image_height);
        components = info.num_components;
        jpeg_destroy_decompress(&info);
        return true;
    }

    // A picture that vector output embeds from its bytes, or nothing when it must be decoded to be drawn: a PNG
    // with a readable header, or a JPEG of one or three components (cairo's PDF output takes those as they are and
    // decodes the others itself). The picture shares the bytes when it holds them.
    std::optional<Picture> encoded_picture(const std::shared_ptr<const std::vector<std::uint8_t>>& shared)
    {
        const std::vector<std::uint8_t>& bytes = *shared;
        Picture picture;
        static constexpr std::array<std::uint8_t, 16> png_signature
            = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
        if (bytes.size() >= 33 && std::memcmp(bytes.data(), png_signature.data(), png_signature.size()) == 0) {
            const std::uint32_t width = read_be32(bytes.data() + 16), height = read_be32(bytes.data() + 20);
            if (!acceptable_size(width, height))
                return picture; // too large: left out, as when decoding
            picture.width = int(width);
            picture.height = int(height);
            picture.format = EncodedFormat::Png;
        } else if (bytes.size() >= 4 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) {
            int width = 0, height = 0, components = 0;
            if (!read_jpeg_header(bytes.data(), bytes.size(), width, height, components))
                return picture;
            if (components != 1 && components != 3)
                return std::nullopt;
            if (!acceptable_size(std::uint64_t(width), std::uint64_t(height)))
                return picture;
            picture.width = width;
            picture.height = height;
            picture.format = EncodedFormat::Jpeg;
        } else {
            return picture;
        }
        picture.encoded = shared;
        return picture;
    }

    void free_bytes(void* data)
    {
        std::free(data);
    }

    // A text that names these exact bytes, so that a vector surface embeds a picture met on several pages once.
    std::string unique_id(const char* kind, const std::vector<std::uint8_t>& bytes)
    {
        std::uint64_t a = 14695981039346656037ull, b = 1099511628211ull * 31;
        for (std::uint8_t byte : bytes) {
            a = (a ^ byte) * 1099511628211ull;
            b = (b + byte) * 6364136223846793005ull + 1442695040888963407ull;
        }
        char text[64];
        std::snprintf(text, sizeof text, "folio-%s-%016llx%016llx-%zu", kind, static_cast<unsigned long long>(a),
            static_cast<unsigned long long>(b), bytes.size());
        return text;
    }

    // Marks a decoded picture with a text naming its bytes; the surface must not be changed afterwards.
    void name_picture(cairo_surface_t* surface, const std::string& id)
    {
        void* id_copy = std::malloc(id.size());
        if (!id_copy)
            return;
        std::memcpy(id_copy, id.data(), id.size());
        if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_UNIQUE_ID, static_cast<unsigned char*>(id_copy),
                id.size(), free_bytes, id_copy)
            != CAIRO_STATUS_SUCCESS)
            std::free(id_copy);
    }

    using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

    // Hands the JPEG bytes to the surface as its MIME data without copying them: the surface holds a reference to
    // them, and so may the picture read for vector output.
    void attach_jpeg(cairo_surface_t* surface, const SharedBytes& bytes)
    {
        auto* held = new SharedBytes(bytes);
        if (cairo_surface_set_mime_data(
                surface, CAIRO_MIME_TYPE_JPEG, const_cast<unsigned char*>(bytes->data()), bytes->size(),
                [](void* data) { delete static_cast<SharedBytes*>(data); }, held)
            != CAIRO_STATUS_SUCCESS)
            delete held;
    }

    cairo_surface_t* decode_jpeg(const SharedBytes& bytes)
    {
        if (bytes->size() < 4 || (*bytes)[0] != 0xff || (*bytes)[1] != 0xd8 || (*bytes)[2] != 0xff)
            return nullptr;
        cairo_surface_t* surface = decode_jpeg_pixels(bytes->data(), bytes->size());
        if (!surface)
            return nullptr;
        // The surface must not be changed after this, or cairo drops the MIME data.
        attach_jpeg(surface, bytes);
        name_picture(surface, unique_id("jpeg", *bytes));
        return surface;
    }

} // namespace

namespace {

    // The picture's bytes from its "data:" URL, or nothing when the URL or its base64 text cannot be read.
    std::optional<std::vector<std::uint8_t>> url_bytes(std::string_view data_url)
    {
        constexpr std::string_view scheme = "data:";
        if (data_url.substr(0, scheme.size()) != scheme)
            return std::nullopt;
        const auto marker = data_url.find(";base64,");
        if (marker == std::string_view::npos)
            return std::nullopt;
        return folio::decode_base64(data_url.substr(marker + 8));
    }

    Picture decoded_picture(const SharedBytes& bytes)
    {
        Picture picture;
        cairo_surface_t* surface = decode_png(*bytes);
        if (surface)
            name_picture(surface, unique_id("png", *bytes));
        else
            surface = decode_jpeg(bytes);
        if (!surface)
            return picture;
        picture.width = cairo_image_surface_get_width(surface);
        picture.height = cairo_image_surface_get_height(surface);
        picture.surface = std::shared_ptr<cairo_surface_t>(surface, SurfaceRelease {});
        return picture;
    }

} // namespace

namespace {

    Picture picture_of(const SharedBytes& shared, PictureData data)
    {
        if (data == PictureData::Encoded) {
            if (auto encoded = encoded_picture(shared))
                return std::move(*encoded);
        }
        return decoded_picture(shared);
    }

    PictureForms forms_of(const SharedBytes& shared)
    {
        PictureForms forms;
        forms.pixels = decoded_picture(shared);
        // A JPEG's bytes are held once, by the decoded surface (as its MIME data) and the picture for vector output.
        if (auto encoded = encoded_picture(shared))
            forms.encoded = std::move(*encoded);
        else
            forms.encoded = forms.pixels; // decoded either way: the same surface serves both
        return forms;
    }

} // namespace

Picture decode_picture(std::string_view data_url, PictureData data)
{
    auto bytes = url_bytes(data_url);
    if (!bytes)
        return {};
    return picture_of(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), data);
}

PictureForms read_passed_picture(const pictures::PictureBytes& bytes, PictureData data)
{
    PictureForms forms;
    if (!bytes)
        return forms;
    if (data == PictureData::Both)
        return forms_of(bytes);
    forms.pixels = picture_of(bytes, data);
    return forms;
}

namespace {

    const cairo_user_data_key_t OWN_PIXELS_KEY {};

    // An ARGB32 surface whose pixels are all about to be written: a large one is mapped in at once rather than a
    // fault a page while it is filled. Null when there is no memory for it.
    cairo_surface_t* new_pixel_surface(int width, int height)
    {
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
        const std::size_t size = std::size_t(stride) * std::size_t(height);
        void* pixels = stride > 0 ? std::malloc(size) : nullptr;
        if (!pixels)
            return nullptr;
        platform::prepare_for_writing(pixels, size, size);
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            static_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, width, height, stride);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS
            || cairo_surface_set_user_data(surface, &OWN_PIXELS_KEY, pixels, std::free) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            std::free(pixels);
            return nullptr;
        }
        return surface;
    }

    // The surface cairo would read from the PNG of these pixels (8-bit RGBA, no gamma), without the PNG.
    Picture surface_of(const pictures::DrawnPicture& picture, const RgbaRaster& raster)
    {
        Picture out;
        if (!acceptable_size(raster.width, raster.height) || !RgbaView(raster).complete())
            return out;
        cairo_surface_t* surface = new_pixel_surface(int(raster.width), int(raster.height));
        if (!surface)
            return out;
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const std::size_t stride = std::size_t(cairo_image_surface_get_stride(surface));
        const std::uint8_t* from = raster.pixels.data();
        for (std::uint32_t y = 0; y < raster.height; ++y) {
            unsigned char* row = data + stride * y;
            for (std::uint32_t x = 0; x < raster.width; ++x, from += 4) {
                const std::uint32_t a = from[3];
                std::uint32_t pixel = 0;
                if (a == 0xff)
                    pixel = 0xff000000u | std::uint32_t(from[0]) << 16 | std::uint32_t(from[1]) << 8 | from[2];
                else if (a != 0)
                    pixel = a << 24 | premultiplied_channel(a, from[0]) << 16 | premultiplied_channel(a, from[1]) << 8
                        | premultiplied_channel(a, from[2]);
                std::memcpy(row + std::size_t(x) * 4, &pixel, 4);
            }
        }
        cairo_surface_mark_dirty(surface);
        name_picture(surface, "folio-drawn-" + std::to_string(picture.serial()));
        out.width = int(raster.width);
        out.height = int(raster.height);
        out.surface = std::shared_ptr<cairo_surface_t>(surface, SurfaceRelease {});
        return out;
    }

    // The picture for embedding: itself when it keeps its pixels or samples, else its PNG, sharing the picture's
    // ownership.
    Picture embedded_form(const std::shared_ptr<const pictures::DrawnPicture>& picture)
    {
        Picture out;
        if (!acceptable_size(picture->width(), picture->height()))
            return out;
        if (!picture->pixels() && !picture->samples()) {
            if (picture->png().empty())
                return out;
            out.format = EncodedFormat::Png;
            out.encoded = std::shared_ptr<const std::vector<std::uint8_t>>(picture, &picture->png());
        } else {
            out.drawn = picture;
        }
        out.width = int(picture->width());
        out.height = int(picture->height());
        return out;
    }

    Picture pixels_form(const std::shared_ptr<const pictures::DrawnPicture>& picture)
    {
        if (const RgbaRaster* raster = picture->pixels())
            return surface_of(*picture, *raster);
        if (picture->samples()) {
            // Premultiplied, the samples' colours are exactly those of the picture's own pixels.
            auto raster = picture->decoded_pixels();
            return raster ? surface_of(*picture, *raster) : Picture {};
        }
        return decoded_picture(SharedBytes(picture, &picture->png()));
    }

} // namespace

PictureForms read_drawn_picture(const std::shared_ptr<const pictures::DrawnPicture>& picture, PictureData data)
{
    PictureForms forms;
    if (!picture)
        return forms;
    if (data == PictureData::Encoded) {
        forms.pixels = embedded_form(picture);
        return forms;
    }
    forms.pixels = pixels_form(picture);
    if (data == PictureData::Both)
        forms.encoded = embedded_form(picture);
    return forms;
}

PictureForms decode_picture_forms(std::string_view data_url)
{
    auto bytes = url_bytes(data_url);
    if (!bytes)
        return {};
    return forms_of(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)));
}

} // namespace folio::renderer
