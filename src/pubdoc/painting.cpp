#include "pubdoc/painting.hpp"

#include "pubdoc/page_walker.hpp"
#include "pubdoc/pictures.hpp"
#include "pubdoc/property_values.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace folio::pubdoc {

namespace {

    struct Stop {
        float offset;
        std::string colour;
        float opacity;
    };

    bool text_is(const PropMap& style, std::string_view name, std::string_view word)
    {
        auto text = read_text(style, name);
        return text && *text == word;
    }

    // Writes the gradient definition into `markup` and returns its id.
    std::string gradient(PageWalker& walker, const PropMap& style, std::string& markup)
    {
        std::string id = "g" + std::to_string(walker.next_paint_server_id());

        std::vector<Stop> stops;
        for (const PropMap* entry : read_list(style, "svg:linearGradient")) {
            auto colour = read_colour(*entry, "svg:stop-color");
            if (!colour)
                continue;
            float offset = std::clamp(read_fraction(*entry, "svg:offset").value_or(0.0f), 0.0f, 1.0f);
            float opacity = std::clamp(read_fraction(*entry, "svg:stop-opacity").value_or(1.0f), 0.0f, 1.0f);
            stops.push_back({ offset, std::move(*colour), opacity });
        }
        if (stops.empty()) {
            std::string colour = read_colour(style, "draw:fill-color").value_or("#ffffff");
            stops.push_back({ 0.0f, colour, 1.0f });
            stops.push_back({ 1.0f, colour, 1.0f });
        }
        std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a.offset < b.offset; });
        std::string stop_text;
        for (const Stop& stop : stops) {
            stop_text += "<stop offset=\"";
            append_scene_number(stop_text, stop.offset);
            stop_text += "\" stop-color=\"";
            stop_text += stop.colour;
            stop_text += "\" stop-opacity=\"";
            append_scene_number(stop_text, stop.opacity);
            stop_text += "\"/>";
        }

        auto shade = read_text(style, "libmspub:shade");
        if (shade && (*shade == "shape" || *shade == "center")) {
            auto ref = read_text(style, "libmspub:shade-ref-point").value_or("");
            std::string_view cx = "0.5", cy = "0.5", r = "1.42";
            if (ref == "top-left")
                cx = "0", cy = "0";
            else if (ref == "top-right")
                cx = "1", cy = "0";
            else if (ref == "bottom-left")
                cx = "0", cy = "1";
            else if (ref == "bottom-right")
                cx = "1", cy = "1";
            else
                r = "0.71";
            markup += "<radialGradient id=\"" + id + "\" cx=\"";
            markup += cx;
            markup += "\" cy=\"";
            markup += cy;
            markup += "\" r=\"";
            markup += r;
            markup += "\" fx=\"";
            markup += cx;
            markup += "\" fy=\"";
            markup += cy;
            markup += "\">" + stop_text + "</radialGradient>\n";
        } else {
            // Publisher's shade at angle 0 runs up from the bottom, its first colour (the parser's first stop)
            // at the bottom; the angle turns it, and the parser negates Publisher's clockwise angle as ODF wants
            // counter-clockwise ones. So angle 0 puts the first stop at the bottom, 90 at the right. LibreOffice
            // draws the parser's gradients the same way.
            float a = read_number(style, "draw:angle").value_or(0.0f) * 0.017453292f;
            float s = std::sin(a);
            float c = std::cos(a);
            markup += "<linearGradient id=\"" + id + "\" x1=\"";
            append_scene_number(markup, 0.5f + 0.5f * s);
            markup += "\" y1=\"";
            append_scene_number(markup, 0.5f + 0.5f * c);
            markup += "\" x2=\"";
            append_scene_number(markup, 0.5f - 0.5f * s);
            markup += "\" y2=\"";
            append_scene_number(markup, 0.5f - 0.5f * c);
            markup += "\">" + stop_text + "</linearGradient>\n";
        }
        return id;
    }

    // A rough length of the outline: the longer of the polygon through its points and its bounding box's
    // perimeter. Only its magnitude matters.
    double outline_length(const Outline& outline)
    {
        if (outline.points.empty())
            return 0;
        double polygon = 0;
        double min_x = outline.points[0].x, max_x = min_x, min_y = outline.points[0].y, max_y = min_y;
        for (std::size_t i = 0; i < outline.points.size(); ++i) {
            Point a = outline.points[i];
            Point b = outline.points[(i + 1) % outline.points.size()];
            polygon += std::hypot(double(b.x) - a.x, double(b.y) - a.y);
            min_x = std::min<double>(min_x, a.x);
            max_x = std::max<double>(max_x, a.x);
            min_y = std::min<double>(min_y, a.y);
            max_y = std::max<double>(max_y, a.y);
        }
        return std::max(polygon, 2 * ((max_x - min_x) + (max_y - min_y)));
    }

    // A renderer draws every dash as a piece of path; a hair-thin dash pattern along a shape of absurd size (as
    // damaged files carry) would be billions of pieces. Beyond this many repeats the stroke is drawn solid.
    constexpr double MAX_DASH_REPEATS = 100000;

    // Appends ` stroke-dasharray="..."` for a dashed stroke of width `w` (before its drawing floor).
    void dash_array(const PropMap& style, float w, const Outline& outline, std::string& stroke)
    {
        float gap = w * 2.0f;
        if (auto distance = read_length(style, "draw:distance"); distance && *distance > 0)
            gap = *distance;
        std::string list;
        double period = 0;
        for (std::string_view i : { "1", "2" }) {
            std::string name = "draw:dots";
            name += i;
            auto number = read_number(style, name);
            if (!number)
                continue;
            // Negative counts are none; huge ones saturate before the cap of ten pairs.
            std::uint64_t n = *number <= 0           ? 0
                : *number >= 18446744073709551615.0f ? std::numeric_limits<std::uint64_t>::max()
                                                     : static_cast<std::uint64_t>(*number);
            if (n == 0)
                continue;
            float dash = w;
            if (auto length = read_length(style, name + "-length"); length && *length > 0)
                dash = *length;
            for (std::uint64_t k = 0; k < std::min<std::uint64_t>(n, 10); ++k) {
                if (!list.empty())
                    list += ' ';
                append_scene_number(list, dash);
                list += ' ';
                append_scene_number(list, gap);
                period += double(dash) + gap;
            }
        }
        if (list.empty() || outline_length(outline) > period * MAX_DASH_REPEATS)
            return;
        stroke += " stroke-dasharray=\"" + list + "\"";
    }

    // The number of outlines in SVG path data: one for each move.
    std::size_t subpath_count(std::string_view d)
    {
        return static_cast<std::size_t>(std::count_if(d.begin(), d.end(), [](char c) { return c == 'M' || c == 'm'; }));
    }

} // namespace

bool fills_with_picture(const PropMap& style)
{
    return text_is(style, "draw:fill", "bitmap");
}

void paint_shape(PageWalker& walker, const Outline& outline)
{
    const PropMap& style = walker.current_style();
    if (walker.scan_only()) {
        if (outline.closed && fills_with_picture(style))
            paint_picture_fill(walker, style, outline); // lists the picture
        return;
    }
    std::string markup;

    // Fill.
    std::string fill;
    auto fill_kind = read_text(style, "draw:fill").value_or("none");
    if (!outline.closed) {
        fill = "fill=\"none\"";
    } else if (fill_kind == "gradient") {
        fill = "fill=\"url(#" + gradient(walker, style, markup) + ")\"";
    } else if (fill_kind == "solid") {
        fill = "fill=\"" + read_colour(style, "draw:fill-color").value_or("#ffffff") + "\"";
        if (auto opacity = read_fraction(style, "draw:opacity"); opacity && *opacity < 0.999f) {
            fill += " fill-opacity=\"";
            append_scene_number(fill, std::max(0.0f, *opacity));
            fill += '"';
        }
    } else {
        fill = "fill=\"none\"";
    }
    // The parser writes "nonzero" for every fill, whatever the shape. Publisher fills a shape of several outlines
    // (a donut, a frame, a shape with a cut-out) by the even-odd rule, so that the inner outline is a hole
    // whichever way it runs.
    if (text_is(style, "svg:fill-rule", "evenodd") || (outline.closed && subpath_count(outline.d) > 1))
        fill += " fill-rule=\"evenodd\"";

    // Stroke.
    std::string stroke = "stroke=\"none\"";
    auto stroke_kind = read_text(style, "draw:stroke");
    if (stroke_kind && *stroke_kind != "none") {
        std::string colour = read_colour(style, "svg:stroke-color").value_or("#000000");
        // A width of exactly 0 is Publisher's hairline, the thinnest line a device can draw: it is written at the
        // drawing floor, and page pictures draw every line at least one pixel wide. Only a negative width is no line.
        const float read_width = read_length(style, "svg:stroke-width").value_or(0.75f);
        float w = std::max(0.0f, read_width);
        if (read_width >= 0) {
            stroke = "stroke=\"" + colour + "\" stroke-width=\"";
            append_scene_number(stroke, std::max(w, 0.25f));
            stroke += '"';
            if (auto opacity = read_fraction(style, "svg:stroke-opacity"); opacity && *opacity < 0.999f) {
                stroke += " stroke-opacity=\"";
                append_scene_number(stroke, *opacity);
                stroke += '"';
            }
            if (auto cap = read_text(style, "svg:stroke-linecap");
                cap && (*cap == "butt" || *cap == "round" || *cap == "square"))
                stroke += " stroke-linecap=\"" + std::string(*cap) + "\"";
            if (auto join = read_text(style, "svg:stroke-linejoin");
                join && (*join == "miter" || *join == "round" || *join == "bevel"))
                stroke += " stroke-linejoin=\"" + std::string(*join) + "\"";
            if (*stroke_kind == "dash")
                dash_array(style, w == 0 ? 0.25f : w, outline, stroke); // hairline dashes have its width
        }
    }

    // Shadow.
    if (text_is(style, "draw:shadow", "visible")) {
        float dx = read_length(style, "draw:shadow-offset-x").value_or(2.0f);
        float dy = read_length(style, "draw:shadow-offset-y").value_or(2.0f);
        std::string colour = read_colour(style, "draw:shadow-color").value_or("#808080");
        float opacity = std::clamp(read_fraction(style, "draw:shadow-opacity").value_or(1.0f), 0.0f, 1.0f);
        bool fill_none = fill.starts_with("fill=\"none\"");
        bool filled = fill_none ? outline.closed && fill_kind == "bitmap" : outline.closed;
        std::string attributes;
        if (filled) {
            attributes = "fill=\"" + colour + "\" fill-opacity=\"";
            append_scene_number(attributes, opacity);
            attributes += "\" stroke=\"none\"";
        } else {
            // A negative width is an error in SVG; the shadow of such a stroke has no width.
            float width = std::max(0.0f, read_length(style, "svg:stroke-width").value_or(0.75f));
            attributes = "fill=\"none\" stroke=\"" + colour + "\" stroke-opacity=\"";
            append_scene_number(attributes, opacity);
            attributes += "\" stroke-width=\"";
            append_scene_number(attributes, width);
            attributes += '"';
        }
        markup += "<path transform=\"translate(";
        append_scene_number(markup, dx);
        markup += ' ';
        append_scene_number(markup, dy);
        markup += ")\" d=\"" + outline.d + "\" " + attributes + "/>\n";
    }

    if (outline.closed && fill_kind == "bitmap")
        markup += paint_picture_fill(walker, style, outline);

    if (!(fill.starts_with("fill=\"none\"") && stroke == "stroke=\"none\""))
        markup += "<path d=\"" + outline.d + "\" " + fill + " " + stroke + "/>\n";

    walker.append_markup(markup);
}

} // namespace folio::pubdoc
