#pragma once

#include "theme/fonts.hpp"
#include "theme/palette.hpp"

#include <memory>

struct ImGuiStyle;

// The window's look as one object: the scheme in use with its palette and ImGui style, and the interface fonts.
// The window makes one, installs it, and every panel reaches it through `current()` while drawing.
namespace folio::theme {

// Spacing in points.
constexpr float ITEM_SPACING = 8;
constexpr float BUTTON_PADDING_X = 12;
constexpr float BUTTON_PADDING_Y = 6;
constexpr float CONTROL_HEIGHT = 32; // interactive controls are at least this high

// ImGui's style for the palette: colours by role, corner radii, spacing and padding, in points.
ImGuiStyle make_style(const Palette& palette);

class Theme {
public:
    explicit Theme(InterfaceFaces faces);

    Scheme scheme() const { return m_scheme; }
    const Palette& palette() const { return palette_of(m_scheme); }
    InterfaceFonts& fonts() { return m_fonts; }

    // Switches ImGui's style of the current context to the scheme (both styles come from the palettes).
    void set_scheme(Scheme scheme);

    // Drawn controls that move (a progress bar without a fraction, a fading hover circle) call this while they
    // move; the window then draws the next frame without waiting for input.
    void keep_animating() { m_animating = true; }
    // True when something asked to keep animating since the last call; clears the request.
    bool take_animating()
    {
        bool was = m_animating;
        m_animating = false;
        return was;
    }

private:
    Scheme m_scheme = Scheme::Light;
    InterfaceFonts m_fonts;
    bool m_animating = false;
};

// Makes `theme` the one of the current ImGui context (kept in its IO's user data); the theme must outlive the
// context's use. Also applies the theme's scheme.
void install(Theme& theme);

// The theme of the current ImGui context. Aborts when none was installed (a programming fault).
Theme& current();

// Short forms for drawing code.
inline const Palette& palette()
{
    return current().palette();
}
ImFont* font(Family family, float size);

} // namespace folio::theme
