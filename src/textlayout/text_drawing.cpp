#include "textlayout/text_drawing.hpp"

#include "core/scene_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

namespace folio::textlayout {
namespace {

    constexpr float MIN_DECORATION_THICKNESS = 0.4f;
    // A shadow falls this share of the font size to the right and below.
    constexpr float SHADOW_OFFSET = 0.06f;
    constexpr std::string_view SHADOW_COLOUR = "#a0a0a0";
    // Embossed and engraved letters: how far their light and dark copies stand off, as a share of the font size.
    constexpr float RELIEF_OFFSET = 0.05f;
    constexpr std::string_view RELIEF_LIGHT = "#ffffff";
    constexpr std::string_view RELIEF_SHADE = "#404040";
    // At most this many half waves make one wavy underline; longer lines get longer waves.
    constexpr float MAX_WAVE_HALVES = 4000.0f;

    void append_rectangle(std::string& out, float x, float top, float length, float thickness, std::string_view colour)
    {
        out += "<rect x=\"";
        out += scene_number(x);
        out += "\" y=\"";
        out += scene_number(top);
        out += "\" width=\"";
        out += scene_number(length);
        out += "\" height=\"";
        out += scene_number(thickness);
        out += "\" fill=\"";
        append_scene_text(out, colour);
        out += "\"/>\n";
    }

    // The dash pattern of an underline style, in multiples of the line's thickness; none for solid and wavy lines.
    std::span<const float> dash_pattern(UnderlineStyle style)
    {
        static constexpr float dotted[] = { 1, 1 };
        static constexpr float dash[] = { 4, 2 };
        static constexpr float long_dash[] = { 8, 3 };
        static constexpr float dot_dash[] = { 4, 2, 1, 2 };
        static constexpr float dot_dot_dash[] = { 4, 2, 1, 2, 1, 2 };
        switch (style) {
        case UnderlineStyle::Dotted:
            return dotted;
        case UnderlineStyle::Dash:
            return dash;
        case UnderlineStyle::LongDash:
            return long_dash;
        case UnderlineStyle::DotDash:
            return dot_dash;
        case UnderlineStyle::DotDotDash:
            return dot_dot_dash;
        case UnderlineStyle::Solid:
        case UnderlineStyle::Wave:
            break;
        }
        return {};
    }

    // A line along the baseline direction whose middle is at `middle`, dashed by `pattern`.
    void append_dashed_line(std::string& out, float x, float middle, float length, float thickness,
        std::span<const float> pattern, std::string_view colour)
    {
        out += "<path d=\"M" + scene_number(x) + " " + scene_number(middle) + "H" + scene_number(x + length)
            + "\" fill=\"none\" stroke=\"";
        append_scene_text(out, colour);
        out += "\" stroke-width=\"" + scene_number(thickness) + "\" stroke-dasharray=\"";
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (i > 0)
                out += ' ';
            out += scene_number(pattern[i] * thickness);
        }
        out += "\"/>\n";
    }

    // A wavy line around `middle`: arcs of half a wave each, rising and falling by `height` points. The waves
    // fit the line exactly; a line too short for one half wave is drawn straight.
    void append_wave(
        std::string& out, float x, float middle, float length, float thickness, float height, std::string_view colour)
    {
        const float step = 2.5f * height;
        const float fitting = std::floor(length / step);
        const auto halves = fitting > 0.0f ? static_cast<std::size_t>(std::min(fitting, MAX_WAVE_HALVES)) : 0u;
        out += "<path d=\"M" + scene_number(x) + " " + scene_number(middle);
        if (halves == 0) {
            out += "H" + scene_number(x + std::max(length, 0.0f));
        } else {
            const float half = length / static_cast<float>(halves);
            for (std::size_t i = 0; i < halves; ++i) {
                const float start = x + half * static_cast<float>(i);
                const float control = middle + (i % 2 == 0 ? -2.0f : 2.0f) * height;
                out += "Q" + scene_number(start + half / 2) + " " + scene_number(control) + " "
                    + scene_number(start + half) + " " + scene_number(middle);
            }
        }
        out += "\" fill=\"none\" stroke=\"";
        append_scene_text(out, colour);
        out += "\" stroke-width=\"" + scene_number(thickness) + "\"/>\n";
    }

    void draw_underline(std::string& out, const TextRun& run)
    {
        const SpanStyle& style = run.style;
        float thickness = std::max(run.metrics.underline_thickness * run.size, MIN_DECORATION_THICKNESS);
        if (style.thick_underline)
            thickness *= 2.0f;
        const float length = run.width > 0.0f ? run.width : 0.0f; // a width that is no number draws nothing
        const float top = run.y - run.metrics.underline_offset * run.size;
        if (style.underline_style == UnderlineStyle::Wave) {
            const float height = 0.75f * thickness;
            const float middle = top + height;
            append_wave(out, run.x, middle, length, thickness, height, style.colour);
            if (style.double_underline)
                append_wave(
                    out, run.x, middle + 2.0f * thickness + 2.0f * height, length, thickness, height, style.colour);
            return;
        }
        const std::span<const float> pattern = dash_pattern(style.underline_style);
        for (int line = 0; line < (style.double_underline ? 2 : 1); ++line) {
            const float line_top = top + static_cast<float>(line) * 2.0f * thickness;
            if (pattern.empty())
                append_rectangle(out, run.x, line_top, length, thickness, style.colour);
            else
                append_dashed_line(out, run.x, line_top + thickness / 2, length, thickness, pattern, style.colour);
        }
    }

    // A copy of the run's letters drawn behind it for an effect. It is hidden from those who read the page's text,
    // so that the words are found and copied once.
    void append_copy(std::string& out, const std::string& attributes, const std::string& escaped, float dx, float dy,
        std::string_view colour)
    {
        out += "<g transform=\"translate(" + scene_number(dx) + " " + scene_number(dy) + ")\"><text " + attributes
            + " fill=\"";
        append_scene_text(out, colour);
        out += "\" aria-hidden=\"true\" xml:space=\"preserve\">" + escaped + "</text></g>\n";
    }

    // A "#rrggbb" colour three quarters of the way to white; other colours come back as they are.
    std::string lightened(const std::string& colour)
    {
        if (colour.size() != 7 || colour[0] != '#')
            return colour;
        std::string out = "#";
        static constexpr char digits[] = "0123456789abcdef";
        for (std::size_t i = 1; i < 7; i += 2) {
            const unsigned long value = std::strtoul(colour.substr(i, 2).c_str(), nullptr, 16);
            const unsigned long mixed = (value + 3 * 255 + 2) / 4;
            out += digits[(mixed >> 4) & 15];
            out += digits[mixed & 15];
        }
        return out;
    }

    // Whether a text holds nothing but spaces and ideographic spaces.
    bool only_spaces(std::string_view text)
    {
        constexpr std::string_view ideographic = "\xE3\x80\x80";
        while (!text.empty()) {
            if (text.front() == ' ')
                text.remove_prefix(1);
            else if (text.starts_with(ideographic))
                text.remove_prefix(ideographic.size());
            else
                return false;
        }
        return true;
    }

    void draw_run(std::string& out, const TextRun& run)
    {
        std::string_view text = run.text;
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        if (text.empty())
            return;
        const SpanStyle& style = run.style;

        std::string attributes = "x=\"" + scene_number(run.x) + "\" y=\"" + scene_number(run.y) + "\" font-family=\"'";
        append_scene_text(attributes, run.family);
        attributes += "'\" font-size=\"" + scene_number(run.size) + "\"";
        // Bold is written as such; a weight from the font's name ("Arial Black") by its number.
        if (run.weight == fonts::WEIGHT_BOLD || (style.bold && run.weight == fonts::WEIGHT_REGULAR))
            attributes += " font-weight=\"bold\"";
        else if (run.weight != fonts::WEIGHT_REGULAR)
            attributes += " font-weight=\"" + std::to_string(run.weight) + "\"";
        if (run.stretch != fonts::WIDTH_NORMAL)
            attributes += " font-stretch=\"" + std::to_string(run.stretch) + "%\"";
        // Compression scales the run about its start, so that it still begins at x.
        if (std::abs(run.width_factor - 1.0f) > 0.001f)
            attributes += " transform=\"matrix(" + scene_number(run.width_factor) + " 0 0 1 "
                + scene_number((1.0f - run.width_factor) * run.x) + " 0)\"";
        if (style.italic || run.italic)
            attributes += " font-style=\"italic\"";

        const std::string escaped = scene_text(text);
        if (style.shadow) {
            const float offset = SHADOW_OFFSET * run.size;
            append_copy(out, attributes, escaped, offset, offset, SHADOW_COLOUR);
        }
        // Raised letters catch the light on their upper left and cast a shade on their lower right; engraved
        // letters the other way round. Both have a face much paler than their colour, so that the edges show.
        std::string face = style.colour;
        if (style.relief != Relief::None) {
            const float offset = RELIEF_OFFSET * run.size;
            const float sign = style.relief == Relief::Embossed ? 1.0f : -1.0f;
            append_copy(out, attributes, escaped, -sign * offset, -sign * offset, RELIEF_LIGHT);
            append_copy(out, attributes, escaped, sign * offset, sign * offset, RELIEF_SHADE);
            face = lightened(style.colour);
        }
        std::string paint;
        if (style.outline)
            paint = "fill=\"none\" stroke=\"" + scene_text(face) + "\" stroke-width=\"" + scene_number(0.03f * run.size)
                + "\"";
        else
            paint = "fill=\"" + scene_text(face) + "\"";
        out += "<text " + attributes + " " + paint + " xml:space=\"preserve\">" + escaped + "</text>\n";

        if (style.underline && !(style.underline_words_only && only_spaces(text)))
            draw_underline(out, run);
        if (style.strike_through) {
            const float thickness = std::max(run.metrics.underline_thickness * run.size, MIN_DECORATION_THICKNESS);
            append_rectangle(out, run.x, run.y - run.metrics.strikeout_offset * run.size, std::max(run.width, 0.0f),
                thickness, style.colour);
        }
    }

} // namespace

std::string draw_text_runs(std::span<const TextRun> runs, float rotation_degrees, float centre_x, float centre_y)
{
    std::string out;
    if (runs.empty())
        return out;
    const bool rotated = std::abs(rotation_degrees) > 0.01f;
    if (rotated)
        out += "<g transform=\"rotate(" + scene_number(rotation_degrees) + " " + scene_number(centre_x) + " "
            + scene_number(centre_y) + ")\">\n";
    for (const TextRun& run : runs)
        draw_run(out, run);
    if (rotated)
        out += "</g>\n";
    return out;
}

} // namespace folio::textlayout
