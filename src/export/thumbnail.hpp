#pragma once

#include "core/result.hpp"
#include "pubdoc/document.hpp"
#include "renderer/painter.hpp"

#include <cstdint>
#include <string>

// Previews of a publication for file managers: its first page, small, as PNG.
namespace folio::output {

// The largest preview side drawn; larger requests get this size.
inline constexpr std::uint32_t MAX_THUMBNAIL_SIDE = 4096;

struct ThumbnailSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The pixel size of the preview of a page of `width` x `height` points: its longer side `longest` pixels (kept
// within 1..MAX_THUMBNAIL_SIDE), the other in the page's proportion and at least 1 pixel.
ThumbnailSize thumbnail_size(float width, float height, std::uint32_t longest);

// The page drawn onto white at thumbnail_size, as PNG bytes; text is drawn through `text` (left out when null).
// Fails with the renderer's or the encoder's text.
Result<std::string> thumbnail_png(const pubdoc::Page& page, std::uint32_t longest, const renderer::TextShaper* text);

} // namespace folio::output
