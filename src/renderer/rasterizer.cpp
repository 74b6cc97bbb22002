#include "renderer/rasterizer.hpp"

#include "platform/memory.hpp"
#include "renderer/scene_reader.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace folio::renderer {

namespace {

    // cairo's image surfaces take at most 32767 pixels a side; larger rasters are drawn in tiles that write straight
    // into the one buffer.
    constexpr std::uint32_t TILE = 16384;

    // cairo keeps each pixel as one native-endian 32-bit word, alpha in the high byte, colour premultiplied. In place,
    // this turns them into R, G, B, A bytes with the colour divided by alpha again.
    void to_straight_rgba_one(std::uint8_t* p)
    {
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        const std::uint32_t a = word >> 24;
        std::uint32_t r = (word >> 16) & 0xff, g = (word >> 8) & 0xff, b = word & 0xff;
        if (a > 0 && a < 255) {
            auto straight = [a](std::uint32_t c) {
                const std::uint32_t value = (a / 2 + c * 255) / a;
                return value > 254 ? 255u : value;
            };
            r = straight(r);
            g = straight(g);
            b = straight(b);
        }
        p[0] = static_cast<std::uint8_t>(r);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(b);
        p[3] = static_cast<std::uint8_t>(a);
    }

    // Turns cairo's pixels into R, G, B, A bytes, each pixel that is not opaque through `one`.
    template <void (*one)(std::uint8_t*)> void to_rgba(std::uint8_t* pixels, std::size_t count)
    {
        std::size_t i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // Pages are nearly all opaque: blocks whose pixels are all opaque only change byte order.
            constexpr std::size_t BLOCK = 16;
#if defined(__SSE2__)
            // Sixteen pixels in four registers: their alpha bytes checked at once, red and blue swapped in place.
            const __m128i keep = _mm_set1_epi32(int(0xff00ff00u)), low = _mm_set1_epi32(0xff);
            const __m128i all_set = _mm_set1_epi8(-1);
            auto swapped = [&](__m128i word) {
                return _mm_or_si128(_mm_and_si128(word, keep),
                    _mm_or_si128(
                        _mm_and_si128(_mm_srli_epi32(word, 16), low), _mm_slli_epi32(_mm_and_si128(word, low), 16)));
            };
            for (; i + BLOCK <= count; i += BLOCK) {
                auto* block = reinterpret_cast<__m128i*>(pixels + i * 4);
                const __m128i a = _mm_loadu_si128(block), b = _mm_loadu_si128(block + 1);
                const __m128i c = _mm_loadu_si128(block + 2), d = _mm_loadu_si128(block + 3);
                const __m128i all = _mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d));
                // The high byte of each word is its alpha: bits 3, 7, 11 and 15 of the byte mask.
                if ((_mm_movemask_epi8(_mm_cmpeq_epi8(all, all_set)) & 0x8888) != 0x8888) {
                    for (std::size_t k = 0; k < BLOCK; ++k)
                        one(pixels + (i + k) * 4);
                    continue;
                }
                _mm_storeu_si128(block, swapped(a));
                _mm_storeu_si128(block + 1, swapped(b));
                _mm_storeu_si128(block + 2, swapped(c));
                _mm_storeu_si128(block + 3, swapped(d));
            }
#endif
            // The words are read and written where they are: copying a block out and back cost as much again.
            for (; i + BLOCK <= count; i += BLOCK) {
                std::uint8_t* block = pixels + i * 4;
                std::uint32_t all = 0xffffffffu;
                for (std::size_t k = 0; k < BLOCK; ++k) {
                    std::uint32_t word;
                    std::memcpy(&word, block + k * 4, 4);
                    all &= word;
                }
                if ((all >> 24) != 0xff) {
                    for (std::size_t k = 0; k < BLOCK; ++k)
                        one(block + k * 4);
                    continue;
                }
                for (std::size_t k = 0; k < BLOCK; ++k) {
                    std::uint32_t word;
                    std::memcpy(&word, block + k * 4, 4);
                    word = (word & 0xff00ff00u) | ((word >> 16) & 0xffu) | ((word & 0xffu) << 16);
                    std::memcpy(block + k * 4, &word, 4);
                }
            }
        }
        for (; i < count; ++i)
            one(pixels + i * 4);
    }

    // Draws the list into a raster of cairo's own pixels (native-endian premultiplied words); with `recycled`, into
    // a buffer handed back through recycle_pixels when one fits.
    Result<PageRaster> draw_display_list(
        const DisplayList& list, float page_width, float page_height, float dpi, const TextShaper* text, bool recycled);

    // Buffers smaller than this come cheaply from the allocator's own free memory.
    constexpr std::size_t MIN_RECYCLED_BYTES = std::size_t(1) << 20;
    constexpr std::size_t MAX_RECYCLED_BUFFERS = 2;
    constexpr std::size_t MAX_RECYCLED_BYTES = std::size_t(96) << 20;

    struct RecycledPixels {
        std::mutex mutex;
        std::vector<std::vector<std::uint8_t>> buffers; // oldest first
    };

    RecycledPixels& recycled_pixels()
    {
        static RecycledPixels* pool = new RecycledPixels; // never destroyed: renders may run while the program ends
        return *pool;
    }

    // A kept buffer that holds `bytes` without wasting more than as much again, or an empty one.
    std::vector<std::uint8_t> take_recycled(std::size_t bytes)
    {
        if (bytes < MIN_RECYCLED_BYTES)
            return {};
        auto& pool = recycled_pixels();
        std::lock_guard lock(pool.mutex);
        auto best = pool.buffers.end();
        for (auto it = pool.buffers.begin(); it != pool.buffers.end(); ++it)
            if (it->capacity() >= bytes && it->capacity() / 2 <= bytes
                && (best == pool.buffers.end() || it->capacity() < best->capacity()))
                best = it;
        if (best == pool.buffers.end())
            return {};
        std::vector<std::uint8_t> taken = std::move(*best);
        pool.buffers.erase(best);
        return taken;
    }

} // namespace

std::uint32_t raster_side(float length, float scale)
{
    const float product = std::round(length * scale);
    std::uint32_t side;
    if (!(product > 0))
        side = 0; // negative, zero and not-a-number
    else if (product >= 4294967295.0f)
        side = 4294967295u;
    else
        side = static_cast<std::uint32_t>(product);
    return side == 0 ? 1 : side;
}

Result<PageRaster> render_display_list(
    const DisplayList& list, float page_width, float page_height, float dpi, const TextShaper* text)
{
    auto raster = draw_display_list(list, page_width, page_height, dpi, text, false);
    if (raster)
        to_rgba<to_straight_rgba_one>(raster->pixels.data(), std::size_t(raster->width) * raster->height);
    return raster;
}

Result<PageImage> render_display_list_image(
    const DisplayList& list, float page_width, float page_height, float dpi, const TextShaper* text)
{
    auto raster = draw_display_list(list, page_width, page_height, dpi, text, true);
    if (!raster)
        return fail(std::move(raster.error()));
    PageImage image;
    image.width = raster->width;
    image.height = raster->height;
    image.pixels = std::move(raster->pixels);
    return image;
}

namespace {

    Result<PageRaster> draw_display_list(
        const DisplayList& list, float page_width, float page_height, float dpi, const TextShaper* text, bool recycled)
    {
        const float scale = dpi / 72.0f;
        PageRaster raster;
        raster.width = raster_side(page_width, scale);
        raster.height = raster_side(page_height, scale);
        const std::uint64_t bytes = std::uint64_t(raster.width) * raster.height * 4;
        if (raster.width > MAX_RASTER_WIDTH || bytes > MAX_RASTER_BYTES)
            return fail(std::string(TOO_LARGE_MESSAGE));
        try {
            if (recycled) {
                raster.pixels = take_recycled(static_cast<std::size_t>(bytes));
                // A fresh buffer gets room for a somewhat larger page (a zoom step, a taller page) when it is drawn
                // into again: memory never written costs nothing.
                if (raster.pixels.capacity() < bytes && bytes >= MIN_RECYCLED_BYTES)
                    raster.pixels.reserve(static_cast<std::size_t>(bytes + bytes / 4));
            } else {
                // One byte a row more is room for the PNG writer to put each row behind its filter byte where it is.
                raster.pixels.reserve(static_cast<std::size_t>(bytes) + raster.height);
            }
            // The whole buffer is written next; a fresh one is mapped in at once rather than a fault a page.
            if (raster.pixels.empty())
                platform::prepare_for_writing(
                    raster.pixels.data(), static_cast<std::size_t>(bytes), raster.pixels.capacity());
            // All bytes 0xff is opaque white in cairo's premultiplied layout as well as in RGBA.
            raster.pixels.assign(static_cast<std::size_t>(bytes), 0xff);
        } catch (const std::bad_alloc&) {
            return fail(std::string(TOO_LARGE_MESSAGE));
        }
        const int stride = static_cast<int>(raster.width * 4);
        // The page is stretched over the buffer by the size its scene declares.
        const double sx = list.width > 0 ? raster.width / list.width : 0;
        const double sy = list.height > 0 ? raster.height / list.height : 0;
        const bool draw = std::isfinite(sx) && std::isfinite(sy) && sx > 0 && sy > 0;
        PaintOptions options;
        options.text = text;
        options.target = Target::Pixels;
        options.over_white = true;
        for (std::uint32_t top = 0; draw && top < raster.height; top += TILE) {
            for (std::uint32_t left = 0; left < raster.width; left += TILE) {
                const int tile_width = static_cast<int>(std::min(TILE, raster.width - left));
                const int tile_height = static_cast<int>(std::min(TILE, raster.height - top));
                unsigned char* origin
                    = raster.pixels.data() + std::size_t(top) * std::size_t(stride) + std::size_t(left) * 4;
                cairo_surface_t* surface
                    = cairo_image_surface_create_for_data(origin, CAIRO_FORMAT_ARGB32, tile_width, tile_height, stride);
                cairo_t* cr = cairo_create(surface);
                cairo_font_options_t* font_options = cairo_font_options_create();
                cairo_font_options_set_hint_style(font_options, CAIRO_HINT_STYLE_NONE);
                cairo_font_options_set_hint_metrics(font_options, CAIRO_HINT_METRICS_OFF);
                cairo_font_options_set_antialias(font_options, CAIRO_ANTIALIAS_GRAY);
                cairo_set_font_options(cr, font_options);
                cairo_font_options_destroy(font_options);
                cairo_translate(cr, -double(left), -double(top));
                cairo_scale(cr, sx, sy);
                auto painted = paint_scene(cr, list, options);
                const cairo_status_t status = cairo_surface_status(surface);
                cairo_destroy(cr);
                cairo_surface_finish(surface);
                cairo_surface_destroy(surface);
                if (status == CAIRO_STATUS_NO_MEMORY)
                    return fail(std::string(TOO_LARGE_MESSAGE));
                if (!painted)
                    return fail(painted.error());
            }
        }
        return raster;
    }

} // namespace

Result<PageRaster> render_scene(
    std::string_view scene, float page_width, float page_height, float dpi, const TextShaper* text)
{
    auto list = read_page_scene(scene);
    if (!list)
        return fail(std::move(list.error()));
    return render_display_list(*list, page_width, page_height, dpi, text);
}

Result<PageRaster> render_scene(
    const pubdoc::PageScene& scene, float page_width, float page_height, float dpi, const TextShaper* text)
{
    auto list = read_page_scene(scene.svg, PictureData::Pixels, scene.pictures, scene.passed);
    if (!list)
        return fail(std::move(list.error()));
    return render_display_list(*list, page_width, page_height, dpi, text);
}

void recycle_pixels(std::vector<std::uint8_t>&& pixels)
{
    std::vector<std::uint8_t> taken = std::move(pixels);
    if (taken.capacity() < MIN_RECYCLED_BYTES || taken.capacity() > MAX_RECYCLED_BYTES)
        return;
    std::vector<std::uint8_t> dropped; // freed outside the lock
    auto& pool = recycled_pixels();
    std::lock_guard lock(pool.mutex);
    std::size_t held = taken.capacity();
    for (const auto& buffer : pool.buffers)
        held += buffer.capacity();
    if (pool.buffers.size() == MAX_RECYCLED_BUFFERS || held > MAX_RECYCLED_BYTES) {
        dropped = std::move(pool.buffers.front());
        pool.buffers.erase(pool.buffers.begin());
        if (held - dropped.capacity() > MAX_RECYCLED_BYTES)
            return;
    }
    pool.buffers.push_back(std::move(taken));
}

PageImage make_page_image(PageRaster&& raster)
{
    PageImage image;
    image.width = raster.width;
    image.height = raster.height;
    image.pixels = std::move(raster.pixels);
    const std::size_t count = image.pixels.size() / 4;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = image.pixels.data() + i * 4;
        const std::uint32_t a = p[3];
        auto premultiplied = [a](std::uint32_t c) { return a == 255 ? c : (c * a + 127) / 255; };
        const std::uint32_t word = a << 24 | premultiplied(p[0]) << 16 | premultiplied(p[1]) << 8 | premultiplied(p[2]);
        std::memcpy(p, &word, 4);
    }
    return image;
}

} // namespace folio::renderer
