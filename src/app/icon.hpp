#pragma once

#include <cstdint>
#include <vector>

namespace folio::app {

constexpr int ICON_SIZE = 64;

// The application icon: ICON_SIZE x ICON_SIZE straight RGBA pixels, rows from top to bottom, drawn in code.
const std::vector<std::uint8_t>& app_icon_pixels();

} // namespace folio::app
