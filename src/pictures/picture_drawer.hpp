#pragma once

#include "core/rgba_raster.hpp"
#include "pictures/picture_convert.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The drawing of metafiles and bitmaps into pixels. Each platform provides these functions in its own folder
// (linux/ now); CMake picks the folder, callers never test the platform. Both may be called from several threads
// at once: on Linux every call owns its cairo, librsvg, libemf2svg and gdk-pixbuf objects, so no lock is taken.
namespace folio::pictures {

// The most pixels any bitmap (on its own or inside a metafile) is decoded to: 100 MB at 4 bytes a pixel, more than
// a page-sized scan at 400 pixels per inch. Headers are read first and larger pictures are refused before decoding.
inline constexpr std::uint64_t MAX_DECODED_PIXELS = 25'000'000;

using folio::RgbaRaster;

enum class MetafileFormat { Wmf, Emf };

// Draws a WMF or EMF stretched to exactly `size` on a transparent canvas, anti-aliased. Returns nothing when the
// metafile cannot be read or drawn. `size` is at most MAX_PICTURE_SIDE a side.
std::optional<RgbaRaster> draw_metafile(MetafileFormat format, std::span<const std::uint8_t> bytes, PixelSize size);

// Takes a drawing a band of rows at a time, top to bottom.
class RowSink {
public:
    virtual ~RowSink() = default;
    // `count` rows of the drawing's width, straight RGBA as in RgbaRaster, valid during the call only.
    virtual void take_rows(const std::uint8_t* rows, std::uint32_t count) = 0;
};

// Draws as draw_metafile does, `band_rows` rows at a time (at least 1), so that no more than a band of pixels is
// held: each band is the same metafile drawn again, moved up by whole pixels, and its rows are exactly those of
// draw_metafile's picture. Returns false where draw_metafile returns nothing; `sink` may have taken rows by then.
bool draw_metafile_rows(
    MetafileFormat format, std::span<const std::uint8_t> bytes, PixelSize size, std::uint32_t band_rows, RowSink& sink);

// Decodes a BMP, GIF (its first frame) or TIFF at its own pixel size, scaled down with smooth filtering when its
// longer side exceeds MAX_PICTURE_SIDE. Returns nothing for anything else, for damaged data and for pictures whose
// header announces more pixels than may be decoded.
std::optional<RgbaRaster> draw_bitmap(std::span<const std::uint8_t> bytes);

} // namespace folio::pictures
