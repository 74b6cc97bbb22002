/*
 * Runs PDF and picture saves on worker threads. start builds the job record with its result
 * channel, total and label, then runs the work on a new thread under guarded, which turns
 * exceptions into a failed result. The work adds to the shared done counter as it goes and calls
 * repaint, so the window can redraw the progress against total. Each public starter moves what its
 * work needs into the thread's lambda.
 */
#include "app/save_jobs.hpp"

#include "export/page_drawing.hpp"
#include "export/pdf_export.hpp"

#include <exception>
#include <system_error>

namespace folio::app {

namespace {

    // Runs the work and turns whatever escapes it into the notice's sentence: a worker never takes the window down.
    template <class Work> JobResult guarded(Work&& work)
    {
        try {
            return work();
        } catch (const std::bad_alloc&) {
            return fail(std::string("There is not enough memory to save this."));
        } catch (const std::exception& error) {
            return fail(std::string("The file could not be saved: ") + error.what());
        }
    }

    Result<StartedJob> start(std::uint64_t total, std::optional<std::string> label, std::function<void()> repaint,
        std::function<JobResult(const std::shared_ptr<std::atomic<std::uint64_t>>&)> work)
    {
        auto [sender, receiver] = make_channel<JobResult>();
        StartedJob started;
        started.job.result = std::move(receiver);
        started.job.label = std::move(label);
        started.job.total = total;
        try {
            started.worker = std::thread(
                [done = started.job.done, sender = std::move(sender), repaint, work = std::move(work)]() mutable {
                    JobResult result = guarded([&] { return work(done); });
                    sender.send(std::move(result));
                    // The sender goes before the wake-up, so that the window sees the worker gone with its result.
                    sender = {};
                    if (repaint)
                        repaint();
                });
        } catch (const std::system_error& error) {
            // std::thread throws system_error when no thread can be created; no job exists then,
            // and the caller gets the failure.
            return fail(std::string("The save could not be started: ") + error.what());
        }
        // The returned StartedJob holds a joinable thread; by std::thread's rules it must be
        // joined or detached before it is destroyed.
        return started;
    }

} // namespace

Result<StartedJob> start_pdf_job(std::shared_ptr<const pubdoc::Document> document, std::filesystem::path target,
    std::shared_ptr<const renderer::TextShaper> text, std::function<void()> repaint,
    std::shared_ptr<renderer::PageCache> cache)
{
    // The total is the page count, matching the one increment per painted page below.
    std::uint64_t total = document->pages.size();
    return start(total, std::nullopt, repaint,
        [document = std::move(document), target = std::move(target), text = std::move(text), repaint,
            cache = std::move(cache)](const std::shared_ptr<std::atomic<std::uint64_t>>& done) -> JobResult {
            // The painter is made on the worker thread from the captured text shaper, page list
            // and cache.
            output::ScenePainter paint = output::vector_painter(text.get(), renderer::page_list(document), cache.get());
            // Every page is drawn before anything is written, so the pages drawn are the progress.
            output::ScenePainter counting = [&](cairo_t* cr, const pubdoc::Page& page) {
                auto painted = paint(cr, page);
                done->fetch_add(1);
                if (repaint)
                    repaint();
                return painted;
            };
            // A write failure becomes the job's failure; success returns the target path.
            auto written = output::export_pdf(document->pages, target, counting);
            if (!written)
                return fail(written.error());
            return target;
        });
}

Result<StartedJob> start_pictures_job(output::PictureJob job, std::optional<std::string> label,
    std::shared_ptr<const renderer::TextShaper> text, std::function<void()> repaint,
    std::shared_ptr<renderer::PageCache> cache)
{
    std::uint64_t total = job.page_indices.size();
    return start(total, std::move(label), repaint,
        [job = std::move(job), text = std::move(text), repaint, cache = std::move(cache)](
            const std::shared_ptr<std::atomic<std::uint64_t>>& done) mutable -> JobResult {
            // on_progress is set here, replacing any the caller gave. Each call counts toward the
            // total, which is page_indices.size().
            job.on_progress = [done, repaint] {
                done->fetch_add(1);
                if (repaint)
                    repaint();
            };
            auto saved = output::export_pictures(
                job, output::pixel_rasteriser(text.get(), renderer::page_list(job.document), cache.get()));
            if (!saved)
                return fail(saved.error());
            // The job's result is the value export_pictures returned.
            return *saved;
        });
}

} // namespace folio::app
