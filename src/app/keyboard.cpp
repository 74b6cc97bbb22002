/*
 * Turns ImGui's key state for the current frame into the window's shortcut flags, and steps a page
 * index by the page keys. read_shortcuts only reads input and apply_page_keys only does
 * arithmetic, so a caller passes the shortcuts' pages field to apply_page_keys with the current
 * page and the page count.
 */
#include "app/keyboard.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>

namespace folio::app {

std::size_t apply_page_keys(std::size_t page, std::size_t count, PageKeys keys)
{
    // An empty document has no valid page, so 0 is returned whatever the keys; this also keeps
    // count - 1 below from wrapping round.
    if (count == 0)
        return 0;
    // Next and previous each stop at the ends: on page 2 of 5, next gives 3 and a previous in the
    // same frame brings it back to 2.
    if (keys.next && page + 1 < count)
        ++page;
    if (keys.previous && page > 0)
        --page;
    if (keys.first)
        page = 0;
    if (keys.last)
        page = count - 1;
    return page;
}

Shortcuts read_shortcuts()
{
    const ImGuiIO& io = ImGui::GetIO();
    // Repeat is on, so a held key steps again at ImGui's key-repeat rate; Escape below passes
    // false and fires once per press.
    auto pressed = [](int key) { return ImGui::IsKeyPressed(key, true); };
    Shortcuts s;
    // The command modifier alone: Ctrl+Shift+O and Ctrl+Alt+O are other combinations.
    if (io.KeyCtrl && !io.KeyAlt) {
        s.open = !io.KeyShift && pressed(GLFW_KEY_O);
        s.save = !io.KeyShift && pressed(GLFW_KEY_S);
        s.print = !io.KeyShift && pressed(GLFW_KEY_P);
        s.find = !io.KeyShift && pressed(GLFW_KEY_F);
        // Both the main-row Equals key and keypad Plus zoom in; Shift is not checked here, so
        // Ctrl+Shift+Equals also counts.
        bool in = pressed(GLFW_KEY_EQUAL) || pressed(GLFW_KEY_KP_ADD);
        bool out = pressed(GLFW_KEY_MINUS) || pressed(GLFW_KEY_KP_SUBTRACT);
        if (in)
            s.zoom = ZoomKey::In;
        else if (out)
            s.zoom = ZoomKey::Out;
        else if (pressed(GLFW_KEY_0) || pressed(GLFW_KEY_KP_0))
            s.zoom = ZoomKey::WholePage;
    }
    // Plain keys act only with neither Ctrl nor Alt held; Shift only picks F3's direction.
    if (!io.KeyCtrl && !io.KeyAlt) {
        s.find_next = !io.KeyShift && pressed(GLFW_KEY_F3);
        s.find_previous = io.KeyShift && pressed(GLFW_KEY_F3);
        s.escape = ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false);
        s.pages.next = pressed(GLFW_KEY_RIGHT) || pressed(GLFW_KEY_PAGE_DOWN);
        s.pages.previous = pressed(GLFW_KEY_LEFT) || pressed(GLFW_KEY_PAGE_UP);
        s.pages.first = pressed(GLFW_KEY_HOME);
        s.pages.last = pressed(GLFW_KEY_END);
    }
    return s;
}

} // namespace folio::app
