#pragma once

#include "theme/fonts.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct ImDrawList;
struct ImVec2;

// The drawn controls of the window, in the colours of the theme in use (`theme::current()`). Sizes are in points.
// Each control that takes a label draws it in one line; ids come from the label as in ImGui ("Save##pdf").
namespace folio::theme {

enum class Enabled { No, Yes };

// The symbols, drawn with lines and circles in a box of about 14 x 14 points.
enum class Symbol {
    None,
    Cross, // dismiss
    Folder, // open
    ArrowLeft,
    ArrowRight,
    Plus,
    Minus,
    Tick, // success
    Warning, // a triangle with an exclamation mark
    Error, // a circle with an exclamation mark
    Document,
    Picture,
    Text,
    Copy,
    Busy,
    Printer, // print
    Search, // a magnifying glass
    ArrowUp, // previous match
    ArrowDown, // next match
};

// Draws the symbol centred on `centre` in `colour` (ImGui's packed colour), `scale` times its usual size.
void draw_symbol(ImDrawList& list, Symbol symbol, ImVec2 centre, std::uint32_t colour, float scale = 1);

// Fill `accent`, semibold 15.5 text in `on_accent`, corner radius 10, 44 high, at least `min_width` wide; disabled:
// `control_strong` with `text_muted` text. True when clicked.
bool primary_button(const char* label, float min_width = 0, Enabled enabled = Enabled::Yes);

// Fill `control` (`control_hover` hovered), outline `border` (`accent` hovered), 14.5 text, corner radius 8, 32
// high. With a symbol, the symbol sits 20 from the left edge and the text 36, and the button is 48 wider than its
// text; without, 24 wider. True when clicked.
bool secondary_button(const char* label, Symbol symbol = Symbol::None, Enabled enabled = Enabled::Yes);
// The width secondary_button takes for the label (for laying out from the right).
float secondary_button_width(const char* label, Symbol symbol = Symbol::None);
float primary_button_width(const char* label, float min_width = 0);

// 28 x 28; while hovered a circle in `control_strong` fades in over 0.12 s; the symbol in `text` when hovered,
// `text_muted` otherwise, and `text_muted` at half opacity when disabled. Shows `hover_text` (when given) as a
// tooltip. True when clicked.
bool icon_button(const char* id, Symbol symbol, const char* hover_text = nullptr, Enabled enabled = Enabled::Yes);

enum class PillKind { Busy, Success, Error, Warning };

// A status pill: corner radius 12, 24 high, 34 wider than its text (the text cut at max_width - 34), the kind's
// symbol 14 from the left edge, the text from 24, semibold 12. Returns its width.
float status_pill(PillKind kind, std::string_view text, float max_width = 1e9f);

// A chip: corner radius 8, 32 high, 24 wider than its semibold 14.5 text. True when clicked.
bool chip(const char* label, bool selected);

// A caption above a control ("Format", "Recent files"): semibold 12.5 in `colour` (0xRRGGBB).
void section_label(std::string_view text, std::uint32_t colour);

// A rounded bar `width` x `height`: the track in `control_strong`, the fill in `accent` up to the fraction, or, without
// one, a segment moving along the track (the window keeps repainting meanwhile).
void progress_bar(float width, float height, std::optional<float> fraction);

// A card: `surface` with corner radius 12 and a 1-point outline in `border`.
void surface_card(ImDrawList& list, ImVec2 min, ImVec2 max);

// A white rectangle with a 1-point outline in `outline` (0xRRGGBB).
void page_card(ImDrawList& list, ImVec2 min, ImVec2 max, std::uint32_t outline);

// The text cut to fit `max_width` (at least 1): unchanged when it fits, else cut after the last character that
// fits together with a following "…" (U+2026), anywhere in a word. `width` measures a text.
std::string cut_text(std::string_view text, float max_width, const std::function<float(std::string_view)>& width);

// Text helpers in the interface fonts; colours are 0xRRGGBB.
float text_width(std::string_view text, Family family, float size);
// One line at the cursor.
void text(std::string_view text, Family family, float size, std::uint32_t colour);
// Wrapped at the wrap position the caller pushed (ImGui::PushTextWrapPos), else at the region's right edge.
void wrapped_text(std::string_view text, Family family, float size, std::uint32_t colour);
// A cut label at the cursor (see cut_text). Returns the width drawn.
float cut_label(std::string_view text, float max_width, Family family, float size, std::uint32_t colour);

// Shows `text` as a tooltip while the last item is hovered.
void hover_text(const char* text);

} // namespace folio::theme
