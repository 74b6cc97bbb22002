#pragma once

#include "pubdoc/document.hpp"
#include "textlayout/text_layout.hpp"

#include <span>
#include <vector>

namespace folio::fonts {
class FontContext;
}

namespace folio::pubdoc {

// The runs of one text frame or table as the page keeps them for finding text: the drawn text of each run (trailing
// spaces dropped, as drawing drops them) with where each of its characters ends. Runs with nothing to draw are
// left out.
void place_text_runs(std::span<const textlayout::TextRun> runs, float rotation_degrees, float centre_x, float centre_y,
    fonts::FontContext& fonts, std::vector<PlacedText>& out);

} // namespace folio::pubdoc
