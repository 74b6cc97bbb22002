#include "textlayout/text_layout.hpp"

#include "textlayout/unicode_text.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

namespace folio::textlayout {
namespace {

    constexpr float TAB_INTERVAL = 36.0f;
    constexpr int MAX_ATTEMPTS_PER_PARAGRAPH = 100000;
    constexpr std::size_t ESTIMATE_PIECES = 12;
    constexpr float FIT_TOLERANCE = 0.5f;
    // Our fonts stand in for the publication's, with slightly different line heights: a line may end below the
    // box by this share of its font size and still count as fitting.
    constexpr float FIT_SHARE_OF_SIZE = 0.15f;
    // Text never flows into a gap beside an obstacle narrower than this many times its font size.
    constexpr float MIN_SLOT_EMS = 3.0f;
    // An obstacle that overlaps this share of a line's height or less does not push the line aside.
    constexpr float OBSTACLE_GRAZE_SHARE = 0.2f;

    // Vertical extent of a line, in points.
    struct LineMetrics {
        float ascent = 0.0f;
        float descent = 0.0f;
        float gap = 0.0f;
        float size = 0.0f; // the largest font size on the line

        void include(const LineMetrics& other)
        {
            ascent = std::max(ascent, other.ascent);
            descent = std::max(descent, other.descent);
            gap = std::max(gap, other.gap);
            size = std::max(size, other.size);
        }
        float natural() const { return ascent + descent + gap; }
        // From the line's top to the bottom of its descenders, for a line `height` points high: the gap
        // below the descenders holds no ink.
        float ink_height(float height) const
        {
            const float n = natural();
            if (n <= 0.0f)
                return height;
            return height - gap * std::min(1.0f, height / n);
        }
    };

    // The unit of line filling.
    struct Piece {
        enum class Kind { Word, Space, Tab, LineBreak };
        Kind kind = Kind::Word;
        std::string text;
        const SpanStyle* style = nullptr;
        const fonts::ResolvedFont* font = nullptr; // none for tabs and breaks whose font did not resolve
        std::size_t index = 0; // within the paragraph; the parts of a split word keep the word's number
        float width = 0.0f;
        float drawn_size = 0.0f;
        float line_size = 0.0f;
        char32_t leader = 0; // the character a tab's room is filled with, none for a blank tab

        // The piece's extent around the line's baseline. Raised or lowered text reaches as far as its shifted
        // glyphs, so that it never runs into the lines above or below.
        LineMetrics metrics() const
        {
            if (!font)
                return {};
            const float shift = style->baseline_shift * line_size;
            return { std::max(font->metrics.ascent * line_size, shift + font->metrics.ascent * drawn_size),
                std::max(font->metrics.descent * line_size, font->metrics.descent * drawn_size - shift),
                font->metrics.line_gap * line_size, line_size };
        }
    };

    struct Placed {
        Piece piece;
        float advance = 0.0f; // from the line start
    };

    float line_height_of(const Paragraph& paragraph, float natural, float font_scale)
    {
        switch (paragraph.line_height.kind) {
        case LineHeight::Kind::Proportional:
            return natural * std::min(10.0f, std::max(0.1f, paragraph.line_height.value));
        case LineHeight::Kind::Exact:
            return std::max(paragraph.line_height.value * font_scale, 0.1f);
        case LineHeight::Kind::None:
            break;
        }
        return natural;
    }

    bool is_space_char(char32_t c)
    {
        return c == 0x20 || c == 0x3000;
    }

    // Cuts a text into words and runs of spaces. Breaks fall between spaces and other characters, around every
    // CJK character and after every hyphen-minus; a no-break space, a slash or a soft hyphen stays in its word.
    void cut_text(std::string_view text, std::vector<std::pair<std::string, bool>>& out)
    {
        std::string current;
        bool current_space = false;
        auto flush = [&] {
            if (!current.empty())
                out.emplace_back(std::move(current), current_space);
            current.clear();
        };
        for (std::size_t pos = 0; pos < text.size();) {
            char32_t c = next_code_point(text, pos);
            bool space = is_space_char(c);
            if (space != current_space || (!space && is_cjk(c)))
                flush();
            current_space = space;
            append_utf8(current, c);
            if (!space && (is_cjk(c) || c == U'-'))
                flush();
        }
        flush();
    }

    class Layout {
    public:
        Layout(std::span<const Paragraph> paragraphs, const LayoutOptions& options, fonts::FontContext& fonts)
            : m_paragraphs(paragraphs)
            , m_options(options)
            , m_fonts(fonts)
            , m_resolver(fonts)
        {
            m_font_scale = std::min(1.0f, std::max(0.05f, options.font_scale));
            if (!std::isfinite(options.font_scale))
                m_font_scale = 1.0f;
            m_columns = std::max(1u, options.columns);
            m_column_width = std::max((options.box_width - static_cast<float>(m_columns - 1) * options.column_gap)
                    / static_cast<float>(m_columns),
                1.0f);
            m_fit_limit = options.box_height + FIT_TOLERANCE;
            if (options.bottom_slack)
                m_bottom_limit = options.box_height + std::max(*options.bottom_slack, FIT_TOLERANCE);
        }

        LayoutResult run()
        {
            for (std::size_t p = m_options.resume_paragraph; p < m_paragraphs.size() && !m_ended; ++p)
                lay_out_paragraph(p);
            finish();
            return std::move(m_result);
        }

    private:
        float column_start(unsigned column) const
        {
            return m_options.box_x + static_cast<float>(column) * (m_column_width + m_options.column_gap);
        }

        const fonts::ResolvedFont* resolve(const SpanStyle& style)
        {
            auto font = fonts::resolve_font(m_resolver, style.font_name, style.bold, style.italic);
            if (!font)
                return nullptr;
            m_resolved.push_back(std::move(*font));
            return &m_resolved.back();
        }

        void build_pieces(const Paragraph& paragraph, std::vector<Piece>& pieces)
        {
            std::vector<std::pair<std::string, bool>> cuts;
            std::size_t index = 0;
            for (const ParagraphRun& run : paragraph.runs) {
                const fonts::ResolvedFont* font = resolve(run.style);
                Piece piece;
                piece.style = &run.style;
                piece.font = font;
                piece.line_size = run.style.size * m_font_scale;
                piece.drawn_size = run.style.size * run.style.relative_size * m_font_scale;
                if (run.kind == ParagraphRun::Kind::Tab) {
                    piece.kind = Piece::Kind::Tab;
                    piece.index = index++;
                    pieces.push_back(piece);
                    continue;
                }
                if (run.kind == ParagraphRun::Kind::LineBreak) {
                    piece.kind = Piece::Kind::LineBreak;
                    piece.index = index++;
                    pieces.push_back(piece);
                    continue;
                }
                if (!font)
                    continue;
                cuts.clear();
                cut_text(run.text, cuts);
                for (auto& [text, space] : cuts) {
                    Piece word = piece;
                    word.kind = space ? Piece::Kind::Space : Piece::Kind::Word;
                    word.text = run.style.caps == Caps::None ? std::move(text) : to_upper(text);
                    word.width = measure(word, word.text);
                    word.index = index++;
                    pieces.push_back(std::move(word));
                }
            }
        }

        float measure(const Piece& piece, std::string_view text) const
        {
            return fonts::measure_text(m_fonts, piece.font->face_id, text, piece.drawn_size, piece.font->synthesis)
                * piece.font->width_factor;
        }

        // The height of an empty line: the paragraph's mark style, else the style of its last piece.
        LineMetrics empty_line_metrics(const Paragraph& paragraph, const std::vector<Piece>& pieces)
        {
            const SpanStyle* style = nullptr;
            if (paragraph.mark_style)
                style = &*paragraph.mark_style;
            else if (!pieces.empty())
                style = pieces.back().style;
            if (style) {
                if (const fonts::ResolvedFont* font = resolve(*style)) {
                    float size = style->size * m_font_scale;
                    return { font->metrics.ascent * size, font->metrics.descent * size, font->metrics.line_gap * size,
                        size };
                }
            }
            return { 9.0f, 2.2f, 0.0f, 10.0f };
        }

        // The paragraph being laid out: its pieces, the next one to place and its horizontal insets.
        struct ParagraphState {
            std::size_t number = 0;
            const Paragraph* paragraph = nullptr;
            std::vector<Piece> pieces;
            std::size_t head = 0; // the next piece to place
            float margin_left = 0.0f;
            float margin_right = 0.0f;
            float first_indent = 0.0f;
            bool first_line = true;
            int attempts = 0;

            bool done() const { return head >= pieces.size(); }
            float indent() const { return first_line ? first_indent : 0.0f; }
        };

        // The horizontal span a line is given, in page points, and its height.
        struct LineSlot {
            float left = 0.0f;
            float right = 0.0f;
            float height = 0.0f;
        };

        enum class LineEnd { Wrapped, LineBreak, ParagraphEnd };

        struct Line {
            std::vector<Placed> placed;
            LineEnd end = LineEnd::Wrapped;
        };

        void lay_out_paragraph(std::size_t p)
        {
            ParagraphState state = begin_paragraph(p);
            bool more = true;
            while (more) {
                std::optional<LineSlot> slot = find_line_slot(state);
                if (!slot)
                    return;
                Line line = fill_line(state, *slot);
                // A line break that ends the paragraph leaves one more, empty line.
                more = !state.done() || line.end == LineEnd::LineBreak;
                close_line(*state.paragraph, std::move(line), *slot, state.indent(), state.first_line);
                state.first_line = false;
            }
            m_top += std::clamp(state.paragraph->space_after, 0.0f, 1000.0f);
        }

        // Cuts the paragraph into pieces, skips what an earlier frame placed and adds the space before it.
        ParagraphState begin_paragraph(std::size_t p)
        {
            ParagraphState state;
            state.number = p;
            state.paragraph = &m_paragraphs[p];
            const Paragraph& paragraph = *state.paragraph;
            build_pieces(paragraph, state.pieces);
            m_empty_line = empty_line_metrics(paragraph, state.pieces);

            const bool continued = p == m_options.resume_paragraph && m_options.resume_piece > 0;
            if (continued) {
                while (state.head < state.pieces.size() && state.pieces[state.head].index < m_options.resume_piece)
                    ++state.head;
            }
            const float width = m_column_width;
            state.margin_left = std::clamp(paragraph.margin_left, 0.0f, 0.9f * width);
            state.margin_right
                = std::clamp(paragraph.margin_right, 0.0f, std::max(0.9f * width - state.margin_left, 0.0f));
            state.first_indent = std::clamp(paragraph.text_indent, -state.margin_left, 0.9f * width);
            state.first_line = !continued;
            if (!continued && m_placed_any)
                m_top += std::clamp(paragraph.space_before, 0.0f, 1000.0f);
            return state;
        }

        // The extent of the next line, estimated from the pieces it will probably hold.
        LineMetrics estimated_line_metrics(const ParagraphState& state) const
        {
            LineMetrics estimate;
            bool any = false;
            for (std::size_t i = state.head; i < state.pieces.size() && i < state.head + ESTIMATE_PIECES; ++i) {
                if (state.pieces[i].kind == Piece::Kind::LineBreak)
                    break;
                estimate.include(state.pieces[i].metrics());
                any = true;
            }
            if (!any)
                estimate = m_empty_line;
            return estimate;
        }

        bool move_to_next_column()
        {
            if (m_column + 1 >= m_columns)
                return false;
            ++m_column;
            m_top = 0.0f;
            return true;
        }

        // Ends the layout here: with the paragraph's next piece to resume from when something was placed.
        void stop_or_end(const ParagraphState& state)
        {
            if (m_placed_any)
                stop_at(state.number, state.pieces, state.head);
            else
                m_ended = true;
        }

        // The span of the current column at the line's band that the obstacles leave free, and the lowest bottom
        // of the obstacles that narrowed it.
        struct FreeSpan {
            float left = 0.0f;
            float right = 0.0f;
            float lowest_obstacle = -INFINITY;
        };

        FreeSpan free_span(float left, float right, float band_top, float band_bottom) const
        {
            FreeSpan span { left, right };
            for (const Obstacle& o : m_options.obstacles) {
                // An obstacle that only grazes the band (the margin around a picture above the line) is ignored.
                const float overlap = std::min(o.y1, band_bottom) - std::max(o.y0, band_top);
                if (overlap <= OBSTACLE_GRAZE_SHARE * (band_bottom - band_top) || o.x1 <= span.left
                    || o.x0 >= span.right)
                    continue;
                if (o.x0 <= span.left + 1.0f)
                    span.left = std::max(span.left, o.x1);
                else if (o.x1 >= span.right - 1.0f)
                    span.right = std::min(span.right, o.x0);
                else if (o.x0 - span.left >= span.right - o.x1)
                    span.right = o.x0;
                else
                    span.left = o.x1;
                span.lowest_obstacle = std::max(span.lowest_obstacle, o.y1);
            }
            return span;
        }

        // Whether the span beside obstacles is too narrow for the line: a sliver of a few characters, or a gap
        // narrower than the next word that a full line would hold.
        bool too_narrow(
            const ParagraphState& state, const FreeSpan& span, float full_left, float full_right, float size) const
        {
            const float full = full_right - full_left;
            const float width = span.right - span.left;
            if (width < std::min(full, std::max({ 0.25f * full, 18.0f, MIN_SLOT_EMS * size })))
                return true;
            if (width >= full - 0.01f)
                return false;
            for (std::size_t i = state.head; i < state.pieces.size(); ++i) {
                const Piece& piece = state.pieces[i];
                if (piece.kind == Piece::Kind::Space)
                    continue;
                const float room = width - state.indent();
                return piece.kind == Piece::Kind::Word && piece.width > room && piece.width <= full - state.indent();
            }
            return false;
        }

        // Finds where the next line goes: moves to the next column when the line does not fit, and below
        // obstacles that leave too little room. Returns none when the layout ends or stops here.
        std::optional<LineSlot> find_line_slot(ParagraphState& state)
        {
            // The first line of the whole layout is placed even where it does not fit, and so is the first
            // line of each column.
            bool forced = !m_placed_any;
            for (;;) {
                if (++state.attempts > MAX_ATTEMPTS_PER_PARAGRAPH) {
                    m_ended = true;
                    return std::nullopt;
                }
                const LineMetrics estimate = estimated_line_metrics(state);
                const float height = line_height_of(*state.paragraph, estimate.natural(), m_font_scale);
                // How far below the box the line reaches: its descenders, less the tolerance for our fonts.
                const float reach = m_top + estimate.ink_height(height) - FIT_SHARE_OF_SIZE * estimate.size;

                if (reach > m_fit_limit && !forced) {
                    if (move_to_next_column()) {
                        forced = true;
                        continue;
                    }
                    m_result.overflow = true;
                    if (m_bottom_limit && reach > *m_bottom_limit && m_placed_any) {
                        stop_at(state.number, state.pieces, state.head);
                        return std::nullopt;
                    }
                }

                const float start = column_start(m_column);
                const float full_left = start + state.margin_left;
                const float full_right = start + m_column_width - state.margin_right;
                const float band_top = m_options.box_y + m_top;
                // Obstacles that only reach into the gap below the line's descenders leave it alone.
                const FreeSpan span
                    = free_span(full_left, full_right, band_top, band_top + estimate.ink_height(height));
                if (too_narrow(state, span, full_left, full_right, estimate.size)) {
                    // Too narrow beside the obstacles: try again below them.
                    m_shaped = true;
                    m_top = std::max(span.lowest_obstacle - m_options.box_y, m_top + 1.0f);
                    if (m_bottom_limit && m_top > *m_bottom_limit) {
                        if (!forced && move_to_next_column()) {
                            forced = true;
                            continue;
                        }
                        m_result.overflow = true;
                        stop_or_end(state);
                        return std::nullopt;
                    }
                    continue;
                }
                if (std::abs(span.left - full_left) > 0.01f || std::abs(span.right - full_right) > 0.01f)
                    m_shaped = true;
                // A line that lands below the box of the last column overflows, also when it was forced.
                if (m_column + 1 == m_columns && reach > m_fit_limit)
                    m_result.overflow = true;
                return LineSlot { span.left, span.right, height };
            }
        }

        void stop_at(std::size_t p, const std::vector<Piece>& pieces, std::size_t head)
        {
            m_result.stopped = true;
            m_result.resume_paragraph = p;
            m_result.resume_piece
                = head < pieces.size() ? pieces[head].index : (pieces.empty() ? 0 : pieces.back().index + 1);
            m_ended = true;
            m_result.text_left
                = std::any_of(pieces.begin() + static_cast<std::ptrdiff_t>(std::min(head, pieces.size())), pieces.end(),
                    [](const Piece& piece) { return piece.kind == Piece::Kind::Word; });
            for (std::size_t later = p + 1; later < m_paragraphs.size() && !m_result.text_left; ++later)
                for (const ParagraphRun& run : m_paragraphs[later].runs)
                    if (run.kind == ParagraphRun::Kind::Text && run.text.find_first_not_of(' ') != std::string::npos)
                        m_result.text_left = true;
        }

        // Takes pieces from the front of the paragraph while they fit the slot. A word wider than a whole line is
        // broken at a character; a line always takes at least one piece.
        Line fill_line(ParagraphState& state, const LineSlot& slot)
        {
            std::vector<Piece>& pieces = state.pieces;
            std::size_t& head = state.head;
            const float indent = state.indent();
            Line result;
            std::vector<Placed>& line = result.placed;
            const float available = std::max(slot.right - slot.left - indent, 1.0f);
            float advance = 0.0f;
            bool has_word_or_tab = false;
            while (head < pieces.size()) {
                Piece& piece = pieces[head];
                switch (piece.kind) {
                case Piece::Kind::Space:
                    line.push_back({ std::move(piece), advance });
                    advance += line.back().piece.width;
                    ++head;
                    continue;
                case Piece::Kind::LineBreak:
                    ++head;
                    result.end = LineEnd::LineBreak;
                    return result;
                case Piece::Kind::Tab: {
                    const auto [width, leader] = tab_room(state, advance, available);
                    if (advance + width > available && !line.empty())
                        return result;
                    piece.width = width;
                    piece.leader = leader;
                    line.push_back({ std::move(piece), advance });
                    advance += width;
                    has_word_or_tab = true;
                    ++head;
                    continue;
                }
                case Piece::Kind::Word:
                    break;
                }
                if (advance + piece.width <= available + 0.01f) {
                    line.push_back({ std::move(piece), advance });
                    advance += line.back().piece.width;
                    has_word_or_tab = true;
                    ++head;
                    continue;
                }
                if (!line.empty() && line.back().piece.kind == Piece::Kind::Tab
                    && shorten_leader(state, piece, available - advance)) {
                    line.push_back({ std::move(piece), advance });
                    advance += line.back().piece.width;
                    ++head;
                    continue;
                }
                if (has_word_or_tab)
                    return result;
                if (piece.width > available && has_two_characters(piece.text)) {
                    m_result.words_broken = true;
                    split_word(pieces, head, available - advance);
                    continue;
                }
                // One character, or a word that only overruns because of leading spaces: placed as it is.
                line.push_back({ std::move(piece), advance });
                advance += line.back().piece.width;
                has_word_or_tab = true;
                ++head;
            }
            result.end = LineEnd::ParagraphEnd;
            return result;
        }

        struct TabRoom {
            float width = 0.0f;
            char32_t leader = 0;
        };

        // The room a tab takes that starts `advance` points into a line `available` points wide: up to the
        // paragraph's next stop, made smaller by what a centre, right or decimal stop aligns there, or up to the
        // next stop of the default grid. A stop that aligns text is never further than the line's end, so that a
        // stop our wider fonts or a right indent put beyond the line keeps the text after it on the line.
        TabRoom tab_room(const ParagraphState& state, float advance, float available) const
        {
            const float from_margin = state.indent() + advance;
            const float line_end = state.indent() + available;
            for (const TabStop& stop : state.paragraph->tab_stops) {
                if (!std::isfinite(stop.position) || stop.position <= from_margin + 0.01f)
                    continue;
                const float position = stop.align == TabAlign::Left ? stop.position : std::min(stop.position, line_end);
                float room = position - from_margin;
                if (stop.align != TabAlign::Left) {
                    const float aligned = width_to_align(state, stop);
                    room -= stop.align == TabAlign::Center ? aligned / 2.0f : aligned;
                }
                return { std::max(room, 0.0f), stop.leader };
            }
            float stop = (std::floor(from_margin / TAB_INTERVAL) + 1.0f) * TAB_INTERVAL;
            // A hanging first line jumps to the left margin at its first tab.
            if (state.first_line && state.indent() < 0.0f && from_margin < 0.0f)
                stop = 0.0f;
            return { std::max(stop - from_margin, 0.0f), 0 };
        }

        // The width of the text after the tab at the head of the queue up to the next tab or line break; for a
        // decimal stop, up to the first decimal mark in it when there is one.
        float width_to_align(const ParagraphState& state, const TabStop& stop) const
        {
            float width = 0.0f;
            for (std::size_t i = state.head + 1; i < state.pieces.size(); ++i) {
                const Piece& next = state.pieces[i];
                if (next.kind == Piece::Kind::Tab || next.kind == Piece::Kind::LineBreak)
                    break;
                if (stop.align == TabAlign::Decimal && next.kind == Piece::Kind::Word && next.font) {
                    std::size_t pos = 0;
                    while (pos < next.text.size()) {
                        const std::size_t before = pos;
                        if (next_code_point(next.text, pos) == stop.decimal_mark)
                            return width + measure(next, std::string_view(next.text).substr(0, before));
                    }
                }
                width += next.width;
            }
            return width;
        }

        // A leader typed after a tab (a run of dots, middle dots, underscores or hyphens up to a page number or a
        // price) that does not fit the line is shortened to the room left once the text after it up to the line's
        // end is placed, so that the label, the leader and the number stay on one line. Returns false and leaves
        // the piece alone when it is no leader or not even a few of its characters fit.
        bool shorten_leader(const ParagraphState& state, Piece& piece, float room) const
        {
            std::size_t count = 0;
            char32_t leader = 0;
            for (std::size_t pos = 0; pos < piece.text.size(); ++count) {
                const char32_t c = next_code_point(piece.text, pos);
                if (c != U'.' && c != U'\u00B7' && c != U'_' && c != U'-' && c != U'\u2026')
                    return false;
                if (leader != 0 && c != leader)
                    return false;
                leader = c;
            }
            if (count < 3 || piece.width <= 0.0f)
                return false;
            float after = 0.0f;
            for (std::size_t i = state.head + 1; i < state.pieces.size(); ++i) {
                const Piece& next = state.pieces[i];
                if (next.kind == Piece::Kind::LineBreak)
                    break;
                if (next.kind == Piece::Kind::Word)
                    after += next.width;
                else if (next.kind == Piece::Kind::Tab)
                    after += TAB_INTERVAL; // the most a tab of the default grid can take
            }
            const float each = piece.width / static_cast<float>(count);
            const auto keep = static_cast<std::size_t>(std::floor((room - after) / each));
            if (keep < 3)
                return false;
            std::string shortened;
            for (std::size_t i = 0; i < keep; ++i)
                append_utf8(shortened, leader);
            piece.text = std::move(shortened);
            piece.width = measure(piece, piece.text);
            return piece.width <= room;
        }

        static bool has_two_characters(std::string_view text)
        {
            std::size_t pos = 0;
            if (pos < text.size())
                next_code_point(text, pos);
            return pos < text.size();
        }

        // Splits the word at the front of the queue by characters into parts no wider than `limit`; a part always
        // holds at least one character, even one that alone is wider.
        void split_word(std::vector<Piece>& pieces, std::size_t& head, float limit)
        {
            const std::string text = std::move(pieces[head].text);
            Piece word = std::move(pieces[head]);
            word.text.clear();
            std::vector<Piece> parts;
            std::string part;
            float part_width = 0.0f;
            std::string character;
            auto close_part = [&] {
                Piece piece = word;
                piece.text = std::move(part);
                piece.width = part_width;
                parts.push_back(std::move(piece));
                part.clear();
                part_width = 0.0f;
            };
            for (std::size_t pos = 0; pos < text.size();) {
                character.clear();
                append_utf8(character, next_code_point(text, pos));
                const float width = measure(word, character);
                if (!part.empty() && part_width + width > limit)
                    close_part();
                part += character;
                part_width += width;
            }
            if (!part.empty())
                close_part();
            // The parts take the word's place at the front of the queue. The slots before `head` are consumed, so
            // the parts go there when they fit, without moving the rest of the paragraph.
            const std::size_t extra = parts.size() - 1;
            if (head >= extra) {
                head -= extra;
                std::move(parts.begin(), parts.end(), pieces.begin() + static_cast<std::ptrdiff_t>(head));
            } else {
                pieces[head] = std::move(parts.back());
                parts.pop_back();
                pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(head),
                    std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
            }
        }

        // Lines never start with spaces after a wrap.
        static void drop_leading_spaces(std::vector<Placed>& line)
        {
            std::size_t leading = 0;
            while (leading < line.size() && line[leading].piece.kind == Piece::Kind::Space)
                ++leading;
            if (leading == 0)
                return;
            const float shift = leading < line.size() ? line[leading].advance : 0.0f;
            line.erase(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(leading));
            for (Placed& placed : line)
                placed.advance -= shift;
        }

        // The baseline of a line whose top is at `m_top`, from the box top, and the line's height.
        std::pair<float, float> baseline_and_height(const Paragraph& paragraph, const std::vector<Placed>& line) const
        {
            LineMetrics box;
            for (const Placed& placed : line)
                box.include(placed.piece.metrics());
            if (line.empty())
                box = m_empty_line;
            const float natural = box.natural();
            const float height = line_height_of(paragraph, natural, m_font_scale);
            if (natural <= height)
                return { m_top + box.ascent + (height - natural), height };
            return { m_top + box.ascent * height / natural, height };
        }

        // How the line's free width is given out: an offset for the whole line and a share for each space.
        struct Alignment {
            float offset = 0.0f;
            float space_share = 0.0f;
            bool justified = false;
        };

        static Alignment align_line(
            Align align, const std::vector<Placed>& line, std::ptrdiff_t last_word, float free, LineEnd end)
        {
            Alignment alignment;
            switch (align) {
            case Align::Left:
                break;
            case Align::Center:
                alignment.offset = free * 0.5f;
                break;
            case Align::Right:
                alignment.offset = free;
                break;
            case Align::Justify: {
                // The last line of a paragraph and a line ended by a break keep their natural spacing.
                std::size_t spaces = 0;
                for (std::ptrdiff_t i = 0; i < last_word; ++i)
                    if (line[i].piece.kind == Piece::Kind::Space)
                        ++spaces;
                if (end == LineEnd::Wrapped && spaces > 0) {
                    alignment.justified = true;
                    alignment.space_share = free / static_cast<float>(spaces);
                }
                break;
            }
            }
            return alignment;
        }

        // Positions the line's words at its baseline and moves the top below the line.
        void close_line(const Paragraph& paragraph, Line line, const LineSlot& slot, float indent, bool first_line)
        {
            std::vector<Placed>& placed = line.placed;
            if (!first_line)
                drop_leading_spaces(placed);
            const auto [baseline, height] = baseline_and_height(paragraph, placed);

            // Trailing spaces take no part in the content width or in the runs.
            std::ptrdiff_t last_content = -1;
            std::ptrdiff_t last_word = -1;
            for (std::size_t i = 0; i < placed.size(); ++i) {
                if (placed[i].piece.kind != Piece::Kind::Space)
                    last_content = static_cast<std::ptrdiff_t>(i);
                if (placed[i].piece.kind == Piece::Kind::Word)
                    last_word = static_cast<std::ptrdiff_t>(i);
            }
            const float content_width
                = last_content >= 0 ? placed[last_content].advance + placed[last_content].piece.width : 0.0f;
            const float free = std::max(slot.right - slot.left - indent - content_width, 0.0f);
            const Alignment alignment = align_line(paragraph.align, placed, last_word, free, line.end);

            const float origin = slot.left + indent + alignment.offset;
            const float page_baseline = m_options.box_y + baseline;
            float extra = 0.0f;
            bool run_open = false;
            for (std::ptrdiff_t i = 0; i <= last_content; ++i) {
                const Piece& piece = placed[i].piece;
                const float x = origin + placed[i].advance + extra;
                const bool stretched_space = piece.kind == Piece::Kind::Space && alignment.justified;
                if (stretched_space)
                    extra += alignment.space_share;
                // Tabs and stretched spaces end a run: the next word is placed on its own.
                if (piece.kind == Piece::Kind::Tab || stretched_space) {
                    if (piece.kind == Piece::Kind::Tab && piece.leader != 0 && piece.font)
                        add_leader(piece, x, page_baseline - piece.style->baseline_shift * piece.line_size);
                    run_open = false;
                    continue;
                }
                if (!piece.font)
                    continue;
                const float y = page_baseline - piece.style->baseline_shift * piece.line_size;
                if (run_open && extend_last_run(piece, x, y))
                    continue;
                add_run(piece, x, y);
                run_open = true;
            }

            m_top += height;
            m_result.used_height = std::max(m_result.used_height, m_top);
            m_placed_any = true;
        }

        // Fills a tab's room with its leader: as many whole characters as fit with half a character to spare at
        // either end, centred in the room, so that the leader neither touches the text before it nor the text after.
        void add_leader(const Piece& tab, float x, float y)
        {
            Piece leader = tab;
            leader.kind = Piece::Kind::Word;
            append_utf8(leader.text, tab.leader);
            const float each = measure(leader, leader.text);
            if (each <= 0.0f || tab.width < 2.0f * each)
                return;
            const auto count = static_cast<std::size_t>(std::floor((tab.width - each) / each));
            const std::string one = leader.text;
            for (std::size_t i = 1; i < count; ++i)
                leader.text += one;
            leader.width = each * static_cast<float>(count);
            add_run(leader, x + (tab.width - leader.width) / 2.0f, y);
        }

        // Adds a piece to the last run when it has the same style on the same baseline. Text underlined word by
        // word keeps each piece (a word, a run of spaces of any kind) in a run of its own, so that the spaces are
        // drawn without a line.
        bool extend_last_run(const Piece& piece, float x, float y)
        {
            TextRun& run = m_result.runs.back();
            if (run.style != *piece.style || std::abs(run.y - y) > 0.01f)
                return false;
            if (piece.style->underline && piece.style->underline_words_only)
                return false;
            run.text += piece.text;
            run.width = x + piece.width - run.x;
            return true;
        }

        void add_run(const Piece& piece, float x, float y)
        {
            TextRun run;
            run.text = piece.text;
            run.family = piece.font->family;
            run.face_id = piece.font->face_id;
            run.width_factor = piece.font->width_factor;
            run.substituted = piece.font->substituted;
            run.weight = piece.font->weight;
            run.stretch = piece.font->width;
            run.italic = piece.font->italic;
            run.style = *piece.style;
            run.metrics = piece.font->metrics;
            run.x = x;
            run.y = y;
            run.width = piece.width;
            run.size = piece.drawn_size;
            m_result.runs.push_back(std::move(run));
        }

        void finish()
        {
            if (m_columns == 1 && !m_result.overflow && !m_shaped) {
                float factor = 0.0f;
                if (m_options.valign == VerticalAlign::Middle)
                    factor = 0.5f;
                else if (m_options.valign == VerticalAlign::Bottom)
                    factor = 1.0f;
                const float shift = std::max(m_options.box_height - m_result.used_height, 0.0f) * factor;
                if (shift > 0.0f)
                    for (TextRun& run : m_result.runs)
                        run.y += shift;
            }
            m_result.replaced_fonts = m_resolver.replaced_fonts;
        }

        std::span<const Paragraph> m_paragraphs;
        const LayoutOptions& m_options;
        fonts::FontContext& m_fonts;
        fonts::FontResolver m_resolver;
        std::deque<fonts::ResolvedFont> m_resolved; // stable addresses for the pieces
        float m_font_scale = 1.0f;
        unsigned m_columns = 1;
        float m_column_width = 1.0f;
        float m_fit_limit = 0.0f;
        std::optional<float> m_bottom_limit;
        unsigned m_column = 0;
        float m_top = 0.0f;
        bool m_placed_any = false;
        bool m_shaped = false;
        bool m_ended = false;
        LineMetrics m_empty_line;
        LayoutResult m_result;
    };

} // namespace

LayoutResult layout_text(std::span<const Paragraph> paragraphs, const LayoutOptions& options, fonts::FontContext& fonts)
{
    return Layout(paragraphs, options, fonts).run();
}

} // namespace folio::textlayout
