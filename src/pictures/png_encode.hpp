#pragma once

#include "pictures/picture_drawer.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace folio::pictures {

// Encodes straight RGBA pixels as an 8-bit RGBA PNG. Returns nothing if the encoder fails.
std::optional<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);

} // namespace folio::pictures
