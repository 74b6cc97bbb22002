#include "pubdoc/pictures.hpp"

#include "pubdoc/page_walker.hpp"

namespace folio::pubdoc {

std::string paint_picture_fill(PageWalker&, const PropMap&, const Outline&)
{
    return {};
}

void draw_image_object(PageWalker&, const PropMap&) { }

} // namespace folio::pubdoc
