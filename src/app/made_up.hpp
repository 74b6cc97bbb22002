#pragma once

#include "pubdoc/document.hpp"

#include <memory>

namespace folio::app {

// A three-page newsletter on A4 made up in code (page scenes written by hand): a masthead, a picture block,
// columns of text and a coloured sidebar. For the screenshot mode and the window's tests; needs no file.
std::shared_ptr<const pubdoc::Document> made_up_newsletter();

} // namespace folio::app
