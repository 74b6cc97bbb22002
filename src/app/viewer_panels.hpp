#pragma once

#include "renderer/page_renderer.hpp"

namespace folio::app {

class App;
struct ViewerState;

// Draws the four panels of the `Viewing` state ("viewer-bar", "thumbs", "view-tools" and the page view) in the
// area left above the footer strip, and handles the toolbar's actions.
void draw_viewer(App& app, ViewerState& viewer);

// Stores a thumbnail or the main page image from a response the window has already matched to this document.
void take_response(ViewerState& viewer, renderer::RenderResponse response);

} // namespace folio::app
