#pragma once

// librsvg as the reference rasteriser of page scenes, and the comparison of two rasters.

#include "renderer/rasterizer.hpp"

#include <algorithm>
#include <cairo.h>
#include <cstring>
#include <librsvg/rsvg.h>
#include <string>

namespace folio::bench {

// Draws the scene with librsvg over white, stretched from its declared size to width x height pixels, and gives
// straight RGBA pixels like render_page. Empty pixels when librsvg rejects the scene.
inline renderer::PageRaster render_with_librsvg(
    const std::string& scene, std::uint32_t width, std::uint32_t height, double scene_width, double scene_height)
{
    renderer::PageRaster raster { width, height, {} };
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(scene.data()), scene.size(), &error);
    if (!handle) {
        if (error)
            g_error_free(error);
        return raster;
    }
    raster.pixels.assign(std::size_t(width) * height * 4, 0xff);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        raster.pixels.data(), CAIRO_FORMAT_ARGB32, int(width), int(height), int(width * 4));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, width / scene_width, height / scene_height);
    RsvgRectangle viewport { 0, 0, scene_width, scene_height };
    if (!rsvg_handle_render_document(handle, cr, &viewport, &error))
        raster.pixels.clear();
    if (error)
        g_error_free(error);
    g_object_unref(handle);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // The same conversion as render_page: native-endian premultiplied words to straight R, G, B, A bytes.
    for (std::size_t i = 0; i < raster.pixels.size(); i += 4) {
        std::uint32_t word;
        std::memcpy(&word, raster.pixels.data() + i, 4);
        const std::uint32_t a = word >> 24;
        std::uint32_t c[3] = { (word >> 16) & 255, (word >> 8) & 255, word & 255 };
        if (a > 0 && a < 255)
            for (auto& v : c)
                v = std::min(255u, (a / 2 + v * 255) / a);
        raster.pixels[i] = std::uint8_t(c[0]), raster.pixels[i + 1] = std::uint8_t(c[1]);
        raster.pixels[i + 2] = std::uint8_t(c[2]), raster.pixels[i + 3] = std::uint8_t(a);
    }
    return raster;
}

struct Difference {
    double mean = 0; // mean absolute difference over all colour channels, 0..255
    double share_over_32 = 0; // share of pixels where some colour channel differs by more than 32
};

inline Difference compare(const renderer::PageRaster& a, const renderer::PageRaster& b)
{
    Difference difference;
    const std::size_t count = std::size_t(a.width) * a.height;
    if (a.pixels.size() != count * 4 || b.pixels.size() != count * 4 || count == 0)
        return { 255, 1 };
    std::uint64_t sum = 0, over = 0;
    for (std::size_t i = 0; i < count; ++i) {
        int largest = 0;
        for (int k = 0; k < 3; ++k) {
            const int d = std::abs(int(a.pixels[i * 4 + k]) - int(b.pixels[i * 4 + k]));
            sum += std::uint64_t(d);
            largest = std::max(largest, d);
        }
        over += largest > 32;
    }
    difference.mean = double(sum) / (3.0 * double(count));
    difference.share_over_32 = double(over) / double(count);
    return difference;
}

// Writes straight RGBA pixels as a PNG.
inline bool write_png(const renderer::PageRaster& raster, const std::string& path)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(raster.width), int(raster.height));
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::uint32_t y = 0; y < raster.height; ++y)
        for (std::uint32_t x = 0; x < raster.width; ++x) {
            const std::uint8_t* p = raster.pixels.data() + (std::size_t(y) * raster.width + x) * 4;
            const std::uint32_t a = p[3];
            const std::uint32_t word
                = (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
            std::memcpy(data + std::size_t(y) * stride + x * 4, &word, 4);
        }
    cairo_surface_mark_dirty(surface);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace folio::bench
