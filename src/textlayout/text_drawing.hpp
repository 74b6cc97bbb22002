#pragma once

#include "textlayout/text_layout.hpp"

#include <span>
#include <string>

namespace folio::textlayout {

// Writes the runs of one text frame or table as page scene markup: one text element per run, with its shadow,
// relief and outline, its underline in any style and its strike-through, inside one rotated group when
// |rotation_degrees| > 0.01 (rotated about the centre of the frame's outer box). The copies of letters behind an
// effect are marked aria-hidden. Returns an empty text when there are no runs.
std::string draw_text_runs(std::span<const TextRun> runs, float rotation_degrees, float centre_x, float centre_y);

} // namespace folio::textlayout
