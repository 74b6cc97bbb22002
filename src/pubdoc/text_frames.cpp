#include "pubdoc/text_frames.hpp"

#include "fonts/symbol_fonts.hpp"
#include "pubdoc/page_walker.hpp"
#include "pubdoc/placed_text.hpp"
#include "pubdoc/property_values.hpp"
#include "pubdoc/text_formatting.hpp"
#include "textlayout/text_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>

namespace folio::pubdoc {
namespace {

    using textlayout::Paragraph;
    using textlayout::ParagraphRun;

    // A story repeated after it was finished is shown again only when it is a short one, such as a caption.
    constexpr std::size_t REPEATED_STORY_LIMIT = 300;
    constexpr float ROTATION_EPSILON = 0.01f;
    // Text that does not fit its frame is shrunk in steps of 2 % of its size, to 60 % at the least.
    constexpr float SHRINK_STEP = 0.02f;
    constexpr float MIN_SHRINK_SCALE = 0.6f;
    constexpr float MIN_WORD_SHRINK_SCALE = 0.86f;
    constexpr float MIN_PARAGRAPH_SHRINK_SCALE = 0.9f;
    // Frames whose sizes differ by no more than this, in points, count as the same frame of a repeated layout.
    constexpr float SAME_SIZE_TOLERANCE = 1.0f;

    // Word-style field switches (\* MERGEFORMAT, \@ "d MMMM yyyy", \# "0"), with the field name before them:
    // field codes that reach the text are instructions, never words of the publication.
    const std::regex& field_code()
    {
        static const std::regex pattern(
            R"((?:\b(?:PAGE|NUMPAGES|SECTIONPAGES|SECTION|DATE|TIME|CREATEDATE|SAVEDATE|PRINTDATE)\s*)?)"
            R"((?:\\[*@#!]\s*(?:"[^"]*"|[A-Za-z0-9]+)\s*)+)");
        return pattern;
    }

    // The text of insertText: line ends are dropped, vertical tabs and line separators become spaces. Control
    // characters (where the parser leaves fields), the object replacement character U+FFFC (an object anchored
    // in the text, which the stream does not give) and field codes are neither drawn nor measured.
    std::string inserted_text(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\v') {
                out += ' ';
                continue;
            }
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                continue;
            if (text.compare(i, 3, "\xE2\x80\xA8") == 0) { // U+2028
                out += ' ';
                i += 2;
                continue;
            }
            if (text.compare(i, 3, "\xEF\xBF\xBC") == 0) { // U+FFFC
                i += 2;
                continue;
            }
            if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) { // C1 controls
                ++i;
                continue;
            }
            out += static_cast<char>(c);
        }
        if (out.find('\\') != std::string::npos)
            out = std::regex_replace(out, field_code(), "");
        return out;
    }

    std::size_t character_count(std::string_view text)
    {
        std::size_t count = 0;
        for (char c : text)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                ++count;
        return count;
    }

    bool is_blank(std::string_view text)
    {
        return trim(text).empty();
    }

    // The largest scale, in steps of SHRINK_STEP down to `smallest`, at which the whole story fits with no word
    // broken; none when even the smallest does not, for shrinking would then cut the text it was meant to save.
    std::optional<textlayout::LayoutResult> shrink_to_fit(std::span<const Paragraph> paragraphs,
        textlayout::LayoutOptions options, float smallest, fonts::FontContext& fonts)
    {
        auto fits = [&](int step) -> std::optional<textlayout::LayoutResult> {
            options.font_scale = 1.0f - static_cast<float>(step) * SHRINK_STEP;
            textlayout::LayoutResult result = textlayout::layout_text(paragraphs, options, fonts);
            if ((result.stopped && result.text_left) || result.words_broken)
                return std::nullopt;
            return result;
        };
        const int last_step = static_cast<int>(std::lround((1.0f - smallest) / SHRINK_STEP));
        std::optional<textlayout::LayoutResult> best = fits(last_step);
        if (!best)
            return std::nullopt;
        // Whether a scale fits grows with the shrinking: search for the first step that fits.
        int low = 0; // does not fit
        int high = last_step; // fits
        while (high - low > 1) {
            const int middle = (low + high) / 2;
            if (auto result = fits(middle)) {
                high = middle;
                best = std::move(result);
            } else {
                low = middle;
            }
        }
        return best;
    }

} // namespace

TextFrame read_text_frame(const PropMap& props)
{
    TextFrame frame;
    frame.x = read_length(props, "svg:x").value_or(0.0f);
    frame.y = read_length(props, "svg:y").value_or(0.0f);
    frame.width = std::max(read_length(props, "svg:width").value_or(1.0f), 1.0f);
    frame.height = std::max(read_length(props, "svg:height").value_or(1.0f), 1.0f);
    frame.padding_left = std::max(read_length(props, "fo:padding-left").value_or(0.0f), 0.0f);
    frame.padding_top = std::max(read_length(props, "fo:padding-top").value_or(0.0f), 0.0f);
    frame.padding_right = std::max(read_length(props, "fo:padding-right").value_or(0.0f), 0.0f);
    frame.padding_bottom = std::max(read_length(props, "fo:padding-bottom").value_or(0.0f), 0.0f);
    auto valign = read_text(props, "draw:textarea-vertical-align");
    frame.vertical_align = valign == std::string_view("middle") ? 1 : valign == std::string_view("bottom") ? 2 : 0;
    if (auto columns = read_number(props, "fo:column-count"))
        frame.columns = static_cast<unsigned>(std::min(std::max(*columns, 1.0f), 20.0f));
    frame.column_gap = std::max(read_length(props, "fo:column-gap").value_or(0.0f), 0.0f);
    frame.rotation = read_number(props, "librevenge:rotate").value_or(0.0f);
    return frame;
}

FrameOutput lay_out_text_frame(const TextFrame& frame, std::span<const textlayout::Obstacle> obstacles, StoryLink link,
    StoryProgressMap& progress, fonts::FontContext& fonts)
{
    FrameOutput output;
    textlayout::LayoutOptions options;
    // A rotated frame is laid out unrotated and turned as a whole; the page's rectangles do not apply to it.
    if (std::abs(frame.rotation) < ROTATION_EPSILON)
        options.obstacles.assign(obstacles.begin(), obstacles.end());
    options.columns = frame.columns;
    options.box_x = frame.x + frame.padding_left;
    options.box_y = frame.y + frame.padding_top;
    options.box_width = std::max(frame.width - frame.padding_left - frame.padding_right, 1.0f);
    options.box_height = std::max(frame.height - frame.padding_top - frame.padding_bottom, 1.0f);
    options.column_gap = frame.column_gap;
    options.valign = frame.vertical_align == 1 ? textlayout::VerticalAlign::Middle
        : frame.vertical_align == 2            ? textlayout::VerticalAlign::Bottom
                                               : textlayout::VerticalAlign::Top;
    options.bottom_slack = frame.padding_bottom + 2.0f;

    bool add_text = false;
    auto known = progress.find(frame.text);
    if (known == progress.end()) {
        add_text = true;
    } else if (!known->second.finished) {
        options.resume_paragraph = known->second.resume_paragraph;
        options.resume_piece = known->second.resume_piece;
    } else if (character_count(frame.text) > REPEATED_STORY_LIMIT) {
        // A long story that has been shown in full is not repeated.
        return output;
    }

    textlayout::LayoutResult result = textlayout::layout_text(frame.paragraphs, options, fonts);
    // A story of its own that leaves words out is shrunk just enough to show them all; a linked story
    // continues in its next frame instead.
    if (link == StoryLink::Single && ((result.stopped && result.text_left) || result.words_broken)) {
        // Our fonts may be a little wider or taller than the publication's: a word that breaks, or whole
        // paragraphs left below the frame, only because of that are saved by shrinking a little. A word far wider
        // than its frame breaks as it would in the publication, and paragraphs that a shrink by more than that
        // would be needed for are text the publication hides too. A paragraph cut in its middle shrinks further.
        float smallest = MIN_WORD_SHRINK_SCALE;
        if (result.stopped && result.text_left)
            smallest = result.resume_piece != 0 ? MIN_SHRINK_SCALE : MIN_PARAGRAPH_SHRINK_SCALE;
        if (auto shrunk = shrink_to_fit(frame.paragraphs, options, smallest, fonts))
            result = std::move(*shrunk);
    }
    StoryProgress& story = progress[frame.text];
    story.finished = !result.stopped;
    story.resume_paragraph = result.stopped ? result.resume_paragraph : 0;
    story.resume_piece = result.stopped ? result.resume_piece : 0;

    output.markup = textlayout::draw_text_runs(
        result.runs, frame.rotation, frame.x + frame.width / 2, frame.y + frame.height / 2);
    place_text_runs(
        result.runs, frame.rotation, frame.x + frame.width / 2, frame.y + frame.height / 2, fonts, output.placed);
    if (add_text && !is_blank(frame.text)) {
        output.text = frame.text;
        output.text += '\n';
    }
    output.replaced_fonts = std::move(result.replaced_fonts);
    return output;
}

std::vector<std::size_t> reading_order(std::span<const TextFrame* const> frames)
{
    std::vector<std::size_t> by_left(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        by_left[i] = i;
    std::stable_sort(
        by_left.begin(), by_left.end(), [&](std::size_t a, std::size_t b) { return frames[a]->x < frames[b]->x; });
    struct Column {
        float left = 0;
        float right = 0;
        std::vector<std::size_t> frames;
    };
    std::vector<Column> columns;
    for (std::size_t i : by_left) {
        const TextFrame& frame = *frames[i];
        const float left = frame.x;
        const float right = frame.x + frame.width;
        Column* column = nullptr;
        for (Column& candidate : columns) {
            const float overlap = std::min(right, candidate.right) - std::max(left, candidate.left);
            if (overlap > 0.5f * std::min(right - left, candidate.right - candidate.left)) {
                column = &candidate;
                break;
            }
        }
        if (!column) {
            columns.push_back({ left, right, {} });
            column = &columns.back();
        }
        column->left = std::min(column->left, left);
        column->right = std::max(column->right, right);
        column->frames.push_back(i);
    }
    std::vector<std::size_t> order;
    order.reserve(frames.size());
    for (Column& column : columns) {
        std::stable_sort(column.frames.begin(), column.frames.end(),
            [&](std::size_t a, std::size_t b) { return frames[a]->y < frames[b]->y; });
        order.insert(order.end(), column.frames.begin(), column.frames.end());
    }
    return order;
}

void TextState::feed(PageWalker& walker, const Event& event)
{
    const std::string& name = event.e;
    if (name == "insertText") {
        std::string text = inserted_text(event.t.value_or(std::string()));
        // Text in a symbol font that is not installed becomes the characters its codes picture, so that other
        // fonts can draw them; a code without a counterpart is left out and said so beside the replaced fonts.
        const std::string& font = m_span_style ? m_span_style->font_name : textlayout::SpanStyle {}.font_name;
        if (const auto symbol = fonts::symbol_font(font);
            symbol != fonts::SymbolFont::None && !walker.fonts().database().has_family(font)) {
            fonts::SymbolText mapped = fonts::symbol_text_to_unicode(symbol, text);
            text = std::move(mapped.text);
            if (mapped.unmapped > 0)
                walker.add_replaced_font(font + " (some symbols cannot be shown)");
        }
        add_run({ ParagraphRun::Kind::Text, std::move(text), {} });
    } else if (name == "insertField") {
        // A page number shows the number of the page it is drawn on, so a master's field shows each page's own.
        // Fields of other kinds have no text the stream gives.
        if (read_text(event.p, "librevenge:field-type") == std::string_view("text:page-number"))
            add_run({ ParagraphRun::Kind::Text, std::to_string(m_page + 1), {} });
    } else if (name == "insertSpace") {
        add_run({ ParagraphRun::Kind::Text, " ", {} });
    } else if (name == "insertTab") {
        add_run({ ParagraphRun::Kind::Tab, {}, {} });
    } else if (name == "insertLineBreak") {
        add_run({ ParagraphRun::Kind::LineBreak, {}, {} });
    } else if (name == "openSpan") {
        m_span_style = read_span_style(event.p);
    } else if (name == "closeSpan") {
        // The span style stays current until the next openSpan, across paragraphs, frames and pages.
    } else if (name == "openParagraph" || name == "openListElement") {
        close_paragraph();
        m_paragraph = read_paragraph_format(event.p);
    } else if (name == "closeParagraph" || name == "closeListElement") {
        close_paragraph();
    } else if (name == "startTextObject") {
        close_paragraph();
        end_text_frame(walker);
        m_frame = read_text_frame(event.p);
    } else if (name == "endTextObject") {
        end_text_frame(walker);
    } else if (name == "startTableObject") {
        close_paragraph();
        end_text_frame(walker);
        end_table(walker);
        m_table = read_table(event.p);
    } else if (name == "endTableObject") {
        end_table(walker);
    } else if (name == "openTableRow") {
        if (m_table) {
            auto height = read_length(event.p, "librevenge:row-height");
            if (!height)
                height = read_length(event.p, "style:row-height");
            m_table->row_heights.push_back(height.value_or(0.0f));
        }
    } else if (name == "openTableCell") {
        std::uint32_t last_row = 0;
        if (m_table && !m_table->row_heights.empty())
            last_row = static_cast<std::uint32_t>(
                std::min<std::size_t>(m_table->row_heights.size() - 1, std::numeric_limits<std::uint32_t>::max()));
        m_cell = read_table_cell(event.p, last_row);
    } else if (name == "closeTableCell") {
        close_paragraph();
        if (m_cell && m_table)
            m_table->cells.push_back(std::move(*m_cell));
        m_cell.reset();
    }
}

void TextState::add_run(ParagraphRun run)
{
    run.style = m_span_style.value_or(textlayout::SpanStyle {});
    if (!m_paragraph)
        m_paragraph.emplace();
    m_paragraph->mark_style = run.style;
    if (run.kind == ParagraphRun::Kind::Text && run.text.empty())
        return;
    m_paragraph->runs.push_back(std::move(run));
}

void TextState::close_paragraph()
{
    if (!m_paragraph)
        return;
    Paragraph paragraph = std::move(*m_paragraph);
    m_paragraph.reset();
    if (!paragraph.mark_style)
        paragraph.mark_style = m_span_style;
    // Text outside any frame or cell has nowhere to go.
    if (m_cell)
        m_cell->paragraphs.push_back(std::move(paragraph));
    else if (m_frame)
        m_frame->paragraphs.push_back(std::move(paragraph));
}

void TextState::end_text_frame(PageWalker& walker)
{
    close_paragraph();
    if (!m_frame)
        return;
    TextFrame frame = std::move(*m_frame);
    m_frame.reset();
    frame.text = frame_text(frame.paragraphs);
    if (!walker.has_open_page())
        return;
    if (walker.scan_only()) {
        std::vector<StoryPageFrames>& pages = m_story_counts[frame.text];
        if (pages.empty() || pages.back().page != m_page)
            pages.push_back({ m_page, {} });
        auto& sizes = pages.back().sizes;
        sizes.insert(std::upper_bound(sizes.begin(), sizes.end(), std::pair { frame.width, frame.height }),
            { frame.width, frame.height });
        return;
    }
    if (!is_blank(frame.text) && std::abs(frame.rotation) < ROTATION_EPSILON)
        walker.record_rectangle(frame.x, frame.y, frame.x + frame.width, frame.y + frame.height);
    walker.append_text_frame(std::move(frame));
}

void TextState::end_table(PageWalker& walker)
{
    close_paragraph();
    if (m_cell) {
        if (m_table)
            m_table->cells.push_back(std::move(*m_cell));
        m_cell.reset();
    }
    if (!m_table)
        return;
    Table table = std::move(*m_table);
    m_table.reset();
    // Tables leave nothing behind in the scan-only pass, and nothing outside a page: skip their layout there.
    if (walker.scan_only() || !walker.has_open_page() || m_layout_mode == TextLayoutMode::Skip)
        return;
    const float x = table.x;
    const float y = table.y;
    const float width = table.width;
    const float height = table.height;
    FrameOutput output = lay_out_table(std::move(table), walker.fonts());
    walker.record_rectangle(x, y, x + width, y + height);
    walker.append_markup(output.markup);
    walker.append_placed_text(std::move(output.placed));
    if (!output.text.empty())
        walker.append_page_text(output.text);
}

void TextState::close_open(PageWalker& walker)
{
    close_paragraph();
    end_text_frame(walker);
    end_table(walker);
}

std::vector<FrameOutput> TextState::finish_frames(PageWalker& walker, std::span<const PageFrame> frames)
{
    std::vector<FrameOutput> outputs(frames.size());
    if (m_layout_mode == TextLayoutMode::Skip)
        return outputs;
    // The frames of each story text on this page, in drawing order of the story's first frame.
    std::vector<std::vector<std::size_t>> stories;
    std::unordered_map<std::string_view, std::size_t> story_of_text;
    std::size_t laid_out = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        auto [it, added] = story_of_text.try_emplace(frames[i].frame->text, stories.size());
        if (added)
            stories.emplace_back();
        stories[it->second].push_back(i);
    }
    for (const std::vector<std::size_t>& story : stories) {
        std::vector<const TextFrame*> story_frames;
        for (std::size_t i : story)
            story_frames.push_back(frames[i].frame);
        const std::string& text = story_frames.front()->text;
        const StoryLink link = begin_story_on_page(text, story.size());
        const bool begins_here = !m_story_progress.contains(text);
        for (std::size_t k : reading_order(story_frames)) {
            const PageFrame& page_frame = frames[story[k]];
            std::vector<textlayout::Obstacle> obstacles;
            obstacles.reserve(page_frame.obstacles.size());
            for (const WrapRectangle& r : page_frame.obstacles)
                obstacles.push_back({ r.min_x, r.min_y, r.max_x, r.max_y });
            outputs[story[k]]
                = lay_out_text_frame(*page_frame.frame, obstacles, link, m_story_progress, walker.fonts());
            outputs[story[k]].layout_order = laid_out++;
        }
        if (begins_here)
            m_story_progress[text].first_page = m_page;
    }
    return outputs;
}

StoryLink TextState::begin_story_on_page(const std::string& text, std::size_t frames_on_page)
{
    auto shapes = m_story_counts.find(text);
    auto frames_on = [&](std::uint32_t page) -> const StoryPageFrames* {
        if (shapes == m_story_counts.end())
            return nullptr;
        for (const StoryPageFrames& frames : shapes->second)
            if (frames.page == page)
                return &frames;
        return nullptr;
    };
    const StoryPageFrames* here = frames_on(m_page);
    auto same_frames = [&](const StoryPageFrames* other) {
        if (!here || !other || here->sizes.size() != other->sizes.size())
            return false;
        for (std::size_t i = 0; i < here->sizes.size(); ++i)
            if (std::abs(here->sizes[i].first - other->sizes[i].first) > SAME_SIZE_TOLERANCE
                || std::abs(here->sizes[i].second - other->sizes[i].second) > SAME_SIZE_TOLERANCE)
                return false;
        return true;
    };

    // A story met again on a later page starts afresh when it was finished before, or when this page's frames
    // repeat those of the page where it began: two stories that hold the same text, not one chain.
    auto known = m_story_progress.find(text);
    if (known != m_story_progress.end() && known->second.first_page != m_page
        && (known->second.finished || same_frames(frames_on(known->second.first_page))))
        m_story_progress.erase(known);

    // Several frames on the page form a chain; one frame is linked when other pages show the text in frames
    // that are not a copy of it.
    if (frames_on_page >= 2)
        return StoryLink::Linked;
    if (shapes != m_story_counts.end())
        for (const StoryPageFrames& frames : shapes->second)
            if (frames.page != m_page && !same_frames(&frames))
                return StoryLink::Linked;
    return StoryLink::Single;
}

} // namespace folio::pubdoc
