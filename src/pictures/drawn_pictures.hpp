#pragma once

#include "core/rgba_raster.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace folio::pictures {

// Drawn pictures (metafiles, bitmaps) reach the page scene as PNG. A PDF needs their pixels again, split into
// colour and soft mask; while keeping is on, the pixels of the pictures drawn last are kept beside their PNG, so
// that the PDF takes them instead of decoding the PNG. Everything here concerns the calling thread only: keeping
// is off on every thread until turned on, and a thread finds only what it kept itself. A conversion to PDF turns it
// on while it loads and writes a file. At most `budget` bytes of pixels and PNG are kept; the oldest pictures are
// let go first and their PNGs are decoded as before. A budget of 0 turns keeping off and lets everything go.
void keep_drawn_pictures(std::size_t budget);

// Called with every drawn picture and the PNG made of it; does nothing while keeping is off or when the picture
// alone is larger than the budget.
void remember_drawn_picture(std::string_view png, RgbaRaster pixels);

// The pixels kept for exactly these PNG bytes, handed over once (they are let go here), or null.
std::unique_ptr<RgbaRaster> take_drawn_picture(std::span<const std::uint8_t> png);

} // namespace folio::pictures
