#pragma once

#include "pictures/picture_drawer.hpp"

#include <cstdint>
#include <span>

namespace folio::pictures::linux_impl {

// Checks the records of an EMF before libemf2svg sees them and defuses the ones it cannot take safely, in place.
// Returns false when the metafile should not be drawn at all: a record that does not fit the file, more than 250 000
// records, more drawing than fits a time budget at `size` (each record is costed by its bounds), or an EMF+ header
// saying the file has no GDI records to fall back on (libemf2svg is asked to draw only those).
// Records that are dropped instead (turned into a record type libemf2svg ignores):
//   - text given as glyph indices: libemf2svg maps them through fontconfig and then calls FcFini, which aborts
//     the process when anything else uses fontconfig (and glyph indices only mean something in the original font);
//   - bitmaps whose header announces more than MAX_DECODED_PIXELS or a side above 65535.
bool defuse_emf(std::span<std::uint8_t> emf, PixelSize size);

} // namespace folio::pictures::linux_impl
