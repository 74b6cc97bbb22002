#pragma once

#include "core/result.hpp"

#include <cairo.h>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace folio::output {

struct PdfPageSize {
    float width = 0; // points
    float height = 0;
};

// Draws page `page_index` on `cr`, whose user space is the page in points with y growing downwards. Fails with a
// short text that becomes the export's error.
using PagePainter = std::function<Result<void>(cairo_t* cr, std::size_t page_index)>;

// Whether the pages are drawn on one cairo surface, which shares font subsets between pages, or each on its own.
enum class FontSharing { OneSurface, SurfacePerPage };

// The bytes of a PDF 1.7 file with one page per size, each page drawn by `paint`. The file holds the catalog (1),
// the page tree (2) and the document information (3) with the title and "Folioscope" as producer; then per page
// the page object, its uncompressed content stream that stretches the page drawing over the page, and the page
// drawing (a form XObject on a one-point square) with everything it uses, numbered in the order first met; a
// classic cross-reference table, no /ID, and "%%EOF" as the last bytes. Fails at the first page that cannot be
// drawn, with the painter's or cairo's text.
Result<std::string> build_pdf(std::span<const PdfPageSize> pages, const PagePainter& paint, const std::string& title,
    FontSharing sharing = FontSharing::OneSurface);

// The document title for a target: its file name without the extension, or "Publication" when there is none or it
// is not valid UTF-8.
std::string pdf_title(const std::filesystem::path& target);

// A number as the page objects write it: a whole number without a point, otherwise the shortest decimal that reads
// back as the same 32-bit float.
std::string pdf_number(float value);

} // namespace folio::output
