#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

// The desktop's printing (its print dialog, page ranges, copies and printers), run without stopping the window: the
// dialog is shown, the window goes on drawing, pages are drawn a few at a time on later frames, and the outcome is
// collected when the job has been handed to the printer.
namespace folio::platform {

struct PrintRequest {
    std::string job_name; // shown in the printer's queue
    std::vector<std::pair<double, double>> page_sizes; // width and height of each page, in points; not empty
    // Draws page `index` onto `cr`, whose user space is the page in points with y downwards, already centred on the
    // paper and scaled to fit it. Called on the window's thread, once for each page that is printed; a failure
    // stops the job with its text as the reason.
    std::function<Result<void>(cairo_t* cr, std::size_t index)> draw_page;
    // When set, no dialog is shown: the pages are written to this PDF file on the default paper, as the dialog's
    // "Print to File" would. Used by tests, and where a file is what is wanted.
    std::filesystem::path export_to;
};

enum class PrintOutcome { Printed, Cancelled, Failed };

struct PrintResult {
    PrintOutcome outcome = PrintOutcome::Printed;
    std::string reason; // why it failed (Failed only), one sentence
};

struct PrintProgress {
    std::size_t pages_drawn = 0;
    std::size_t pages_to_print = 0; // 0 until the dialog has been answered
};

// At most one job runs at a time. Used on the window's thread only; like the file dialogs, the job runs in this
// process on the window's thread: take_result must be called every frame while one runs (and the window must not
// sleep without a timeout meanwhile, since the dialog's events do not wake it).
class Printing {
public:
    Printing();
    ~Printing();
    Printing(const Printing&) = delete;
    Printing& operator=(const Printing&) = delete;

    // Shows the print dialog (or starts the export) and returns at once. Fails, starting nothing, when a job is
    // already running, the request has no pages, or the desktop's printing cannot be used (no display).
    Result<void> start(PrintRequest request);

    // True from start until the result has been taken.
    bool is_running() const;
    PrintProgress progress() const;

    // Lets the dialog and the job handle their pending events for a short while (a few pages at most), without
    // waiting for more, and returns the outcome once the job has ended.
    std::optional<PrintResult> take_result();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace folio::platform
