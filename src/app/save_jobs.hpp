#pragma once

// The workers behind "Save as PDF" and "Save pages as pictures". Each runs on its own thread, owns its inputs (the
// shared document, the targets, the shared text shaper), counts the pages it has done in the job's `done` counter,
// and sends one result: the path written (the first picture for pictures), or the sentence saying why not.

#include "app/app.hpp"
#include "export/picture_export.hpp"
#include "renderer/page_cache.hpp"
#include "renderer/painter.hpp"

#include <functional>
#include <memory>
#include <thread>

namespace folio::app {

struct StartedJob {
    ExportJob job; // for App::start_job
    std::thread worker; // to be joined once the result has come (or when the window closes)
};

// Writes the document as one PDF at `target`. `done` counts the pages drawn; the file is written after the last.
// Pages are drawn from `cache` when given (pages the window has shown are not read again). Fails only when the
// thread cannot be started, with the sentence for the notice.
Result<StartedJob> start_pdf_job(std::shared_ptr<const pubdoc::Document> document, std::filesystem::path target,
    std::shared_ptr<const renderer::TextShaper> text, std::function<void()> repaint,
    std::shared_ptr<renderer::PageCache> cache = nullptr);

// Saves the job's pages as pictures; `done` counts the pages saved. `label` names what is saved in the notice.
Result<StartedJob> start_pictures_job(output::PictureJob job, std::optional<std::string> label,
    std::shared_ptr<const renderer::TextShaper> text, std::function<void()> repaint,
    std::shared_ptr<renderer::PageCache> cache = nullptr);

} // namespace folio::app
