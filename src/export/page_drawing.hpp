#pragma once

#include "export/pdf_export.hpp"
#include "export/picture_export.hpp"
#include "renderer/painter.hpp"

namespace folio::output {

// Draws page scenes as vectors with the renderer's painter: the scene is read, stretched over the page by the size
// it declares, and painted with text drawn through `text` (left out when null). A scene the reader rejects fails
// with the reader's text. The shaper must outlive the painter.
ScenePainter vector_painter(const renderer::TextShaper* text);

// Draws pages into pixels with the renderer, over opaque white.
PageRasteriser pixel_rasteriser(const renderer::TextShaper* text);

} // namespace folio::output
