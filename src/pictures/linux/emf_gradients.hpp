#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace folio::pictures::linux_impl {

// libemf2svg leaves gradient fills (EMR_GRADIENTFILL) out. This rewrites each rectangle of a horizontal or vertical
// gradient fill into a stretched colour ramp bitmap (EMR_STRETCHDIBITS), which it does draw, and returns the new
// metafile. Triangle gradients stay as they are (not drawn). A metafile without gradient fills, or one
// whose records cannot be followed, is returned unchanged.
std::vector<std::uint8_t> gradients_as_bitmaps(std::span<const std::uint8_t> emf);

} // namespace folio::pictures::linux_impl
