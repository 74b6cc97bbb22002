#pragma once

#include "pictures/picture_drawer.hpp"
#include "pictures/wmf_header.hpp"

#include <optional>
#include <span>

namespace folio::pictures::linux_impl {

// Plays the records of a WMF onto a transparent canvas of `size` with cairo, the way a Windows device context
// plays a metafile whose viewport is the canvas: the window starts as `frame` (logical units) and the file's own
// set-window records move and resize it. Returns nothing when the records are damaged before anything is drawn.
std::optional<RgbaRaster> play_wmf(std::span<const std::uint8_t> bytes, const LogicalRect& frame, PixelSize size);

// draw_metafile for a WMF, with the frame read from the file. Apart from the EMF drawing, so that a program can draw
// WMF pictures without loading libemf2svg and librsvg.
std::optional<RgbaRaster> draw_wmf(std::span<const std::uint8_t> bytes, PixelSize size);

// draw_metafile_rows for a WMF (see draw_wmf).
bool draw_wmf_rows(std::span<const std::uint8_t> bytes, PixelSize size, std::uint32_t band_rows, RowSink& sink);

} // namespace folio::pictures::linux_impl
