#pragma once

#include "pubdoc/shapes.hpp"

namespace folio::pubdoc {

class PageWalker;

// Paints one shape with the walker's current graphic style into the open page: a gradient definition when the
// fill is a gradient, a shadow copy, the picture fill, then the shape's own path. Writes nothing in the
// scan-only pass, which only lists the picture of a picture fill; values that cannot be read take their defaults.
void paint_shape(PageWalker& walker, const Outline& outline);

// Whether a graphic style fills closed shapes with a picture.
bool fills_with_picture(const PropMap& style);

} // namespace folio::pubdoc
