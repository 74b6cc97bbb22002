#include "textlayout/text_drawing.hpp"

#include "core/scene_text.hpp"

#include <algorithm>
#include <cmath>

namespace folio::textlayout {
namespace {

    constexpr float MIN_DECORATION_THICKNESS = 0.4f;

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
            const std::string offset = scene_number(0.06f * run.size);
            out += "<g transform=\"translate(" + offset + " " + offset + ")\"><text " + attributes
                + " fill=\"#a0a0a0\" xml:space=\"preserve\">" + escaped + "</text></g>\n";
        }
        std::string paint;
        if (style.outline)
            paint = "fill=\"none\" stroke=\"" + scene_text(style.colour) + "\" stroke-width=\""
                + scene_number(0.03f * run.size) + "\"";
        else
            paint = "fill=\"" + scene_text(style.colour) + "\"";
        out += "<text " + attributes + " " + paint + " xml:space=\"preserve\">" + escaped + "</text>\n";

        const float thickness = std::max(run.metrics.underline_thickness * run.size, MIN_DECORATION_THICKNESS);
        const float length = std::max(run.width, 0.0f);
        if (style.underline) {
            const float top = run.y - run.metrics.underline_offset * run.size;
            append_rectangle(out, run.x, top, length, thickness, style.colour);
            if (style.double_underline)
                append_rectangle(out, run.x, top + 2.0f * thickness, length, thickness, style.colour);
        }
        if (style.strike_through)
            append_rectangle(
                out, run.x, run.y - run.metrics.strikeout_offset * run.size, length, thickness, style.colour);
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
