#pragma once

#include "core/rgba_raster.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace folio::pictures::linux_impl {

// The first image of a GIF, decoded by giflib, when it is a plain one: it fills the whole picture, every pixel names
// a colour of its table, and it is no larger than a drawn picture may be. Its transparent colour, if it has one,
// becomes clear pixels. Nothing for any other GIF, which the bitmap decoder then reads as before: this spares a
// plain GIF, the common case, the loading of gdk-pixbuf and its chain.
std::optional<RgbaRaster> decode_plain_gif(std::span<const std::uint8_t> bytes);

} // namespace folio::pictures::linux_impl
