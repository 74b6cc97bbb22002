#pragma once

#include "core/rgba_raster.hpp"
#include "pictures/deflated_samples.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folio::pictures {

// A picture drawn here (a metafile, a bitmap, a recoloured picture), as the page scenes that show it hold it. It
// keeps either its pixels, for a conversion that draws them once more and then lets the document go; or only its
// PNG, which is smaller to keep; or, for a conversion's large pictures, only its samples as a PDF embeds them, which
// are small too and go into a PDF as they are. Never changes once made; shared between threads as
// shared_ptr<const DrawnPicture>.
class DrawnPicture {
public:
    // A picture keeping its pixels. Nothing when the raster does not hold every pixel its size says, or is empty.
    static std::shared_ptr<const DrawnPicture> from_pixels(RgbaRaster pixels);
    // A picture keeping only its PNG (see png()): encoded here. Nothing when the raster is incomplete or encoding
    // fails.
    static std::shared_ptr<const DrawnPicture> as_png(const RgbaRaster& pixels);
    // A picture keeping only `png`, the PNG of width x height pixels as the one PNG writer wrote it (see png()).
    // Nothing when it is empty or a side is 0.
    static std::shared_ptr<const DrawnPicture> from_png(
        std::vector<std::uint8_t> png, std::uint32_t width, std::uint32_t height);
    // A picture keeping only its samples. Nothing when a side is 0 or there are no colour samples.
    static std::shared_ptr<const DrawnPicture> from_samples(DeflatedSamples samples);

    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    // The pixels, or null when only the PNG is kept.
    const RgbaRaster* pixels() const { return m_pixels ? &*m_pixels : nullptr; }
    // The samples, or null unless only they are kept.
    const DeflatedSamples* samples() const { return m_samples ? &*m_samples : nullptr; }
    // The pixels, decoded from the PNG or the samples when they are not kept (a translucent pixel of the samples
    // has the colour they give it: drawn, it is the same). Nothing when they cannot be decoded.
    std::optional<RgbaRaster> decoded_pixels() const;
    // The picture as the one PNG writer writes drawn pictures (PngCompression::Fastest). For a picture keeping its
    // pixels or samples it is encoded on the first call, once, whichever thread asks; empty if that fails.
    const std::vector<std::uint8_t>& png() const;
    // A number no other drawn picture of this process has: a name for it in a PDF, which holds a picture once.
    std::uint64_t serial() const { return m_serial; }

    DrawnPicture(const DrawnPicture&) = delete;
    DrawnPicture& operator=(const DrawnPicture&) = delete;

private:
    DrawnPicture(std::uint32_t width, std::uint32_t height);

    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint64_t m_serial;
    std::optional<RgbaRaster> m_pixels;
    std::optional<DeflatedSamples> m_samples;
    mutable std::once_flag m_encoded;
    mutable std::vector<std::uint8_t> m_png;
};

using DrawnPictureList = std::vector<std::shared_ptr<const DrawnPicture>>;

// A page scene names the drawn pictures it shows instead of carrying them: "drawn:N" is picture N (decimal, from 0)
// of the scene's list.
std::string drawn_picture_name(std::size_t index);
// The N of such a name; nothing for any other text (a data URL, say).
std::optional<std::size_t> drawn_picture_index(std::string_view name);

} // namespace folio::pictures
