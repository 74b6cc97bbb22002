// BMP, GIF and TIFF pictures are decoded with gdk-pixbuf, each by the one loader its signature names.
#include "pictures/picture_drawer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <memory>
#include <vector>

namespace folio::pictures {

namespace {

    // The decoders allocate the whole picture as soon as they have read its header, so the header is read here
    // first.
    constexpr std::uint64_t MAX_SOURCE_PIXELS = MAX_DECODED_PIXELS;
    constexpr std::uint32_t MAX_SOURCE_SIDE = 65'535;

    std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at)
    {
        return b[at] | b[at + 1] << 8;
    }
    std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at)
    {
        return le16(b, at) | std::uint32_t { le16(b, at + 2) } << 16;
    }

    struct Header {
        const char* loader;
        std::uint64_t width;
        std::uint64_t height;
    };

    std::optional<Header> read_bmp(std::span<const std::uint8_t> b)
    {
        if (b.size() < 26)
            return std::nullopt;
        const std::uint32_t info_size = le32(b, 14);
        if (info_size == 12)
            return Header { "bmp", le16(b, 18), le16(b, 20) };
        const auto width = static_cast<std::int32_t>(le32(b, 18));
        const auto height = static_cast<std::int32_t>(le32(b, 22));
        // Negative heights mean rows stored top down.
        return Header { "bmp", static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(width))),
            static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(height))) };
    }

    std::optional<Header> read_gif(std::span<const std::uint8_t> b)
    {
        if (b.size() < 10)
            return std::nullopt;
        return Header { "gif", le16(b, 6), le16(b, 8) };
    }

    // The size of the first image of a TIFF: tags 256 and 257 of its first directory.
    std::optional<Header> read_tiff(std::span<const std::uint8_t> b)
    {
        if (b.size() < 8)
            return std::nullopt;
        const bool big = b[0] == 'M';
        const auto u16
            = [&](std::size_t at) -> std::uint32_t { return big ? b[at] << 8 | b[at + 1] : b[at] | b[at + 1] << 8; };
        const auto u32 = [&](std::size_t at) -> std::uint32_t {
            return big ? u16(at) << 16 | u16(at + 2) : u16(at) | u16(at + 2) << 16;
        };
        const std::uint32_t directory = u32(4);
        if (directory > b.size() - 2 || directory < 8)
            return std::nullopt;
        const std::uint32_t count = u16(directory);
        std::uint64_t width = 0, height = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t entry = directory + 2 + std::size_t { i } * 12;
            if (entry + 12 > b.size())
                return std::nullopt;
            const std::uint32_t tag = u16(entry), type = u16(entry + 2);
            const std::uint32_t value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8) : 0;
            if (tag == 256)
                width = value;
            else if (tag == 257)
                height = value;
        }
        return Header { "tiff", width, height };
    }

    std::optional<Header> read_header(std::span<const std::uint8_t> b)
    {
        if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M')
            return read_bmp(b);
        if (b.size() >= 4 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8')
            return read_gif(b);
        if (b.size() >= 4
            && ((b[0] == 0x49 && b[1] == 0x49 && b[2] == 0x2A && b[3] == 0)
                || (b[0] == 0x4D && b[1] == 0x4D && b[2] == 0 && b[3] == 0x2A)))
            return read_tiff(b);
        return std::nullopt;
    }

    // The bytes of a GIF up to the end of its first image, then the trailer. Only the first frame is shown, and
    // gdk-pixbuf refuses a whole animation when a later frame is damaged. A GIF whose blocks cannot be followed up
    // to its first image is passed on whole, for the decoder to judge.
    std::vector<std::uint8_t> first_gif_frame(std::span<const std::uint8_t> b)
    {
        std::vector<std::uint8_t> whole(b.begin(), b.end());
        if (b.size() < 13)
            return whole;
        std::size_t at = 13;
        if (b[10] & 0x80)
            at += 3 * (std::size_t(2) << (b[10] & 7));
        const auto skip_sub_blocks = [&](std::size_t& pos) {
            while (pos < b.size() && b[pos] != 0)
                pos += 1 + std::size_t { b[pos] };
            ++pos; // the terminator
            return pos <= b.size();
        };
        while (at < b.size()) {
            if (b[at] == 0x21) { // extension: label, sub-blocks
                at += 2;
                if (!skip_sub_blocks(at))
                    return whole;
            } else if (b[at] == 0x2C) { // image: descriptor, local colour table, code size, sub-blocks
                if (at + 10 > b.size())
                    return whole;
                const std::uint8_t flags = b[at + 9];
                at += 10;
                if (flags & 0x80)
                    at += 3 * (std::size_t(2) << (flags & 7));
                ++at; // minimum code size
                if (!skip_sub_blocks(at))
                    return whole;
                std::vector<std::uint8_t> first(b.begin(), b.begin() + std::ptrdiff_t(at));
                first.push_back(0x3B);
                return first;
            } else {
                return whole;
            }
        }
        return whole;
    }

    struct GObjectUnref {
        void operator()(gpointer object) const { g_object_unref(object); }
    };

} // namespace

std::optional<RgbaRaster> draw_bitmap(std::span<const std::uint8_t> bytes)
{
    const auto header = read_header(bytes);
    if (!header || header->width == 0 || header->height == 0 || header->width > MAX_SOURCE_SIDE
        || header->height > MAX_SOURCE_SIDE || header->width * header->height > MAX_SOURCE_PIXELS)
        return std::nullopt;

    GError* error = nullptr;
    std::unique_ptr<GdkPixbufLoader, GObjectUnref> loader(gdk_pixbuf_loader_new_with_type(header->loader, &error));
    if (!loader) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::vector<std::uint8_t> gif;
    if (std::strcmp(header->loader, "gif") == 0) {
        gif = first_gif_frame(bytes);
        bytes = gif;
    }
    const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
    g_clear_error(&error);
    const bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
    g_clear_error(&error);
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!written || !closed || !decoded)
        return std::nullopt;

    int width = gdk_pixbuf_get_width(decoded), height = gdk_pixbuf_get_height(decoded);
    if (width <= 0 || height <= 0 || std::uint64_t(width) * std::uint64_t(height) > MAX_SOURCE_PIXELS)
        return std::nullopt;
    std::unique_ptr<GdkPixbuf, GObjectUnref> scaled;
    GdkPixbuf* pixbuf = decoded;
    if (const int longer = std::max(width, height); longer > int(MAX_PICTURE_SIDE)) {
        const double factor = double(MAX_PICTURE_SIDE) / longer;
        width = std::max(1, int(std::lround(width * factor)));
        height = std::max(1, int(std::lround(height * factor)));
        scaled.reset(gdk_pixbuf_scale_simple(decoded, width, height, GDK_INTERP_BILINEAR));
        if (!scaled)
            return std::nullopt;
        pixbuf = scaled.get();
    }

    // gdk-pixbuf keeps straight alpha, 8 bits a channel, with or without an alpha channel.
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
        return std::nullopt;
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (channels != (alpha ? 4 : 3))
        return std::nullopt;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);

    const bool premultiplied = alpha && std::strcmp(header->loader, "tiff") == 0;
    RgbaRaster image;
    image.width = std::uint32_t(width);
    image.height = std::uint32_t(height);
    image.pixels.resize(std::size_t(width) * height * 4);
    std::uint8_t* out = image.pixels.data();
    for (int y = 0; y < height; ++y) {
        const guint8* row = pixels + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x, out += 4, row += channels) {
            out[0] = row[0];
            out[1] = row[1];
            out[2] = row[2];
            out[3] = alpha ? row[3] : 0xFF;
            // The TIFF loader reads through libtiff's RGBA interface, which hands out premultiplied colour whether
            // the file's alpha is associated or not, and gdk-pixbuf passes it on as it is.
            if (premultiplied && out[3] != 0xFF) {
                const unsigned a = out[3];
                for (int c = 0; c < 3; ++c)
                    out[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (out[c] * 255u + a / 2) / a));
            }
        }
    }
    return image;
}

} // namespace folio::pictures
