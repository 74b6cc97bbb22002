#pragma once

#include "theme/theme.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct GLFWwindow;
struct ImFontAtlas;

namespace folio::app {

// The GLFW window with its OpenGL context, ImGui's context and back ends, and the theme. ImGui works in points:
// its display size is the framebuffer's size divided by the pixels per point (the monitor's content scale), so
// every size in the drawing code is a point and text is drawn from fonts made at the screen's pixel size.
class WindowSession {
public:
    struct Options {
        bool visible = true;
        std::optional<float> pixels_per_point; // fixed instead of the monitor's content scale (screenshots)
        bool ignore_pointer = false; // the pointer is taken as outside the window (screenshots)
    };

    // Creates the window ("Folioscope", 1180 x 780 points, at least 820 x 540, the icon) and everything on it.
    // Fails with a sentence when there is no display or no OpenGL 3.2.
    static std::unique_ptr<WindowSession> open(Options options, std::string& error);
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    GLFWwindow* window() const { return m_window; }
    theme::Theme& theme() { return *m_theme; }
    float pixels_per_point() const { return m_pixels_per_point; }

    // Sets the scheme shown: the fixed one, else the desktop's.
    void set_scheme(theme::Scheme scheme) { m_theme->set_scheme(scheme); }

    // Dropped paths go to `handler` (on the GUI thread, while events are processed).
    void on_drop(std::function<void(std::vector<std::string>)> handler);
    // Called when the window gains the keyboard focus.
    void on_focus(std::function<void()> handler);

    // Makes the fonts fit the current pixels per point and the characters asked for, then starts an ImGui frame.
    // True when the fonts were rebuilt (the frame before may have shown missing characters).
    bool begin_frame();
    // Renders the frame into the back buffer.
    void render();
    // Shows the back buffer.
    void swap();
    // The back buffer as straight RGBA rows, top to bottom (for screenshots): width, height, pixels.
    std::vector<std::uint8_t> read_pixels(int& width, int& height) const;

    // Resizes the window to this many points.
    void resize_points(float width, float height);

private:
    WindowSession() = default;
    void rebuild_fonts();
    void use_fonts();

    GLFWwindow* m_window = nullptr;
    std::unique_ptr<ImFontAtlas> m_atlas; // shared with ImGui's context, which it outlives
    std::unique_ptr<theme::Theme> m_theme;
    std::optional<float> m_fixed_ppp;
    bool m_ignore_pointer = false;
    float m_pixels_per_point = 1;
    bool m_imgui_ready = false;
    std::function<void(std::vector<std::string>)> m_drop;
    std::function<void()> m_focus;
};

} // namespace folio::app
