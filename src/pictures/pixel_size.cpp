/*
 * Reads the pixel size a PNG or JPEG announces in its header, without decoding. read_pixel_size
 * tries the PNG layout first, then walks JPEG segments. Each reader checks the bytes are there
 * before it reads them, and returns nothing for anything unexpected.
 */
#include "pictures/pixel_size.hpp"

#include <algorithm>
#include <iterator>

namespace folio::pictures {

namespace {

    std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at)
    {
        return b[at] << 8 | b[at + 1];
    }
    std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at)
    {
        return be16(b, at) << 16 | be16(b, at + 2);
    }

    std::optional<PixelSize> png_size(std::span<const std::uint8_t> b)
    {
        constexpr std::uint8_t SIGNATURE[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
        // 24 bytes reach the IHDR's height: 8 of signature, 4 of chunk length, 4 of type, then
        // width at 16 and height at 20.
        if (b.size() < 24 || !std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), b.begin()))
            return std::nullopt;
        if (b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R')
            return std::nullopt;
        const PixelSize size { be32(b, 16), be32(b, 20) };
        // PNG limits each side to 2^31 - 1.
        if (size.width == 0 || size.height == 0 || size.width > 0x7FFFFFFF || size.height > 0x7FFFFFFF)
            return std::nullopt;
        return size;
    }

    std::optional<PixelSize> jpeg_size(std::span<const std::uint8_t> b)
    {
        if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8)
            return std::nullopt;
        std::size_t at = 2;
        // Each segment starts with 0xFF and a marker byte. Four bytes are needed to read a
        // segment's length.
        while (at + 4 <= b.size()) {
            if (b[at] != 0xFF)
                return std::nullopt;
            const std::uint8_t marker = b[at + 1];
            if (marker == 0xFF) { // fill byte
                ++at;
                continue;
            }
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // markers without a length
                at += 2;
                continue;
            }
            if (marker == 0xD9 || marker == 0xDA) // end of image, start of scan: no frame header came
                return std::nullopt;
            const std::uint32_t length = be16(b, at + 2);
            if (length < 2)
                return std::nullopt;
            // Start-of-frame markers are C0 to CF, except C4 (Huffman tables), C8 (reserved) and
            // CC (arithmetic coding conditions).
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) {
                if (length < 7 || at + 9 > b.size())
                    return std::nullopt;
                // The frame header holds its length at 2, its precision at 4, the height at 5 and
                // the width at 7; at + 9 covers the width's two bytes.
                const PixelSize size { be16(b, at + 7), be16(b, at + 5) };
                if (size.width == 0 || size.height == 0)
                    return std::nullopt;
                return size;
            }
            // The length counts its own two bytes but not the marker's: a segment of length 16 at
            // offset 2 leads to offset 20.
            at += 2 + length;
        }
        return std::nullopt;
    }

} // namespace

std::optional<PixelSize> read_pixel_size(std::span<const std::uint8_t> bytes)
{
    if (auto size = png_size(bytes))
        return size;
    return jpeg_size(bytes);
}

} // namespace folio::pictures
