/*
 * Draws the window's controls straight into ImGui draw lists, in the current palette's colours. A
 * clickable control first reserves its rectangle with an invisible button through item(), which
 * also reads the hover, held and click state. The control then paints its fill, outline, symbol
 * and text over that rectangle. Text is measured and drawn with the interface fonts, and draw_text
 * registers the characters it shows with the theme's font set first. Animated pieces (the busy
 * symbol, the icon-button fade and the moving progress segment) call keep_animating so the window
 * keeps repainting.
 */
#include "theme/controls.hpp"

#include "theme/theme.hpp"

#include <algorithm>
#include <cmath>
#include <imgui.h>
#include <imgui_internal.h>

namespace folio::theme {

namespace {

    // The ellipsis cut_text appends, kept as raw UTF-8 bytes so it can be added directly onto a
    // std::string.
    constexpr const char* ELLIPSIS = "\xE2\x80\xA6";

    // The alpha is clamped to [0, 1], scaled to 0..255 and rounded by adding 0.5: 0.08 gives 20.9,
    // stored as 20; 1 gives 255.5, stored as 255.
    ImU32 col(std::uint32_t rgb, float alpha = 1)
    {
        return to_imgui(rgb, static_cast<std::uint8_t>(std::clamp(alpha, 0.f, 1.f) * 255.f + 0.5f));
    }

    // The visible part of an ImGui label: what comes before "##".
    std::string_view visible(const char* label)
    {
        std::string_view text(label);
        // For "Save##pdf" find returns 4 and the visible text is "Save"; the whole label is still
        // passed on as the ImGui id.
        auto cut = text.find("##");
        return cut == std::string_view::npos ? text : text.substr(0, cut);
    }

    ImVec2 measure(std::string_view text, Family family, float size)
    {
        // When no font is built the width is 0 and the height is `size`, so layout still reserves
        // one line.
        ImFont* f = font(family, size);
        if (!f)
            return ImVec2(0, size);
        // The huge maximum width and a wrap width of 0 measure the text as a single unwrapped
        // line.
        return f->CalcTextSizeA(size, 1e9f, 0, text.data(), text.data() + text.size());
    }

    void draw_text(ImDrawList& list, ImVec2 at, std::string_view text, Family family, float size, ImU32 colour)
    {
        // Characters the atlas lacks are drawn from the next frame on.
        current().fonts().need_text(text);
        list.AddText(font(family, size), size, at, colour, text.data(), text.data() + text.size());
    }

    // The item's rectangle after InvisibleButton; state flags for drawing it.
    struct ItemState {
        ImRect rect;
        bool hovered;
        bool held;
        bool clicked;
    };

    // BeginDisabled wraps only the button, so a disabled item can be neither hovered nor clicked.
    // The rectangle is read after EndDisabled. A disabled item reports every flag false, so
    // callers draw their idle look and choose a muted ink themselves.
    ItemState item(const char* id, ImVec2 size, Enabled enabled)
    {
        ImGui::BeginDisabled(enabled == Enabled::No);
        bool clicked = ImGui::InvisibleButton(id, size);
        bool hovered = ImGui::IsItemHovered();
        bool held = ImGui::IsItemActive();
        ImGui::EndDisabled();
        ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        if (enabled == Enabled::No)
            return { rect, false, false, false };
        if (hovered)
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        return { rect, hovered, held, clicked };
    }

} // namespace

// ---- symbols ---------------------------------------------------------------------------------------------------

void draw_symbol(ImDrawList& list, Symbol symbol, ImVec2 c, std::uint32_t colour, float scale)
{
    const float s = scale;
    const float w = 1.5f * s; // line width
    // Maps design coordinates, about ±7 around the centre, into screen space. At scale 0.8 (the
    // status pill) the cross spans ±4 points, and the line width scales with it.
    auto p = [&](float x, float y) { return ImVec2(c.x + x * s, c.y + y * s); };
    switch (symbol) {
    case Symbol::None:
        break;
    case Symbol::Cross:
        list.AddLine(p(-5, -5), p(5, 5), colour, w);
        list.AddLine(p(5, -5), p(-5, 5), colour, w);
        break;
    case Symbol::Folder: {
        ImVec2 points[] = { p(-7, -5), p(-2, -5), p(0, -3), p(7, -3), p(7, 5.5f), p(-7, 5.5f) };
        list.AddPolyline(points, 6, colour, ImDrawFlags_Closed, w);
        list.AddLine(p(-7, -1), p(7, -1), colour, w);
        break;
    }
    case Symbol::ArrowLeft:
        list.AddLine(p(3, -6), p(-3, 0), colour, w);
        list.AddLine(p(-3, 0), p(3, 6), colour, w);
        break;
    case Symbol::ArrowRight:
        list.AddLine(p(-3, -6), p(3, 0), colour, w);
        list.AddLine(p(3, 0), p(-3, 6), colour, w);
        break;
    case Symbol::Plus:
        list.AddLine(p(-6, 0), p(6, 0), colour, w);
        list.AddLine(p(0, -6), p(0, 6), colour, w);
        break;
    case Symbol::Minus:
        list.AddLine(p(-6, 0), p(6, 0), colour, w);
        break;
    case Symbol::Tick: {
        ImVec2 points[] = { p(-6, 0), p(-2, 4.5f), p(6, -5) };
        list.AddPolyline(points, 3, colour, ImDrawFlags_None, w * 1.2f);
        break;
    }
    case Symbol::Warning: {
        ImVec2 points[] = { p(0, -6.5f), p(7, 6), p(-7, 6) };
        list.AddPolyline(points, 3, colour, ImDrawFlags_Closed, w);
        list.AddLine(p(0, -2), p(0, 2), colour, w);
        list.AddCircleFilled(p(0, 4), 0.9f * s, colour);
        break;
    }
    case Symbol::Error:
        list.AddCircle(c, 6.5f * s, colour, 24, w);
        list.AddLine(p(0, -3.5f), p(0, 1), colour, w);
        list.AddCircleFilled(p(0, 3.5f), 0.9f * s, colour);
        break;
    case Symbol::Document: {
        ImVec2 points[] = { p(-5, -7), p(2, -7), p(5, -4), p(5, 7), p(-5, 7) };
        list.AddPolyline(points, 5, colour, ImDrawFlags_Closed, w);
        list.AddLine(p(-2, 0), p(2.5f, 0), colour, w * 0.8f);
        list.AddLine(p(-2, 3), p(2.5f, 3), colour, w * 0.8f);
        break;
    }
    case Symbol::Picture: {
        list.AddRect(p(-7, -5.5f), p(7, 5.5f), colour, 1.5f * s, 0, w);
        ImVec2 points[] = { p(-5, 3.5f), p(-1.5f, -0.5f), p(1, 2), p(3, 0), p(5, 3.5f) };
        list.AddPolyline(points, 5, colour, ImDrawFlags_None, w * 0.9f);
        list.AddCircleFilled(p(3, -2.5f), 1.2f * s, colour);
        break;
    }
    case Symbol::Text:
        list.AddLine(p(-6, -5), p(6, -5), colour, w);
        list.AddLine(p(-6, -1.5f), p(6, -1.5f), colour, w);
        list.AddLine(p(-6, 2), p(6, 2), colour, w);
        list.AddLine(p(-6, 5.5f), p(2, 5.5f), colour, w);
        break;
    case Symbol::Copy:
        list.AddRect(p(-6, -3), p(3, 7), colour, 1.5f * s, 0, w);
        list.AddLine(p(-3, -6), p(6, -6), colour, w);
        list.AddLine(p(6, -6), p(6, 4), colour, w);
        break;
    case Symbol::Busy: {
        // Three quarters of a circle, turning with the clock of the frame.
        float start = float(std::fmod(ImGui::GetTime() * 6.0, 2 * IM_PI));
        list.PathArcTo(c, 5.5f * s, start, start + 1.5f * IM_PI, 20);
        // PathArcTo only fills the draw list's shared path, so it must be stroked straight away,
        // before any other path call.
        list.PathStroke(colour, ImDrawFlags_None, w);
        current().keep_animating();
        break;
    }
    case Symbol::Printer: {
        // The paper going in at the top, the body, and the sheet coming out at the bottom.
        ImVec2 paper[] = { p(-4, -2.5f), p(-4, -7), p(4, -7), p(4, -2.5f) };
        list.AddPolyline(paper, 4, colour, ImDrawFlags_None, w);
        list.AddRect(p(-7, -2.5f), p(7, 4), colour, 1.5f * s, 0, w);
        list.AddRect(p(-4, 1.5f), p(4, 7), colour, 0, 0, w);
        break;
    }
    case Symbol::Search:
        list.AddCircle(p(-1.5f, -1.5f), 4.5f * s, colour, 20, w);
        list.AddLine(p(1.8f, 1.8f), p(6, 6), colour, w * 1.2f);
        break;
    case Symbol::ArrowUp:
        list.AddLine(p(-6, 3), p(0, -3), colour, w);
        list.AddLine(p(0, -3), p(6, 3), colour, w);
        break;
    case Symbol::ArrowDown:
        list.AddLine(p(-6, -3), p(0, 3), colour, w);
        list.AddLine(p(0, 3), p(6, -3), colour, w);
        break;
    }
}

// ---- text ------------------------------------------------------------------------------------------------------

std::string cut_text(std::string_view text, float max_width, const std::function<float(std::string_view)>& width)
{
    // Keeps the limit at least 1 point even when the caller passes zero or a negative width.
    max_width = std::max(max_width, 1.f);
    if (width(text) <= max_width)
        return std::string(text);
    // Character boundaries, so that a cut never splits a UTF-8 sequence.
    std::vector<std::size_t> ends;
    // Records the end offset of each character by skipping UTF-8 continuation bytes (10xxxxxx).
    // For "aé" (bytes a, C3, A9) ends is {1, 3}.
    for (std::size_t i = 1; i <= text.size(); ++i) {
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ends.push_back(i);
    }
    // The widest prefix whose width with the ellipsis fits; widths grow with the prefix, so search.
    std::size_t low = 0, high = ends.size(); // prefixes [0, low) fit
    // Invariant: prefixes below `low` fit and those from `high` on do not. The loop stops when the
    // two meet.
    while (low < high) {
        std::size_t middle = (low + high) / 2;
        std::string candidate(text.substr(0, ends[middle]));
        candidate += ELLIPSIS;
        if (width(candidate) <= max_width)
            low = middle + 1;
        else
            high = middle;
    }
    // Example: for "abcdef" where "abc…" fits but "abcd…" does not, low ends at 3 and the cut
    // keeps ends[2] = 3 bytes. When not even one character fits with the ellipsis, only the
    // ellipsis is returned.
    std::string cut(text.substr(0, low == 0 ? 0 : ends[low - 1]));
    cut += ELLIPSIS;
    return cut;
}

float text_width(std::string_view text, Family family, float size)
{
    return measure(text, family, size).x;
}

void text(std::string_view s, Family family, float size, std::uint32_t colour)
{
    ImVec2 extent = measure(s, family, size);
    ImVec2 at = ImGui::GetCursorScreenPos();
    draw_text(*ImGui::GetWindowDrawList(), at, s, family, size, col(colour));
    // Advances the cursor past the drawn text. The height is at least `size`, so an empty string
    // still takes one line.
    ImGui::Dummy(ImVec2(extent.x, std::max(extent.y, size)));
}

void wrapped_text(std::string_view s, Family family, float size, std::uint32_t colour)
{
    current().fonts().need_text(s);
    ImGui::PushFont(font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, col(colour));
    // The caller's wrap position, else the right edge of the region.
    bool own_wrap = ImGui::GetCurrentWindow()->DC.TextWrapPos < 0;
    if (own_wrap)
        ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    if (own_wrap)
        ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

float cut_label(std::string_view s, float max_width, Family family, float size, std::uint32_t colour)
{
    // The whole text, so that one rebuild of the atlas serves every cut the frames after it may choose.
    current().fonts().need_text(s);
    std::string shown = cut_text(s, max_width, [&](std::string_view t) { return text_width(t, family, size); });
    text(shown, family, size, colour);
    // Measures the shown text, which may include the ellipsis, so the caller can place the next
    // item after it.
    return text_width(shown, family, size);
}

void hover_text(const char* s)
{
    // AllowWhenDisabled lets tooltips show on disabled buttons as well. A null text shows nothing.
    if (!s || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        return;
    ImGui::BeginTooltip();
    ImGui::PushFont(font(Family::Regular, SIZE_SECONDARY));
    ImGui::TextUnformatted(s);
    ImGui::PopFont();
    ImGui::EndTooltip();
}

// ---- buttons ---------------------------------------------------------------------------------------------------

float primary_button_width(const char* label, float min_width)
{
    // 20 points of padding on each side: a 60-point label with min_width 0 gives a 100-point
    // button.
    return std::max(min_width, text_width(visible(label), Family::Semibold, SIZE_PRIMARY) + 2 * 20.f);
}

bool primary_button(const char* label, float min_width, Enabled enabled)
{
    const Palette& p = palette();
    std::string_view shown = visible(label);
    ImVec2 extent = measure(shown, Family::Semibold, SIZE_PRIMARY);
    // Uses the same width function that layout code calls, so precomputed layouts match what is
    // drawn.
    auto state = item(label, ImVec2(primary_button_width(label, min_width), 44), enabled);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    // Disabled is checked first, so a disabled button never shows the pressed colour.
    std::uint32_t fill = enabled == Enabled::No ? p.control_strong : state.held ? p.accent_strong : p.accent;
    list.AddRectFilled(state.rect.Min, state.rect.Max, col(fill), 10);
    // While hovered but not pressed, a white layer at 8% opacity lightens whatever fill was
    // chosen.
    if (state.hovered && !state.held)
        list.AddRectFilled(state.rect.Min, state.rect.Max, col(0xffffff, 0.08f), 10);
    ImVec2 at(
        (state.rect.Min.x + state.rect.Max.x - extent.x) / 2, (state.rect.Min.y + state.rect.Max.y - extent.y) / 2);
    // Centred in both directions, then rounded to whole coordinates so glyphs sit on pixel
    // boundaries.
    draw_text(list, ImVec2(std::round(at.x), std::round(at.y)), shown, Family::Semibold, SIZE_PRIMARY,
        col(enabled == Enabled::No ? p.text_muted : p.on_accent));
    return state.clicked;
}

float secondary_button_width(const char* label, Symbol symbol)
{
    // Text padding is 12 on each side; with a symbol the text starts at 36, so the extra width is
    // 36 + 12 = 48.
    return text_width(visible(label), Family::Regular, SIZE_BUTTON) + (symbol == Symbol::None ? 24.f : 48.f);
}

bool secondary_button(const char* label, Symbol symbol, Enabled enabled)
{
    const Palette& p = palette();
    std::string_view shown = visible(label);
    ImVec2 extent = measure(shown, Family::Regular, SIZE_BUTTON);
    auto state = item(label, ImVec2(secondary_button_width(label, symbol), 32), enabled);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    // A disabled button has all flags false and gets the plain `control` fill; only its ink marks
    // it as disabled.
    std::uint32_t fill = state.held ? p.accent_soft : state.hovered ? p.control_hover : p.control;
    list.AddRectFilled(state.rect.Min, state.rect.Max, col(fill), 8);
    list.AddRect(state.rect.Min, state.rect.Max, col(state.hovered || state.held ? p.accent : p.border), 8, 0, 1);
    std::uint32_t ink = enabled == Enabled::No ? p.text_muted : p.text;
    float middle = (state.rect.Min.y + state.rect.Max.y) / 2;
    float text_x = state.rect.Min.x + 12;
    if (symbol != Symbol::None) {
        draw_symbol(list, symbol, ImVec2(state.rect.Min.x + 20, middle), col(ink));
        text_x = state.rect.Min.x + 36;
    }
    draw_text(list, ImVec2(text_x, std::round(middle - extent.y / 2)), shown, Family::Regular, SIZE_BUTTON, col(ink));
    return state.clicked;
}

bool icon_button(const char* id, Symbol symbol, const char* hover, Enabled enabled)
{
    const Palette& p = palette();
    auto state = item(id, ImVec2(28, 28), enabled);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    // The hover circle's opacity, kept per button between frames.
    float& fade = *ImGui::GetStateStorage()->GetFloatRef(ImGui::GetItemID(), 0.f);
    // The fraction of the fade done per frame: at 60 fps DeltaTime is about 0.0167 and step about
    // 0.139, so the fade takes about 8 frames.
    float step = ImGui::GetIO().DeltaTime / 0.12f;
    float target = state.hovered ? 1.f : 0.f;
    // Repainting is requested only while the fade is moving, so the window can go idle once it
    // settles.
    if (fade != target) {
        fade = state.hovered ? std::min(1.f, fade + step) : std::max(0.f, fade - step);
        current().keep_animating();
    }
    ImVec2 centre = state.rect.GetCenter();
    if (fade > 0)
        list.AddCircleFilled(centre, 14, col(p.control_strong, fade), 32);
    ImU32 ink = enabled == Enabled::No ? col(p.text_muted, 0.5f) : col(state.hovered ? p.text : p.text_muted);
    draw_symbol(list, symbol, centre, ink);
    hover_text(hover);
    return state.clicked;
}

// ---- pills, chips, labels --------------------------------------------------------------------------------------

float status_pill(PillKind kind, std::string_view s, float max_width)
{
    const Palette& p = palette();
    // The Busy kind keeps these defaults: accent colours and the turning symbol.
    std::uint32_t ink = p.accent_strong, fill = p.accent_soft;
    Symbol symbol = Symbol::Busy;
    switch (kind) {
    case PillKind::Busy:
        break;
    case PillKind::Success:
        ink = p.success, fill = p.success_soft, symbol = Symbol::Tick;
        break;
    case PillKind::Error:
        ink = p.danger, fill = p.danger_soft, symbol = Symbol::Error;
        break;
    case PillKind::Warning:
        ink = p.warning, fill = p.warning_soft, symbol = Symbol::Warning;
        break;
    }
    // 34 = the 24-point text offset plus 10 points of right padding, so the cut text and the pill
    // fit inside max_width.
    std::string shown
        = cut_text(s, max_width - 34, [](std::string_view t) { return text_width(t, Family::Semibold, SIZE_PILL); });
    ImVec2 extent = measure(shown, Family::Semibold, SIZE_PILL);
    ImVec2 min = ImGui::GetCursorScreenPos();
    float width = extent.x + 34;
    ImGui::Dummy(ImVec2(width, 24));
    ImDrawList& list = *ImGui::GetWindowDrawList();
    // A radius of 12 is half the height of 24, which gives fully round ends.
    list.AddRectFilled(min, ImVec2(min.x + width, min.y + 24), col(fill), 12);
    draw_symbol(list, symbol, ImVec2(min.x + 14, min.y + 12), col(ink), 0.8f);
    draw_text(
        list, ImVec2(min.x + 24, std::round(min.y + 12 - extent.y / 2)), shown, Family::Semibold, SIZE_PILL, col(ink));
    return width;
}

bool chip(const char* label, bool selected)
{
    const Palette& p = palette();
    std::string_view shown = visible(label);
    ImVec2 extent = measure(shown, Family::Semibold, SIZE_BODY);
    // Chips are always enabled, so the state is never forced to idle.
    auto state = item(label, ImVec2(extent.x + 24, 32), Enabled::Yes);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    std::uint32_t fill = p.control, outline = p.border, ink = p.text;
    // Selection takes precedence: a selected chip keeps its look while hovered.
    if (selected)
        fill = p.accent_soft, outline = p.accent, ink = p.accent_strong;
    else if (state.hovered)
        fill = p.control_hover, outline = p.accent;
    list.AddRectFilled(state.rect.Min, state.rect.Max, col(fill), 8);
    list.AddRect(state.rect.Min, state.rect.Max, col(outline), 8, 0, 1);
    draw_text(list, ImVec2(state.rect.Min.x + 12, std::round(state.rect.GetCenter().y - extent.y / 2)), shown,
        Family::Semibold, SIZE_BODY, col(ink));
    return state.clicked;
}

void section_label(std::string_view s, std::uint32_t colour)
{
    text(s, Family::Semibold, SIZE_SECONDARY, colour);
}

void progress_bar(float width, float height, std::optional<float> fraction)
{
    const Palette& p = palette();
    ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, height));
    ImDrawList& list = *ImGui::GetWindowDrawList();
    ImVec2 max(min.x + width, min.y + height);
    float radius = height / 2;
    list.AddRectFilled(min, max, col(p.control_strong), radius);
    if (fraction) {
        float f = std::clamp(*fraction, 0.f, 1.f);
        if (f > 0)
            list.AddRectFilled(min, ImVec2(min.x + std::max(width * f, height), max.y), col(p.accent), radius);
        // A determinate bar is static, so it returns before asking for more frames.
        return;
    }
    // A segment a third of the track long sweeps from left to right every 1.4 s, clipped to the track.
    float segment = width / 3;
    float phase = float(std::fmod(ImGui::GetTime(), 1.4) / 1.4);
    // `start` runs from one segment left of the track to its right edge: width 300 (segment 100)
    // at phase 0.5 gives min.x + 100.
    float start = min.x - segment + phase * (width + segment);
    // Clips the segment to the track; near either end only part of it, or none, is drawn.
    float left = std::max(start, min.x), right = std::min(start + segment, max.x);
    if (right > left)
        list.AddRectFilled(ImVec2(left, min.y), ImVec2(right, max.y), col(p.accent), radius);
    current().keep_animating();
}

void surface_card(ImDrawList& list, ImVec2 min, ImVec2 max)
{
    const Palette& p = palette();
    // The fill and the outline share radius 12, so the border follows the rounded corners.
    list.AddRectFilled(min, max, col(p.surface), 12);
    list.AddRect(min, max, col(p.border), 12, 0, 1);
}

void page_card(ImDrawList& list, ImVec2 min, ImVec2 max, std::uint32_t outline)
{
    list.AddRectFilled(min, max, col(PAGE_WHITE));
    // The outline's rectangle is pushed out by half a point, so its 1-point stroke lies just
    // outside the white fill instead of covering its edge.
    list.AddRect(ImVec2(min.x - 0.5f, min.y - 0.5f), ImVec2(max.x + 0.5f, max.y + 0.5f), col(outline), 0, 0, 1);
}

} // namespace folio::theme
