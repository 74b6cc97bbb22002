/*
 * Reads a table's frame and cells from their properties and lays the cells out as one grid of text
 * runs. lay_out_table drops cells placed beyond the size limit and sizes the grid from the rest.
 * It fits column widths to the table width, lays out each cell's paragraphs across its column
 * span, grows single-row cells' rows to their text and shifts each cell's runs to its grid
 * position. The shifted runs are drawn as markup and also placed for finding text about the
 * table's centre. The cells' text is joined row by row into the frame's plain text.
 */
#include "pubdoc/placed_text.hpp"
#include "pubdoc/property_values.hpp"
#include "pubdoc/text_formatting.hpp"
#include "pubdoc/text_frames.hpp"
#include "textlayout/text_drawing.hpp"

#include <algorithm>
#include <limits>

namespace folio::pubdoc {
namespace {

    // Cells are placed by the indices and spans the parser reports; a cell that would make the table wider or
    // longer than this is taken for damage and left out, so that a bad index cannot allocate without bound.
    constexpr std::uint64_t MAX_TABLE_EXTENT = 4096;
    // Cell text sits 2.88 points inside its cell on every side.
    constexpr float CELL_INSET = 2.88f;
    // Cell text is laid out in a box of this height; rows are sized from the height the text
    // actually used, not from this box.
    constexpr float CELL_LAYOUT_HEIGHT = 100000.0f;
    // Width in points given to a described column that has no readable width.
    constexpr float DEFAULT_COLUMN_WIDTH = 36.0f;

    // A number read as an unsigned count: at least `minimum`, saturating at the largest count.
    std::uint32_t read_count(const PropMap& props, std::string_view name, std::uint32_t fallback, float minimum)
    {
        // The cast truncates toward zero, so "2.7" gives 2, and a negative value is first raised
        // to minimum, so "-3" gives 0 as a row and 1 as a span. The largest count converted to
        // float rounds up to 2^32, so the test below catches every value the cast could not
        // represent.
        auto value = read_number(props, name);
        if (!value)
            return fallback;
        float v = std::max(*value, minimum);
        if (v >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
            return std::numeric_limits<std::uint32_t>::max();
        return static_cast<std::uint32_t>(v);
    }

    // A cell's text inside the table text: one line, its paragraphs joined by spaces.
    std::string cell_text(const TableCell& cell)
    {
        // Trailing newlines go before the rest become spaces, so a text of "a\nb\n" gives "a b"
        // with no trailing space.
        std::string text = frame_text(cell.paragraphs);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }

} // namespace

// Missing frame values read as zero, and described column widths are clamped at zero; cells are
// not read here.
Table read_table(const PropMap& props)
{
    Table table;
    for (const PropMap* column : read_list(props, "librevenge:table-columns"))
        table.column_widths.push_back(
            std::max(read_length(*column, "style:column-width").value_or(DEFAULT_COLUMN_WIDTH), 0.0f));
    table.x = read_length(props, "svg:x").value_or(0.0f);
    table.y = read_length(props, "svg:y").value_or(0.0f);
    table.width = read_length(props, "svg:width").value_or(0.0f);
    table.height = read_length(props, "svg:height").value_or(0.0f);
    table.rotation = read_number(props, "librevenge:rotate").value_or(0.0f);
    return table;
}

// A cell with no readable row takes last_row from the caller; a missing column is 0 and spans are
// at least 1.
TableCell read_table_cell(const PropMap& props, std::uint32_t last_row)
{
    TableCell cell;
    cell.column = read_count(props, "librevenge:column", 0, 0.0f);
    cell.row = read_count(props, "librevenge:row", last_row, 0.0f);
    cell.column_span = read_count(props, "table:number-columns-spanned", 1, 1.0f);
    cell.row_span = read_count(props, "table:number-rows-spanned", 1, 1.0f);
    return cell;
}

FrameOutput lay_out_table(Table table, fonts::FontContext& fonts)
{
    std::erase_if(table.cells, [](const TableCell& cell) {
        // The sums are taken in 64 bits, so an index near the largest count plus its span cannot
        // wrap round and slip under the limit.
        return std::uint64_t { cell.column } + cell.column_span > MAX_TABLE_EXTENT
            || std::uint64_t { cell.row } + cell.row_span > MAX_TABLE_EXTENT;
    });

    // The grid reaches the furthest end of any cell. With no cells both counts stay 0, so the
    // padding below adds nothing and never divides by zero; with width 300 and three undescribed
    // columns, each gets 100.
    std::size_t columns = 0;
    std::size_t rows = 0;
    for (const TableCell& cell : table.cells) {
        columns = std::max<std::size_t>(columns, std::size_t { cell.column } + cell.column_span);
        rows = std::max<std::size_t>(rows, std::size_t { cell.row } + cell.row_span);
    }
    // Columns the table did not describe share its width; rows it did not describe grow to their content.
    while (table.column_widths.size() < columns)
        table.column_widths.push_back(table.width / static_cast<float>(columns));
    if (table.row_heights.size() < rows)
        table.row_heights.resize(rows, 0.0f);

    float sum = 0.0f;
    for (float w : table.column_widths)
        sum += w;
    // Widths are scaled to the table width only when both exceed one point and they differ by more
    // than one; described widths 100 and 100 in a 300-point table become 150 and 150.
    if (sum > 1.0f && table.width > 1.0f && std::abs(sum - table.width) > 1.0f)
        for (float& w : table.column_widths)
            w *= table.width / sum;

    std::vector<textlayout::LayoutResult> results;
    results.reserve(table.cells.size());
    for (const TableCell& cell : table.cells) {
        float width = 0.0f;
        // Every index here is below column_widths.size(), since the widths were padded to the
        // furthest column end above.
        for (std::size_t c = cell.column; c < std::size_t { cell.column } + cell.column_span; ++c)
            width += table.column_widths[c];
        textlayout::LayoutOptions options;
        // At least one point, so a zero-width or very narrow column still gets a layout box.
        options.box_width = std::max(width - 2.0f * CELL_INSET, 1.0f);
        options.box_height = CELL_LAYOUT_HEIGHT;
        results.push_back(textlayout::layout_text(cell.paragraphs, options, fonts));
        // Only cells that span one row grow a row; a cell spanning rows is laid out but sets no
        // row's height.
        if (cell.row_span == 1 && cell.row < table.row_heights.size())
            table.row_heights[cell.row]
                = std::max(table.row_heights[cell.row], results.back().used_height + 2.0f * CELL_INSET);
    }

    std::vector<float> column_offsets(table.column_widths.size() + 1, 0.0f);
    for (std::size_t i = 0; i < table.column_widths.size(); ++i)
        column_offsets[i + 1] = column_offsets[i] + table.column_widths[i];
    std::vector<float> row_offsets(table.row_heights.size() + 1, 0.0f);
    for (std::size_t i = 0; i < table.row_heights.size(); ++i)
        row_offsets[i + 1] = row_offsets[i] + table.row_heights[i];

    std::vector<textlayout::TextRun> runs;
    std::string text;
    for (std::size_t i = 0; i < table.cells.size(); ++i) {
        const TableCell& cell = table.cells[i];
        // The offsets come from the final widths and heights, so each cell's text starts at its
        // top-left corner plus the inset; the runs are moved out of results, which are not read
        // again.
        const float dx = table.x + column_offsets[cell.column] + CELL_INSET;
        const float dy = table.y + row_offsets[cell.row] + CELL_INSET;
        for (textlayout::TextRun& run : results[i].runs) {
            run.x += dx;
            run.y += dy;
            runs.push_back(std::move(run));
        }
        // Cells in list order are separated by a tab on the same row and a newline when the row
        // changes: two cells on row 0 and one on row 1 give "a\tb\nc".
        if (i > 0)
            text += cell.row == table.cells[i - 1].row ? '\t' : '\n';
        text += cell_text(cell);
    }

    FrameOutput output;
    // Drawing and placing use the same runs, rotation and centre, so found text lines up with what
    // is drawn.
    output.markup
        = textlayout::draw_text_runs(runs, table.rotation, table.x + table.width / 2, table.y + table.height / 2);
    place_text_runs(runs, table.rotation, table.x + table.width / 2, table.y + table.height / 2, fonts, output.placed);
    // A table whose joined text is only white space adds no text; otherwise its text ends with a
    // blank line.
    if (!trim(text).empty())
        output.text = text + "\n\n";
    return output;
}

} // namespace folio::pubdoc
