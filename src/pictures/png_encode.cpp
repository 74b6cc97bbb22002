#include "pictures/png_encode.hpp"

#include "core/worker_budget.hpp"
#include "pictures/deflate_join.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <optional>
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

    using Compressor = std::unique_ptr<libdeflate_compressor, CompressorRelease>;

    // Page pictures of twice this many bytes or more are deflated in pieces of about this size (at most
    // MAX_PIECES), on helpers while places are free. Each piece is a deflate stream of its own, joined to the next,
    // so that the file is the same whether one thread made it or several; a piece starts without the rows above it,
    // which costs a few hundred bytes a page.
    constexpr std::size_t PIECE_BYTES = std::size_t(3) << 20;
    constexpr std::size_t MAX_PIECES = 2;

    // Runs of at least this many rows that repeat the row above (blank paper, mostly) are written apart from the
    // compressor, a few bits a row (append_repeated_rows), where it would read each of their bytes. Shorter runs
    // stay with the rows around them: joining streams costs a few dozen bytes.
    constexpr std::size_t REPEATED_RUN_ROWS = 8;

    // The two bytes before a zlib stream, as libdeflate writes them for the level.
    std::array<std::uint8_t, 2> zlib_header(int level)
    {
        const unsigned hint = level < 2 ? 0 : level < 6 ? 1 : level < 8 ? 2 : 3;
        unsigned header = 0x7800u | hint << 6; // deflate, 32 KiB window
        header |= 31 - header % 31;
        return { std::uint8_t(header >> 8), std::uint8_t(header) };
    }

    // A stretch of whole rows of the stream: deflated on its own, or repeated rows.
    struct Part {
        std::size_t first_row = 0;
        std::size_t rows = 0;
        bool repeated = false;
        Compressed deflated;
        std::optional<LastBlock> end; // of a deflated part that another part follows
    };

    // The rows in parts: the long runs of repeated rows (behind the Up filter byte) and the stretches between them,
    // those split in pieces when `pieces` and they are large.
    std::vector<Part> parts_of(const std::uint8_t* filtered, std::size_t row_bytes, std::size_t rows, bool pieces)
    {
        std::vector<Part> parts;
        auto add_deflated = [&](std::size_t begin, std::size_t end) {
            if (end <= begin)
                return;
            const std::size_t count = end - begin, bytes = count * row_bytes;
            const std::size_t split
                = pieces && bytes >= 2 * PIECE_BYTES ? std::min(bytes / PIECE_BYTES, MAX_PIECES) : 1;
            for (std::size_t i = 0; i < split; ++i) {
                Part part;
                part.first_row = begin + count * i / split;
                part.rows = begin + count * (i + 1) / split - part.first_row;
                parts.push_back(std::move(part));
            }
        };
        std::size_t start = 0; // the first row not in a part yet
        for (std::size_t y = 1; y < rows;) {
            if (filtered[y * row_bytes] != 2) {
                ++y;
                continue;
            }
            std::size_t run_end = y;
            while (run_end < rows && filtered[run_end * row_bytes] == 2)
                ++run_end;
            if (run_end - y >= REPEATED_RUN_ROWS) {
                add_deflated(start, y);
                Part run;
                run.first_row = y;
                run.rows = run_end - y;
                run.repeated = true;
                parts.push_back(std::move(run));
                start = run_end;
            }
            y = run_end;
        }
        add_deflated(start, rows);
        return parts;
    }

    // The zlib stream of the rows from its parts: each deflated part a raw stream joined to the next, so that the
    // file is the same whether one thread made it or several.
    Result<Compressed> compress_parts(const std::uint8_t* filtered, std::size_t filtered_size, std::size_t row_bytes,
        std::vector<Part>& parts, int level, bool on_helpers)
    {
        std::vector<std::size_t> deflated;
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (!parts[i].repeated)
                deflated.push_back(i);
        auto deflate_part = [&](std::size_t i, libdeflate_compressor* compressor) {
            Part& part = parts[i];
            if (!compressor)
                return;
            const std::uint8_t* begin = filtered + part.first_row * row_bytes;
            const std::size_t size = part.rows * row_bytes;
            const std::size_t bound = libdeflate_deflate_compress_bound(compressor, size);
            part.deflated.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
            part.deflated.size = libdeflate_deflate_compress(compressor, begin, size, part.deflated.bytes.get(), bound);
            if (part.deflated.size != 0 && i + 1 < parts.size())
                part.end
                    = find_last_block(std::span<const std::uint8_t>(part.deflated.bytes.get(), part.deflated.size));
        };
        if (on_helpers) {
            share_work(deflated.size(), [&](std::size_t k) {
                Compressor compressor(libdeflate_alloc_compressor(level));
                deflate_part(deflated[k], compressor.get());
            });
        } else {
            Compressor compressor(libdeflate_alloc_compressor(level));
            for (std::size_t i : deflated)
                deflate_part(i, compressor.get());
        }
        std::string stream;
        std::size_t total = 0;
        for (const Part& part : parts)
            total += part.repeated ? part.rows * (row_bytes / 128 + 8) : part.deflated.size + 6;
        stream.reserve(total + 6);
        const auto header = zlib_header(level);
        stream.append(reinterpret_cast<const char*>(header.data()), header.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            Part& part = parts[i];
            const bool last = i + 1 == parts.size();
            if (part.repeated) {
                append_repeated_rows(
                    stream, row_bytes, part.rows, last ? LastBlockOfStream::Yes : LastBlockOfStream::No);
                continue;
            }
            if (part.deflated.size == 0)
                return fail(std::string("PNG encoding failed"));
            const std::span<const std::uint8_t> bytes(part.deflated.bytes.get(), part.deflated.size);
            if (last)
                stream.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            else if (part.end)
                append_continued(stream, bytes, *part.end);
            else
                return fail(std::string("PNG encoding failed"));
            part.deflated = {};
        }
        const std::uint32_t adler = libdeflate_adler32(1, filtered, filtered_size);
        for (int shift = 24; shift >= 0; shift -= 8)
            stream += char((adler >> shift) & 0xff);
        Compressed out;
        out.size = stream.size();
        out.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(out.size);
        std::memcpy(out.bytes.get(), stream.data(), out.size);
        return out;
    }

    // The zlib stream of the rows, each already behind its filter byte (`row_bytes` with it).
    Result<Compressed> compress_rows(
        const std::uint8_t* filtered, std::size_t filtered_size, std::size_t row_bytes, PngCompression compression)
    {
        const int level = deflate_level(compression);
        if (compression != PngCompression::Fastest) {
            std::vector<Part> parts
                = parts_of(filtered, row_bytes, filtered_size / row_bytes, compression == PngCompression::PageAlone);
            if (parts.size() > 1 || (parts.size() == 1 && parts.front().repeated))
                return compress_parts(
                    filtered, filtered_size, row_bytes, parts, level, compression == PngCompression::PageAlone);
        }
        Compressor compressor(libdeflate_alloc_compressor(level));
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

    // Whether the pixels' alpha is 0xff throughout, looked at a block of pixels at a time.
    bool all_opaque(const std::uint8_t* pixels, std::size_t count)
    {
        // The alpha byte of an RGBA pixel read as one native word.
        constexpr std::uint32_t ALPHA = std::endian::native == std::endian::little ? 0xff000000u : 0x000000ffu;
        constexpr std::size_t BLOCK = 64;
        std::size_t i = 0;
        for (; i + BLOCK <= count; i += BLOCK) {
            std::uint32_t all = 0xffffffffu;
            for (std::size_t k = 0; k < BLOCK; ++k) {
                std::uint32_t word;
                std::memcpy(&word, pixels + (i + k) * 4, 4);
                all &= word;
            }
            if ((all & ALPHA) != ALPHA)
                return false;
        }
        for (; i < count; ++i) {
            if (pixels[i * 4 + 3] != 0xff)
                return false;
        }
        return true;
    }

    // Previews that are opaque throughout, as pages drawn over white are, are written as RGB: a quarter fewer bytes
    // to deflate, and smaller files. Everything else stays RGBA: drawn pictures as the PDF and the page cache read
    // them, saved page pictures as promised.
    bool written_as_rgb(const RgbaView& pixels, PngCompression compression)
    {
        return compression == PngCompression::Previews
            && all_opaque(pixels.bytes.data(), std::size_t(pixels.width) * pixels.height);
    }

    // Copies a row of pixels behind its filter byte, with or without their alpha. `to` may overlap `row` in the same
    // buffer, either after it (RGBA) or at or before it (RGB): every byte is read before a write can reach it, and
    // the filter byte is written last.
    void put_row(std::uint8_t* to, const std::uint8_t* row, std::uint32_t width, bool rgb)
    {
        if (!rgb) {
            std::memmove(to + 1, row, std::size_t(width) * 4);
            to[0] = 0; // filter type 0: the pixels as they are
            return;
        }
        std::uint32_t x = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // Four pixels at a time: 16 bytes read, then 12 written, which end before the next four start.
            for (; x + 4 <= width; x += 4) {
                std::uint64_t first, second; // R0 G0 B0 A0 R1 G1 B1 A1, R2 G2 B2 A2 R3 G3 B3 A3
                std::memcpy(&first, row + std::size_t(x) * 4, 8);
                std::memcpy(&second, row + std::size_t(x) * 4 + 8, 8);
                const std::uint64_t low = (first & 0xffffffu) | ((first >> 8) & 0xffffff000000u) | (second << 48);
                const std::uint32_t high = std::uint32_t(((second >> 16) & 0xffu) | ((second >> 24) & 0xffffff00u));
                std::uint8_t* out = to + 1 + std::size_t(x) * 3;
                std::memcpy(out, &low, 8);
                std::memcpy(out + 8, &high, 4);
            }
        }
        for (; x < width; ++x) {
            const std::uint8_t* in = row + std::size_t(x) * 4;
            const std::uint8_t r = in[0], g = in[1], b = in[2];
            std::uint8_t* out = to + 1 + std::size_t(x) * 3;
            out[0] = r;
            out[1] = g;
            out[2] = b;
        }
        to[0] = 0;
    }

    // Page pictures repeat rows (blank paper, the sides of frames): a row the same as the one above is written with
    // the Up filter, as zeros, which deflates smaller than the row again. The rows are behind filter type 0 and are
    // looked at from the last up, so that each is compared with the row above as it was.
    void filter_repeated_rows(
        std::uint8_t* filtered, std::size_t row_bytes, std::uint32_t height, PngCompression compression)
    {
        if (compression == PngCompression::Fastest)
            return;
        for (std::size_t y = height; y-- > 1;) {
            std::uint8_t* row = filtered + y * row_bytes;
            if (std::memcmp(row + 1, row + 1 - row_bytes, row_bytes - 1) == 0) {
                row[0] = 2; // Up: the difference from the row above
                std::memset(row + 1, 0, row_bytes - 1);
            }
        }
    }

    std::string png_file(std::uint32_t width, std::uint32_t height, bool rgb, const Compressed& data)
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
        header[9] = rgb ? 2 : 6; // RGB or RGBA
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
    const bool rgb = written_as_rgb(pixels, compression);
    const std::size_t row_bytes = std::size_t(pixels.width) * (rgb ? 3 : 4);
    const std::size_t filtered_size = (row_bytes + 1) * pixels.height;
    auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(filtered_size);
    for (std::uint32_t y = 0; y < pixels.height; ++y)
        put_row(filtered.get() + y * (row_bytes + 1), pixels.bytes.data() + std::size_t(y) * pixels.width * 4,
            pixels.width, rgb);
    filter_repeated_rows(filtered.get(), row_bytes + 1, pixels.height, compression);
    auto compressed = compress_rows(filtered.get(), filtered_size, row_bytes + 1, compression);
    filtered.reset();
    if (!compressed)
        return fail(std::move(compressed.error()));
    return png_file(pixels.width, pixels.height, rgb, *compressed);
}

Result<std::string> encode_png(RgbaRaster&& pixels, PngCompression compression)
{
    const std::size_t image_size = std::size_t(pixels.width) * 4 * pixels.height;
    if (!RgbaView(pixels).complete() || !usable(pixels.width, pixels.height)
        || pixels.pixels.capacity() < image_size + pixels.height) {
        auto png = encode_png(RgbaView(pixels), compression);
        pixels = {};
        return png;
    }
    const bool rgb = written_as_rgb(pixels, compression);
    const std::uint32_t width = pixels.width, height = pixels.height;
    const std::size_t row_bytes = std::size_t(width) * (rgb ? 3 : 4);
    const std::size_t filtered_size = (row_bytes + 1) * height;
    std::vector<std::uint8_t> rows = std::move(pixels.pixels);
    pixels = {};
    if (rgb) {
        // Rows shrink as they move behind their filter bytes, so each lands at or before where it was: the first
        // first, so that no row is overwritten before it moved.
        for (std::size_t y = 0; y < height; ++y)
            put_row(rows.data() + y * (row_bytes + 1), rows.data() + y * width * 4, width, true);
        rows.resize(filtered_size);
    } else {
        rows.resize(filtered_size); // within the capacity: the rows stay where they are
        // Each row moves down behind its filter byte, the last first, so that no row is overwritten before it moved.
        for (std::size_t y = height; y-- > 0;)
            put_row(rows.data() + y * (row_bytes + 1), rows.data() + y * row_bytes, width, false);
    }
    filter_repeated_rows(rows.data(), row_bytes + 1, height, compression);
    auto compressed = compress_rows(rows.data(), filtered_size, row_bytes + 1, compression);
    rows = {};
    if (!compressed)
        return fail(std::move(compressed.error()));
    return png_file(width, height, rgb, *compressed);
}

} // namespace folio::pictures
