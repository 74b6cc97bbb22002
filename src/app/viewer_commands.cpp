// The dialogs and commands of saving from the window come with the page viewer; until then they do nothing.
#include "app/viewer_commands.hpp"

namespace folio::app {

void run_open_dialog(App&) { }
void run_convert_folder(App&) { }
void save_as_pdf(App&) { }
void poll_dialogs(App&) { }
void draw_pictures_dialog(App&) { }

} // namespace folio::app
