#pragma once

#include "core/result.hpp"
#include "pubdoc/document.hpp"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace folio::output {

// All the text of a publication: each page's text, with the line feeds inside it written as `line_end`, and when
// there is more than one page a heading "--- Page n ---" and an empty line before each (with a line end between a
// page's text and the next heading). UTF-8.
std::string document_text(std::span<const pubdoc::Page> pages, std::string_view line_end = "\n");

// Writes the document text as a UTF-8 text file in the system's convention for line ends and byte-order mark, through
// `save_file`. Fails with its text.
Result<void> save_text(const pubdoc::Document& document, const std::filesystem::path& target);

} // namespace folio::output
