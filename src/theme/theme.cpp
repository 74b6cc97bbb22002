/*
 * Turns a palette into ImGui's style and ties one Theme to the current ImGui context. install
 * stores the Theme's address in the context's IO user data and applies its scheme; current reads
 * that pointer back, and the free font helper goes through it to the Theme's fonts. set_scheme
 * keeps the scheme even without a context, so the style only takes effect once install runs with a
 * context present, and the Theme must stay alive while that context is used.
 */
#include "theme/theme.hpp"

#include <cstdio>
#include <cstdlib>
#include <imgui.h>

namespace folio::theme {

namespace {

    // Splits 0xRRGGBB into ImGui's float channels in 0..1; for example 0xff8000 gives (1, 0.502,
    // 0, alpha). An rgb of 0 with alpha 0 is fully transparent.
    ImVec4 colour(std::uint32_t rgb, float alpha = 1)
    {
        return ImVec4(
            float((rgb >> 16) & 0xff) / 255.f, float((rgb >> 8) & 0xff) / 255.f, float(rgb & 0xff) / 255.f, alpha);
    }

} // namespace

ImGuiStyle make_style(const Palette& p)
{
    // Starts from ImGui's default-constructed style, so every value not set below keeps ImGui's
    // default.
    ImGuiStyle style;
    style.WindowPadding = ImVec2(16, 12);
    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.ChildRounding = 12;
    style.ChildBorderSize = 1;
    style.PopupRounding = 8; // menus; dialogs set 12 on their own window
    style.PopupBorderSize = 1;
    style.FramePadding = ImVec2(BUTTON_PADDING_X, BUTTON_PADDING_Y);
    style.FrameRounding = 8;
    style.FrameBorderSize = 1;
    style.ItemSpacing = ImVec2(ITEM_SPACING, ITEM_SPACING);
    style.ItemInnerSpacing = ImVec2(ITEM_SPACING, ITEM_SPACING);
    style.ScrollbarSize = 12;
    style.ScrollbarRounding = 8;
    style.GrabRounding = 8;
    style.GrabMinSize = 20;
    style.TabRounding = 8;
    style.WindowMenuButtonPosition = ImGuiDir_None;

    // Colours with alpha 0 (child windows, scrollbar track, table rows) make ImGui draw no fill,
    // leaving it to the panels or whatever lies behind; the two dim backgrounds are black at 30%
    // and 35%.
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = colour(p.text);
    c[ImGuiCol_TextDisabled] = colour(p.text_muted);
    c[ImGuiCol_WindowBg] = colour(p.background);
    c[ImGuiCol_ChildBg] = colour(p.surface, 0); // panels fill themselves
    c[ImGuiCol_PopupBg] = colour(p.surface);
    c[ImGuiCol_Border] = colour(p.border);
    c[ImGuiCol_BorderShadow] = colour(0, 0);
    c[ImGuiCol_FrameBg] = colour(p.control);
    c[ImGuiCol_FrameBgHovered] = colour(p.control_hover);
    c[ImGuiCol_FrameBgActive] = colour(p.accent_soft);
    c[ImGuiCol_TitleBg] = colour(p.surface);
    c[ImGuiCol_TitleBgActive] = colour(p.surface);
    c[ImGuiCol_TitleBgCollapsed] = colour(p.surface);
    c[ImGuiCol_MenuBarBg] = colour(p.surface);
    c[ImGuiCol_ScrollbarBg] = colour(p.background, 0);
    c[ImGuiCol_ScrollbarGrab] = colour(p.control_strong);
    c[ImGuiCol_ScrollbarGrabHovered] = colour(p.text_muted, 0.6f);
    c[ImGuiCol_ScrollbarGrabActive] = colour(p.accent);
    c[ImGuiCol_CheckMark] = colour(p.accent);
    c[ImGuiCol_SliderGrab] = colour(p.accent);
    c[ImGuiCol_SliderGrabActive] = colour(p.accent_strong);
    c[ImGuiCol_Button] = colour(p.control);
    c[ImGuiCol_ButtonHovered] = colour(p.control_hover);
    c[ImGuiCol_ButtonActive] = colour(p.accent_soft);
    c[ImGuiCol_Header] = colour(p.control_hover);
    c[ImGuiCol_HeaderHovered] = colour(p.control_hover);
    c[ImGuiCol_HeaderActive] = colour(p.accent_soft);
    c[ImGuiCol_Separator] = colour(p.border);
    c[ImGuiCol_SeparatorHovered] = colour(p.accent);
    c[ImGuiCol_SeparatorActive] = colour(p.accent);
    c[ImGuiCol_ResizeGrip] = colour(p.border);
    c[ImGuiCol_ResizeGripHovered] = colour(p.accent);
    c[ImGuiCol_ResizeGripActive] = colour(p.accent);
    c[ImGuiCol_Tab] = colour(p.control);
    c[ImGuiCol_TabHovered] = colour(p.control_hover);
    c[ImGuiCol_TabActive] = colour(p.accent_soft);
    c[ImGuiCol_TabUnfocused] = colour(p.control);
    c[ImGuiCol_TabUnfocusedActive] = colour(p.accent_soft);
    c[ImGuiCol_PlotLines] = colour(p.accent);
    c[ImGuiCol_PlotLinesHovered] = colour(p.accent_strong);
    c[ImGuiCol_PlotHistogram] = colour(p.accent);
    c[ImGuiCol_PlotHistogramHovered] = colour(p.accent_strong);
    c[ImGuiCol_TableHeaderBg] = colour(p.surface_alt);
    c[ImGuiCol_TableBorderStrong] = colour(p.border);
    c[ImGuiCol_TableBorderLight] = colour(p.border);
    c[ImGuiCol_TableRowBg] = colour(p.surface, 0);
    c[ImGuiCol_TableRowBgAlt] = colour(p.surface_alt);
    c[ImGuiCol_TextSelectedBg] = colour(p.accent, 0.3f);
    c[ImGuiCol_DragDropTarget] = colour(p.accent);
    c[ImGuiCol_NavHighlight] = colour(p.accent);
    c[ImGuiCol_NavWindowingHighlight] = colour(p.accent);
    c[ImGuiCol_NavWindowingDimBg] = colour(0, 0.3f);
    c[ImGuiCol_ModalWindowDimBg] = colour(0, 0.35f);
    return style;
}

Theme::Theme(InterfaceFaces faces)
    : m_fonts(std::move(faces))
{
}

void Theme::set_scheme(Scheme scheme)
{
    m_scheme = scheme;
    // Without a context only the scheme is stored and install applies it later; with one, the
    // whole style is replaced, so any value a caller changed in the style directly is lost.
    if (ImGui::GetCurrentContext())
        ImGui::GetStyle() = make_style(palette_of(scheme));
}

void install(Theme& theme)
{
    ImGui::GetIO().UserData = &theme;
    // Passing the current scheme back in reapplies it, so the style matches the theme even when
    // set_scheme ran before the context existed.
    theme.set_scheme(theme.scheme());
}

Theme& current()
{
    // A missing context and empty user data both end in the abort below rather than in a null
    // dereference.
    void* data = ImGui::GetCurrentContext() ? ImGui::GetIO().UserData : nullptr;
    if (!data) {
        std::fprintf(stderr, "%s:%d: no theme installed\n", __FILE__, __LINE__);
        std::abort();
    }
    return *static_cast<Theme*>(data);
}

ImFont* font(Family family, float size)
{
    return current().fonts().font(family, size);
}

} // namespace folio::theme
