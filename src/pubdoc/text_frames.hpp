#pragma once

#include "pubdoc/event.hpp"
#include "textlayout/text_layout.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace folio::fonts {
class FontContext;
}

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

// Where the last layout of a story ended in the drawing pass.
struct StoryProgress {
    bool finished = true;
    std::size_t resume_paragraph = 0;
    std::size_t resume_piece = 0;
};
using StoryProgressMap = std::unordered_map<std::string, StoryProgress>;

// A text frame of the publication, collected from startTextObject to its end.
struct TextFrame {
    std::vector<textlayout::Paragraph> paragraphs;
    float x = 0;
    float y = 0;
    float width = 1;
    float height = 1;
    float padding_left = 0;
    float padding_top = 0;
    float padding_right = 0;
    float padding_bottom = 0;
    unsigned columns = 1;
    float column_gap = 0;
    float rotation = 0; // degrees
    std::uint8_t vertical_align = 0; // 0 top, 1 middle, 2 bottom
    std::string text; // the frame text, set when the frame ends; the story key
};

struct TableCell {
    std::vector<textlayout::Paragraph> paragraphs;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    std::uint32_t column_span = 1;
    std::uint32_t row_span = 1;
};

struct Table {
    std::vector<float> column_widths;
    std::vector<float> row_heights;
    std::vector<TableCell> cells;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float rotation = 0;
};

// What a text frame or table gives its page when it is laid out.
struct FrameOutput {
    std::string markup;
    std::string text; // added to the page text
    std::vector<std::string> replaced_fonts;
};

// Reads the box of a frame from startTextObject.
TextFrame read_text_frame(const PropMap& props);
// Reads the columns and place of a table from startTableObject.
Table read_table(const PropMap& props);
// Reads a cell from openTableCell; `last_row` is the index of the last row opened in the table.
TableCell read_table_cell(const PropMap& props, std::uint32_t last_row);

// Lays out and draws one text frame at the end of its page: continues, repeats or shrinks its story by the
// story maps, and updates the progress of the story.
FrameOutput lay_out_text_frame(const TextFrame& frame, std::span<const textlayout::Obstacle> obstacles,
    const StoryCounts& counts, StoryProgressMap& progress, fonts::FontContext& fonts);

// Lays out every cell of a table and draws the table's text. Cells that would need an absurd number of columns
// or rows are left out.
FrameOutput lay_out_table(Table table, fonts::FontContext& fonts);

// Whether frames and tables are laid out and drawn; Skip exists to measure what text layout costs.
enum class TextLayoutMode { Full, Skip };

// The walker's text state: the open text frame, table, cell and paragraph, the span style and the story maps.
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
    void set_layout_mode(TextLayoutMode mode) { m_layout_mode = mode; }

private:
    void close_paragraph();
    void end_text_frame(PageWalker& walker);
    void end_table(PageWalker& walker);
    void add_run(textlayout::ParagraphRun run);

    std::optional<TextFrame> m_frame;
    std::optional<Table> m_table;
    std::optional<TableCell> m_cell;
    std::optional<textlayout::Paragraph> m_paragraph;
    std::optional<textlayout::SpanStyle> m_span_style;
    StoryCounts m_story_counts;
    StoryProgressMap m_story_progress;
    TextLayoutMode m_layout_mode = TextLayoutMode::Full;
};

// The events that belong to text frames and tables; the walker hands them to TextState::feed.
inline constexpr std::string_view TEXT_EVENTS[]
    = { "startTextObject", "endTextObject", "startTableObject", "endTableObject", "openTableRow", "openTableCell",
          "closeTableCell", "openParagraph", "closeParagraph", "openListElement", "closeListElement", "openSpan",
          "closeSpan", "insertText", "insertSpace", "insertTab", "insertLineBreak" };

} // namespace folio::pubdoc
