// The feedback form comes later; until then the footer has no feedback link.
#include "app/feedback_view.hpp"

namespace folio::app {

void poll_feedback(App&) { }
void draw_feedback_link(App&, float) { }
void draw_feedback_sheet(App&) { }

} // namespace folio::app
