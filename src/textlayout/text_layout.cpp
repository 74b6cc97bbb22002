#include "textlayout/text_layout.hpp"

#include "textlayout/unicode_text.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

namespace folio::textlayout {
namespace {

    constexpr float TAB_INTERVAL = 36.0f;
    constexpr int MAX_ATTEMPTS_PER_PARAGRAPH = 100000;
    constexpr std::size_t ESTIMATE_PIECES = 12;
    constexpr float FIT_TOLERANCE = 0.5f;

    // Vertical extent of a line, in points.
    struct LineMetrics {
        float ascent = 0.0f;
        float descent = 0.0f;
        float gap = 0.0f;

        void include(const LineMetrics& other)
        {
            ascent = std::max(ascent, other.ascent);
            descent = std::max(descent, other.descent);
            gap = std::max(gap, other.gap);
        }
        float natural() const { return ascent + descent + gap; }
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

        LineMetrics metrics() const
        {
            if (!font)
                return {};
            return { font->metrics.ascent * line_size, font->metrics.descent * line_size,
                font->metrics.line_gap * line_size };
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
                    return { font->metrics.ascent * size, font->metrics.descent * size, font->metrics.line_gap * size };
                }
            }
            return { 9.0f, 2.2f, 0.0f };
        }

        void lay_out_paragraph(std::size_t p)
        {
            const Paragraph& paragraph = m_paragraphs[p];
            std::vector<Piece> pieces;
            build_pieces(paragraph, pieces);
            m_empty_line = empty_line_metrics(paragraph, pieces);

            bool continued = false;
            std::size_t head = 0;
            if (p == m_options.resume_paragraph && m_options.resume_piece > 0) {
                continued = true;
                while (head < pieces.size() && pieces[head].index < m_options.resume_piece)
                    ++head;
            }

            const float cw = m_column_width;
            const float ml = std::clamp(paragraph.margin_left, 0.0f, 0.9f * cw);
            const float mr = std::clamp(paragraph.margin_right, 0.0f, std::max(0.9f * cw - ml, 0.0f));
            const float fi = std::clamp(paragraph.text_indent, -ml, 0.9f * cw);
            if (!continued && m_placed_any)
                m_top += std::clamp(paragraph.space_before, 0.0f, 1000.0f);

            bool first_line = !continued;
            int attempts = 0;
            bool more = true;
            while (more) {
                // Find the line's place: its height is estimated from the next pieces before it is filled.
                bool forced = !m_placed_any;
                float left = 0.0f;
                float right = 0.0f;
                for (;;) {
                    if (++attempts > MAX_ATTEMPTS_PER_PARAGRAPH) {
                        m_ended = true;
                        return;
                    }
                    LineMetrics estimate;
                    bool any = false;
                    for (std::size_t i = head; i < pieces.size() && i < head + ESTIMATE_PIECES; ++i) {
                        if (pieces[i].kind == Piece::Kind::LineBreak)
                            break;
                        estimate.include(pieces[i].metrics());
                        any = true;
                    }
                    if (!any)
                        estimate = m_empty_line;
                    const float lh = line_height_of(paragraph, estimate.natural(), m_font_scale);

                    if (m_top + lh > m_fit_limit && !forced) {
                        if (m_column + 1 < m_columns) {
                            ++m_column;
                            m_top = 0.0f;
                            forced = true;
                            continue;
                        }
                        m_result.overflow = true;
                        if (m_bottom_limit && m_top + lh > *m_bottom_limit && m_placed_any) {
                            stop_at(p, pieces, head);
                            return;
                        }
                    }

                    const float start = column_start(m_column);
                    const float left0 = start + ml;
                    const float right0 = start + cw - mr;
                    left = left0;
                    right = right0;
                    const float band_top = m_options.box_y + m_top;
                    const float band_bottom = band_top + lh;
                    float lowest = -INFINITY;
                    for (const Obstacle& o : m_options.obstacles) {
                        if (!(o.y0 < band_bottom && o.y1 > band_top && o.x1 > left && o.x0 < right))
                            continue;
                        if (o.x0 <= left + 1.0f)
                            left = std::max(left, o.x1);
                        else if (o.x1 >= right - 1.0f)
                            right = std::min(right, o.x0);
                        else if (o.x0 - left >= right - o.x1)
                            right = o.x0;
                        else
                            left = o.x1;
                        lowest = std::max(lowest, o.y1);
                    }
                    const float full = right0 - left0;
                    if (right - left < std::min(full, std::max(0.25f * full, 18.0f))) {
                        m_shaped = true;
                        m_top = std::max(lowest - m_options.box_y, m_top + 1.0f);
                        if (m_bottom_limit && m_top > *m_bottom_limit) {
                            if (m_column + 1 < m_columns && !forced) {
                                ++m_column;
                                m_top = 0.0f;
                                forced = true;
                                continue;
                            }
                            m_result.overflow = true;
                            if (m_placed_any)
                                stop_at(p, pieces, head);
                            else
                                m_ended = true;
                            return;
                        }
                        continue;
                    }
                    if (std::abs(left - left0) > 0.01f || std::abs(right - right0) > 0.01f)
                        m_shaped = true;
                    // A line that lands below the box of the last column overflows, also when it was forced.
                    if (m_column + 1 == m_columns && m_top + lh > m_fit_limit)
                        m_result.overflow = true;
                    break;
                }

                bool ended_by_break = false;
                std::vector<Placed> line
                    = fill_line(pieces, head, left, right, first_line ? fi : 0.0f, first_line, ended_by_break);
                bool last_of_paragraph = head >= pieces.size() && !ended_by_break;
                close_line(paragraph, std::move(line), left, right, first_line ? fi : 0.0f, first_line, ended_by_break,
                    last_of_paragraph);
                first_line = false;
                // A line break that ends the paragraph leaves one more, empty line.
                more = head < pieces.size() || ended_by_break;
            }
            m_top += std::clamp(paragraph.space_after, 0.0f, 1000.0f);
        }

        void stop_at(std::size_t p, const std::vector<Piece>& pieces, std::size_t head)
        {
            m_result.stopped = true;
            m_result.resume_paragraph = p;
            m_result.resume_piece
                = head < pieces.size() ? pieces[head].index : (pieces.empty() ? 0 : pieces.back().index + 1);
            m_ended = true;
        }

        std::vector<Placed> fill_line(std::vector<Piece>& pieces, std::size_t& head, float left, float right, float fi,
            bool first_line, bool& ended_by_break)
        {
            std::vector<Placed> line;
            const float avail = std::max(right - left - fi, 1.0f);
            float pos = 0.0f;
            bool has_word_or_tab = false;
            while (head < pieces.size()) {
                Piece& piece = pieces[head];
                switch (piece.kind) {
                case Piece::Kind::Space:
                    line.push_back({ std::move(piece), pos });
                    pos += line.back().piece.width;
                    ++head;
                    continue;
                case Piece::Kind::LineBreak:
                    ++head;
                    ended_by_break = true;
                    return line;
                case Piece::Kind::Tab: {
                    const float p = fi + pos;
                    float stop = (std::floor(p / TAB_INTERVAL) + 1.0f) * TAB_INTERVAL;
                    // A hanging first line jumps to the left margin at its first tab.
                    if (first_line && fi < 0.0f && p < 0.0f)
                        stop = 0.0f;
                    const float width = std::max(stop - p, 0.0f);
                    if (pos + width > avail && !line.empty())
                        return line;
                    piece.width = width;
                    line.push_back({ std::move(piece), pos });
                    pos += width;
                    has_word_or_tab = true;
                    ++head;
                    continue;
                }
                case Piece::Kind::Word:
                    break;
                }
                if (pos + piece.width <= avail + 0.01f) {
                    line.push_back({ std::move(piece), pos });
                    pos += line.back().piece.width;
                    has_word_or_tab = true;
                    ++head;
                    continue;
                }
                if (has_word_or_tab)
                    return line;
                if (piece.width > avail && has_two_characters(piece.text)) {
                    split_word(pieces, head, avail - pos);
                    continue;
                }
                // One character, or a word that only overruns because of leading spaces: placed as it is.
                line.push_back({ std::move(piece), pos });
                pos += line.back().piece.width;
                has_word_or_tab = true;
                ++head;
            }
            return line;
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

        void close_line(const Paragraph& paragraph, std::vector<Placed> line, float left, float right, float fi,
            bool first_line, bool ended_by_break, bool last_of_paragraph)
        {
            // Lines never start with spaces after a wrap.
            if (!first_line) {
                std::size_t leading = 0;
                while (leading < line.size() && line[leading].piece.kind == Piece::Kind::Space)
                    ++leading;
                if (leading > 0) {
                    const float shift = leading < line.size() ? line[leading].advance : 0.0f;
                    line.erase(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(leading));
                    for (Placed& placed : line)
                        placed.advance -= shift;
                }
            }

            LineMetrics box;
            for (const Placed& placed : line)
                box.include(placed.piece.metrics());
            if (line.empty())
                box = m_empty_line;
            const float natural = box.natural();
            const float lh = line_height_of(paragraph, natural, m_font_scale);
            float baseline;
            if (natural <= lh)
                baseline = m_top + box.ascent + (lh - natural);
            else
                baseline = m_top + box.ascent * lh / natural;

            // Trailing spaces take no part in the content width or in the runs.
            std::ptrdiff_t last_content = -1;
            std::ptrdiff_t last_word = -1;
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line[i].piece.kind != Piece::Kind::Space)
                    last_content = static_cast<std::ptrdiff_t>(i);
                if (line[i].piece.kind == Piece::Kind::Word)
                    last_word = static_cast<std::ptrdiff_t>(i);
            }
            const float content_width
                = last_content >= 0 ? line[last_content].advance + line[last_content].piece.width : 0.0f;
            const float free = std::max(right - left - fi - content_width, 0.0f);

            float offset = 0.0f;
            float share = 0.0f;
            bool justified = false;
            switch (paragraph.align) {
            case Align::Left:
                break;
            case Align::Center:
                offset = free * 0.5f;
                break;
            case Align::Right:
                offset = free;
                break;
            case Align::Justify: {
                std::size_t spaces = 0;
                for (std::ptrdiff_t i = 0; i < last_word; ++i)
                    if (line[i].piece.kind == Piece::Kind::Space)
                        ++spaces;
                if (!last_of_paragraph && !ended_by_break && spaces > 0) {
                    justified = true;
                    share = free / static_cast<float>(spaces);
                }
                break;
            }
            }

            const float origin = left + fi + offset;
            const float page_baseline = m_options.box_y + baseline;
            float extra = 0.0f;
            bool run_open = false;
            for (std::ptrdiff_t i = 0; i <= last_content; ++i) {
                const Piece& piece = line[i].piece;
                const float x = origin + line[i].advance + extra;
                if (piece.kind == Piece::Kind::Space && justified)
                    extra += share;
                if (piece.kind == Piece::Kind::Tab || (piece.kind == Piece::Kind::Space && justified)) {
                    run_open = false;
                    continue;
                }
                if (!piece.font)
                    continue;
                const float y = page_baseline - piece.style->baseline_shift * piece.line_size;
                if (run_open) {
                    TextRun& run = m_result.runs.back();
                    if (run.style == *piece.style && std::abs(run.y - y) <= 0.01f) {
                        run.text += piece.text;
                        run.width = x + piece.width - run.x;
                        continue;
                    }
                }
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
                run_open = true;
            }

            m_top += lh;
            m_result.used_height = std::max(m_result.used_height, m_top);
            m_placed_any = true;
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
