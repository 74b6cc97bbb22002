#pragma once

#include "core/result.hpp"
#include "renderer/display_list.hpp"

#include <optional>
#include <string_view>

namespace folio::renderer {

// Reads SVG path data (every command, absolute and relative; elliptical arcs become cubic curves by the endpoint to
// centre conversion of SVG, in pieces of at most 90 degrees). Returns the path with its geometry bounds, or an error
// text naming the fault. Non-finite numbers are faults.
Result<Path> parse_path_data(std::string_view data);

// Reads a number of the SVG grammar ("-1.5e3", "+.5"), at the front of text; moves text past it. Nothing when there is
// no number or it is not finite.
std::optional<double> read_svg_number(std::string_view& text);

// The rectangle as a closed path.
Path rectangle_path(double x, double y, double width, double height);

} // namespace folio::renderer
