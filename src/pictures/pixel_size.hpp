#pragma once

#include "pictures/picture_convert.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace folio::pictures {

// The pixel size a PNG (its IHDR chunk) or JPEG (its first start-of-frame marker) announces, read from the header
// without decoding. Returns nothing for other formats, for damaged headers and for a side of 0.
std::optional<PixelSize> read_pixel_size(std::span<const std::uint8_t> bytes);

} // namespace folio::pictures
