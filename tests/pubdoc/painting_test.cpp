#include "fixtures.hpp"

#include <gtest/gtest.h>

using namespace folio::pubdoc::test;

TEST(Painting, FillsStrokesGradientsAndShadows)
{
    // Page 1: fills, opacity and fill rule. Page 2: linear and radial gradients (the first stop at the bottom at angle
    // 0, at the right at 90, the parser giving angles counter-clockwise), stop order and defaults. Page 3: strokes,
    // widths (0 is a hairline, drawn at the floor; a negative width is none), caps, joins and dashes. Page 4: shadows.
    expect_scenes_match("paint");
}

TEST(Painting, ShapesOfSeveralOutlinesKeepTheirHoles)
{
    // The parser writes "nonzero" for every fill. A donut's inner ring running the same way as the outer one
    // would be filled by that rule; a shape of several outlines is filled even-odd so that it stays a hole.
    // A shape of one outline keeps the default rule.
    auto loaded = folio::pubdoc::load_event_stream(
        R"([{"e":"startPage","p":{"svg:width":"5in","svg:height":"5in"}},
{"e":"setStyle","p":{"draw:fill":"solid","draw:fill-color":"#ff0000","svg:fill-rule":"nonzero","draw:stroke":"none"}},
{"e":"drawPath","p":{"svg:d":[{"librevenge:path-action":"M","svg:x":"0in","svg:y":"0in"},{"librevenge:path-action":"L","svg:x":"2in","svg:y":"0in"},{"librevenge:path-action":"L","svg:x":"2in","svg:y":"2in"},{"librevenge:path-action":"Z"},
  {"librevenge:path-action":"M","svg:x":"0.5in","svg:y":"0.5in"},{"librevenge:path-action":"L","svg:x":"1.5in","svg:y":"0.5in"},{"librevenge:path-action":"L","svg:x":"1.5in","svg:y":"1.5in"},{"librevenge:path-action":"Z"}]}},
{"e":"drawPath","p":{"svg:d":[{"librevenge:path-action":"M","svg:x":"3in","svg:y":"3in"},{"librevenge:path-action":"L","svg:x":"4in","svg:y":"3in"},{"librevenge:path-action":"L","svg:x":"4in","svg:y":"4in"},{"librevenge:path-action":"Z"}]}},
{"e":"endPage"}])",
        test_fonts());
    ASSERT_TRUE(loaded);
    const std::string& svg = (*loaded)->pages[0].scene.svg;
    EXPECT_NE(svg.find("Z M36 36 L108 36 L108 108 Z \" fill=\"#ff0000\" fill-rule=\"evenodd\" stroke=\"none\"/>"),
        std::string::npos)
        << svg;
    EXPECT_NE(svg.find("L288 288 Z \" fill=\"#ff0000\" stroke=\"none\"/>"), std::string::npos) << svg;
}
