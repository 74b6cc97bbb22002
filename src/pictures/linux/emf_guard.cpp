#include "pictures/linux/emf_guard.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace folio::pictures::linux_impl {

namespace {

    std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at)
    {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t { b[at + 3] } << 24;
    }
    std::int32_t s32(std::span<const std::uint8_t> b, std::size_t at)
    {
        return static_cast<std::int32_t>(u32(b, at));
    }

    constexpr std::uint32_t EMR_HEADER = 1;
    constexpr std::uint32_t EMR_EOF = 14;
    constexpr std::uint32_t EMR_COMMENT = 70;
    constexpr std::uint32_t EMFPLUS_SIGNATURE = 0x2B464D45; // "EMF+"
    constexpr std::uint16_t EMFPLUS_HEADER = 0x4001;
    constexpr std::uint32_t EMR_EXTTEXTOUTA = 83;
    constexpr std::uint32_t EMR_EXTTEXTOUTW = 84;
    constexpr std::uint32_t EMR_SMALLTEXTOUT = 108;
    // A record type libemf2svg reads no further than its size.
    constexpr std::uint32_t EMR_IGNORED = 102; // EMR_GLSRECORD
    constexpr std::uint32_t ETO_GLYPH_INDEX = 0x10;
    // librsvg keeps every element in memory; a quarter of a million records is far beyond real pictures.
    constexpr std::size_t MAX_RECORDS = 250'000;
    constexpr std::uint64_t MAX_BITMAP_PIXELS = MAX_DECODED_PIXELS;

    // Drawing records whose first field after the size is a rectangle (bounds or box).
    bool draws(std::uint32_t type)
    {
        switch (type) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8: // poly* records
        case 42:
        case 43:
        case 44:
        case 45:
        case 46:
        case 47: // ellipse, rectangle, round rect, arc, chord, pie
        case 55:
        case 56: // arcto, polydraw
        case 62:
        case 63:
        case 64: // fill, stroke-and-fill, stroke path
        case 71:
        case 72:
        case 73:
        case 74: // fill, frame, invert, paint region
        case 76:
        case 77:
        case 78:
        case 79:
        case 80:
        case 81: // bitmaps
        case 83:
        case 84: // text
        case 85:
        case 86:
        case 87:
        case 88:
        case 89:
        case 90:
        case 91:
        case 92: // 16-bit poly* records
        case 114:
        case 116:
        case 118: // alpha blend, transparent blt, gradient fill
            return true;
        default:
            return false;
        }
    }

    // Where a bitmap record keeps the offset of its bitmap header (and, for MASKBLT, of its mask's).
    struct HeaderOffsets {
        std::size_t at[2];
        int count;
    };
    HeaderOffsets bitmap_header_offsets(std::uint32_t type)
    {
        switch (type) {
        case 80:
        case 81: // SETDIBITSTODEVICE, STRETCHDIBITS
            return { { 48, 0 }, 1 };
        case 76:
        case 77:
        case 114:
        case 116: // BITBLT, STRETCHBLT, ALPHABLEND, TRANSPARENTBLT
            return { { 84, 0 }, 1 };
        case 78: // MASKBLT
            return { { 84, 112 }, 2 };
        case 79: // PLGBLT
            return { { 96, 124 }, 2 };
        case 93:
        case 94: // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
            return { { 16, 0 }, 1 };
        default:
            return { { 0, 0 }, 0 };
        }
    }

    bool bitmap_too_large(std::span<const std::uint8_t> record, std::size_t offset_field)
    {
        if (offset_field + 4 > record.size())
            return false;
        const std::uint32_t at = u32(record, offset_field);
        if (at == 0 || at > record.size() || record.size() - at < 12)
            return false;
        const std::uint32_t header = u32(record, at);
        std::uint64_t width, height;
        if (header == 12) {
            width = record[at + 4] | record[at + 5] << 8;
            height = record[at + 6] | record[at + 7] << 8;
        } else {
            width = std::uint64_t(std::llabs(s32(record, at + 4)));
            height = std::uint64_t(std::llabs(s32(record, at + 8)));
        }
        return width > 65535 || height > 65535 || width * height > MAX_BITMAP_PIXELS;
    }

} // namespace

bool defuse_emf(std::span<std::uint8_t> emf, PixelSize size)
{
    if (emf.size() < 88 || u32(emf, 0) != EMR_HEADER)
        return false;
    const double bounds_w = std::max(1.0, double(s32(emf, 16)) - s32(emf, 8));
    const double bounds_h = std::max(1.0, double(s32(emf, 20)) - s32(emf, 12));
    const double scale_x = size.width / bounds_w, scale_y = size.height / bounds_h;
    // As for WMF: covering the canvas 64 times over is the most drawing a picture may ask for.
    double budget = 64.0 * size.width * size.height + 4e7;

    std::size_t at = 0, records = 0;
    while (at + 8 <= emf.size()) {
        const std::uint32_t type = u32(emf, at), length = u32(emf, at + 4);
        if (length < 8 || length % 4 != 0 || length > emf.size() - at)
            return false;
        if (++records > MAX_RECORDS)
            return false;
        const auto record = emf.subspan(at, length);
        if (type == EMR_EOF)
            break;
        // An EMF+ header whose dual flag is clear announces that the GDI records, the only ones drawn here, are
        // missing: such a picture would come out blank, so it is counted as one that cannot be drawn.
        if (type == EMR_COMMENT && length >= 20 && u32(record, 12) == EMFPLUS_SIGNATURE
            && (record[16] | record[17] << 8) == EMFPLUS_HEADER && !(record[18] & 1))
            return false;
        if (draws(type) && length >= 24) {
            const double w = std::fabs(double(s32(record, 16)) - s32(record, 8));
            const double h = std::fabs(double(s32(record, 20)) - s32(record, 12));
            budget
                -= std::clamp(w * scale_x, 1.0, double(size.width)) * std::clamp(h * scale_y, 1.0, double(size.height))
                + 256;
            if (budget < 0)
                return false;
        }
        bool drop = false;
        if ((type == EMR_EXTTEXTOUTA || type == EMR_EXTTEXTOUTW) && length >= 56)
            drop = u32(record, 52) & ETO_GLYPH_INDEX;
        else if (type == EMR_SMALLTEXTOUT && length >= 24)
            drop = u32(record, 20) & ETO_GLYPH_INDEX;
        const HeaderOffsets headers = bitmap_header_offsets(type);
        for (int i = 0; i < headers.count; ++i)
            drop = drop || bitmap_too_large(record, headers.at[i]);
        if (drop) {
            record[0] = EMR_IGNORED;
            record[1] = record[2] = record[3] = 0;
        }
        at += length;
    }
    return true;
}

} // namespace folio::pictures::linux_impl
