#pragma once

#include "pictures/deflated_samples.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace folio::output {

// The samples a pixel of this PNG colour type has (a palette picture's one index included); 0 for an unknown type.
int png_channels(std::uint8_t colour_type);

// Reads the rows of a plain PNG straight into `out`: 8 bits a sample (interlaced or not), grey, grey and alpha, RGB or
// RGBA, no palette and no tRNS chunk. Its compressed data is inflated in one go and its row filters undone by hand,
// which is far quicker than libpng's reader. The checksums of its critical chunks must have been checked already.
// Returns false, with `out` empty, for any other picture and for any picture whose data is not exactly its rows with
// known filters; libpng then reads it (or refuses it) as before, so the samples never depend on which reader took
// them.
bool read_plain_png(std::span<const std::uint8_t> png, std::optional<pictures::SampleSplitter>& out);

} // namespace folio::output
