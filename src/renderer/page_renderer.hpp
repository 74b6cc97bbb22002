#pragma once

#include "core/channel.hpp"
#include "core/result.hpp"
#include "pubdoc/document.hpp"
#include "renderer/display_list.hpp"
#include "renderer/page_cache.hpp"
#include "renderer/picture_decoder.hpp"
#include "renderer/rasterizer.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace folio::renderer {

// The page list of a document, sharing the document's ownership.
inline PageList page_list(const std::shared_ptr<const pubdoc::Document>& document)
{
    return document ? PageList(document, &document->pages) : PageList();
}

// Reads the page's scene. Returns the display list or the reader's description of the fault.
Result<DisplayList> parse_page_scene(const pubdoc::Page& page, PictureData pictures = PictureData::Pixels);

// Reads the page's scene and draws it onto cr (a PDF surface, say) over page.width x page.height units of cr's user
// space, stretched by the size the scene declares; nothing is drawn below it. Fails with the reader's text, or with
// cairo's when drawing fails.
Result<void> paint_page(cairo_t* cr, const pubdoc::Page& page, const TextShaper* text, Target target = Target::Vector);

// Draws the page at dpi dots per inch into straight RGBA pixels over opaque white, the scene stretched over
// round(width x dpi / 72) x round(height x dpi / 72) pixels. Text is drawn through `text` (left out when null).
// Fails with the reader's text for a scene it rejects, or with "The page is too large to draw at this size." when the
// buffer is refused or cannot be allocated.
Result<PageRaster> render_page(const pubdoc::Page& page, float dpi, const TextShaper* text);

// Draws page `page_index` of `pages` about pixel_width pixels wide (the resolution held between 4 and 1200 dpi),
// taking the page's display list from `cache` when one is given (and keeping it there). Fails with the reason:
// "There is no such page." for an index out of range, the scene reader's text, or TOO_LARGE_MESSAGE.
Result<PageImage> render_page_image(const PageList& pages, std::size_t page_index, std::uint32_t pixel_width,
    const TextShaper* text, PageCache* cache = nullptr);

struct RenderRequest {
    PageList pages;
    std::uint64_t generation = 0; // the window's document counter when it asked
    std::size_t page_index = 0;
    std::uint32_t pixel_width = 0;
    bool thumbnail = false; // false: the main page view
};

struct RenderResponse {
    std::optional<PageImage> image; // absent when the page was not drawn
    std::string failure; // without an image: why, as a sentence the window can show
    std::uint64_t generation = 0;
    std::size_t page_index = 0;
    bool thumbnail = false;
};

// The viewer's waiting requests. Thumbnails are served first in, first out; at most one main-view request waits,
// always served next, and a newer one replaces it. Shared between the window and the renderer thread.
class RenderQueue {
public:
    // Queues the request (see above) and wakes the renderer thread.
    void submit(RenderRequest request);
    // Drops every waiting request; a render in progress finishes.
    void clear();
    // Waits for a request and takes it off the front; nothing once the queue is closed.
    std::optional<RenderRequest> take();
    // Makes the renderer thread end once it is between requests: take gives nothing from now on. For shutting down
    // cleanly (and for tests); the window's thread otherwise ends when its responses can no longer be delivered.
    void close();

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<RenderRequest> m_requests;
    bool m_closed = false;
};

// What the renderer thread does with one request; render_page_image with the shared shaper and page cache in the
// program. Fails with the sentence that says why the page was not drawn.
using RenderFunction = std::function<Result<PageImage>(const PageList&, std::size_t, std::uint32_t)>;
// render_page_image drawing text with `text` and keeping read pages in `cache` (a cache of the default size of its
// own when null); the function keeps both alive.
RenderFunction page_image_renderer(std::shared_ptr<const TextShaper> text, std::shared_ptr<PageCache> cache = nullptr);

// Asks the window to repaint; called after every response sent.
using RepaintFunction = std::function<void()>;

// The renderer thread's loop: takes each request, draws it, sends the response (also when there is no image) and
// asks for a repaint. Returns when a response can no longer be delivered (the window dropped the receiving end) or
// the queue is closed.
void run_page_renderer(std::shared_ptr<RenderQueue> queue, Sender<RenderResponse> responses, RepaintFunction repaint,
    RenderFunction render);

// Starts run_page_renderer on a thread named "page renderer". Fails with "start the page renderer" when the thread
// cannot be started.
Result<std::thread> start_page_renderer(std::shared_ptr<RenderQueue> queue, Sender<RenderResponse> responses,
    RepaintFunction repaint, RenderFunction render);

} // namespace folio::renderer
