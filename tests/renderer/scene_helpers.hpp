/*
 * Builds the inputs and inspects the outputs of the renderer tests. scene() wraps an element body
 * in the page walker's SVG header and white background. The same red-and-blue picture is encoded
 * through cairo as PNG or through libjpeg as JPEG, and the result can be wrapped as a base64 data
 * URL for an image element. render() draws a scene with the one shaper that test_shaper() keeps
 * for the whole run, and pixel() reads the result back. Every pixel helper assumes a PageRaster
 * packed as width × 4 bytes per row in R, G, B, A order.
 */
#pragma once

// Small page scenes written the way the page walker writes them, pictures to put in them, and ways to look at pixels.

#include "renderer/glyph_shaper.hpp"
#include "renderer/rasterizer.hpp"
#include "support/test_fonts.hpp"

#include <array>
#include <cairo.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <memory>
#include <string>
#include <vector>

namespace folio::test {

// A scene of width x height points around body, with the page walker's header and white background.
inline std::string scene(const std::string& body, int width = 100, int height = 100)
{
    // The size is written both as width/height and as the view box, so one user unit is one point.
    // The white rect comes before body, so it is always the scene's first operation.
    const std::string w = std::to_string(width), h = std::to_string(height);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" + w
        + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n<rect width=\"" + w + "\" height=\"" + h
        + "\" fill=\"#ffffff\"/>\n" + body + "</svg>\n";
}

using Rgba = std::array<int, 4>;

inline Rgba pixel(const renderer::PageRaster& raster, std::uint32_t x, std::uint32_t y)
{
    // Rows are packed with no padding, so (100, 100) in a 208-wide raster starts at byte (100 ×
    // 208 + 100) × 4 = 83600; y is widened first so the product cannot wrap 32 bits, and x and y
    // must lie inside the raster.
    const std::uint8_t* p = raster.pixels.data() + (std::size_t(y) * raster.width + x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

inline bool near(const Rgba& a, const Rgba& b, int tolerance = 3)
{
    // Fails as soon as any one channel differs by more than the tolerance, so a small error in
    // every channel still passes.
    for (int i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

inline std::string rgba_text(const Rgba& c)
{
    // Gives "(255, 0, 0, 255)" style text for failure messages.
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", "
        + std::to_string(c[3]) + ")";
}

inline std::string base64(const std::vector<std::uint8_t>& bytes)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Each whole group of three bytes becomes four characters of six bits each: 0x4d 0x61 0x6e
    // gives v = 0x4d616e and indices 19, 22, 5, 46, "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One leftover byte gives two characters and "==", two give three and "="; an empty input
    // matches neither branch and returns "".
    if (i + 1 == bytes.size()) {
        const std::uint32_t v = bytes[i] << 16;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// A width x height picture: left half red, right half blue (opaque).
inline std::vector<std::uint32_t> two_colour_pixels(int width, int height)
{
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y) * width + x] = x < width / 2 ? 0xffff0000u : 0xff0000ffu;
    return pixels;
}

inline std::vector<std::uint8_t> png_bytes(int width, int height)
{
    auto pixels = two_colour_pixels(width, height);
    // The surface borrows the vector's memory rather than copying it, so pixels must outlive it;
    // it is destroyed before the vector goes out of scope.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, width, height, width * 4);
    std::vector<std::uint8_t> bytes;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

inline std::vector<std::uint8_t> jpeg_bytes(int width, int height)
{
    auto pixels = two_colour_pixels(width, height);
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // With the standard error manager a fatal libjpeg error ends the process rather than
    // returning.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buffer itself while compressing; it is copied into the returned
    // vector and then freed.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so it must come after the input format is set.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x) {
            // next_scanline is the row about to be written; the red, green and blue bytes are
            // unpacked from the ARGB word and alpha is dropped, as every pixel is opaque.
            const std::uint32_t p = pixels[std::size_t(info.next_scanline) * width + x];
            row[x * 3] = (p >> 16) & 255;
            row[x * 3 + 1] = (p >> 8) & 255;
            row[x * 3 + 2] = p & 255;
        }
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    free(buffer);
    return bytes;
}

inline std::string png_url(int width, int height)
{
    return "data:image/png;base64," + base64(png_bytes(width, height));
}
inline std::string jpeg_url(int width, int height)
{
    return "data:image/jpeg;base64," + base64(jpeg_bytes(width, height));
}

// One shaper over the fixed test font set for the whole test run.
inline const renderer::GlyphShaper& test_shaper()
{
    // A function-local static is built once, on first use, and then shared by every test that
    // calls this.
    static const renderer::GlyphShaper shaper(make_test_font_context());
    return shaper;
}

// Renders a scene at 72 dpi (one pixel per point) with the test fonts; fails the test on an error.
inline renderer::PageRaster render(const std::string& text, float width = 100, float height = 100, float dpi = 72)
{
    auto raster = renderer::render_scene(text, width, height, dpi, &test_shaper());
    // A failed render records a non-fatal failure with the reader's text and returns an empty
    // raster, so the test goes on.
    EXPECT_TRUE(raster.has_value()) << (raster ? "" : raster.error());
    return raster ? std::move(*raster) : renderer::PageRaster {};
}

// Writes the raster as a PNG into the build tree, for looking at a failure.
inline void write_png(const renderer::PageRaster& raster, const std::string& name)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(raster.width), int(raster.height));
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::uint32_t y = 0; y < raster.height; ++y)
        for (std::uint32_t x = 0; x < raster.width; ++x) {
            const Rgba c = pixel(raster, x, y);
            // cairo's ARGB32 holds premultiplied colour: (200, 100, 50, 128) becomes 200 × 128 /
            // 255 = 100, then 50 and 25, the word 0x80643219.
            const std::uint32_t a = c[3];
            const std::uint32_t word
                = (a << 24) | ((c[0] * a / 255) << 16) | ((c[1] * a / 255) << 8) | (c[2] * a / 255);
            // Rows are addressed by cairo's stride, which may be wider than width × 4.
            std::memcpy(data + y * stride + x * 4, &word, 4);
        }
    // cairo must be told its data changed behind its back before it writes the PNG.
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, name.c_str());
    cairo_surface_destroy(surface);
}

} // namespace folio::test
