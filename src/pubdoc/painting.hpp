#pragma once

#include "pubdoc/shapes.hpp"

namespace folio::pubdoc {

class PageWalker;

// Paints one shape with the walker's current graphic style into the open page: a gradient definition when the
// fill is a gradient, a shadow copy, the picture fill, then the shape's own path. Writes nothing in the
// scan-only pass; values that cannot be read take their defaults.
void paint_shape(PageWalker& walker, const Outline& outline);

} // namespace folio::pubdoc
