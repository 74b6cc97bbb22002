// The drawing of EMF pictures (through libemf2svg and librsvg), a shared module that `folioscope` loads the first
// time a file has one. It exports two functions.
#include "modules.hpp"
#include "pictures/picture_drawer.hpp"

#include <type_traits>

using folio::pictures::MetafileFormat;

extern "C" __attribute__((visibility("default"))) void folioscope_draw_metafile(int format, const std::uint8_t* bytes,
    std::size_t size, const folio::pictures::PixelSize* pixels, std::optional<folio::RgbaRaster>* out)
{
    *out = folio::pictures::draw_metafile(static_cast<MetafileFormat>(format), { bytes, size }, *pixels);
}

extern "C" __attribute__((visibility("default"))) bool folioscope_draw_metafile_rows(int format,
    const std::uint8_t* bytes, std::size_t size, const folio::pictures::PixelSize* pixels, std::uint32_t band_rows,
    folio::pictures::RowSink* sink)
{
    return folio::pictures::draw_metafile_rows(
        static_cast<MetafileFormat>(format), { bytes, size }, *pixels, band_rows, *sink);
}

static_assert(std::is_same_v<decltype(&folioscope_draw_metafile), folio::cli::DrawMetafileFunction>);
static_assert(std::is_same_v<decltype(&folioscope_draw_metafile_rows), folio::cli::DrawMetafileRowsFunction>);
