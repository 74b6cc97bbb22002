#include "export/batch_cost.hpp"

#include "pictures/pixel_size.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace folio::output {

namespace {

    // One picture counts for at most this much: a damaged header announcing 65535 × 65535 pixels must not make a
    // file look larger than any real one.
    constexpr std::uint64_t MOST_PER_PICTURE = std::uint64_t(1) << 28;
    constexpr std::uint32_t MOST_PIXELS_A_SIDE = 4000;
    constexpr double DRAWN_DPI = 300;
    constexpr double EMUS_PER_INCH = 914400;

    std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at)
    {
        return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8;
    }
    std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at)
    {
        return le16(b, at) | le16(b, at + 2) << 16;
    }

    std::uint32_t drawn_side(std::int32_t emus)
    {
        if (emus <= 0)
            return 1;
        double pixels = std::round(emus / EMUS_PER_INCH * DRAWN_DPI);
        return std::uint32_t(std::clamp(pixels, 1.0, double(MOST_PIXELS_A_SIDE)));
    }

    // The bytes of the picture whose drawing-layer record (a blip) starts at `at`, or 0 when no picture starts
    // there. A record header is 8 bytes: version and instance (16 bits, the version in the low 4), type (16 bits),
    // length (32 bits). One 16-byte id follows, two when the instance is odd. Bitmaps (JPEG, PNG) then have a tag
    // byte before the picture's own bytes; metafiles (EMF, WMF) a 34-byte header: uncompressed size, bounds, size in
    // EMUs, saved size, compression (0 deflate, 0xFE none) and filter (always 0xFE).
    std::uint64_t blip_bytes(std::span<const std::uint8_t> bytes, std::size_t at)
    {
        const std::uint32_t version_instance = le16(bytes, at);
        if ((version_instance & 0xF) != 0)
            return 0;
        const std::uint32_t instance = version_instance >> 4;
        const std::uint32_t type = le16(bytes, at + 2);
        const std::size_t start = at + 8 + ((instance & 1) ? 32 : 16);
        const bool jpeg = type == 0xF01D && (instance >> 1 == 0x46A >> 1 || instance >> 1 == 0x6E2 >> 1);
        const bool png = type == 0xF01E && instance >> 1 == 0x6E0 >> 1;
        if (jpeg || png) {
            if (start + 1 >= bytes.size())
                return 0;
            auto rest = bytes.subspan(start + 1);
            auto size = pictures::read_pixel_size(rest.first(std::min<std::size_t>(rest.size(), 64 * 1024)));
            return size ? std::min(std::uint64_t(size->width) * size->height * 4, MOST_PER_PICTURE) : 0;
        }
        const bool emf = type == 0xF01A && instance >> 1 == 0x3D4 >> 1;
        const bool wmf = type == 0xF01B && instance >> 1 == 0x216 >> 1;
        if (!emf && !wmf)
            return 0;
        if (start + 34 > bytes.size())
            return 0;
        const std::uint8_t compression = bytes[start + 32];
        const std::uint8_t filter = bytes[start + 33];
        if ((compression != 0 && compression != 0xFE) || filter != 0xFE)
            return 0;
        const auto width = std::int32_t(le32(bytes, start + 20));
        const auto height = std::int32_t(le32(bytes, start + 24));
        if (width <= 0 || height <= 0)
            return 0;
        return 2 * std::uint64_t(drawn_side(width)) * drawn_side(height) * 4;
    }

    // The pictures whose records have their type's high byte (every blip type is 0xF0xx, 3 bytes into its record)
    // at a place from 3 up to `end`; memchr finds those bytes fast. Records may run past `end`, not past the bytes.
    std::uint64_t pictures_bytes(std::span<const std::uint8_t> bytes, std::size_t end)
    {
        std::uint64_t cost = 0;
        const std::uint8_t* data = bytes.data();
        for (std::size_t at = 3; at < end;) {
            const void* hit = std::memchr(data + at, 0xF0, end - at);
            if (!hit)
                break;
            const std::size_t found = std::size_t(static_cast<const std::uint8_t*>(hit) - data);
            if (found + 5 <= bytes.size())
                cost += blip_bytes(bytes, found - 3);
            at = found + 1;
        }
        return cost;
    }

} // namespace

std::uint64_t guess_cost(std::span<const std::uint8_t> bytes)
{
    return bytes.size() + pictures_bytes(bytes, bytes.size());
}

std::uint64_t guess_file_cost(const std::filesystem::path& file)
{
    // Read a window at a time; consecutive windows overlap by what one record needs to be read whole (a JPEG's
    // frame header may come after 64 KiB of other segments), so a record is counted once, in the window where its
    // type's byte lies before the overlap.
    constexpr std::size_t WINDOW = std::size_t(1) << 20;
    constexpr std::size_t OVERLAP = 64 * 1024 + 128;
    // Only regular files: opening a pipe named like a Publisher file would wait for a writer.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(file.c_str(), "rb"), std::fclose);
    if (!stream)
        return 0;
    std::unique_ptr<std::uint8_t[]> window(new std::uint8_t[WINDOW]);
    std::uint64_t cost = 0;
    std::size_t kept = 0; // bytes at the start of the window carried over from the previous one
    for (;;) {
        const std::size_t read = std::fread(window.get() + kept, 1, WINDOW - kept, stream.get());
        const std::size_t size = kept + read;
        cost += read;
        const bool last = read < WINDOW - kept;
        const std::size_t end = last ? size : size - OVERLAP;
        cost += pictures_bytes({ window.get(), size }, end);
        if (last)
            return cost;
        // The next window starts 3 bytes before the first place not looked at, where a record's start lies.
        kept = size - (end - 3);
        std::memmove(window.get(), window.get() + end - 3, kept);
    }
}

} // namespace folio::output
