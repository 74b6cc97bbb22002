/*
 * Reads little-endian fields from a WMF's bytes to find its frame. read_placeable_header takes it
 * from the 22-byte header. read_wmf_window walks the records to the first set-window-extent. Each
 * record gives its size in 16-bit words, then its function code, then its parameters, y before x.
 * Both results have their corners ordered, so left <= right and top <= bottom.
 */
#include "pictures/wmf_header.hpp"

#include <algorithm>
#include <limits>

namespace folio::pictures {

namespace {

    std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at)
    {
        // Bytes promote to int before the shift. The caller must keep at + 1 inside the span.
        return b[at] | b[at + 1] << 8;
    }
    std::int16_t s16(std::span<const std::uint8_t> b, std::size_t at)
    {
        return static_cast<std::int16_t>(u16(b, at));
    }
    std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at)
    {
        return u16(b, at) | std::uint32_t { u16(b, at + 2) } << 16;
    }

    constexpr std::uint16_t META_EOF = 0x0000;
    constexpr std::uint16_t META_SETWINDOWORG = 0x020B;
    constexpr std::uint16_t META_SETWINDOWEXT = 0x020C;
    constexpr std::size_t PLACEABLE_SIZE = 22;

    std::int32_t saturate16(std::int32_t v)
    {
        // An origin plus an extent can leave the 16-bit range: 30000 + 10000 clamps to 32767.
        return std::clamp<std::int32_t>(
            v, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max());
    }

    struct WindowScan {
        struct {
            std::int32_t x = 0;
            std::int32_t y = 0;
        } origin;
        std::int16_t ext_x = 0;
        std::int16_t ext_y = 0;
        bool found_extent = false;
    };

    // Walks the records of a metafile body (the bytes after any placeable header) up to the first window extent.
    WindowScan scan_window(std::span<const std::uint8_t> body)
    {
        WindowScan scan;
        if (body.size() < 18)
            return scan;
        // The metafile header gives its own size in words at offset 2; records begin after it,
        // e.g. at byte 18 for 9 words.
        std::size_t at = std::size_t { u16(body, 2) } * 2;
        while (at + 6 <= body.size()) {
            const std::uint32_t words = u32(body, at);
            // Fewer than 3 words cannot hold the size and the function; more than remain would
            // read past the end. Dividing the remainder avoids overflow.
            if (words < 3 || words > (body.size() - at) / 2)
                return scan;
            const std::uint16_t function = u16(body, at + 4);
            if (function == META_EOF)
                return scan;
            // More than 4 words guarantees both parameters at at + 6 and at + 8 lie inside the
            // record.
            if (function == META_SETWINDOWORG && words > 4) {
                scan.origin.y = s16(body, at + 6);
                scan.origin.x = s16(body, at + 8);
            } else if (function == META_SETWINDOWEXT && words > 4) {
                scan.ext_y = s16(body, at + 6);
                scan.ext_x = s16(body, at + 8);
                // A zero extent still ends the scan, so any later extent is ignored.
                scan.found_extent = scan.ext_x != 0 && scan.ext_y != 0;
                return scan;
            }
            at += std::size_t { words } * 2;
        }
        return scan;
    }

} // namespace

std::optional<PlaceableHeader> read_placeable_header(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < PLACEABLE_SIZE || u32(bytes, 0) != PLACEABLE_WMF_KEY)
        return std::nullopt;
    PlaceableHeader header;
    const std::int32_t a = s16(bytes, 6), b = s16(bytes, 8), c = s16(bytes, 10), d = s16(bytes, 12);
    // The corners may come in either order: a = 100, c = -50 gives left -50, right 100.
    header.frame = { std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d) };
    header.units_per_inch = u16(bytes, 14);
    return header;
}

std::optional<LogicalRect> read_wmf_window(std::span<const std::uint8_t> bytes)
{
    const WindowScan scan = scan_window(bytes);
    if (!scan.found_extent)
        return std::nullopt;
    // A negative extent puts the far edge before the origin: origin 0, extent -200 gives left
    // -200, right 0.
    const std::int32_t far_x = saturate16(scan.origin.x + scan.ext_x);
    const std::int32_t far_y = saturate16(scan.origin.y + scan.ext_y);
    return LogicalRect { std::min(scan.origin.x, far_x), std::min(scan.origin.y, far_y), std::max(scan.origin.x, far_x),
        std::max(scan.origin.y, far_y) };
}

} // namespace folio::pictures
