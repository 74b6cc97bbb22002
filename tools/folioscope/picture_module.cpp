// The drawing of WMF pictures and bitmaps, a shared module that `folioscope` loads the first time a file has such a
// picture, so that other runs never load gdk-pixbuf. It exports two functions. EMF pictures are drawn by a module of
// their own (emf_module.cpp), since only they need libemf2svg and librsvg, which cost several times more to load.
#include "modules.hpp"
#include "pictures/linux/wmf_player.hpp"
#include "pictures/picture_drawer.hpp"

#include <type_traits>

using folio::pictures::MetafileFormat;

extern "C" __attribute__((visibility("default"))) void folioscope_draw_metafile(int format, const std::uint8_t* bytes,
    std::size_t size, const folio::pictures::PixelSize* pixels, std::optional<folio::RgbaRaster>* out)
{
    if (static_cast<MetafileFormat>(format) == MetafileFormat::Wmf)
        *out = folio::pictures::linux_impl::draw_wmf({ bytes, size }, *pixels);
    else
        out->reset();
}

extern "C" __attribute__((visibility("default"))) bool folioscope_draw_metafile_rows(int format,
    const std::uint8_t* bytes, std::size_t size, const folio::pictures::PixelSize* pixels, std::uint32_t band_rows,
    folio::pictures::RowSink* sink)
{
    return static_cast<MetafileFormat>(format) == MetafileFormat::Wmf
        && folio::pictures::linux_impl::draw_wmf_rows({ bytes, size }, *pixels, band_rows, *sink);
}

extern "C" __attribute__((visibility("default"))) void folioscope_draw_bitmap(
    const std::uint8_t* bytes, std::size_t size, std::optional<folio::RgbaRaster>* out)
{
    *out = folio::pictures::draw_bitmap({ bytes, size });
}

static_assert(std::is_same_v<decltype(&folioscope_draw_metafile), folio::cli::DrawMetafileFunction>);
static_assert(std::is_same_v<decltype(&folioscope_draw_metafile_rows), folio::cli::DrawMetafileRowsFunction>);
static_assert(std::is_same_v<decltype(&folioscope_draw_bitmap), folio::cli::DrawBitmapFunction>);
