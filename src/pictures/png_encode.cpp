#include "pictures/png_encode.hpp"

#include <algorithm>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <vector>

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

    bool usable(std::uint32_t width, std::uint32_t height)
    {
        return width != 0 && height != 0 && width <= 0x7fffffffu && height <= 0x7fffffffu;
    }

    struct Compressed {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
    };

    // The zlib stream of the rows, each already behind its filter byte.
    Result<Compressed> compress_rows(
        const std::uint8_t* filtered, std::size_t filtered_size, PngCompression compression)
    {
        std::unique_ptr<libdeflate_compressor, CompressorRelease> compressor(
            libdeflate_alloc_compressor(deflate_level(compression)));
        if (!compressor)
            return fail(std::string("PNG encoder could not start"));
        const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered_size);
        Compressed out;
        out.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
        out.size = libdeflate_zlib_compress(compressor.get(), filtered, filtered_size, out.bytes.get(), bound);
        if (out.size == 0)
            return fail(std::string("PNG encoding failed"));
        return out;
    }

    std::string png_file(std::uint32_t width, std::uint32_t height, const Compressed& data)
    {
        const std::size_t size = data.size;
        std::string out;
        out.reserve(8 + 25 + size + (size / IDAT_PIECE + 1) * 12 + 12);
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
        for (std::size_t at = 0; at < size; at += IDAT_PIECE)
            put_chunk(out, "IDAT", data.bytes.get() + at, std::min(IDAT_PIECE, size - at));
        put_chunk(out, "IEND", nullptr, 0);
        return out;
    }

} // namespace

Result<std::string> encode_png(const RgbaView& pixels, PngCompression compression)
{
    if (!pixels.complete() || !usable(pixels.width, pixels.height))
        return fail(std::string("bad image size"));
    // Every row is stored unfiltered: filter type 0, then its pixels.
    const std::size_t row_bytes = std::size_t(pixels.width) * 4;
    const std::size_t filtered_size = (row_bytes + 1) * pixels.height;
    auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(filtered_size);
    const std::uint8_t* row = pixels.bytes.data();
    std::uint8_t* to = filtered.get();
    for (std::uint32_t y = 0; y < pixels.height; ++y, row += row_bytes, to += row_bytes + 1) {
        to[0] = 0;
        std::memcpy(to + 1, row, row_bytes);
    }
    auto compressed = compress_rows(filtered.get(), filtered_size, compression);
    filtered.reset();
    if (!compressed)
        return fail(std::move(compressed.error()));
    return png_file(pixels.width, pixels.height, *compressed);
}

Result<std::string> encode_png(RgbaRaster&& pixels, PngCompression compression)
{
    const std::size_t row_bytes = std::size_t(pixels.width) * 4;
    const std::size_t image_size = row_bytes * pixels.height;
    const std::size_t filtered_size = image_size + pixels.height;
    if (!RgbaView(pixels).complete() || !usable(pixels.width, pixels.height)
        || pixels.pixels.capacity() < filtered_size) {
        auto png = encode_png(RgbaView(pixels), compression);
        pixels = {};
        return png;
    }
    const std::uint32_t width = pixels.width, height = pixels.height;
    std::vector<std::uint8_t> rows = std::move(pixels.pixels);
    pixels = {};
    rows.resize(filtered_size); // within the capacity: the rows stay where they are
    // Each row moves down behind its filter byte, the last first, so that no row is overwritten before it moved.
    for (std::size_t y = height; y-- > 0;) {
        std::uint8_t* place = rows.data() + y * (row_bytes + 1);
        std::memmove(place + 1, rows.data() + y * row_bytes, row_bytes);
        place[0] = 0;
    }
    auto compressed = compress_rows(rows.data(), filtered_size, compression);
    rows = {};
    if (!compressed)
        return fail(std::move(compressed.error()));
    return png_file(width, height, *compressed);
}

} // namespace folio::pictures
