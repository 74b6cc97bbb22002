#pragma once

#include "pubdoc/event.hpp"
#include "pubdoc/shapes.hpp"

#include <string>

namespace folio::pubdoc {

class PageWalker;

// The walker's picture state: the conversion cache of one document load.
// FIXME: filled in with picture conversion.
struct PictureState { };

// The markup of a picture fill ("draw:fill" "bitmap") for a closed outline, placed between the shape's
// shadow and its own path; empty when nothing is to be drawn. Until pictures can be converted it is empty.
std::string paint_picture_fill(PageWalker& walker, const PropMap& style, const Outline& outline);

// Draws one drawGraphicObject event into the open page. Until pictures can be converted it draws nothing.
void draw_image_object(PageWalker& walker, const PropMap& props);

} // namespace folio::pubdoc
