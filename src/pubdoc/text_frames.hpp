#pragma once

#include "pubdoc/document.hpp"
#include "pubdoc/event.hpp"
#include "textlayout/text_layout.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// The frames that show one story text on one page, by size (width, height in points, sorted).
struct StoryPageFrames {
    std::uint32_t page = 0;
    std::vector<std::pair<float, float>> sizes;
};
// Story key (the frame's text) to the pages whose text frames showed it in the scan-only pass, in page order.
// The parser gives every frame of a linked chain the whole story and names no story, so the same text on two
// pages is either one chain or two stories that hold the same text; frames of equal sizes on both pages mark
// a copy, such as a template's placeholder story repeated page after page.
using StoryCounts = std::unordered_map<std::string, std::vector<StoryPageFrames>>;

// Where the last layout of a story ended in the drawing pass, and the page on which this showing of it began.
struct StoryProgress {
    bool finished = true;
    std::size_t resume_paragraph = 0;
    std::size_t resume_piece = 0;
    std::uint32_t first_page = 0;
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
    std::vector<PlacedText> placed; // the drawn runs, for finding text
    std::size_t layout_order = 0; // frames of a page are laid out story by story, each story in reading order
};

// Reads the box of a frame from startTextObject.
TextFrame read_text_frame(const PropMap& props);
// Reads the columns and place of a table from startTableObject.
Table read_table(const PropMap& props);
// Reads a cell from openTableCell; `last_row` is the index of the last row opened in the table.
TableCell read_table_cell(const PropMap& props, std::uint32_t last_row);

// How a frame's story goes on when the frame is full: into the next frame of its chain, or shrunk to fit.
enum class StoryLink { Linked, Single };

// Lays out and draws one text frame at the end of its page: continues or repeats its story by the progress
// map, shrinks a single frame's story that does not fit, and updates the progress of the story.
FrameOutput lay_out_text_frame(const TextFrame& frame, std::span<const textlayout::Obstacle> obstacles, StoryLink link,
    StoryProgressMap& progress, fonts::FontContext& fonts);

// The order in which a reader follows the frames of one story on a page: columns from left to right, each from
// top to bottom. Frames whose horizontal extents overlap by more than half of the narrower one share a column.
// Returns indices into `frames`.
std::vector<std::size_t> reading_order(std::span<const TextFrame* const> frames);

// A text frame of a finished page with the rectangles that lie in front of it.
struct PageFrame {
    TextFrame* frame = nullptr;
    std::vector<WrapRectangle> obstacles;
};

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
    // Lays out and draws the text frames of a page when it finishes: each story's frames in reading order.
    // Returns one output per frame, in the order given.
    std::vector<FrameOutput> finish_frames(PageWalker& walker, std::span<const PageFrame> frames);
    // Counts a finished page; frames after it belong to the next page.
    void end_page() { ++m_page; }

    StoryCounts take_story_counts() { return std::move(m_story_counts); }
    void set_story_counts(StoryCounts counts) { m_story_counts = std::move(counts); }
    void set_layout_mode(TextLayoutMode mode) { m_layout_mode = mode; }

private:
    void close_paragraph();
    void end_text_frame(PageWalker& walker);
    void end_table(PageWalker& walker);
    void add_run(textlayout::ParagraphRun run);
    // Decides, at the first frame of a story text on the page, whether an earlier showing of the text goes on
    // here or a story with the same text begins, and whether the story continues into other frames.
    StoryLink begin_story_on_page(const std::string& text, std::size_t frames_on_page);

    std::optional<TextFrame> m_frame;
    std::optional<Table> m_table;
    std::optional<TableCell> m_cell;
    std::optional<textlayout::Paragraph> m_paragraph;
    std::optional<textlayout::SpanStyle> m_span_style;
    StoryCounts m_story_counts;
    StoryProgressMap m_story_progress;
    std::uint32_t m_page = 0;
    TextLayoutMode m_layout_mode = TextLayoutMode::Full;
};

// The events that belong to text frames and tables; the walker hands them to TextState::feed.
inline constexpr std::string_view TEXT_EVENTS[]
    = { "startTextObject", "endTextObject", "startTableObject", "endTableObject", "openTableRow", "openTableCell",
          "closeTableCell", "openParagraph", "closeParagraph", "openListElement", "closeListElement", "openSpan",
          "closeSpan", "insertText", "insertSpace", "insertTab", "insertLineBreak", "insertField" };

} // namespace folio::pubdoc
