/*
 * Turns the properties of a drawing event into an Outline: SVG path data in points plus the points
 * used for its bounds. Every coordinate goes through read_length, so each may carry its own unit,
 * and numbers reach the path only through append_scene_number. shape_outline picks the builder by
 * event name. Rectangles and ellipses are built from four lengths, polygons and polylines from a
 * list of point objects, and paths from a list of action objects. clip_path_data works apart from
 * these, on one text of white-space-separated tokens in inches.
 */
#include "pubdoc/shapes.hpp"

#include "pubdoc/property_values.hpp"

#include <algorithm>
#include <cmath>

namespace folio::pubdoc {

namespace {

    // Each length is finite, but a sum such as x plus width can still overflow to infinity, so the
    // builders check derived values with this.
    bool finite(std::initializer_list<float> values)
    {
        for (float v : values) {
            if (!std::isfinite(v))
                return false;
        }
        return true;
    }

    // Appends each number followed by one space.
    void append_numbers(std::string& d, std::initializer_list<float> values)
    {
        for (float v : values) {
            append_scene_number(d, v);
            d += ' ';
        }
    }

} // namespace

// The points are the four corners in the order (x,y), (right,y), (right,bottom), (x,bottom),
// whatever the radii; for x 10, y 20, width 30, height 40 they are (10,20), (40,20), (40,60),
// (10,60), and the plain path moves to (10,20), runs to 40, to 60, back to 10 and closes.
std::optional<Outline> rectangle_outline(const PropMap& props)
{
    auto x = read_length(props, "svg:x");
    auto y = read_length(props, "svg:y");
    auto w = read_length(props, "svg:width");
    auto h = read_length(props, "svg:height");
    if (!x || !y || !w || !h)
        return std::nullopt;
    float right = *x + *w;
    float bottom = *y + *h;
    if (!finite({ right, bottom }))
        return std::nullopt;
    Outline outline;
    outline.points = { { *x, *y }, { right, *y }, { right, bottom }, { *x, bottom } };
    outline.closed = true;
    // Rounded corners: a radius given alone serves both ways, and no radius exceeds half the side it rounds.
    auto rx = read_length(props, "svg:rx");
    auto ry = read_length(props, "svg:ry");
    if (!rx)
        rx = ry;
    if (!ry)
        ry = rx;
    // Rounding needs both radii and both sides to be positive; a zero or negative radius or a flat
    // rectangle falls through to the square path. With width 30 and rx 20, ax is clamped to 15, so
    // the two top arcs meet with no straight part between them.
    if (rx && ry && *rx > 0 && *ry > 0 && *w > 0 && *h > 0) {
        const float ax = std::min(*rx, *w / 2), ay = std::min(*ry, *h / 2);
        // Each corner is an unrotated small arc with sweep flag 1 that ends where the next side
        // starts; the path begins after the top-left rounding and goes across, down, back and up.
        auto corner = [&](float to_x, float to_y) {
            outline.d += 'A';
            append_numbers(outline.d, { ax, ay, 0, 0, 1, to_x, to_y });
        };
        outline.d = "M";
        append_numbers(outline.d, { *x + ax, *y });
        outline.d += 'H';
        append_numbers(outline.d, { right - ax });
        corner(right, *y + ay);
        outline.d += 'V';
        append_numbers(outline.d, { bottom - ay });
        corner(right - ax, bottom);
        outline.d += 'H';
        append_numbers(outline.d, { *x + ax });
        corner(*x, bottom - ay);
        outline.d += 'V';
        append_numbers(outline.d, { *y + ay });
        corner(*x + ax, *y);
        outline.d += 'Z';
        return outline;
    }
    outline.d = "M";
    append_scene_number(outline.d, *x);
    outline.d += ' ';
    append_scene_number(outline.d, *y);
    outline.d += " H";
    append_scene_number(outline.d, right);
    outline.d += " V";
    append_scene_number(outline.d, bottom);
    outline.d += " H";
    append_scene_number(outline.d, *x);
    outline.d += " Z";
    return outline;
}

// Both arcs use the large-arc flag 1 and sweep 0 and together cover the whole ellipse. The points
// are only the two opposite corners of its bounding box: centre (50,50) with radii 20 and 10 gives
// (30,40) and (70,60).
std::optional<Outline> ellipse_outline(const PropMap& props)
{
    auto cx = read_length(props, "svg:cx");
    auto cy = read_length(props, "svg:cy");
    auto rx = read_length(props, "svg:rx");
    auto ry = read_length(props, "svg:ry");
    if (!cx || !cy || !rx || !ry)
        return std::nullopt;
    float left = *cx - *rx;
    float right = *cx + *rx;
    float top = *cy - *ry;
    float bottom = *cy + *ry;
    if (!finite({ left, right, top, bottom }))
        return std::nullopt;
    // Two half-ellipse arcs: from the leftmost point through the rightmost point and back.
    Outline outline;
    std::string& d = outline.d;
    d = "M";
    append_scene_number(d, left);
    d += ' ';
    append_scene_number(d, *cy);
    for (float end_x : { right, left }) {
        d += " A";
        append_scene_number(d, *rx);
        d += ' ';
        append_scene_number(d, *ry);
        d += " 0 1 0 ";
        append_scene_number(d, end_x);
        d += ' ';
        append_scene_number(d, *cy);
    }
    d += " Z";
    outline.points = { { left, top }, { right, bottom } };
    outline.closed = true;
    return outline;
}

// Entries without a readable x and y are skipped rather than failing the shape. Fewer than two
// usable points gives nothing, which lets shape_outline fall back to path data for a connector.
std::optional<Outline> points_outline(const PropMap& props, Closed closed)
{
    Outline outline;
    for (const PropMap* entry : read_list(props, "svg:points")) {
        auto x = read_length(*entry, "svg:x");
        auto y = read_length(*entry, "svg:y");
        if (x && y)
            outline.points.push_back({ *x, *y });
    }
    if (outline.points.size() < 2)
        return std::nullopt;
    bool first = true;
    for (Point p : outline.points) {
        outline.d += first ? 'M' : 'L';
        first = false;
        append_numbers(outline.d, { p.x, p.y });
    }
    outline.closed = closed == Closed::Yes;
    if (outline.closed)
        outline.d += 'Z';
    return outline;
}

// Actions whose name is not one character, including non-string ones read as empty, are skipped,
// and so is any other letter, lower-case ones included. A listed letter that lacks a coordinate it
// needs fails the whole outline.
std::optional<Outline> path_outline(const PropMap& props)
{
    Outline outline;
    std::string& d = outline.d;
    for (const PropMap* entry : read_list(props, "svg:d")) {
        std::string_view action = read_text(*entry, "librevenge:path-action").value_or("");
        if (action.size() != 1)
            continue;
        char a = action[0];
        auto x = read_length(*entry, "svg:x");
        auto y = read_length(*entry, "svg:y");
        switch (a) {
        case 'M':
        case 'L':
        case 'T':
            if (!x || !y)
                return std::nullopt;
            d += a;
            append_numbers(d, { *x, *y });
            outline.points.push_back({ *x, *y });
            break;
        case 'Q':
        case 'S': {
            auto x1 = read_length(*entry, "svg:x1");
            auto y1 = read_length(*entry, "svg:y1");
            if (!x1 || !y1 || !x || !y)
                return std::nullopt;
            d += a;
            append_numbers(d, { *x1, *y1, *x, *y });
            outline.points.push_back({ *x1, *y1 });
            outline.points.push_back({ *x, *y });
            break;
        }
        case 'C': {
            auto x1 = read_length(*entry, "svg:x1");
            auto y1 = read_length(*entry, "svg:y1");
            auto x2 = read_length(*entry, "svg:x2");
            auto y2 = read_length(*entry, "svg:y2");
            if (!x1 || !y1 || !x2 || !y2 || !x || !y)
                return std::nullopt;
            d += 'C';
            append_numbers(d, { *x1, *y1, *x2, *y2, *x, *y });
            outline.points.push_back({ *x1, *y1 });
            outline.points.push_back({ *x2, *y2 });
            outline.points.push_back({ *x, *y });
            break;
        }
        // Horizontal and vertical steps add no point to the bounds.
        case 'H':
            if (!x)
                return std::nullopt;
            d += 'H';
            append_numbers(d, { *x });
            break;
        case 'V':
            if (!y)
                return std::nullopt;
            d += 'V';
            append_numbers(d, { *y });
            break;
        case 'A': {
            auto rx = read_length(*entry, "svg:rx");
            auto ry = read_length(*entry, "svg:ry");
            if (!rx || !ry || !x || !y)
                return std::nullopt;
            float rotation = read_number(*entry, "librevenge:rotate").value_or(0.0f);
            auto flag = [&](std::string_view name) {
                auto v = read_text(*entry, name);
                return v && (*v == "1" || *v == "true") ? 1.0f : 0.0f;
            };
            d += 'A';
            append_numbers(d, { *rx, *ry, rotation, flag("librevenge:large-arc"), flag("librevenge:sweep"), *x, *y });
            // For bounds, the corners of boxes reaching rx and ry either side of the previous
            // point and of the end point are added; an arc with no point before it adds only its
            // end. A flag is 1 only for "1" or "true", and a missing rotation is 0.
            bool had_point = !outline.points.empty();
            Point previous = had_point ? outline.points.back() : Point {};
            outline.points.push_back({ *x, *y });
            if (had_point) {
                Point corners[] = { { previous.x - *rx, previous.y - *ry }, { previous.x + *rx, previous.y + *ry },
                    { *x - *rx, *y - *ry }, { *x + *rx, *y + *ry } };
                for (Point p : corners) {
                    if (!finite({ p.x, p.y }))
                        return std::nullopt;
                    outline.points.push_back(p);
                }
            }
            break;
        }
        case 'Z':
            // The space keeps the next command apart as append_numbers does for the others, and a
            // closed outline is the one that gets filled.
            d += "Z ";
            outline.closed = true;
            break;
        default:
            break;
        }
    }
    // A path that produced no points, for example one whose actions were all skipped, gives
    // nothing.
    if (outline.points.empty())
        return std::nullopt;
    return outline;
}

// Splits the text at Unicode white space, then accepts only M and L each followed by two numbers,
// and a lone Z. Any other token, or a command without two numbers after it, fails the whole clip.
// Inches are scaled by 72, so "M 0 0 L 1 0 L 1 1 Z" moves to (0,0) with lines to (72,0) and
// (72,72).
std::optional<std::string> clip_path_data(const PropMap& props)
{
    auto text = read_text(props, "svg:clip-path");
    if (!text)
        return std::nullopt;
    std::vector<std::string_view> tokens;
    std::string_view rest = *text;
    std::size_t start = 0;
    std::size_t i = 0;
    // The loop runs one step past the end and treats that end as a one-byte space, so the last
    // token is pushed; consecutive spaces push nothing because i then equals start.
    while (i <= rest.size()) {
        std::size_t space = i < rest.size() ? white_space_length(rest.substr(i)) : 1;
        if (space == 0) {
            ++i;
            continue;
        }
        if (i > start)
            tokens.push_back(rest.substr(start, i - start));
        i += space;
        start = i;
    }
    std::string d;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        std::string_view token = tokens[i];
        if (token == "Z") {
            d += 'Z';
        } else if (token == "M" || token == "L") {
            if (i + 2 >= tokens.size())
                return std::nullopt;
            auto x = parse_float(tokens[i + 1]);
            auto y = parse_float(tokens[i + 2]);
            // parse_float already refuses infinite input, but a large inch value times 72 can
            // still overflow, as 1e37 would.
            if (!x || !y || !finite({ *x * 72.0f, *y * 72.0f }))
                return std::nullopt;
            d += token;
            append_numbers(d, { *x * 72.0f, *y * 72.0f });
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    // A text with no tokens gives nothing rather than an empty path.
    if (d.empty())
        return std::nullopt;
    return d;
}

// Polylines and connectors are tried as point lists first and, when that gives nothing, as path
// data; polygons have no such fallback.
std::optional<Outline> shape_outline(std::string_view name, const PropMap& props)
{
    if (name == "drawRectangle")
        return rectangle_outline(props);
    if (name == "drawEllipse")
        return ellipse_outline(props);
    if (name == "drawPolygon")
        return points_outline(props, Closed::Yes);
    if (name == "drawPolyline" || name == "drawConnector") {
        if (auto outline = points_outline(props, Closed::No))
            return outline;
        return path_outline(props);
    }
    if (name == "drawPath")
        return path_outline(props);
    return std::nullopt;
}

} // namespace folio::pubdoc
