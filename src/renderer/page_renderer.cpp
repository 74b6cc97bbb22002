/*
 * Draws pages into cairo contexts, pixel buffers and viewer images, and runs the viewer's
 * background renderer. The window submits RenderRequest values to a shared RenderQueue.
 * run_page_renderer, started on its own thread by start_page_renderer, takes each request, draws
 * it through a RenderFunction (page_image_renderer builds one that reads display lists through a
 * PageCache), sends a RenderResponse back and then calls repaint.
 */
#include "renderer/page_renderer.hpp"

#include "renderer/scene_reader.hpp"

#include <algorithm>
#include <pthread.h>
#include <system_error>

namespace folio::renderer {

Result<DisplayList> parse_page_scene(const pubdoc::Page& page, PictureData pictures)
{
    return read_page_scene(page.scene.svg, pictures, page.scene.pictures, page.scene.passed);
}

Result<void> paint_page(cairo_t* cr, const pubdoc::Page& page, const TextShaper* text, Target target)
{
    auto list = parse_page_scene(page);
    if (!list)
        return fail(std::move(list.error()));
    // A size that is zero, negative or NaN (the negated comparisons also catch NaN) draws nothing
    // and counts as success; this also keeps the scale below from dividing by zero.
    if (!(list->width > 0) || !(list->height > 0) || !(page.width > 0) || !(page.height > 0))
        return {};
    cairo_save(cr);
    // For example, a 612 x 792 page whose scene declares 1224 x 1584 is scaled by 0.5 both ways.
    cairo_scale(cr, page.width / list->width, page.height / list->height);
    PaintOptions options;
    options.text = text;
    options.target = target;
    auto painted = paint_scene(cr, *list, options);
    // The restore runs even when painting fails, so cr's transform leaves as it came.
    cairo_restore(cr);
    return painted;
}

Result<PageRaster> render_page(const pubdoc::Page& page, float dpi, const TextShaper* text)
{
    return render_scene(page.scene, page.width, page.height, dpi, text);
}

Result<PageImage> render_page_image(
    const PageList& pages, std::size_t page_index, std::uint32_t pixel_width, const TextShaper* text, PageCache* cache)
{
    if (!pages || page_index >= pages->size())
        return fail(std::string("There is no such page."));
    const pubdoc::Page& page = (*pages)[page_index];
    // Widths below 1 are taken as 1, so there is no division by zero. For example, 306 pixels
    // across a 612-unit page gives 36 dpi; a pixel_width of 0 gives 0, which is raised to 4.
    float dpi = static_cast<float>(pixel_width) / std::max(page.width, 1.0f) * 72.0f;
    dpi = std::max(dpi, 4.0f);
    dpi = std::min(dpi, 1200.0f);
    std::shared_ptr<const DisplayList> list;
    // With a cache, the list is read with PictureData::Both and shared with the cache. Without
    // one, only pixels are read, and the list is freed after drawing.
    if (cache) {
        auto kept = cache->display_list(pages, page_index);
        if (!kept)
            return fail(std::move(kept.error()));
        list = std::move(*kept);
    } else {
        auto read = parse_page_scene(page);
        if (!read)
            return fail(std::move(read.error()));
        list = std::make_shared<const DisplayList>(std::move(*read));
    }
    return render_display_list_image(*list, page.width, page.height, dpi, text);
}

RenderFunction page_image_renderer(std::shared_ptr<const TextShaper> text, std::shared_ptr<PageCache> cache)
{
    // A null cache is replaced by a default-size one owned by the returned function and shared by
    // every call of it.
    if (!cache)
        cache = std::make_shared<PageCache>();
    return [text = std::move(text), cache = std::move(cache)](
               const PageList& pages, std::size_t page_index, std::uint32_t pixel_width) {
        return render_page_image(pages, page_index, pixel_width, text.get(), cache.get());
    };
}

void RenderQueue::submit(RenderRequest request)
{
    {
        std::lock_guard lock(m_mutex);
        // Thumbnails are appended in order. A main-view request discards any queued main-view
        // request and goes to the front, so at most one waits and it is taken next.
        if (request.thumbnail) {
            m_requests.push_back(std::move(request));
        } else {
            std::erase_if(m_requests, [](const RenderRequest& queued) { return !queued.thumbnail; });
            m_requests.push_front(std::move(request));
        }
    }
    // The notification is sent after the lock is released, so the woken thread does not block
    // straight away on the mutex.
    m_wake.notify_one();
}

void RenderQueue::clear()
{
    std::deque<RenderRequest> dropped;
    {
        std::lock_guard lock(m_mutex);
        // The swap moves the requests out so that their page lists, possibly the last references
        // to a document, are destroyed when dropped goes out of scope, after the lock.
        dropped.swap(m_requests);
    }
    // The dropped page lists are released here, outside the lock.
}

std::optional<RenderRequest> RenderQueue::take()
{
    std::unique_lock lock(m_mutex);
    // The predicate also covers spurious wakeups. Closing takes priority: once closed, requests
    // still queued are never returned.
    m_wake.wait(lock, [this] { return m_closed || !m_requests.empty(); });
    if (m_closed)
        return std::nullopt;
    RenderRequest request = std::move(m_requests.front());
    m_requests.pop_front();
    return request;
}

void RenderQueue::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_wake.notify_all();
}

void run_page_renderer(std::shared_ptr<RenderQueue> queue, Sender<RenderResponse> responses, RepaintFunction repaint,
    RenderFunction render)
{
    // The loop ends when take yields nothing after close.
    while (auto request = queue->take()) {
        RenderResponse response;
        response.generation = request->generation;
        response.page_index = request->page_index;
        response.thumbnail = request->thumbnail;
        try {
            auto drawn = render(request->pages, request->page_index, request->pixel_width);
            if (drawn)
                response.image = std::move(*drawn);
            else
                response.failure = std::move(drawn.error());
        } catch (...) {
            // Whatever went wrong, the window still gets its answer, without an image.
            response.image.reset();
            response.failure = "The page could not be drawn.";
        }
        // Releasing the page list before sending and waiting keeps a document the window has
        // closed from being held alive by an idle thread.
        request.reset(); // the page list is released before waiting again
        // A failed send means the receiving end is gone, so the thread ends.
        if (!responses.send(std::move(response)))
            return;
        if (repaint)
            repaint();
    }
}

Result<std::thread> start_page_renderer(std::shared_ptr<RenderQueue> queue, Sender<RenderResponse> responses,
    RepaintFunction repaint, RenderFunction render)
{
    try {
        std::thread thread(
            run_page_renderer, std::move(queue), std::move(responses), std::move(repaint), std::move(render));
        // On Linux, thread names are limited to 16 bytes including the terminator; "page renderer"
        // fits.
        pthread_setname_np(thread.native_handle(), "page renderer");
        return thread;
    } catch (const std::system_error&) {
        return fail(std::string("start the page renderer"));
    }
}

} // namespace folio::renderer
