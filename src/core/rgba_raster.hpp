#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace folio {

// The one raster type of the renderer, the pictures and the exports: width x height pixels, each R, G, B, A with
// eight bits, straight (not premultiplied by alpha), rows top to bottom without padding.
struct RgbaRaster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// A look at pixels laid out as in RgbaRaster, owned elsewhere (a raster, a window's icon).
struct RgbaView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> bytes;

    RgbaView() = default;
    RgbaView(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> b)
        : width(w)
        , height(h)
        , bytes(b)
    {
    }
    RgbaView(const RgbaRaster& raster)
        : RgbaView(raster.width, raster.height, raster.pixels)
    {
    }

    // True when the bytes hold every pixel the size says.
    bool complete() const { return bytes.size() >= std::uint64_t(width) * height * 4; }
};

// A straight colour channel premultiplied by its alpha, rounded as cairo (pixman) does when it reads a PNG, so that
// pixels handed over without a PNG look exactly as the PNG would have.
constexpr std::uint32_t premultiplied_channel(std::uint32_t alpha, std::uint32_t colour)
{
    const std::uint32_t t = alpha * colour + 0x80;
    return (t + (t >> 8)) >> 8;
}

} // namespace folio
