#include "export/pdf_images.hpp"

#include "core/rgba_raster.hpp"
#include "core/worker_budget.hpp"
#include "export/png_rows.hpp"
#include "pictures/deflated_samples.hpp"
#include "platform/untouched_memory.hpp"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <png.h>
#include <system_error>
#include <vector>
#include <zlib.h>

namespace folio::output {

namespace {

    constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    constexpr char STAND_IN_MARKER[] = "Folioscope image 1";
    constexpr std::size_t MARKER_LENGTH = sizeof STAND_IN_MARKER - 1;

    std::uint32_t read_be32(const std::uint8_t* p)
    {
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    }

    void put_le32(std::string& out, std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            out += char((value >> shift) & 0xff);
    }

    struct PngChunks {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint8_t depth = 0;
        std::uint8_t colour = 0;
        bool interlaced = false;
        bool transparency = false; // a tRNS chunk
        std::span<const std::uint8_t> palette;
        std::string data; // the IDAT chunks joined
    };

    bool valid_depth(std::uint8_t colour, std::uint8_t depth)
    {
        switch (colour) {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6:
            return depth == 8 || depth == 16;
        default:
            return false;
        }
    }

    // Reads the chunks that say how the samples are stored; critical chunks must carry their right checksum, as
    // libpng demands.
    std::optional<PngChunks> read_chunks(std::span<const std::uint8_t> png)
    {
        if (png.size() < 8 + 25 || !std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), png.begin()))
            return std::nullopt;
        PngChunks chunks;
        bool header = false;
        for (std::size_t at = 8; at + 12 <= png.size();) {
            const std::uint32_t length = read_be32(png.data() + at);
            if (length > png.size() - at - 12)
                return std::nullopt;
            const std::uint8_t* type = png.data() + at + 4;
            const std::uint8_t* body = type + 4;
            const bool critical = (type[0] & 0x20) == 0;
            if (critical && crc32(crc32(0, type, 4), body, length) != read_be32(body + length))
                return std::nullopt;
            const std::string_view name(reinterpret_cast<const char*>(type), 4);
            if (!header) {
                if (name != "IHDR" || length != 13)
                    return std::nullopt;
                header = true;
                chunks.width = read_be32(body);
                chunks.height = read_be32(body + 4);
                chunks.depth = body[8];
                chunks.colour = body[9];
                chunks.interlaced = body[12] == 1;
                if (chunks.width == 0 || chunks.height == 0 || !valid_depth(chunks.colour, chunks.depth)
                    || body[10] != 0 || body[11] != 0 || body[12] > 1)
                    return std::nullopt;
            } else if (name == "PLTE") {
                chunks.palette = std::span(body, length);
            } else if (name == "tRNS") {
                chunks.transparency = true;
            } else if (name == "IDAT") {
                chunks.data.append(reinterpret_cast<const char*>(body), length);
            } else if (name == "IEND") {
                break;
            }
            at += 12 + std::size_t(length);
        }
        if (!header || chunks.data.empty())
            return std::nullopt;
        if (chunks.colour == 3
            && (chunks.palette.empty() || chunks.palette.size() % 3 != 0
                || chunks.palette.size() / 3 > (std::size_t(1) << chunks.depth)))
            return std::nullopt;
        return chunks;
    }

    // Checks that the compressed data holds every row with a known filter, which is what libpng needs to draw it.
    bool complete_rows(const PngChunks& chunks)
    {
        const std::uint64_t row_bytes
            = (std::uint64_t(chunks.width) * png_channels(chunks.colour) * chunks.depth + 7) / 8 + 1;
        const std::uint64_t wanted = row_bytes * chunks.height;
        z_stream stream {};
        if (inflateInit(&stream) != Z_OK)
            return false;
        std::vector<std::uint8_t> buffer(std::size_t(std::min<std::uint64_t>(row_bytes * 16, 1 << 20)));
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunks.data.data()));
        stream.avail_in = static_cast<uInt>(chunks.data.size());
        std::uint64_t produced = 0;
        std::uint64_t next_row = 0; // where the next row's filter type is
        bool ok = true;
        while (ok && produced < wanted) {
            const auto room = static_cast<uInt>(std::min<std::uint64_t>(buffer.size(), wanted - produced));
            stream.next_out = buffer.data();
            stream.avail_out = room;
            const int status = inflate(&stream, Z_NO_FLUSH);
            const std::uint64_t got = room - stream.avail_out;
            // Every row starts with its filter type, 0 to 4.
            for (; next_row < produced + got; next_row += row_bytes)
                ok = ok && buffer[std::size_t(next_row - produced)] <= 4;
            produced += got;
            if (status != Z_OK)
                break;
        }
        inflateEnd(&stream);
        return ok && produced == wanted;
    }

    // libpng reports errors through a callback that must not return; it jumps back to the reader.
    struct PngInput {
        std::span<const std::uint8_t> bytes;
        std::size_t offset = 0;
    };

    void read_from_memory(png_structp png, png_bytep out, png_size_t length)
    {
        auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
        if (input->bytes.size() - input->offset < length)
            png_error(png, "truncated");
        std::memcpy(out, input->bytes.data() + input->offset, length);
        input->offset += length;
    }

    [[noreturn]] void png_failed(png_structp png, png_const_charp)
    {
        png_longjmp(png, 1);
    }
    void png_quiet(png_structp, png_const_charp) { }

    // Kept free of objects with destructors: libpng leaves it by jumping.
    // `out` and `image` (all rows, for interlaced pictures) belong to the caller, so that a jump leaves nothing
    // behind.
    bool decode_split(std::span<const std::uint8_t> bytes, std::optional<pictures::SampleSplitter>& out,
        std::vector<std::uint8_t>& image)
    {
        if (read_plain_png(bytes, out))
            return true;
        PngInput input { bytes, 0 };
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_quiet);
        if (!png)
            return false;
        png_infop info = png_create_info_struct(png);
        if (!info || setjmp(png_jmpbuf(png))) {
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
            return false;
        }
        png_set_read_fn(png, &input, read_from_memory);
        // The picture's bytes are checked by the checksum of every chunk; the compressed data's own checksum on top
        // of that was a tenth of decoding large pictures.
        png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
        png_read_info(png, info);
        png_uint_32 w = 0, h = 0;
        int depth = 0, colour = 0, interlace = 0;
        png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
        // The transformations cairo's PNG reader asks for, without its conversion of grey into RGB.
        if (colour == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_tRNS_to_alpha(png);
        if (depth == 16)
            png_set_strip_16(png);
        if (depth < 8)
            png_set_packing(png);
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const int channels = png_get_channels(png, info);
        const std::size_t row_bytes = png_get_rowbytes(png, info);
        if (channels < 1 || channels > 4 || row_bytes != std::size_t(w) * channels) {
            png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
        out.emplace(w, h, channels);
        if (passes > 1) {
            image.resize(row_bytes * h);
            std::vector<png_bytep> rows(h);
            for (png_uint_32 y = 0; y < h; ++y)
                rows[y] = image.data() + row_bytes * y;
            png_read_image(png, rows.data());
            for (png_uint_32 y = 0; y < h; ++y)
                out->add_row(rows[y]);
            image = {};
        } else {
            image.resize(row_bytes);
            for (png_uint_32 y = 0; y < h; ++y) {
                png_read_row(png, image.data(), nullptr);
                out->add_row(image.data());
            }
        }
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }

} // namespace

namespace {

    // The image of a split picture: its colour (grey when every pixel is) and, when some pixel is not opaque, its
    // soft mask.
    Result<PdfImage> image_of(std::optional<pictures::DeflatedSamples> samples)
    {
        if (!samples)
            return fail(std::string("The PNG picture could not be compressed."));
        return pdf_image_from_samples(*samples);
    }

} // namespace

std::string PdfImage::sample_entries() const
{
    std::string out = "/Width " + std::to_string(width) + " /Height " + std::to_string(height) + " /ColorSpace ";
    const int colours = colour == Colour::Rgb ? 3 : 1;
    switch (colour) {
    case Colour::Gray:
        out += "/DeviceGray";
        break;
    case Colour::Rgb:
        out += "/DeviceRGB";
        break;
    case Colour::Indexed: {
        out += "[/Indexed /DeviceRGB " + std::to_string(palette.size() / 3 - 1) + " <";
        static constexpr char HEX[] = "0123456789abcdef";
        for (unsigned char c : palette) {
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
        out += ">]";
        break;
    }
    }
    out += " /BitsPerComponent " + std::to_string(bits) + " /Filter /FlateDecode";
    if (predictor)
        out += " /DecodeParms <</Predictor 15 /Colors " + std::to_string(colours) + " /BitsPerComponent "
            + std::to_string(bits) + " /Columns " + std::to_string(width) + ">>";
    return out;
}

Result<PdfImage> pdf_image_from_png(std::span<const std::uint8_t> png)
{
    auto chunks = read_chunks(png);
    if (!chunks)
        return fail(std::string("The PNG picture is damaged."));
    PdfImage image;
    if (!chunks->interlaced && !chunks->transparency
        && (chunks->colour == 0 || chunks->colour == 2 || chunks->colour == 3)) {
        if (!complete_rows(*chunks))
            return fail(std::string("The PNG picture is damaged."));
        image.width = chunks->width;
        image.height = chunks->height;
        image.bits = chunks->depth;
        image.predictor = true;
        image.colour = chunks->colour == 0 ? PdfImage::Colour::Gray
            : chunks->colour == 2          ? PdfImage::Colour::Rgb
                                           : PdfImage::Colour::Indexed;
        if (image.colour == PdfImage::Colour::Indexed) {
            // Indices past the palette's end draw black, as libpng gives them.
            image.palette.assign(reinterpret_cast<const char*>(chunks->palette.data()), chunks->palette.size());
            image.palette.resize((std::size_t(1) << chunks->depth) * 3, '\0');
        }
        image.samples = std::move(chunks->data);
        return image;
    }

    std::optional<pictures::SampleSplitter> out;
    std::vector<std::uint8_t> image_rows;
    if (!decode_split(png, out, image_rows) || !out || !out->complete())
        return fail(std::string("The PNG picture is damaged."));
    return image_of(out->finish());
}

Result<PdfImage> pdf_image_from_pixels(const RgbaRaster& pixels)
{
    if (pixels.width == 0 || pixels.height == 0 || !RgbaView(pixels).complete())
        return fail(std::string("The picture has no pixels."));
    return image_of(pictures::deflate_samples(pixels));
}

PdfImage pdf_image_from_samples(const pictures::DeflatedSamples& samples)
{
    PdfImage image;
    image.width = samples.width;
    image.height = samples.height;
    image.colour = samples.grey ? PdfImage::Colour::Gray : PdfImage::Colour::Rgb;
    image.bits = 8;
    image.samples = samples.colour;
    image.alpha = samples.alpha;
    return image;
}

std::string stand_in_bytes(const PdfImage& image)
{
    // A JPEG header that cairo reads for the size: start of image, a comment holding the marker, then a baseline
    // frame header of three components. cairo copies the bytes into the PDF without looking further.
    std::string out = "\xff\xd8\xff\xfe";
    out += char(0);
    out += char(MARKER_LENGTH + 2);
    out.append(STAND_IN_MARKER, MARKER_LENGTH);
    const std::uint32_t w = image.width, h = image.height;
    const char frame[] = { '\xff', '\xc0', 0, 17, 8, char(h >> 8), char(h & 0xff), char(w >> 8), char(w & 0xff), 3, 1,
        0x11, 0, 2, 0x11, 0, 3, 0x11, 0 };
    out.append(frame, sizeof frame);
    put_le32(out, image.width);
    put_le32(out, image.height);
    out += char(image.colour);
    out += char(image.bits);
    out += char(image.predictor ? 1 : 0);
    put_le32(out, std::uint32_t(image.palette.size()));
    put_le32(out, std::uint32_t(image.samples.size()));
    put_le32(out, std::uint32_t(image.alpha.size()));
    out += image.palette;
    out += image.samples;
    out += image.alpha;
    return out;
}

namespace {
    constexpr std::size_t STAND_IN_HEADER = 6 + MARKER_LENGTH + 19;
}

bool is_stand_in(std::string_view stream)
{
    return stream.size() >= STAND_IN_HEADER && stream.substr(0, 4) == "\xff\xd8\xff\xfe"
        && stream.substr(6, MARKER_LENGTH) == std::string_view(STAND_IN_MARKER, MARKER_LENGTH);
}

std::optional<StandIn> read_stand_in(std::string_view stream)
{
    if (!is_stand_in(stream))
        return std::nullopt;
    std::string_view rest = stream.substr(STAND_IN_HEADER);
    auto take32 = [&](std::uint32_t& value) {
        if (rest.size() < 4)
            return false;
        value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(rest[std::size_t(i)]);
        rest.remove_prefix(4);
        return true;
    };
    PdfImage image;
    std::uint32_t palette = 0, samples = 0, alpha = 0;
    if (!take32(image.width) || !take32(image.height) || rest.size() < 3)
        return std::nullopt;
    const auto colour = static_cast<unsigned char>(rest[0]);
    image.bits = static_cast<std::uint8_t>(rest[1]);
    image.predictor = rest[2] != 0;
    rest.remove_prefix(3);
    if (colour > 2 || !(image.bits == 1 || image.bits == 2 || image.bits == 4 || image.bits == 8 || image.bits == 16))
        return std::nullopt;
    image.colour = static_cast<PdfImage::Colour>(colour);
    if (!take32(palette) || !take32(samples) || !take32(alpha)
        || std::uint64_t(palette) + samples + alpha != rest.size())
        return std::nullopt;
    if (image.colour == PdfImage::Colour::Indexed
        && (palette == 0 || palette % 3 != 0 || palette / 3 > (std::size_t(1) << std::min<int>(image.bits, 8))))
        return std::nullopt;
    image.palette = rest.substr(0, palette);
    return StandIn { std::move(image), rest.substr(palette, samples),
        rest.substr(std::size_t(palette) + samples, alpha) };
}

namespace {

    // Hands the bytes to the surface as MIME data of the given type, sharing them.
    bool attach(cairo_surface_t* surface, const char* type, std::shared_ptr<const std::string> bytes)
    {
        auto* held = new std::shared_ptr<const std::string>(std::move(bytes));
        if (cairo_surface_set_mime_data(
                surface, type, reinterpret_cast<const unsigned char*>((*held)->data()), (*held)->size(),
                [](void* data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, held)
            != CAIRO_STATUS_SUCCESS) {
            delete held;
            return false;
        }
        return true;
    }

    // Hands the bytes to the surface as MIME data of the given type.
    bool attach(cairo_surface_t* surface, const char* type, std::string&& bytes)
    {
        auto* held = new std::string(std::move(bytes));
        if (cairo_surface_set_mime_data(
                surface, type, reinterpret_cast<unsigned char*>(held->data()), held->size(),
                [](void* data) { delete static_cast<std::string*>(data); }, held)
            != CAIRO_STATUS_SUCCESS) {
            delete held;
            return false;
        }
        return true;
    }

    // A name of the bytes, so that a picture met on several pages is one surface, which cairo embeds once.
    std::string name_of(renderer::EncodedFormat format, const std::vector<std::uint8_t>& bytes)
    {
        std::uint64_t a = 0x9e3779b97f4a7c15ull, b = 0xc2b2ae3d27d4eb4full;
        std::size_t i = 0;
        for (; i + 8 <= bytes.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            a = (a ^ word) * 0x100000001b3ull;
            a ^= a >> 29;
            b = (b + word) * 0xff51afd7ed558ccdull;
            b ^= b >> 32;
        }
        for (; i < bytes.size(); ++i) {
            a = (a ^ bytes[i]) * 0x100000001b3ull;
            b = (b + bytes[i]) * 0xff51afd7ed558ccdull;
        }
        char text[80];
        std::snprintf(text, sizeof text, "folio-%s-%016llx%016llx-%zu",
            format == renderer::EncodedFormat::Png ? "png" : "jpeg", static_cast<unsigned long long>(a),
            static_cast<unsigned long long>(b), bytes.size());
        return text;
    }

    struct UntouchedPixels {
        void* block;
        std::size_t size;
    };

    cairo_user_data_key_t UNTOUCHED_PIXELS_KEY;

    // How large a stand-in's pixels are.
    enum class StandInPixels {
        // One pixel, scaled to the picture's size by the surface's device scale. cairo sizes the embedded image
        // from the MIME data and places it by the surface's extents in user space, so the PDF is the same as with
        // a full-size surface. This matters because a PDF keeps a snapshot of every picture drawn into it, and when
        // the picture's surface goes, cairo copies its pixels into that snapshot, even after the PDF has ended: a
        // 4000 × 3000 picture cost 48 MB of newly written memory.
        One,
        // The picture's own size. A picture repeated as a tile keeps it, since the tile's cell in the PDF is the
        // surface's size in pixels and a one-pixel cell draws differently. Such pictures are small as a rule, but
        // a poster's tiled metafile drawn at 300 dpi is not: their pixels are two bytes each (the smallest opaque
        // format), which halves cairo's copy.
        Full,
    };

    // A surface standing for a picture of width × height pixels whose pixels are never written or read, only its
    // MIME data embedded by cairo. Full-size ones live in memory that stays untouched.
    std::shared_ptr<cairo_surface_t> stand_in_surface(int width, int height, StandInPixels size, const char* type,
        std::shared_ptr<const std::string> data, const std::string& name)
    {
        if (width <= 0 || height <= 0)
            return nullptr;
        std::shared_ptr<cairo_surface_t> surface;
        if (size == StandInPixels::One) {
            surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1), renderer::SurfaceRelease {});
            cairo_surface_set_device_scale(surface.get(), 1.0 / width, 1.0 / height);
        } else {
            const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB16_565, width);
            if (stride <= 0)
                return nullptr;
            auto* pixels = new UntouchedPixels { nullptr, std::size_t(stride) * std::size_t(height) };
            pixels->block = platform::reserve_untouched(pixels->size);
            if (!pixels->block) {
                delete pixels;
                return nullptr;
            }
            surface.reset(cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels->block),
                              CAIRO_FORMAT_RGB16_565, width, height, stride),
                renderer::SurfaceRelease {});
            auto release = [](void* data) {
                auto* held = static_cast<UntouchedPixels*>(data);
                platform::release_untouched(held->block, held->size);
                delete held;
            };
            if (cairo_surface_set_user_data(surface.get(), &UNTOUCHED_PIXELS_KEY, pixels, release)
                != CAIRO_STATUS_SUCCESS) {
                release(pixels);
                return nullptr;
            }
        }
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS || !attach(surface.get(), type, std::move(data))
            || !attach(surface.get(), CAIRO_MIME_TYPE_UNIQUE_ID, std::string(name)))
            return nullptr;
        return surface;
    }

} // namespace

namespace {

    // A decoded PNG's image is kept for later files of a run when it has at least this many pixels: below that,
    // decoding and splitting it again costs little.
    constexpr std::uint64_t KEPT_PNG_PIXELS = 256 * 256;

    // Whether the PNG is decoded and split for the PDF (an alpha channel, or interlaced) and large enough that
    // its image is worth keeping, by its header alone.
    bool worth_keeping(std::span<const std::uint8_t> png)
    {
        if (png.size() < 8 + 25 || !std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), png.begin())
            || std::string_view(reinterpret_cast<const char*>(png.data() + 12), 4) != "IHDR")
            return false;
        const std::uint64_t pixels = std::uint64_t(read_be32(png.data() + 16)) * read_be32(png.data() + 20);
        const std::uint8_t colour = png[25];
        const bool interlaced = png[28] == 1;
        return (colour == 4 || colour == 6 || interlaced) && pixels >= KEPT_PNG_PIXELS;
    }

    // The stand-in bytes of a PNG as pdf_image_from_png makes it, kept by the run; nothing for a damaged PNG.
    std::optional<std::string> kept_png_stand_in(pictures::RunPictures& run, std::span<const std::uint8_t> png)
    {
        pictures::RunKey key;
        key.digest = pictures::picture_digest(png);
        key.made = pictures::RunKey::Made::PngImage;
        return run.find_or_make(key, [&]() -> std::optional<std::string> {
            auto image = pdf_image_from_png(png);
            if (!image)
                return std::nullopt;
            return stand_in_bytes(*image);
        });
    }

    using EmbeddedSurfaces = std::map<std::string, std::shared_ptr<cairo_surface_t>>; // by a name of the bytes

    cairo_user_data_key_t EMBEDDED_SURFACES_KEY;

    EmbeddedSurfaces* embedded_surfaces(cairo_surface_t* target)
    {
        if (auto* found = static_cast<EmbeddedSurfaces*>(cairo_surface_get_user_data(target, &EMBEDDED_SURFACES_KEY)))
            return found;
        auto* surfaces = new EmbeddedSurfaces;
        if (cairo_surface_set_user_data(target, &EMBEDDED_SURFACES_KEY, surfaces,
                [](void* data) { delete static_cast<EmbeddedSurfaces*>(data); })
            != CAIRO_STATUS_SUCCESS) {
            delete surfaces;
            return nullptr;
        }
        return surfaces;
    }

    cairo_user_data_key_t PREPARED_STAND_INS_KEY;

    std::shared_ptr<cairo_surface_t> embedding_surface(
        const renderer::Picture& picture, StandInPixels size, const std::string& name, PreparedStandIns* prepared)
    {
        if (picture.drawn && prepared) {
            if (auto made = prepared->take(picture.drawn->serial())) {
                if (made->width != std::uint32_t(picture.width) || made->height != std::uint32_t(picture.height))
                    return nullptr;
                return stand_in_surface(picture.width, picture.height, size, CAIRO_MIME_TYPE_JPEG,
                    std::make_shared<const std::string>(std::move(made->bytes)), name);
            }
        }
        if (picture.drawn) {
            const RgbaRaster* pixels = picture.drawn->pixels();
            const pictures::DeflatedSamples* samples = picture.drawn->samples();
            if (!pixels && !samples)
                return nullptr;
            auto image = samples ? Result<PdfImage>(pdf_image_from_samples(*samples)) : pdf_image_from_pixels(*pixels);
            if (!image || image->width != std::uint32_t(picture.width)
                || image->height != std::uint32_t(picture.height))
                return nullptr;
            auto bytes = std::make_shared<const std::string>(stand_in_bytes(*image));
            *image = {};
            return stand_in_surface(picture.width, picture.height, size, CAIRO_MIME_TYPE_JPEG, std::move(bytes), name);
        }
        if (picture.format == renderer::EncodedFormat::Jpeg)
            return stand_in_surface(picture.width, picture.height, size, CAIRO_MIME_TYPE_JPEG,
                std::make_shared<const std::string>(picture.encoded->begin(), picture.encoded->end()), name);
        if (pictures::RunPictures* run = prepared ? prepared->run() : nullptr; run && worth_keeping(*picture.encoded)) {
            auto made = kept_png_stand_in(*run, *picture.encoded);
            const auto image = made ? read_stand_in(*made) : std::nullopt;
            if (!image || image->image.width != std::uint32_t(picture.width)
                || image->image.height != std::uint32_t(picture.height))
                return nullptr;
            return stand_in_surface(picture.width, picture.height, size, CAIRO_MIME_TYPE_JPEG,
                std::make_shared<const std::string>(std::move(*made)), name);
        }
        auto image = pdf_image_from_png(*picture.encoded);
        if (!image || image->width != std::uint32_t(picture.width) || image->height != std::uint32_t(picture.height))
            return nullptr;
        auto bytes = std::make_shared<const std::string>(stand_in_bytes(*image));
        *image = {}; // the samples are in the stand-in now
        return stand_in_surface(picture.width, picture.height, size, CAIRO_MIME_TYPE_JPEG, std::move(bytes), name);
    }

    // The name a decoded picture carries (the reader names each by its bytes), or one of the surface itself.
    std::string surface_name(cairo_surface_t* surface)
    {
        const unsigned char* id = nullptr;
        unsigned long length = 0;
        cairo_surface_get_mime_data(surface, CAIRO_MIME_TYPE_UNIQUE_ID, &id, &length);
        if (id && length > 0)
            return std::string(reinterpret_cast<const char*>(id), length);
        char text[40];
        std::snprintf(text, sizeof text, "folio-surface-%p", static_cast<void*>(surface));
        return text;
    }

    // A copy of a decoded picture with its pixels and the data cairo embeds in its place (the JPEG bytes, the name).
    // A PDF takes snapshots of the surfaces drawn into it, which changes them: a picture that may be shared, with a
    // page cache or another thread, is never handed to it.
    std::shared_ptr<cairo_surface_t> private_copy(cairo_surface_t* surface)
    {
        if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
            return nullptr;
        const cairo_format_t format = cairo_image_surface_get_format(surface);
        const int width = cairo_image_surface_get_width(surface);
        const int height = cairo_image_surface_get_height(surface);
        std::shared_ptr<cairo_surface_t> copy(
            cairo_image_surface_create(format, width, height), renderer::SurfaceRelease {});
        if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS)
            return nullptr;
        const int from_stride = cairo_image_surface_get_stride(surface);
        const int to_stride = cairo_image_surface_get_stride(copy.get());
        const unsigned char* from = cairo_image_surface_get_data(surface);
        unsigned char* to = cairo_image_surface_get_data(copy.get());
        if (!from || !to)
            return nullptr;
        const std::size_t row = std::size_t(std::min(from_stride, to_stride));
        for (int y = 0; y < height; ++y)
            std::memcpy(to + std::size_t(y) * to_stride, from + std::size_t(y) * from_stride, row);
        cairo_surface_mark_dirty(copy.get());
        for (const char* type : { CAIRO_MIME_TYPE_JPEG, CAIRO_MIME_TYPE_UNIQUE_ID }) {
            const unsigned char* data = nullptr;
            unsigned long length = 0;
            cairo_surface_get_mime_data(surface, type, &data, &length);
            if (data && !attach(copy.get(), type, std::string(reinterpret_cast<const char*>(data), length)))
                return nullptr;
        }
        return copy;
    }

} // namespace

namespace {

    std::optional<PreparedStandIns::Prepared> stand_in_of(const pictures::DrawnPicture& picture)
    {
        auto image = pdf_image_from_pixels(*picture.pixels());
        if (!image)
            return std::nullopt;
        return PreparedStandIns::Prepared { image->width, image->height, stand_in_bytes(*image) };
    }

} // namespace

PreparedStandIns::PreparedStandIns(
    std::span<const pubdoc::Page> pages, WorkerBudget& budget, pictures::RunPictures* run)
    : m_budget(budget)
    , m_run(run)
{
    for (const pubdoc::Page& page : pages) {
        for (const auto& picture : page.scene.pictures) {
            if (picture && picture->pixels() && m_by_serial.emplace(picture->serial(), m_jobs.size()).second)
                m_jobs.push_back({ picture.get(), State::Waiting, std::nullopt });
        }
    }
    if (m_jobs.empty() || !m_budget.try_take())
        return;
    try {
        // The helper works for the file being written: large memory it would hold is that file's.
        m_helper = std::thread([this] {
            std::unique_lock lock(m_mutex);
            while (!m_stopping) {
                const auto index = next_waiting();
                if (!index)
                    break;
                make(lock, *index);
            }
            lock.unlock();
            m_budget.give_back();
        });
    } catch (const std::system_error&) {
        m_budget.give_back(); // no thread to be had: the drawing makes every stand-in itself
    }
}

PreparedStandIns::~PreparedStandIns()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_helper.joinable())
        m_helper.join();
}

std::optional<std::size_t> PreparedStandIns::next_waiting()
{
    while (m_first_waiting < m_jobs.size() && m_jobs[m_first_waiting].state != State::Waiting)
        ++m_first_waiting;
    if (m_first_waiting == m_jobs.size())
        return std::nullopt;
    m_jobs[m_first_waiting].state = State::Making;
    return m_first_waiting;
}

void PreparedStandIns::make(std::unique_lock<std::mutex>& lock, std::size_t index)
{
    const pictures::DrawnPicture& picture = *m_jobs[index].picture;
    lock.unlock();
    std::optional<Prepared> made;
    try {
        made = stand_in_of(picture);
    } catch (...) {
        // Out of memory, say: made again where it is met, and failing there if it must.
    }
    lock.lock();
    m_jobs[index].made = std::move(made);
    m_jobs[index].state = State::Done;
    m_changed.notify_all();
}

std::optional<PreparedStandIns::Prepared> PreparedStandIns::take(std::uint64_t serial)
{
    const auto found = m_by_serial.find(serial);
    if (found == m_by_serial.end())
        return std::nullopt;
    const std::size_t index = found->second;
    std::unique_lock lock(m_mutex);
    while (true) {
        Job& job = m_jobs[index];
        switch (job.state) {
        case State::Waiting: // nobody started it: made here
            job.state = State::Making;
            make(lock, index);
            break;
        case State::Making:
            // The helper is making it: make a later one meanwhile rather than wait idle.
            if (auto other = next_waiting())
                make(lock, *other);
            else
                m_changed.wait(lock, [&] { return m_jobs[index].state != State::Making; });
            break;
        case State::Done: {
            job.state = State::Taken;
            std::optional<Prepared> made = std::move(job.made);
            job.made.reset();
            return made;
        }
        case State::Taken:
            return std::nullopt;
        }
    }
}

void PreparedStandIns::attach(cairo_surface_t* target)
{
    if (cairo_surface_get_user_data(target, &PREPARED_STAND_INS_KEY) != this)
        cairo_surface_set_user_data(target, &PREPARED_STAND_INS_KEY, this, nullptr);
}

std::vector<renderer::Picture> embedded_pictures(cairo_t* cr, const renderer::DisplayList& list)
{
    auto* prepared
        = static_cast<PreparedStandIns*>(cairo_surface_get_user_data(cairo_get_target(cr), &PREPARED_STAND_INS_KEY));
    EmbeddedSurfaces* surfaces = embedded_surfaces(cairo_get_target(cr));
    // Each surface is made once for the target; without a place to keep them, once for this page.
    EmbeddedSurfaces for_this_page;
    if (!surfaces)
        surfaces = &for_this_page;
    std::vector<renderer::Picture> pictures = renderer::pictures_for_vector(list);
    std::vector<bool> in_tiles(pictures.size());
    for (const renderer::PaintServer& server : list.servers) {
        if (const auto* tile = std::get_if<renderer::Pattern>(&server.value)) {
            for (const renderer::Image& image : tile->images) {
                if (image.picture < in_tiles.size())
                    in_tiles[image.picture] = true;
            }
        }
    }
    for (std::size_t index = 0; index < pictures.size(); ++index) {
        renderer::Picture& picture = pictures[index];
        if (picture.drawn || picture.encoded) {
            // A picture met both in a tile and on its own has a surface for each; their names differ so that
            // cairo keeps them apart. A drawn picture is one object wherever it is shown.
            const StandInPixels size = in_tiles[index] ? StandInPixels::Full : StandInPixels::One;
            std::string name = picture.drawn ? "folio-drawn-" + std::to_string(picture.drawn->serial())
                                             : name_of(picture.format, *picture.encoded);
            if (size == StandInPixels::Full)
                name += "-tile";
            auto found = surfaces->find(name);
            if (found == surfaces->end())
                found = surfaces->emplace(name, embedding_surface(picture, size, name, prepared)).first;
            picture.surface = found->second;
        } else if (picture.surface) {
            const std::string name = surface_name(picture.surface.get());
            auto found = surfaces->find(name);
            if (found == surfaces->end())
                found = surfaces->emplace(name, private_copy(picture.surface.get())).first;
            picture.surface = found->second;
        }
    }
    return pictures;
}

} // namespace folio::output
