#pragma once

#include "fonts/font_resolver.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace folio::textlayout {

enum class Caps { None, Uppercase, SmallCaps };

// How an underline is drawn: one line, dots, dashes, dash-dot patterns or a wavy line.
enum class UnderlineStyle { Solid, Dotted, Dash, LongDash, DotDash, DotDotDash, Wave };

// Letters that seem raised from the page (embossed) or cut into it (engraved).
enum class Relief { None, Embossed, Engraved };

// The character formatting of a span of text. Layout reads the font, size, shift, relative size and caps;
// the colour and the flags are carried to drawing.
struct SpanStyle {
    std::string font_name = "Times New Roman";
    std::string colour = "#000000";
    float size = 10.0f; // points
    float baseline_shift = 0.0f; // fraction of the size, positive raises
    float relative_size = 1.0f; // size factor of raised or lowered text, 0.1 to 1
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool double_underline = false;
    bool thick_underline = false;
    bool underline_words_only = false; // spaces between words are not underlined
    UnderlineStyle underline_style = UnderlineStyle::Solid;
    bool strike_through = false;
    bool outline = false;
    bool shadow = false;
    Relief relief = Relief::None;
    Caps caps = Caps::None;

    bool operator==(const SpanStyle&) const = default;
};

struct ParagraphRun {
    enum class Kind { Text, Tab, LineBreak };
    Kind kind = Kind::Text;
    std::string text; // UTF-8, non-empty for text runs
    SpanStyle style;
};

struct LineHeight {
    enum class Kind { None, Proportional, Exact };
    Kind kind = Kind::None;
    float value = 0.0f; // a factor (1.0 = single) or points
};

enum class Align { Left, Center, Right, Justify };

enum class TabAlign { Left, Center, Right, Decimal };

// A tab stop, in points from the paragraph's left margin. The text after a tab up to the next tab or the line's
// end starts at a left stop, is centred on a centre stop, ends at a right stop, and has its first decimal mark at
// a decimal stop (or ends there when it has none). A leader character fills the room the tab takes.
struct TabStop {
    float position = 0.0f;
    TabAlign align = TabAlign::Left;
    char32_t leader = 0; // none
    char32_t decimal_mark = U'.';

    bool operator==(const TabStop&) const = default;
};

struct Paragraph {
    std::vector<ParagraphRun> runs;
    LineHeight line_height;
    // Gives an empty line of this paragraph its height; none falls back to the last piece's style.
    std::optional<SpanStyle> mark_style;
    float margin_left = 0.0f;
    float margin_right = 0.0f;
    float space_before = 0.0f;
    float space_after = 0.0f;
    float text_indent = 0.0f; // negative for a hanging first line
    Align align = Align::Left;
    // In position order. A tab past the last stop goes to the next stop of the default half-inch grid.
    std::vector<TabStop> tab_stops;
};

// A rectangle in page points that text flows around.
struct Obstacle {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};

enum class VerticalAlign { Top, Middle, Bottom };

struct LayoutOptions {
    unsigned columns = 1; // 0 counts as 1
    float box_x = 0.0f;
    float box_y = 0.0f;
    float box_width = 0.0f;
    float box_height = 0.0f;
    float column_gap = 0.0f;
    std::vector<Obstacle> obstacles;
    VerticalAlign valign = VerticalAlign::Top;
    std::size_t resume_paragraph = 0;
    std::size_t resume_piece = 0;
    // How far below the box a line of the last column may still be placed; none lays out without limit.
    std::optional<float> bottom_slack;
    float font_scale = 1.0f; // clamped to 0.05..1
};

// One positioned run of text on a line.
struct TextRun {
    std::string text;
    std::string family;
    fonts::FaceId face_id {};
    float width_factor = 1.0f;
    bool substituted = false;
    // What drawing asks of the family to get the face measured: weight (CSS, 700 bold), width (CSS font-stretch
    // percentage) and italic, from the style and from weight and width words of the font name.
    int weight = fonts::WEIGHT_REGULAR;
    int stretch = fonts::WIDTH_NORMAL;
    bool italic = false;
    SpanStyle style;
    fonts::FontMetrics metrics;
    float x = 0.0f; // start of the baseline, page points
    float y = 0.0f;
    float width = 0.0f; // advance width, points
    float size = 0.0f; // drawn size, points
};

struct LayoutResult {
    bool stopped = false; // ended below the bottom limit with text left over
    bool text_left = false; // stopped with words still to place, not only spaces, tabs or empty paragraphs
    bool words_broken = false; // a word wider than its line was broken between characters
    std::size_t resume_paragraph = 0;
    std::size_t resume_piece = 0;
    std::vector<TextRun> runs;
    std::vector<std::string> replaced_fonts;
    float used_height = 0.0f;
    bool overflow = false;
};

// Breaks the paragraphs into lines inside the box and positions every run. Pure apart from the font caches;
// never fails: text whose font cannot be resolved is left out, out-of-range values are clamped, and a layout
// that cannot make progress ends after a fixed number of attempts per paragraph.
LayoutResult layout_text(
    std::span<const Paragraph> paragraphs, const LayoutOptions& options, fonts::FontContext& fonts);

} // namespace folio::textlayout
