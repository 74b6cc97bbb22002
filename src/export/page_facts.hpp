#pragma once

#include <cstddef>
#include <string>

namespace folio::output {

// "1 page" or "{n} pages".
std::string page_count_text(std::size_t count);

// The paper size of a page in points: "A4", "A5", "Letter", "Legal" or "A3" when the shorter and the longer side
// are within 3 points of the size (tested in that order, either orientation), otherwise the width and the height
// in inches with one decimal, width first: "8.3 × 11.1 in".
std::string paper_size_text(float width, float height);

} // namespace folio::output
