#pragma once

#include "platform/file_dialogs.hpp"
#include "platform/printing.hpp"
#include "pubdoc/document.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace folio::app {

class App;
struct ViewerState;

// The state of the "Save pages as pictures" dialog while it is open.
struct PicturesDialog {
    bool all_pages = true;
};

// What an open dialog's answer is for, with what the save needs, taken when the dialog was shown: the window keeps
// running while a dialog is open, and another file may be opened meanwhile.
struct DialogPurposeData {
    std::shared_ptr<const pubdoc::Document> document;
    std::filesystem::path document_path;
    std::optional<std::size_t> only_page; // pictures: the page alone, else every page
};

// The commands' own state, held by the App: the desktop's dialogs, what the open one is for, and the save workers.
struct Commands {
    Commands() = default;
    ~Commands(); // waits for running save workers, so that no file is left half written
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    platform::FileDialogs dialogs;
    DialogPurposeData waiting; // for the dialog that is open
    std::vector<std::thread> workers;
    platform::Printing printing; // the print dialog and the pages it prints, run on the window's thread
};

// The open dialog (Ctrl+O, "Open a Publisher file", "Open another file"); a chosen file goes to App::open_file.
void run_open_dialog(App& app);
// The folder choice of "Convert a folder"; a chosen folder goes to App::open_paths.
void run_convert_folder(App& app);
// The folder dialog "Choose where the PDFs go" of a folder conversion; its answer goes to batch_folder_chosen.
// False when it cannot be shown (another dialog is open, or there is no desktop).
bool run_batch_folder_dialog(App& app);
// Save as PDF (Ctrl+S): acts only when a document is shown and no job runs.
void save_as_pdf(App& app);
// Opens the "Save pages as pictures" dialog with every page chosen.
void open_pictures_dialog(App& app);
// Copy all text: the document's text on the clipboard, and the notice.
void copy_text(App& app, const ViewerState& viewer);
// Save as a .txt file: the save dialog, then the text written on this thread.
void save_text_file(App& app, const ViewerState& viewer);
// Print (Ctrl+P): the desktop's print dialog for the shown document, run as the window's job; acts only when a
// document is shown and no job runs. The pages are drawn as vectors onto the printer's own surface.
void print_document(App& app);
// Called every frame while printing is the window's job: lets the dialog and the printing work a moment, keeps the
// progress, and at the end sets the notice ("Printed", or "Not printed" with the reason; nothing after a cancel)
// and ends the job.
void take_print_result(App& app);
// Called once per frame before the keys are read: lets open dialogs work and takes their answers.
void poll_dialogs(App& app);
// Draws the pictures dialog over everything while `App::pictures_dialog` is open.
void draw_pictures_dialog(App& app);

} // namespace folio::app
