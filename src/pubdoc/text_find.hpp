#pragma once

#include "pubdoc/document.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace folio::pubdoc {

// A box around the found characters of one run, in page points before `rotation` turns it about the centre.
struct FoundBox {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    float rotation = 0; // degrees
    float centre_x = 0;
    float centre_y = 0;
};

// One occurrence of the searched text: a box for each run it spans, in reading order.
struct TextMatch {
    std::uint32_t page = 0; // index into Document::pages
    std::vector<FoundBox> boxes;
};

// No search reports more occurrences than this, so that a one-letter search of a long publication stays quick.
inline constexpr std::size_t MAX_MATCHES = 10000;

// Every occurrence of `query` in the text the pages show, page by page in reading order, at most MAX_MATCHES.
// Case, accents and the kind of space do not matter; runs of spaces count as one space, and so do a line break
// and the gap between two runs of a line. A hyphen that ends a line may be left out of the query ("newsletter"
// finds "news-" + "letter"). Occurrences do not overlap. A query of nothing but spaces finds nothing.
std::vector<TextMatch> find_text(const Document& document, std::string_view query);
std::vector<TextMatch> find_text(std::span<const PlacedText> runs, std::string_view query, std::uint32_t page = 0);

} // namespace folio::pubdoc
