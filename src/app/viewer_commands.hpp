#pragma once

namespace folio::app {

class App;

// The state of the "Save pages as pictures" dialog while it is open.
struct PicturesDialog {
    bool all_pages = true;
};

// The open dialog (Ctrl+O, "Open a Publisher file", "Open another file"); a chosen file goes to App::open_file.
void run_open_dialog(App& app);
// The folder choice of "Convert a folder"; a chosen folder goes to App::open_paths.
void run_convert_folder(App& app);
// Save as PDF (Ctrl+S): acts only when a document is shown and no job runs.
void save_as_pdf(App& app);
// Called once per frame before the keys are read: lets open dialogs work and takes their answers.
void poll_dialogs(App& app);
// Draws the pictures dialog over everything while `App::pictures_dialog` is open.
void draw_pictures_dialog(App& app);

} // namespace folio::app
