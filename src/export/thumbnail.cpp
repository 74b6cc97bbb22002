#include "export/thumbnail.hpp"

#include "export/picture_export.hpp"
#include "pictures/png_encode.hpp"
#include "renderer/page_renderer.hpp"
#include "renderer/rasterizer.hpp"

#include <algorithm>

namespace folio::output {

namespace {

    // Pixels per point that make the longer side of the page `longest` pixels.
    float thumbnail_scale(float width, float height, std::uint32_t longest)
    {
        float side = std::max(width, height);
        return side > 0 ? float(longest) / side : 1.0f;
    }

} // namespace

ThumbnailSize thumbnail_size(float width, float height, std::uint32_t longest)
{
    longest = std::clamp<std::uint32_t>(longest, 1, MAX_THUMBNAIL_SIDE);
    float scale = thumbnail_scale(width, height, longest);
    return { std::min(renderer::raster_side(width, scale), longest),
        std::min(renderer::raster_side(height, scale), longest) };
}

Result<std::string> thumbnail_png(const pubdoc::Page& page, std::uint32_t longest, const renderer::TextShaper* text)
{
    longest = std::clamp<std::uint32_t>(longest, 1, MAX_THUMBNAIL_SIDE);
    float dpi = 72.0f * thumbnail_scale(page.width, page.height, longest);
    auto drawn = renderer::render_page(page, dpi, text);
    if (!drawn)
        return fail(std::move(drawn.error()));
    // Rounding the scale through dots per inch can leave the longer side a pixel over; the renderer gives what
    // thumbnail_size says in every other case.
    ThumbnailSize size = thumbnail_size(page.width, page.height, longest);
    if (drawn->width > size.width || drawn->height > size.height) {
        std::uint32_t width = std::min(drawn->width, size.width);
        std::uint32_t height = std::min(drawn->height, size.height);
        std::vector<std::uint8_t> cropped(std::size_t(width) * height * 4);
        for (std::uint32_t y = 0; y < height; ++y)
            std::copy_n(drawn->pixels.data() + std::size_t(y) * drawn->width * 4, std::size_t(width) * 4,
                cropped.data() + std::size_t(y) * width * 4);
        drawn->width = width;
        drawn->height = height;
        drawn->pixels = std::move(cropped);
    }
    return pictures::encode_png(
        RgbaView { drawn->width, drawn->height, drawn->pixels }, pictures::PngCompression::Previews);
}

} // namespace folio::output
