/*
 * Rewrites an EMF so that each rectangle gradient fill becomes STRETCHDIBITS records, each
 * carrying a small 24-bit bitmap of its ramp. Other records, triangle gradients included, are
 * copied as they are. The header's byte and record counts are then patched to the new stream. Any
 * record with a bad length returns the input unchanged, and so does a file with no rewritten
 * gradient.
 */
#include "pictures/linux/emf_gradients.hpp"

#include <algorithm>
#include <cstring>

namespace folio::pictures::linux_impl {

namespace {

    // Little-endian reads; callers check that the bytes are there.
    std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at)
    {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t { b[at + 3] } << 24;
    }
    std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at)
    {
        return std::uint16_t(b[at] | b[at + 1] << 8);
    }
    void put32(std::vector<std::uint8_t>& b, std::uint32_t v)
    {
        for (int k = 0; k < 4; ++k)
            b.push_back(std::uint8_t(v >> (8 * k)));
    }
    void put16(std::vector<std::uint8_t>& b, std::uint16_t v)
    {
        b.push_back(std::uint8_t(v));
        b.push_back(std::uint8_t(v >> 8));
    }

    constexpr std::uint32_t EMR_EOF = 14;
    constexpr std::uint32_t EMR_STRETCHDIBITS = 81;
    constexpr std::uint32_t EMR_GRADIENTFILL = 118;
    constexpr std::uint32_t GRADIENT_FILL_RECT_H = 0;
    constexpr std::uint32_t GRADIENT_FILL_RECT_V = 1;
    // libemf2svg places bitmaps keeping their aspect ratio, so a ramp has the shape of its rectangle, at most this
    // many pixels on its longer side; all ramps of one metafile together take at most RAMP_BYTES.
    constexpr int LONG_SIDE = 256;
    // 32 MiB.
    constexpr std::size_t RAMP_BYTES = 32u << 20;

    // Channels are 16-bit in the record and divided by 256, so 0xFF00 becomes 255.0.
    struct Vertex {
        std::int32_t x, y;
        double r, g, b;
    };

    // One STRETCHDIBITS record drawing a ramp from `from` to `to` over the rectangle between the two vertices.
    void append_ramp(
        std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bounds, Vertex from, Vertex to, bool horizontal)
    {
        // Ramps run left to right or top to bottom.
        if (horizontal ? from.x > to.x : from.y > to.y)
            std::swap(from, to);
        const std::int32_t x0 = std::min(from.x, to.x), y0 = std::min(from.y, to.y);
        const std::int64_t width = std::int64_t(std::max(from.x, to.x)) - x0;
        const std::int64_t height = std::int64_t(std::max(from.y, to.y)) - y0;
        // Worked example: a 1000 x 250 rectangle gives longer 1000, columns 256 and rows int(64 +
        // 0.5) = 64. A zero-sized rectangle still gets a 1 x 1 bitmap, since longer is at least 1.
        const double longer = double(std::max<std::int64_t>({ width, height, 1 }));
        const int columns = std::max(1, int(LONG_SIDE * double(width) / longer + 0.5));
        const int rows = std::max(1, int(LONG_SIDE * double(height) / longer + 0.5));
        // DIB rows are padded to 4 bytes: 5 columns take 15 bytes and a stride of 16.
        const std::uint32_t stride = (std::uint32_t(columns) * 3 + 3) & ~3u;
        const std::uint32_t bits_size = stride * std::uint32_t(rows);
        // 80 bytes of record fields, then the 40-byte BITMAPINFOHEADER at offset 80, then the bits
        // at offset 120.
        const std::uint32_t size = 80 + 40 + bits_size;

        put32(out, EMR_STRETCHDIBITS);
        put32(out, size);
        // The gradient record's own bounding rectangle, its bytes 8 to 24.
        out.insert(out.end(), bounds.begin(), bounds.end());
        put32(out, std::uint32_t(x0));
        put32(out, std::uint32_t(y0));
        put32(out, 0); // source x, y
        put32(out, 0);
        put32(out, std::uint32_t(columns));
        put32(out, std::uint32_t(rows));
        put32(out, 80); // header offset and size
        put32(out, 40);
        put32(out, 120); // bits offset and size
        put32(out, bits_size);
        put32(out, 0); // DIB_RGB_COLORS
        put32(out, 0x00CC0020); // SRCCOPY
        // The destination is the rectangle's full size, so the columns x rows ramp is stretched
        // over it.
        put32(out, std::uint32_t(width));
        put32(out, std::uint32_t(height));
        // BITMAPINFOHEADER: bottom-up, 24 bits a pixel.
        put32(out, 40);
        put32(out, std::uint32_t(columns));
        put32(out, std::uint32_t(rows));
        put16(out, 1);
        put16(out, 24);
        for (int i = 0; i < 6; ++i)
            put32(out, 0);
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                // Bottom-up: the first row stored is the bottom one.
                const double t = horizontal ? (columns > 1 ? double(column) / (columns - 1) : 0.0)
                                            : (rows > 1 ? double(rows - 1 - row) / (rows - 1) : 0.0);
                // Stored blue, green, red, as 24-bit DIBs order them. The fraction is cut off, not
                // rounded.
                out.push_back(std::uint8_t(from.b + (to.b - from.b) * t));
                out.push_back(std::uint8_t(from.g + (to.g - from.g) * t));
                out.push_back(std::uint8_t(from.r + (to.r - from.r) * t));
            }
            // Zero padding up to the stride.
            out.resize(out.size() + (stride - std::uint32_t(columns) * 3), 0);
        }
    }

} // namespace

std::vector<std::uint8_t> gradients_as_bitmaps(std::span<const std::uint8_t> emf)
{
    std::vector<std::uint8_t> unchanged(emf.begin(), emf.end());
    if (emf.size() < 88)
        return unchanged;
    // The header's size, read from offset 4, must cover at least the 88 bytes the header fields
    // occupy and lie within the file.
    const std::size_t header_size = u32(emf, 4);
    if (header_size < 88 || header_size > emf.size())
        return unchanged;

    std::vector<std::uint8_t> out(emf.begin(), emf.begin() + std::ptrdiff_t(header_size));
    // `records` starts at 1 for the header.
    std::size_t at = header_size, records = 1, ramp_bytes = 0;
    bool rewritten = false;
    while (at + 8 <= emf.size()) {
        const std::uint32_t type = u32(emf, at), length = u32(emf, at + 4);
        // Comparing against what remains, rather than adding, avoids overflow. A non-multiple of 4
        // is rejected too.
        if (length < 8 || length % 4 != 0 || length > emf.size() - at)
            return unchanged;
        const auto record = emf.subspan(at, length);
        bool replaced = false;
        // The record holds its bounds at 8, the vertex count at 24, the shape count at 28, the
        // mode at 32, then 16-byte vertices from 36, then 8-byte pairs of vertex indices.
        if (type == EMR_GRADIENTFILL && length >= 36) {
            const std::uint32_t vertices = u32(record, 24), shapes = u32(record, 28), mode = u32(record, 32);
            const bool rect_mode = mode == GRADIENT_FILL_RECT_H || mode == GRADIENT_FILL_RECT_V;
            // Counts are checked by division so that they cannot overflow. Because vertices is
            // within (length - 36) / 16, `vertices * 16` is within length.
            if (rect_mode && vertices <= (length - 36) / 16 && shapes <= (length - 36 - vertices * 16) / 8
                && shapes <= 4096) {
                const auto vertex = [&](std::uint32_t i) {
                    const std::size_t v = 36 + std::size_t(i) * 16;
                    return Vertex { std::int32_t(u32(record, v)), std::int32_t(u32(record, v + 4)),
                        u16(record, v + 8) / 256.0, u16(record, v + 10) / 256.0, u16(record, v + 12) / 256.0 };
                };
                const std::size_t list = 36 + std::size_t(vertices) * 16;
                // The budget is checked before each ramp, so the total can pass RAMP_BYTES by one
                // ramp. After that, no further rectangle gets a ramp.
                for (std::uint32_t s = 0; s < shapes && ramp_bytes < RAMP_BYTES; ++s) {
                    const std::uint32_t a = u32(record, list + s * 8), b = u32(record, list + s * 8 + 4);
                    // A pair naming a vertex past the list draws nothing.
                    if (a >= vertices || b >= vertices)
                        continue;
                    const std::size_t before = out.size();
                    append_ramp(out, record.subspan(8, 16), vertex(a), vertex(b), mode == GRADIENT_FILL_RECT_H);
                    ramp_bytes += out.size() - before;
                    ++records;
                }
                // The original record is dropped once it is valid, even if no pair produced a
                // ramp.
                replaced = rewritten = true;
            }
        }
        if (!replaced) {
            out.insert(out.end(), record.begin(), record.end());
            ++records;
        }
        at += length;
        // Anything after the end-of-file record is left out.
        if (type == EMR_EOF)
            break;
    }
    if (!rewritten)
        return unchanged;
    // The header's byte and record counts follow the new records.
    const std::uint32_t bytes = std::uint32_t(out.size()), count = std::uint32_t(records);
    // Offsets 48 and 52 of the header hold the file's byte count and record count.
    std::memcpy(out.data() + 48, &bytes, 4);
    std::memcpy(out.data() + 52, &count, 4);
    return out;
}

} // namespace folio::pictures::linux_impl
