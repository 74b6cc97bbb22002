/*
 * Turns laid-out text runs into PlacedText entries that share one rotation and centre, each
 * carrying its text, baseline position, scaled ascent and descent, and the running end of every
 * character, so later code can locate characters along the run.
 */
#include "pubdoc/placed_text.hpp"

#include "fonts/font_context.hpp"
#include "textlayout/unicode_text.hpp"

#include <string_view>

namespace folio::pubdoc {

void place_text_runs(std::span<const textlayout::TextRun> runs, float rotation_degrees, float centre_x, float centre_y,
    fonts::FontContext& fonts, std::vector<PlacedText>& out)
{
    for (const textlayout::TextRun& run : runs) {
        std::string_view text = run.text;
        // Trailing spaces are dropped so the last end falls on the last visible character; a run
        // of only spaces adds no entry.
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        if (text.empty())
            continue;
        PlacedText& placed = out.emplace_back();
        placed.text.assign(text);
        placed.x = run.x;
        placed.y = run.y;
        placed.ascent = run.metrics.ascent * run.size;
        placed.descent = run.metrics.descent * run.size;
        placed.rotation = rotation_degrees;
        placed.centre_x = centre_x;
        placed.centre_y = centre_y;
        // Layout measures the same way (advances summed, compressed by the width factor), so the ends agree with
        // where drawing puts the characters.
        float end = 0.0f;
        std::string character;
        // Ends are cumulative, one per code point rather than per byte: two characters measuring 5
        // and 7 give ends 5 and 12.
        for (std::size_t pos = 0; pos < text.size();) {
            character.clear();
            textlayout::append_utf8(character, textlayout::next_code_point(text, pos));
            end += fonts::measure_text(fonts, run.face_id, character, run.size) * run.width_factor;
            placed.ends.push_back(end);
        }
    }
}

} // namespace folio::pubdoc
