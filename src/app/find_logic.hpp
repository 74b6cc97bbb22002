#pragma once

// Finding in the shown document, without a window: which match comes next, the words of the count, and where a
// match's boxes lie over the page image.

#include "pubdoc/text_find.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace folio::app {

struct ViewPoint {
    float x = 0;
    float y = 0;
};

// The corners of a found box over a page shown `scale` interface points per page point, measured from the page's
// top left corner: the box's top left, top right, bottom right and bottom left, turned about the box's centre of
// rotation as the page turns the run (clockwise for positive degrees, y downwards).
std::array<ViewPoint, 4> box_corners(const pubdoc::FoundBox& box, float scale);

// The upright rectangle around every corner of a match's boxes (same measure as box_corners); both points at 0 for a
// match without boxes.
struct ViewRect {
    ViewPoint min;
    ViewPoint max;
};
ViewRect match_bounds(const pubdoc::TextMatch& match, float scale);

// The match shown when the query changes: the first on `page` or after it, else the first of all. None without
// matches.
std::optional<std::size_t> first_match_from(std::span<const pubdoc::TextMatch> matches, std::size_t page);

// The match after (`forward`) or before `current`, round the ends. When the page on screen is not the current
// match's page (pages were turned since), the search goes on from that page instead: the first match on or after it
// going forward, the last on or before it going back, round the ends. None without matches.
std::optional<std::size_t> step_match(
    std::span<const pubdoc::TextMatch> matches, std::optional<std::size_t> current, std::size_t page, bool forward);

// "3 of 12", "3 of 10000+" when the finder stopped at its limit, "No matches" when nothing was found.
std::string match_count_text(std::optional<std::size_t> current, std::size_t count);

// The scroll offset along one axis that shows the span `lo`..`hi` of the content in a view `extent` long scrolled
// to `scroll`, keeping `margin` around it: unchanged when the span is already inside; a span longer than the view
// is shown from its start. Never below 0.
float scroll_to_show(float scroll, float extent, float lo, float hi, float margin);

} // namespace folio::app
