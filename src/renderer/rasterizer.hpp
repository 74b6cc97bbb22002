#pragma once

#include "core/result.hpp"
#include "core/rgba_raster.hpp"
#include "renderer/display_list.hpp"
#include "renderer/painter.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folio::renderer {

inline constexpr std::string_view TOO_LARGE_MESSAGE = "The page is too large to draw at this size.";

// Widths of 2^29 pixels and more are refused: their rows would not fit in 2^31 bytes.
inline constexpr std::uint64_t MAX_RASTER_WIDTH = (std::uint64_t(1) << 29) - 1;
// A pixel buffer larger than this is refused like one that cannot be allocated, so that a forged page size never
// makes the machine swap. A US Letter page at 1200 dpi needs about 540 MB.
inline constexpr std::uint64_t MAX_RASTER_BYTES = std::uint64_t(4) << 30;

// A drawn page: width x height pixels (each at least 1) in the one raster layout, straight RGBA.
using PageRaster = RgbaRaster;

// A page ready for the window, in the layout cairo draws and the window's textures take as they are: each pixel one
// native-endian 32-bit word 0xAARRGGBB, colour premultiplied by alpha (OpenGL's GL_BGRA with
// GL_UNSIGNED_INT_8_8_8_8_REV), rows from top to bottom with no padding.
struct PageImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// One side of the raster: length x scale rounded to the nearest whole number (halves away from zero), saturated to
// 0..4294967295 (not-a-number gives 0), and then at least 1.
std::uint32_t raster_side(float length, float scale);

// Draws a display list as a page of page_width x page_height points at dpi dots per inch: the buffer is filled with
// opaque white and the scene is stretched over it by its declared size. Returns the raster, or
// TOO_LARGE_MESSAGE when the buffer is refused or cannot be allocated, or cairo's failure as text.
Result<PageRaster> render_display_list(
    const DisplayList& list, float page_width, float page_height, float dpi, const TextShaper* text);

// Draws a display list as render_display_list does, for the window: the pixels make_page_image gives from
// render_display_list's raster, as cairo draws them, with no pass over them afterwards. Draws into a buffer handed
// back through recycle_pixels when one fits.
Result<PageImage> render_display_list_image(
    const DisplayList& list, float page_width, float page_height, float dpi, const TextShaper* text);

// Hands back the pixels of a page image once they are used (uploaded to the screen), so that the next page is drawn
// into memory that is already mapped: a fresh page-sized buffer costs a page fault for every 4 KB the drawing touches.
// A couple of large buffers are kept; smaller ones, and the rest, are freed.
void recycle_pixels(std::vector<std::uint8_t>&& pixels);

// Reads the scene text and draws it as render_display_list does; a scene the reader rejects gives its error text.
Result<PageRaster> render_scene(
    std::string_view scene, float page_width, float page_height, float dpi, const TextShaper* text);

// The raster's straight RGBA pixels as a PageImage: premultiplied by alpha, in cairo's word layout.
PageImage make_page_image(PageRaster&& raster);

} // namespace folio::renderer
