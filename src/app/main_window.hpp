#pragma once

#include <cstddef>

namespace folio::app {

class App;

// Draws the whole window for the App's state: the footer strip, the state's content, then what lies over
// everything (the pictures dialog, the feedback form).
void draw_main_window(App& app);

// The welcome screen's vertical layout: the space above the cards for an available height `h` and `recent` recent
// files shown, rounded to 1/32 of a point.
float welcome_top_space(float h, std::size_t recent);

} // namespace folio::app
