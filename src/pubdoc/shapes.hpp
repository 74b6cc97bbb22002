#pragma once

#include "pubdoc/event.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folio::pubdoc {

struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(Point, Point) = default;
};

// The geometry of one drawn shape in page points: SVG path data, the points the outline passes through or is
// bounded by, and whether it is closed (only closed outlines are filled).
struct Outline {
    std::string d;
    std::vector<Point> points;
    bool closed = false;
};

enum class Closed { No, Yes };

// Each gives nothing when a value the shape needs is missing or unreadable, or when the shape's coordinates
// leave the float range.
std::optional<Outline> rectangle_outline(const PropMap& props);
std::optional<Outline> ellipse_outline(const PropMap& props);
std::optional<Outline> points_outline(const PropMap& props, Closed closed);
std::optional<Outline> path_outline(const PropMap& props);

// The path data of a group's "svg:clip-path" text (M/L/Z with coordinates in inches), or nothing.
std::optional<std::string> clip_path_data(const PropMap& props);

// The outline of a drawing event, by its name; nothing for events that are not shapes.
std::optional<Outline> shape_outline(std::string_view event_name, const PropMap& props);

} // namespace folio::pubdoc
