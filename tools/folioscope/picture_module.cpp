// The decoding of bitmaps (BMP, GIF, TIFF) through gdk-pixbuf, a shared module that `folioscope` loads the first
// time a file has such a picture, so that other runs never load gdk-pixbuf and the GIO and GObject libraries it
// names. It exports one function. WMF pictures are played by the program itself and EMF pictures drawn by a module
// of their own (emf_module.cpp).
#include "modules.hpp"
#include "pictures/picture_drawer.hpp"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) void folioscope_draw_bitmap(
    const std::uint8_t* bytes, std::size_t size, std::optional<folio::RgbaRaster>* out)
{
    *out = folio::pictures::draw_bitmap({ bytes, size });
}

static_assert(std::is_same_v<decltype(&folioscope_draw_bitmap), folio::cli::DrawBitmapFunction>);
