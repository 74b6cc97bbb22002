#include "pubdoc/text_frames.hpp"

#include "pubdoc/page_walker.hpp"

namespace folio::pubdoc {

void TextState::feed(PageWalker&, const Event&) { }

void TextState::close_open(PageWalker&) { }

FrameOutput TextState::finish_frame(PageWalker&, TextFrame&, std::span<const WrapRectangle>)
{
    return {};
}

} // namespace folio::pubdoc
