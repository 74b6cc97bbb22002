#pragma once

#include "pubdoc/event.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace folio::pubdoc {

class PageWalker;

// A wrap rectangle recorded on a page: text frames placed before it (lower item index) flow around it.
struct WrapRectangle {
    std::size_t item_index = 0;
    float min_x = 0;
    float min_y = 0;
    float max_x = 0;
    float max_y = 0;
};

// Story key (the frame's text) to the number of text frames that showed it in the scan-only pass.
using StoryCounts = std::unordered_map<std::string, std::uint32_t>;

// A finished text frame waiting for the end of its page to be laid out.
// FIXME: paragraphs, box, columns and rotation arrive with text layout.
struct TextFrame { };

// What a text frame gives its page when it is laid out.
struct FrameOutput {
    std::string markup;
    std::string text; // added to the page text
    std::vector<std::string> replaced_fonts;
};

// The walker's text state: the open text frame, table, cell and paragraph, the span style and the story maps.
// Until text layout exists every text event is ignored and frames draw nothing.
class TextState {
public:
    // The events of text frames and tables, in drawing order.
    void feed(PageWalker& walker, const Event& event);
    // Closes the open paragraph, text frame and table so that their content reaches the page.
    void close_open(PageWalker& walker);
    // Lays out and draws a frame at the end of its page, with the rectangles recorded in front of it.
    FrameOutput finish_frame(PageWalker& walker, TextFrame& frame, std::span<const WrapRectangle> obstacles);

    StoryCounts take_story_counts() { return std::move(m_story_counts); }
    void set_story_counts(StoryCounts counts) { m_story_counts = std::move(counts); }

private:
    StoryCounts m_story_counts;
};

// The events that belong to text frames and tables; the walker hands them to TextState::feed.
inline constexpr std::string_view TEXT_EVENTS[]
    = { "startTextObject", "endTextObject", "startTableObject", "endTableObject", "openTableRow", "openTableCell",
          "closeTableCell", "openParagraph", "closeParagraph", "openListElement", "closeListElement", "openSpan",
          "closeSpan", "insertText", "insertSpace", "insertTab", "insertLineBreak" };

} // namespace folio::pubdoc
