#include "pictures/linux/cairo_pixels.hpp"

#include <cstring>
#include <memory>
#include <new>

namespace folio::pictures::linux_impl {

namespace {

    // The canvas draws into the bytes of the picture it becomes, so that a 4000 x 4000 picture is held once (64 MB)
    // rather than once in cairo's buffer and again in the straight-alpha copy.
    const cairo_user_data_key_t PIXELS_KEY {};

    void delete_pixels(void* pixels)
    {
        delete static_cast<std::vector<std::uint8_t>*>(pixels);
    }

    // A row of cairo's pixels (premultiplied, native-endian ARGB words) as straight RGBA bytes. Each pixel is read
    // whole before its bytes are written, so `out` may be the row itself.
    void straight_row(const std::uint32_t* row, std::uint32_t width, std::uint8_t* out)
    {
        for (std::uint32_t x = 0; x < width; ++x, out += 4) {
            const std::uint32_t argb = row[x];
            const std::uint32_t a = argb >> 24;
            if (a == 0) {
                out[0] = out[1] = out[2] = out[3] = 0;
                continue;
            }
            if (a == 255) {
                out[0] = static_cast<std::uint8_t>(argb >> 16);
                out[1] = static_cast<std::uint8_t>(argb >> 8);
                out[2] = static_cast<std::uint8_t>(argb);
                out[3] = 255;
                continue;
            }
            const auto unpremultiply
                = [a](std::uint32_t c) { return static_cast<std::uint8_t>((c * 255 + a / 2) / a); };
            out[0] = unpremultiply(argb >> 16 & 0xFF);
            out[1] = unpremultiply(argb >> 8 & 0xFF);
            out[2] = unpremultiply(argb & 0xFF);
            out[3] = static_cast<std::uint8_t>(a);
        }
    }

} // namespace

cairo_surface_t* create_band(std::uint32_t width, std::uint32_t rows)
{
    cairo_surface_t* band = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(rows));
    if (cairo_surface_status(band) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_stride(band) != int(width) * 4) {
        cairo_surface_destroy(band);
        return nullptr;
    }
    return band;
}

void clear_band(cairo_surface_t* band)
{
    cairo_surface_flush(band);
    std::memset(cairo_image_surface_get_data(band), 0,
        std::size_t(cairo_image_surface_get_stride(band)) * std::size_t(cairo_image_surface_get_height(band)));
    cairo_surface_mark_dirty(band);
}

void hand_over_band(cairo_surface_t* band, std::uint32_t rows, RowSink& sink)
{
    cairo_surface_flush(band);
    const auto width = std::uint32_t(cairo_image_surface_get_width(band));
    // ARGB32 rows are 4 bytes a pixel without padding, so they turn into RGBA rows where they are; the band is
    // cleared before it is drawn again.
    unsigned char* data = cairo_image_surface_get_data(band);
    for (std::uint32_t y = 0; y < rows; ++y) {
        unsigned char* row = data + std::size_t(width) * 4 * y;
        straight_row(reinterpret_cast<const std::uint32_t*>(row), width, row);
    }
    sink.take_rows(data, rows);
}

bool hand_over_whole(const std::optional<RgbaRaster>& pixels, RowSink& sink)
{
    if (!pixels)
        return false;
    sink.take_rows(pixels->pixels.data(), pixels->height);
    return true;
}

cairo_surface_t* create_canvas(PixelSize size)
{
    if (size.width == 0 || size.height == 0 || size.width > MAX_PICTURE_SIDE || size.height > MAX_PICTURE_SIDE)
        return nullptr;
    const int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) != width * 4)
        return nullptr;
    std::unique_ptr<std::vector<std::uint8_t>> pixels;
    try {
        pixels = std::make_unique<std::vector<std::uint8_t>>();
        // One byte a row to spare, so that the PNG writer can put each row behind its filter byte in place.
        pixels->reserve(std::size_t(size.width) * size.height * 4 + size.height);
        pixels->resize(std::size_t(size.width) * size.height * 4);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    cairo_surface_t* surface
        = cairo_image_surface_create_for_data(pixels->data(), CAIRO_FORMAT_ARGB32, width, height, width * 4);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS
        || cairo_surface_set_user_data(surface, &PIXELS_KEY, pixels.get(), delete_pixels) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    pixels.release();
    return surface;
}

RgbaRaster canvas_pixels(cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    const auto width = static_cast<std::uint32_t>(cairo_image_surface_get_width(surface));
    const auto height = static_cast<std::uint32_t>(cairo_image_surface_get_height(surface));
    RgbaRaster image;
    image.width = width;
    image.height = height;
    auto* own = static_cast<std::vector<std::uint8_t>*>(cairo_surface_get_user_data(surface, &PIXELS_KEY));
    // Each pixel is read whole before its bytes are written, so the conversion runs in place.
    if (own)
        image.pixels = std::move(*own);
    else
        image.pixels.resize(std::size_t { width } * height * 4);
    const unsigned char* data = own ? image.pixels.data() : cairo_image_surface_get_data(surface);
    const int stride = own ? int(width * 4) : cairo_image_surface_get_stride(surface);
    std::uint8_t* out = image.pixels.data();
    for (std::uint32_t y = 0; y < height; ++y, out += std::size_t(width) * 4)
        straight_row(reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride), width, out);
    return image;
}

} // namespace folio::pictures::linux_impl
