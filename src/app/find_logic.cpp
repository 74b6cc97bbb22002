/*
 * Works out, without any window state, where find matches lie on screen and which one to show.
 * box_corners turns a found box about its own centre and scales it into view points, and
 * match_bounds takes the extremes of all those corners. first_match_from and step_match pick
 * indices in the match list and expect it in ascending page order. match_count_text words the
 * counter, and scroll_to_show moves one scroll axis until a span is visible.
 */
#include "app/find_logic.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace folio::app {

std::array<ViewPoint, 4> box_corners(const pubdoc::FoundBox& box, float scale)
{
    // Degrees become radians. Because y grows downwards, the usual rotation formulas turn positive
    // angles clockwise on screen.
    const double radians = double(box.rotation) * std::numbers::pi / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    auto turn = [&](float x, float y) {
        double dx = double(x) - box.centre_x;
        double dy = double(y) - box.centre_y;
        // The offset is rotated about the box centre in page points. For example, at 90 degrees (c
        // 0, s 1) the offset dx -2, dy -1 moves to the centre plus (1, -2).
        double tx = box.centre_x + dx * c - dy * s;
        double ty = box.centre_y + dx * s + dy * c;
        // Scaling comes after the rotation, so the centre keeps its page-point meaning.
        return ViewPoint { float(tx * scale), float(ty * scale) };
    };
    return { turn(box.x0, box.y0), turn(box.x1, box.y0), turn(box.x1, box.y1), turn(box.x0, box.y1) };
}

ViewRect match_bounds(const pubdoc::TextMatch& match, float scale)
{
    if (match.boxes.empty())
        return {};
    // Starting at plus and minus infinity lets the first corner set both points.
    ViewRect bounds { { INFINITY, INFINITY }, { -INFINITY, -INFINITY } };
    for (const auto& box : match.boxes) {
        for (const ViewPoint& corner : box_corners(box, scale)) {
            bounds.min.x = std::min(bounds.min.x, corner.x);
            bounds.min.y = std::min(bounds.min.y, corner.y);
            bounds.max.x = std::max(bounds.max.x, corner.x);
            bounds.max.y = std::max(bounds.max.y, corner.y);
        }
    }
    return bounds;
}

std::optional<std::size_t> first_match_from(std::span<const pubdoc::TextMatch> matches, std::size_t page)
{
    if (matches.empty())
        return std::nullopt;
    // This takes the first match on the page or later. With match pages [1, 1, 4], page 2 gives
    // index 2, and page 5 finds nothing and wraps to 0.
    auto found = std::find_if(matches.begin(), matches.end(), [&](const auto& m) { return m.page >= page; });
    return found == matches.end() ? 0 : std::size_t(found - matches.begin());
}

std::optional<std::size_t> step_match(
    std::span<const pubdoc::TextMatch> matches, std::optional<std::size_t> current, std::size_t page, bool forward)
{
    const std::size_t count = matches.size();
    if (count == 0)
        return std::nullopt;
    // When the current match is on the shown page, the index steps cyclically. With 5 matches,
    // forward from 4 gives 0, and back from 0 gives (0+5-1)%5 = 4.
    if (current && *current < count && matches[*current].page == page)
        return forward ? (*current + 1) % count : (*current + count - 1) % count;
    if (forward)
        return first_match_from(matches, page);
    // The last match on the page or before it, else the last of all.
    auto after = std::find_if(matches.begin(), matches.end(), [&](const auto& m) { return m.page > page; });
    // This is the first match past the page, so the one before it is the last on or before the
    // page. With pages [2, 3, 3, 7] and page 3, index is 3 and the result is 2. An index of 0
    // means every match lies later, so the search wraps to the last.
    std::size_t index = std::size_t(after - matches.begin());
    return index == 0 ? count - 1 : index - 1;
}

std::string match_count_text(std::optional<std::size_t> current, std::size_t count)
{
    if (count == 0 || !current)
        return "No matches";
    std::string total = std::to_string(count);
    if (count >= pubdoc::MAX_MATCHES)
        total += "+";
    // A stale index past the end is clamped, so current 7 with count 5 reads "5 of 5".
    return std::to_string(std::min(*current, count - 1) + 1) + " of " + total;
}

float scroll_to_show(float scroll, float extent, float lo, float hi, float margin)
{
    // The negated test also catches a NaN extent.
    if (!(extent > 0))
        return std::max(scroll, 0.0f);
    float wanted = scroll;
    // Here the span and its margins do not fit, so they are shown from their start.
    if (hi - lo + 2 * margin > extent)
        wanted = lo - margin;
    else if (lo - margin < scroll)
        wanted = lo - margin;
    else if (hi + margin > scroll + extent)
        wanted = hi + margin - extent;
    return std::max(wanted, 0.0f);
}

} // namespace folio::app
