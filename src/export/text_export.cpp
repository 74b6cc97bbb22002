/*
 * Builds a publication's plain text, with page headings only when there are several pages, and
 * writes it through save_file after the platform's byte-order mark, using the platform's line
 * ends.
 */
#include "export/text_export.hpp"

#include "export/save_file.hpp"
#include "platform/file_system.hpp"

namespace folio::output {

std::string document_text(std::span<const pubdoc::Page> pages, std::string_view line_end)
{
    std::string text;
    const bool headings = pages.size() > 1;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (headings) {
            if (i > 0)
                text += line_end;
            text += "--- Page " + std::to_string(i + 1) + " ---";
            text += line_end;
            text += line_end;
        }
        // Line feeds become line_end one byte at a time; every other byte, multi-byte UTF-8
        // included, passes through unchanged.
        for (char c : pages[i].text) {
            if (c == '\n')
                text += line_end;
            else
                text += c;
        }
    }
    return text;
}

Result<void> save_text(const pubdoc::Document& document, const std::filesystem::path& target)
{
    auto convention = platform::text_file_convention();
    // The mark, if any, comes before all page text.
    std::string bytes(convention.byte_order_mark);
    bytes += document_text(document.pages, convention.line_end);
    return save_file(target, bytes);
}

} // namespace folio::output
