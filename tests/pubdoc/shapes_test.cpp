/*
 * Tests how shape properties become outlines (SVG path data, the points that bound the shape, and
 * whether it closes) and how clip-path text is parsed. props_of wraps a JSON property object in a
 * one-event stream, so each outline function gets the PropMap a parsed stream would give it.
 */
#include "fixtures.hpp"
#include "pubdoc/event_stream.hpp"
#include "pubdoc/shapes.hpp"

#include <gtest/gtest.h>

using namespace folio::pubdoc;
using namespace folio::pubdoc::test;

namespace {

// If the stream fails to parse, this records a failure and returns an empty map, so the caller's
// ASSERT on the outline fails instead of indexing a missing event.
PropMap props_of(const std::string& json)
{
    auto events = read_event_stream("[{\"e\":\"x\",\"p\":" + json + "}]");
    EXPECT_TRUE(events) << json;
    return events ? (*events)[0].p : PropMap {};
}

} // namespace

TEST(Shapes, EveryKindInTheScene)
{
    // Rectangles (rotation not read), ellipses, polygons, polylines and connectors with their
    // fall-back to svg:d, and paths with every action; missing values draw nothing.
    expect_scenes_match("shapes");
}

TEST(Shapes, OutlinePoints)
{
    // Rounded corners: a radius given alone serves both ways and none exceeds half its side.
    auto rounded = rectangle_outline(
        props_of(R"({"svg:x":"1in","svg:y":"1in","svg:width":"2in","svg:height":"1in","svg:rx":"0.25in"})"));
    ASSERT_TRUE(rounded);
    // At 72 points an inch the box spans x 72 to 216 and y 72 to 144, and rx 18 also serves as ry,
    // so each side starts 18 points in from its corner.
    EXPECT_EQ(rounded->d,
        "M90 72 H198 A18 18 0 0 1 216 90 V126 A18 18 0 0 1 198 144 H90 A18 18 0 0 1 72 126 V90 A18 18 0 0 1 90 72 Z");
    EXPECT_TRUE(rounded->closed);
    auto capped = rectangle_outline(props_of(
        R"({"svg:x":"0in","svg:y":"0in","svg:width":"2in","svg:height":"1in","svg:rx":"2in","svg:ry":"0.1in"})"));
    ASSERT_TRUE(capped);
    // rx of 144 is capped at half the 144-point width, giving 72, so the top edge has zero length
    // (M72 then H72); ry stays 7.2.
    EXPECT_TRUE(capped->d.starts_with("M72 0 H72 A72 7.2 0 0 1 144 7.2 ")) << capped->d;

    auto rect = rectangle_outline(props_of(R"({"svg:x":"1in","svg:y":"1in","svg:width":"2in","svg:height":"1in"})"));
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->d, "M72 72 H216 V144 H72 Z");
    EXPECT_EQ(rect->points, (std::vector<Point> { { 72, 72 }, { 216, 72 }, { 216, 144 }, { 72, 144 } }));
    EXPECT_TRUE(rect->closed);

    auto ellipse = ellipse_outline(props_of(R"({"svg:cx":"2in","svg:cy":"2in","svg:rx":"1in","svg:ry":"0.5in"})"));
    ASSERT_TRUE(ellipse);
    EXPECT_EQ(ellipse->d, "M72 144 A72 36 0 1 0 216 144 A72 36 0 1 0 72 144 Z");
    // The points are the corners of the bounding box: 144 ± 72 across and 144 ± 36 down.
    EXPECT_EQ(ellipse->points, (std::vector<Point> { { 72, 108 }, { 216, 180 } }));

    std::string points
        = R"({"svg:points":[{"svg:x":"0in","svg:y":"0in"},{"svg:x":"1in","svg:y":"0in"},{"svg:x":"1in","svg:y":"1in"}]})";
    auto polygon = points_outline(props_of(points), Closed::Yes);
    auto polyline = points_outline(props_of(points), Closed::No);
    ASSERT_TRUE(polygon && polyline);
    EXPECT_EQ(polygon->d, "M0 0 L72 0 L72 72 Z");
    EXPECT_TRUE(polygon->closed);
    // An open outline has no Z and keeps the trailing space after its last command.
    EXPECT_EQ(polyline->d, "M0 0 L72 0 L72 72 ");
    EXPECT_FALSE(polyline->closed);

    // An arc adds the corners of the boxes around its two ends, after its end point.
    auto arc = path_outline(props_of(R"({"svg:d":[{"librevenge:path-action":"M","svg:x":"0pt","svg:y":"0pt"},
        {"librevenge:path-action":"A","svg:rx":"5pt","svg:ry":"2pt","svg:x":"10pt","svg:y":"0pt"},
        {"librevenge:path-action":"Q","svg:x1":"1pt","svg:y1":"2pt","svg:x":"3pt","svg:y":"4pt"},
        {"librevenge:path-action":"H","svg:x":"8pt"}]})"));
    ASSERT_TRUE(arc);
    EXPECT_EQ(arc->d, "M0 0 A5 2 0 0 0 10 0 Q1 2 3 4 H8 ");
    // Traced: start (0,0), arc end (10,0), the box ±(5,2) around each end, then the Q control and
    // end points; H adds no point.
    EXPECT_EQ(arc->points,
        (std::vector<Point> { { 0, 0 }, { 10, 0 }, { -5, -2 }, { 5, 2 }, { 5, -2 }, { 15, 2 }, { 1, 2 }, { 3, 4 } }));
    EXPECT_FALSE(arc->closed);
}

TEST(Shapes, ClipPathData)
{
    // Coordinates are in inches, so 0.5 becomes 36 points; an unfinished pair, a non-number or a
    // lower-case command gives nullopt.
    struct Case {
        const char* text;
        std::optional<std::string> d;
    } cases[] = {
        { "M 0 0 L 1 0 L 1 1 Z", "M0 0 L72 0 L72 72 Z" },
        { "  M\t0.5 -0.5\nL 1e0 0 ", "M36 -36 L72 0 " },
        { "M 0 0 Q 1 1", std::nullopt },
        { "M 0", std::nullopt },
        { "M 0 x", std::nullopt },
        { "M 0 nan", std::nullopt },
        { "M 1e38 0", std::nullopt }, // leaves the float range once in points
        { "Z", "Z" },
        { "", std::nullopt },
        { "m 0 0", std::nullopt },
    };
    for (const auto& c : cases) {
        PropMap props;
        props.set("svg:clip-path", c.text);
        EXPECT_EQ(clip_path_data(props), c.d) << c.text;
    }
    // A value that is an array rather than text gives no clip path.
    PropMap list;
    list.set("svg:clip-path", Value::Array {});
    EXPECT_FALSE(clip_path_data(list));
}
