/*
 * Turns the property maps of paragraph and span events into layout settings, and flattens laid-out
 * paragraphs back into plain text. read_paragraph_format and read_span_style each start from the
 * layout's defaults and change only what the properties give, so a missing or unreadable property
 * keeps the default. Lengths that could upset the layout are clamped into fixed ranges, and tab
 * stops are filtered and sorted before use. frame_text writes one line per paragraph, upper-casing
 * any run with a capitals setting.
 */
#include "pubdoc/text_formatting.hpp"

#include "pubdoc/property_values.hpp"
#include "textlayout/unicode_text.hpp"

#include <algorithm>
#include <cmath>

namespace folio::pubdoc {
namespace {

    using textlayout::Align;
    using textlayout::Caps;
    using textlayout::LineHeight;
    using textlayout::Paragraph;
    using textlayout::ParagraphRun;
    using textlayout::SpanStyle;

    // A missing or negative length becomes 0.
    float non_negative_length(const PropMap& props, std::string_view name)
    {
        return std::max(read_length(props, name).value_or(0.0f), 0.0f);
    }

    // "bold", or a weight of 600 or more written as an unsigned decimal integer with an optional "+".
    bool is_bold_weight(std::string_view weight)
    {
        // Anything other than "bold" or plain digits is not bold. For example, "normal", "+-700"
        // and "600.0" all fail here or in the digit loop below.
        if (weight == "bold")
            return true;
        if (!weight.empty() && weight.front() == '+')
            weight.remove_prefix(1);
        if (weight.empty())
            return false;
        unsigned long long value = 0;
        for (char c : weight) {
            if (c < '0' || c > '9')
                return false;
            // The value is capped at 1,000,000 so that a long digit string cannot overflow. For
            // example, "+700" gives 700 and counts as bold, and twenty nines stop at 1,000,000.
            value = std::min<unsigned long long>(value * 10 + static_cast<unsigned>(c - '0'), 1000000);
        }
        return value >= 600;
    }

    // A decoration is on when its type is given and is not "none"; without a type its style decides.
    bool decoration(const PropMap& props, std::string_view type_name, std::string_view style_name)
    {
        // The type wins over the style. A type of "none" turns the decoration off even when the
        // style is "solid".
        if (auto type = read_text(props, type_name))
            return *type != "none";
        if (auto style = read_text(props, style_name))
            return *style != "none";
        return false;
    }

    textlayout::UnderlineStyle underline_style(std::string_view name)
    {
        using textlayout::UnderlineStyle;
        static constexpr std::pair<std::string_view, UnderlineStyle> styles[]
            = { { "dotted", UnderlineStyle::Dotted }, { "dash", UnderlineStyle::Dash },
                  { "long-dash", UnderlineStyle::LongDash }, { "dot-dash", UnderlineStyle::DotDash },
                  { "dot-dot-dash", UnderlineStyle::DotDotDash }, { "wave", UnderlineStyle::Wave } };
        // Names are compared after trimming. Unknown names, including "solid", give a solid line.
        for (const auto& [known, style] : styles)
            if (trim(name) == known)
                return style;
        return UnderlineStyle::Solid;
    }

    bool is_white_space(char c)
    {
        // Only ASCII white space counts, so no-break and other Unicode spaces stay inside words.
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }

    std::vector<std::string_view> split_words(std::string_view text)
    {
        std::vector<std::string_view> words;
        std::size_t pos = 0;
        // Each pass skips a run of white space and then takes a run of other characters. For
        // example, " super  58% " gives "super" and "58%", and empty text gives no words.
        while (pos < text.size()) {
            while (pos < text.size() && is_white_space(text[pos]))
                ++pos;
            std::size_t start = pos;
            while (pos < text.size() && !is_white_space(text[pos]))
                ++pos;
            if (pos > start)
                words.push_back(text.substr(start, pos - start));
        }
        return words;
    }

    // The first character of a text, or none for an empty text or one that starts with a space.
    char32_t first_character(std::string_view text)
    {
        if (text.empty())
            return 0;
        std::size_t pos = 0;
        // Only a plain space is rejected, because callers read 0 as "no character given".
        const char32_t c = next_code_point(text, pos);
        return c == U' ' ? 0 : c;
    }

    // The paragraph's tab stops ("style:tab-stops", a list of stops each with "style:position" from the left
    // margin, "style:type" left, center, right or char, "style:char" and a leader as "style:leader-text" or
    // "style:leader-style"), in position order. Stops without a position and absurd positions are left out.
    std::vector<textlayout::TabStop> read_tab_stops(const PropMap& props)
    {
        std::vector<textlayout::TabStop> stops;
        const Value* value = props.find("style:tab-stops");
        const Value::Array* items = value ? value->array() : nullptr;
        if (!items)
            return stops;
        constexpr float FARTHEST_STOP = 20000.0f; // points; well past any page
        for (const Value& item : *items) {
            const PropMap* stop_props = item.object();
            // Items that are not objects are skipped. So is every stop after the first 256 kept,
            // which bounds the work on a hostile list.
            if (!stop_props || stops.size() >= 256)
                continue;
            auto position = read_length(*stop_props, "style:position");
            // NaN, negative positions and positions past FARTHEST_STOP are dropped instead of
            // clamped, so they cannot pile up at an edge.
            if (!position || !std::isfinite(*position) || *position < 0.0f || *position > FARTHEST_STOP)
                continue;
            textlayout::TabStop stop;
            stop.position = *position;
            // An unknown or "left" type keeps the TabStop's default alignment.
            if (auto type = read_text(*stop_props, "style:type")) {
                if (*type == "center")
                    stop.align = textlayout::TabAlign::Center;
                else if (*type == "right" || *type == "end")
                    stop.align = textlayout::TabAlign::Right;
                else if (*type == "char")
                    stop.align = textlayout::TabAlign::Decimal;
            }
            // An empty mark, or one that starts with a space, keeps the default decimal mark.
            if (auto mark = read_text(*stop_props, "style:char"); mark && first_character(*mark) != 0)
                stop.decimal_mark = first_character(*mark);
            // Any given leader text wins over the leader style, even an empty one, which gives the
            // leader 0. Leader styles not listed here keep the default.
            if (auto leader = read_text(*stop_props, "style:leader-text")) {
                stop.leader = first_character(*leader);
            } else if (auto style = read_text(*stop_props, "style:leader-style")) {
                if (*style == "dotted")
                    stop.leader = U'.';
                else if (*style == "dash" || *style == "long-dash")
                    stop.leader = U'-';
                else if (*style == "solid")
                    stop.leader = U'_';
            }
            stops.push_back(stop);
        }
        // The sort is stable, so stops at the same position keep the order in which they were
        // written.
        std::stable_sort(
            stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
        return stops;
    }

} // namespace

Paragraph read_paragraph_format(const PropMap& props)
{
    Paragraph paragraph;
    if (auto align = read_text(props, "fo:text-align")) {
        // "left", "start" and unknown values keep the default alignment.
        if (*align == "center")
            paragraph.align = Align::Center;
        else if (*align == "right" || *align == "end")
            paragraph.align = Align::Right;
        else if (*align == "justify")
            paragraph.align = Align::Justify;
    }
    paragraph.margin_left = non_negative_length(props, "fo:margin-left");
    paragraph.margin_right = non_negative_length(props, "fo:margin-right");
    // Spacing before and after is clamped to 0–1000 points. The indent below is not clamped, so a
    // negative value stays as a hanging indent.
    paragraph.space_before = std::clamp(read_length(props, "fo:margin-top").value_or(0.0f), 0.0f, 1000.0f);
    paragraph.space_after = std::clamp(read_length(props, "fo:margin-bottom").value_or(0.0f), 0.0f, 1000.0f);
    paragraph.text_indent = read_length(props, "fo:text-indent").value_or(0.0f);
    if (auto height = read_text(props, "fo:line-height")) {
        // A value ending in '%' is read as a factor of the normal line height; any other value is
        // read as an exact height in points. A value that cannot be read keeps the default.
        if (trim(*height).ends_with('%')) {
            if (auto factor = read_fraction(props, "fo:line-height"))
                paragraph.line_height = { LineHeight::Kind::Proportional, *factor };
        } else if (auto points = read_length(props, "fo:line-height")) {
            paragraph.line_height = { LineHeight::Kind::Exact, *points };
        }
    }
    paragraph.tab_stops = read_tab_stops(props);
    return paragraph;
}

SpanStyle read_span_style(const PropMap& props)
{
    SpanStyle style;
    if (auto name = read_text(props, "style:font-name"))
        style.font_name = std::string(*name);
    // Sizes of 0.5 points or less are ignored, and larger ones are capped at 1600 points.
    if (auto size = read_length(props, "fo:font-size"); size && *size > 0.5f)
        style.size = std::min(*size, 1600.0f);
    if (auto weight = read_text(props, "fo:font-weight"))
        style.bold = is_bold_weight(*weight);
    if (auto slant = read_text(props, "fo:font-style"))
        style.italic = *slant == "italic" || *slant == "oblique";
    if (auto colour = read_colour(props, "fo:color"))
        style.colour = *colour;
    style.underline = decoration(props, "style:text-underline-type", "style:text-underline-style");
    // This compares an optional text with a string, so a missing type is simply not "double".
    style.double_underline = read_text(props, "style:text-underline-type") == std::string_view("double");
    if (style.underline) {
        // Underline details are read only when the underline is on. A missing style gives a solid
        // line, and only "bold" or "thick" widths count as thick.
        style.underline_style = underline_style(read_text(props, "style:text-underline-style").value_or("solid"));
        const auto width = read_text(props, "style:text-underline-width").value_or("auto");
        style.thick_underline = width == "bold" || width == "thick";
        style.underline_words_only
            = read_text(props, "style:text-underline-mode") == std::string_view("skip-white-space");
    }
    style.strike_through = decoration(props, "style:text-line-through-type", "style:text-line-through-style");
    if (auto position = read_text(props, "style:text-position")) {
        std::vector<std::string_view> words = split_words(*position);
        float shift = 0.0f;
        // The first word sets the baseline shift and the second sets the relative size. For
        // example, "super" gives a shift of 0.33 and a size of 0.58, while "0% 100%" gives no
        // shift and full size. The size is always clamped to 0.1–1.
        if (!words.empty()) {
            if (words[0] == "super")
                shift = 0.33f;
            else if (words[0] == "sub")
                shift = -0.33f;
            else
                shift = parse_fraction(words[0]).value_or(0.0f);
        }
        std::optional<float> relative;
        if (words.size() > 1)
            relative = parse_fraction(words[1]);
        style.baseline_shift = shift;
        style.relative_size = std::clamp(relative.value_or(shift != 0.0f ? 0.58f : 1.0f), 0.1f, 1.0f);
    }
    // Upper case wins when both upper case and small capitals are given.
    if (read_text(props, "fo:text-transform") == std::string_view("uppercase"))
        style.caps = Caps::Uppercase;
    else if (read_text(props, "fo:font-variant") == std::string_view("small-caps"))
        style.caps = Caps::SmallCaps;
    style.outline = read_text(props, "style:text-outline") == std::string_view("true");
    // The shadow changes only when the property is present.
    if (auto shadow = read_text(props, "fo:text-shadow"))
        style.shadow = *shadow != "none";
    if (auto relief = read_text(props, "style:font-relief")) {
        if (*relief == "embossed")
            style.relief = textlayout::Relief::Embossed;
        else if (*relief == "engraved")
            style.relief = textlayout::Relief::Engraved;
    }
    return style;
}

// For example, one paragraph with the runs "Hello", a tab and "world  " gives "Hello\tworld\n". A
// paragraph with no runs gives "\n", and no paragraphs give an empty string.
std::string frame_text(std::span<const Paragraph> paragraphs)
{
    std::string text;
    std::string line;
    for (const Paragraph& paragraph : paragraphs) {
        line.clear();
        for (const ParagraphRun& run : paragraph.runs) {
            switch (run.kind) {
            case ParagraphRun::Kind::Text:
                if (run.style.caps == Caps::None)
                    line += run.text;
                else
                    line += textlayout::to_upper(run.text);
                break;
            case ParagraphRun::Kind::Tab:
                line += '\t';
                break;
            case ParagraphRun::Kind::LineBreak:
                line += '\n';
                break;
            }
        }
        // Trailing white space is trimmed from the whole line, so a line break or tab at the end
        // of a paragraph is dropped as well.
        text += trim_end(line);
        text += '\n';
    }
    return text;
}

} // namespace folio::pubdoc
