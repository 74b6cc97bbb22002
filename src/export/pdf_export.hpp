#pragma once

#include "core/result.hpp"
#include "export/pdf_document.hpp"
#include "pictures/run_pictures.hpp"
#include "pubdoc/document.hpp"

#include <filesystem>
#include <functional>
#include <span>

namespace folio::output {

// Draws a page's scene on `cr` (user space: the page in points, y downwards), or fails with a short text.
using ScenePainter = std::function<Result<void>(cairo_t* cr, const pubdoc::Page& page)>;

// Writes the pages as one PDF file at `target` through `save_file`, titled after the target's file name. Every
// page is drawn before anything is written: a page that cannot be drawn, or a file that cannot be written, fails
// with its text and leaves the target as it was. `run`, when given, keeps the images of costly pictures for
// later files of a conversion run and gives those made before (the PDF is the same).
Result<void> export_pdf(std::span<const pubdoc::Page> pages, const std::filesystem::path& target,
    const ScenePainter& paint, pictures::RunPictures* run = nullptr);

} // namespace folio::output
