#include "fixtures.hpp"

#include <gtest/gtest.h>

using namespace folio::pubdoc::test;

TEST(Painting, FillsStrokesGradientsAndShadows)
{
    // Page 1: fills, opacity and fill rule. Page 2: linear and radial gradients (angle 90 runs from the left to the
    // right, the parser giving angles counter-clockwise), stop order and defaults.
    // Page 3: strokes, widths (0 is a hairline, drawn at the floor; a negative width is none), caps, joins and
    // dashes. Page 4: shadows.
    expect_scenes_match("paint");
}
