#include "export/picture_export.hpp"

#include "core/worker_budget.hpp"
#include "export/save_file.hpp"
#include "platform/memory.hpp"

#include <cmath>
#include <mutex>
#include <optional>

namespace folio::output {

PictureJob make_picture_job(std::shared_ptr<const pubdoc::Document> document,
    const std::filesystem::path& document_path, const std::filesystem::path& folder,
    std::optional<std::size_t> only_page, const std::string& picture_format, int picture_dpi)
{
    PictureJob job;
    job.format = picture_format == "jpg" ? PictureFormat::Jpeg : PictureFormat::Png;
    job.dpi = float(clamp_picture_dpi(picture_dpi));
    std::size_t page_count = document ? document->pages.size() : 0;
    std::string base = picture_base_name(document_path);
    auto add = [&](std::size_t index) {
        job.page_indices.push_back(index);
        job.targets.push_back(folder / picture_file_name(base, index, page_count, job.format));
    };
    if (only_page) {
        if (*only_page < page_count)
            add(*only_page);
    } else {
        for (std::size_t index = 0; index < page_count; ++index)
            add(index);
    }
    job.document = std::move(document);
    return job;
}

namespace {

    // Pages are drawn side by side only while each is at most this many pixels (64 MB of pixels), so that large
    // prints do not hold several rasters at once.
    constexpr std::uint64_t SIDE_BY_SIDE_PIXELS = std::uint64_t(16) << 20;

    std::uint64_t page_pixels(const pubdoc::Page& page, float dpi)
    {
        const double scale = effective_dpi(dpi, page.width, page.height) / 72.0;
        return std::uint64_t(std::ceil(double(page.width) * scale))
            * std::uint64_t(std::ceil(double(page.height) * scale));
    }

    // The pages of a job as they are drawn, possibly several at once, and saved in order: a page waits until the
    // pages before it are saved. The first failure in page order ends the job; pages after it are not saved.
    class PageSaver {
    public:
        PageSaver(const PictureJob& job, const PageRasteriser& rasterise)
            : m_job(job)
            , m_rasterise(rasterise)
            , m_ready(job.page_indices.size())
        {
        }

        // Draws and encodes the i-th page of the job, then saves every page whose turn has come.
        void draw(std::size_t i)
        {
            {
                std::lock_guard lock(m_mutex);
                if (m_failed)
                    return;
            }
            Result<std::string> encoded = draw_and_encode(m_job.document->pages[m_job.page_indices[i]]);
            std::unique_lock lock(m_mutex);
            m_ready[i] = std::move(encoded);
            // One thread saves at a time, in page order; the others go back to drawing.
            if (m_saving)
                return;
            m_saving = true;
            while (!m_failed && m_next < m_ready.size() && m_ready[m_next]) {
                Result<std::string> page = std::move(*m_ready[m_next]);
                m_ready[m_next].reset();
                const std::size_t index = m_next;
                lock.unlock();
                Result<void> saved = page ? save_file(m_job.targets[index], *page) : fail(page.error());
                page = {};
                if (saved) {
                    if (m_job.progress)
                        m_job.progress->fetch_add(1);
                    if (m_job.on_progress)
                        m_job.on_progress();
                }
                lock.lock();
                if (!saved) {
                    m_failed = true;
                    m_failure = saved.error();
                }
                ++m_next;
            }
            m_saving = false;
        }

        // Empty when every page was saved, else the first failure's text.
        std::optional<std::string> failure() const
        {
            if (m_failed)
                return m_failure;
            return std::nullopt;
        }

    private:
        Result<std::string> draw_and_encode(const pubdoc::Page& page) const
        {
            auto raster = m_rasterise(page, effective_dpi(m_job.dpi, page.width, page.height));
            if (!raster)
                return fail(raster.error());
            if (raster->pixels.size() < std::uint64_t(raster->width) * raster->height * 4)
                return fail(std::string("bad image size"));
            // The page's pictures, decoded to draw it, are free now: tens of megabytes on a poster, given back before
            // the encoder takes its own memory.
            platform::return_free_memory();
            // A job of one page draws it alone; the pages of a longer one are drawn side by side.
            return encode_picture(
                std::move(*raster), m_job.format, m_job.page_indices.size() == 1 ? PageAlone::Yes : PageAlone::No);
        }

        const PictureJob& m_job;
        const PageRasteriser& m_rasterise;
        std::mutex m_mutex;
        std::vector<std::optional<Result<std::string>>> m_ready;
        std::size_t m_next = 0;
        bool m_saving = false;
        bool m_failed = false;
        std::string m_failure;
    };

} // namespace

Result<std::filesystem::path> export_pictures(const PictureJob& job, const PageRasteriser& rasterise)
{
    if (!job.document || job.page_indices.size() != job.targets.size())
        return fail(std::string("bad image size"));
    bool side_by_side = true;
    for (std::size_t index : job.page_indices) {
        if (index >= job.document->pages.size())
            return fail(std::string("bad image size"));
        side_by_side = side_by_side && page_pixels(job.document->pages[index], job.dpi) <= SIDE_BY_SIDE_PIXELS;
    }
    PageSaver saver(job, rasterise);
    if (side_by_side) {
        share_work(job.page_indices.size(), [&](std::size_t i) { saver.draw(i); });
    } else {
        for (std::size_t i = 0; i < job.page_indices.size(); ++i)
            saver.draw(i);
    }
    if (auto failure = saver.failure())
        return fail(std::move(*failure));
    if (job.targets.empty())
        return std::filesystem::path();
    return job.targets.front();
}

} // namespace folio::output
