#include "pictures/png_encode.hpp"

#include <algorithm>
#include <cstring>
#include <libdeflate.h>
#include <memory>

namespace folio::pictures {

namespace {

    // libdeflate's levels: 1 for drawn pictures (on the corpus's pages a third of zlib level 1's work for files 14 %
    // smaller), 5 for page pictures (half of zlib level 4's work, and no page of the corpus larger).
    int deflate_level(PngCompression compression)
    {
        return compression == PngCompression::Fastest ? 1 : 5;
    }

    // The most compressed bytes one IDAT chunk carries (a chunk may hold 2^31 - 1; readers expect far less).
    constexpr std::size_t IDAT_PIECE = std::size_t(1) << 20;

    void put_be32(std::string& out, std::uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char((value >> shift) & 0xff);
    }

    // A chunk: its length, its type and body, and the checksum of both.
    void put_chunk(std::string& out, const char (&type)[5], const std::uint8_t* body, std::size_t length)
    {
        put_be32(out, std::uint32_t(length));
        const std::size_t checked = out.size();
        out.append(type, 4);
        if (length)
            out.append(reinterpret_cast<const char*>(body), length);
        put_be32(out, std::uint32_t(libdeflate_crc32(0, out.data() + checked, out.size() - checked)));
    }

    struct CompressorRelease {
        void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
    };

    bool valid_size(const RgbaView& pixels)
    {
        return pixels.complete() && pixels.width != 0 && pixels.height != 0 && pixels.width <= 0x7fffffffu
            && pixels.height <= 0x7fffffffu;
    }

    std::size_t filtered_size(const RgbaView& pixels)
    {
        return (std::size_t(pixels.width) * 4 + 1) * pixels.height;
    }

    // Deflates rows that each stand behind their filter byte, and wraps them in a PNG.
    Result<std::string> encode_filtered(std::uint32_t width, std::uint32_t height, const std::uint8_t* filtered,
        std::size_t size, PngCompression compression)
    {
        std::unique_ptr<libdeflate_compressor, CompressorRelease> compressor(
            libdeflate_alloc_compressor(deflate_level(compression)));
        if (!compressor)
            return fail(std::string("PNG encoder could not start"));
        const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size);
        auto compressed = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
        const std::size_t length = libdeflate_zlib_compress(compressor.get(), filtered, size, compressed.get(), bound);
        if (length == 0)
            return fail(std::string("PNG encoding failed"));

        std::string out;
        out.reserve(8 + 25 + length + (length / IDAT_PIECE + 1) * 12 + 12);
        out.append("\x89PNG\r\n\x1a\n", 8);
        std::uint8_t header[13];
        for (int i = 0; i < 4; ++i) {
            header[i] = std::uint8_t(width >> (24 - 8 * i));
            header[4 + i] = std::uint8_t(height >> (24 - 8 * i));
        }
        header[8] = 8; // bits per sample
        header[9] = 6; // RGBA
        header[10] = 0; // deflate
        header[11] = 0; // the five row filters
        header[12] = 0; // not interlaced
        put_chunk(out, "IHDR", header, sizeof header);
        for (std::size_t at = 0; at < length; at += IDAT_PIECE)
            put_chunk(out, "IDAT", compressed.get() + at, std::min(IDAT_PIECE, length - at));
        put_chunk(out, "IEND", nullptr, 0);
        return out;
    }

} // namespace

Result<std::string> encode_png(const RgbaView& pixels, PngCompression compression)
{
    if (!valid_size(pixels))
        return fail(std::string("bad image size"));
    // Every row is stored unfiltered: filter type 0, then its pixels.
    const std::size_t row_bytes = std::size_t(pixels.width) * 4;
    const std::size_t size = filtered_size(pixels);
    auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    const std::uint8_t* row = pixels.bytes.data();
    std::uint8_t* to = filtered.get();
    for (std::uint32_t y = 0; y < pixels.height; ++y, row += row_bytes, to += row_bytes + 1) {
        to[0] = 0;
        std::memcpy(to + 1, row, row_bytes);
    }
    return encode_filtered(pixels.width, pixels.height, filtered.get(), size, compression);
}

Result<std::string> encode_png(RgbaRaster&& pixels, PngCompression compression)
{
    RgbaRaster raster = std::move(pixels);
    const RgbaView view(raster);
    if (!valid_size(view))
        return fail(std::string("bad image size"));
    const std::size_t size = filtered_size(view);
    if (raster.pixels.capacity() < size)
        return encode_png(view, compression);
    // From the last row up, each row moves one byte further for every row above it, which makes room for the
    // filter bytes.
    const std::size_t row_bytes = std::size_t(raster.width) * 4;
    raster.pixels.resize(size);
    std::uint8_t* bytes = raster.pixels.data();
    for (std::size_t y = raster.height; y-- > 0;) {
        std::memmove(bytes + y * (row_bytes + 1) + 1, bytes + y * row_bytes, row_bytes);
        bytes[y * (row_bytes + 1)] = 0;
    }
    return encode_filtered(raster.width, raster.height, bytes, size, compression);
}

} // namespace folio::pictures
