#pragma once

#include "export/batch.hpp"
#include "export/pdf_export.hpp"
#include "export/picture_export.hpp"
#include "fonts/font_context.hpp"
#include "renderer/page_cache.hpp"
#include "renderer/painter.hpp"

#include <memory>

namespace folio::output {

// Draws page scenes as vectors with the renderer's painter: the scene is read, stretched over the page by the size
// it declares, and painted with text drawn through `text` (left out when null). A scene the reader rejects fails
// with the reader's text. PNG and JPEG pictures are embedded from their own bytes (embedded_pictures). With a
// `cache`, a page of `pages` is drawn from its display list there (read and kept when missing), so that a page the
// window has shown is not read again; other pages are read as they come. The shaper and the cache must outlive the
// painter.
ScenePainter vector_painter(
    const renderer::TextShaper* text, renderer::PageList pages = {}, renderer::PageCache* cache = nullptr);

// Draws pages into pixels with the renderer, over opaque white; with a `cache`, as vector_painter takes pages from it.
PageRasteriser pixel_rasteriser(
    const renderer::TextShaper* text, renderer::PageList pages = {}, renderer::PageCache* cache = nullptr);

// The loader of a folder conversion: reads each file with the shared font state (the `LoadError` sentence when it
// cannot) and writes it as a PDF drawn through `text`. Safe to use on a worker thread.
FileLoader pdf_file_loader(std::shared_ptr<fonts::FontContext> fonts, std::shared_ptr<const renderer::TextShaper> text);

} // namespace folio::output
