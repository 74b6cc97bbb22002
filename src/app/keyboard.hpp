#pragma once

#include <cstddef>

// The window's keyboard shortcuts, read from ImGui's input of the frame.
namespace folio::app {

// Page keys pressed in one frame.
struct PageKeys {
    bool next = false; // Right arrow, Page Down
    bool previous = false; // Left arrow, Page Up
    bool first = false; // Home
    bool last = false; // End
};

// The page the keys lead to from `page` in a document of `count` pages: next, previous, Home, End, applied in this
// order, each to the result of the one before. A next and a previous cancel out; End wins.
std::size_t apply_page_keys(std::size_t page, std::size_t count, PageKeys keys);

enum class ZoomKey { None, In, Out, WholePage };

struct Shortcuts {
    bool open = false; // Ctrl+O
    bool save = false; // Ctrl+S
    bool print = false; // Ctrl+P
    bool find = false; // Ctrl+F
    bool find_next = false; // F3
    bool find_previous = false; // Shift+F3
    bool escape = false;
    ZoomKey zoom = ZoomKey::None; // Ctrl+Plus or Ctrl+Equals, Ctrl+Minus, Ctrl+0; zoom in wins over zoom out
    PageKeys pages;
};

// The shortcuts pressed this frame (ImGui's current input; the GLFW back end's key codes).
Shortcuts read_shortcuts();

} // namespace folio::app
