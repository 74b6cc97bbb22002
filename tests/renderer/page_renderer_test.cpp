/*
 * Tests page rendering from end to end: one page to an image at a wanted pixel width, the
 * PageCache of display lists with its hit and read counts and its byte bound, the reader's error
 * text, and the RenderQueue as served by a renderer thread. The helpers page_of and pages_of build
 * a shared, immutable page list, which requests, the cache and the render calls all take. serve
 * starts a renderer thread over a queue, gathers responses until enough arrive or a deadline
 * passes, then closes the queue and joins the thread. The last tests draw from several threads at
 * once with one shaper or one cache, and compare every result with a drawing made alone.
 */
#include "renderer/page_renderer.hpp"
#include "scene_helpers.hpp"

#include <atomic>
#include <chrono>

// HarfBuzz fills its lazily made tables with atomic operations that ThreadSanitizer cannot see in the uninstrumented
// system library.
extern "C" const char* __tsan_default_suppressions()
{
    // Each suppression is a line of kind:pattern; the ThreadSanitizer runtime calls this function
    // at start-up to read them.
    return "race:libharfbuzz.so\n";
}

namespace folio::test {
namespace {

    using namespace std::chrono_literals;
    using renderer::PageList;
    using renderer::RenderQueue;
    using renderer::RenderRequest;
    using renderer::RenderResponse;

    // Builds a page of the given size in points whose scene wraps the body; the scene's own size
    // is the page size cut to whole points and held at least 1.
    pubdoc::Page page_of(float width, float height, const std::string& body = "")
    {
        pubdoc::Page page;
        page.width = width;
        page.height = height;
        // Fractions are dropped and anything up to 1 becomes 1: a zero-width page gets a 1-wide
        // scene, and a 3.6-point page gets a 3-wide one.
        page.scene.svg = scene(body, int(width > 1 ? width : 1), int(height > 1 ? height : 1));
        return page;
    }

    PageList pages_of(std::vector<pubdoc::Page> pages)
    {
        // The list is shared and const, so a queued request or a cached page can keep a document
        // alive after its owner lets go of it.
        return std::make_shared<const std::vector<pubdoc::Page>>(std::move(pages));
    }

    TEST(RenderPageImage, ChoosesTheResolutionFromTheWantedWidth)
    {
        // One case per rule that fixes the resolution: the wanted width, the page size in points
        // and the expected image size in pixels.
        struct Case {
            const char* name;
            float width, height;
            std::uint32_t pixel_width;
            std::uint32_t image_width, image_height;
        };
        const std::vector<Case> cases {
            { "letter page at 224 pixels", 612, 792, 224, 224, 290 },
            { "zero-width page: 1200 dpi, one pixel wide", 0, 72, 224, 1, 1200 },
            { "pixel width 0: 4 dpi", 720, 720, 0, 40, 40 },
            { "narrow page: clamped to 1200 dpi", 3.6f, 36, 8000, 60, 600 },
        };
        // Letter: 224 / 612 pixels per point gives a height of 792 × 224 / 612 = 289.9, rounded to
        // 290. Zero width: the 1200 dpi cap makes 72 points (one inch) 1200 pixels, and the width
        // is held at one pixel. Width 0: 4 dpi makes 720 points (10 inches) 40 × 40. Narrow: 8000
        // pixels over 3.6 points would need 160000 dpi, so 1200 dpi is used and the image is 60 ×
        // 600.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto image = renderer::render_page_image(
                pages_of({ page_of(c.width, c.height) }), 0, c.pixel_width, &test_shaper());
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width, c.image_width);
            EXPECT_EQ(image->height, c.image_height);
            // Four bytes per pixel, with no row padding.
            EXPECT_EQ(image->pixels.size(), std::size_t(c.image_width) * c.image_height * 4);
        }
        // Index 1 of a one-page list is out of range, and a null list has no pages: both are
        // errors, not empty images.
        EXPECT_FALSE(renderer::render_page_image(pages_of({ page_of(10, 10) }), 1, 100, &test_shaper()));
        EXPECT_FALSE(renderer::render_page_image(nullptr, 0, 100, &test_shaper()));
        pubdoc::Page broken = page_of(10, 10);
        // An unclosed tag, which the scene reader rejects.
        broken.scene.svg = "<svg";
        auto failed = renderer::render_page_image(pages_of({ broken }), 0, 100, &test_shaper());
        ASSERT_FALSE(failed);
        EXPECT_FALSE(failed.error().empty()) << "the reader's text says why";
        pubdoc::Page huge = page_of(1e6f, 1e6f);
        // A million-point page at four million pixels wide is refused with the exact fixed
        // message, before any pixels are drawn.
        EXPECT_EQ(renderer::render_page_image(pages_of({ huge }), 0, 4000000, &test_shaper()).error(),
            renderer::TOO_LARGE_MESSAGE);
    }

    // A page with a picture, so that decoding shows in the cache's counts.
    pubdoc::Page picture_page(float width)
    {
        // A 1 x 1 PNG.
        return page_of(width, width,
            "<image x=\"0\" y=\"0\" width=\"10\" height=\"10\" xlink:href=\"data:image/png;base64,"
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==\"/>\n");
    }

    // The cache keeps the parsed scene, not the pixels, so one read serves every width.
    TEST(PageCache, SecondRenderAtAnotherWidthReadsNothing)
    {
        renderer::PageCache cache;
        auto pages = pages_of({ picture_page(100), picture_page(200) });
        // The first render reads and parses the scene, decoding the picture once.
        auto cold = renderer::render_page_image(pages, 0, 1180, &test_shaper(), &cache);
        ASSERT_TRUE(cold);
        EXPECT_EQ(cache.stats().reads, 1u);
        // Both later widths find page 0 already held: two hits and no new read.
        auto warm = renderer::render_page_image(pages, 0, 1500, &test_shaper(), &cache);
        auto thumbnail = renderer::render_page_image(pages, 0, 224, &test_shaper(), &cache);
        ASSERT_TRUE(warm && thumbnail);
        EXPECT_EQ(warm->width, 1500u);
        EXPECT_EQ(cache.stats().reads, 1u) << "no scene read, no picture decoded again";
        EXPECT_EQ(cache.stats().hits, 2u);
        // The cached page draws exactly as a page read afresh.
        EXPECT_EQ(cold->pixels, renderer::render_page_image(pages, 0, 1180, &test_shaper())->pixels);

        // The same index of another document is another page.
        auto other = pages_of({ picture_page(100) });
        // Same index, but a different list: the read count going up to 2 shows the cache tells the
        // two lists apart.
        ASSERT_TRUE(renderer::render_page_image(other, 0, 100, &test_shaper(), &cache));
        EXPECT_EQ(cache.stats().reads, 2u);
    }

    TEST(PageCache, StaysWithinItsBound)
    {
        std::vector<pubdoc::Page> list;
        for (int i = 0; i < 8; ++i)
            list.push_back(picture_page(float(50 + i)));
        auto pages = pages_of(list);
        // A cache with no bound set measures how many bytes page 0 costs; the others are a little
        // larger or smaller, as their widths differ.
        renderer::PageCache probe;
        ASSERT_TRUE(probe.display_list(pages, 0));
        const std::uint64_t one = probe.stats().bytes;
        ASSERT_GT(one, 0u);

        // Room for three pages: the least recently used goes first.
        renderer::PageCache cache(one * 3 + one / 2);
        // Pages 0 to 3 make four reads; adding page 3 passes the 3.5-page bound, so page 0 is
        // dropped.
        for (std::size_t i = 0; i < 4; ++i)
            ASSERT_TRUE(cache.display_list(pages, i));
        EXPECT_EQ(cache.stats().pages, 3u);
        EXPECT_LE(cache.stats().peak_bytes, cache.capacity());
        // Page 1 is found: one hit, and it becomes the most recently used.
        ASSERT_TRUE(cache.display_list(pages, 1)); // still held
        ASSERT_TRUE(cache.display_list(pages, 0)); // was dropped: read again
        // Four reads for pages 0 to 3, plus one more for page 0 read again: 5.
        EXPECT_EQ(cache.stats().reads, 5u);
        EXPECT_EQ(cache.stats().hits, 1u);

        // A page larger than the whole bound is handed out, not kept; a dropped document's pages are released.
        renderer::PageCache small(one / 2);
        // With room for only half a page, the list is still returned, but the cache holds nothing
        // afterwards.
        auto big = small.display_list(pages, 0);
        ASSERT_TRUE(big);
        EXPECT_EQ(small.stats().pages, 0u);
        {
            // This list is gone once the block ends, and its page must stop counting against the
            // bound.
            auto gone = pages_of({ picture_page(70) });
            ASSERT_TRUE(cache.display_list(gone, 0));
        }
        // A further page, to check that the bytes and the peak stay within capacity after the
        // released page.
        ASSERT_TRUE(cache.display_list(pages, 5));
        EXPECT_LE(cache.stats().bytes, cache.capacity());
        EXPECT_LE(cache.stats().peak_bytes, cache.capacity());

        // Scenes the reader rejects are not kept and say why.
        pubdoc::Page broken = page_of(10, 10);
        broken.scene.svg = "<svg";
        // A rejected scene gives an error with text, and nothing is added to the cache.
        auto failed = cache.display_list(pages_of({ broken }), 0);
        ASSERT_FALSE(failed);
        EXPECT_FALSE(failed.error().empty());
    }

    TEST(RenderPage, ReportsTheReadersTextForARejectedScene)
    {
        pubdoc::Page broken = page_of(10, 10);
        // A circle with no attributes: the reader refuses it, and its message names the element.
        broken.scene.svg = "<svg width=\"1\" height=\"1\"><circle/></svg>";
        auto raster = renderer::render_page(broken, 72, &test_shaper());
        ASSERT_FALSE(raster);
        EXPECT_NE(raster.error().find("<circle>"), std::string::npos);
        // parse_page_scene runs the same reader without drawing: it fails for the same scene and
        // succeeds for an empty page.
        EXPECT_FALSE(renderer::parse_page_scene(broken));
        EXPECT_TRUE(renderer::parse_page_scene(page_of(10, 10)));
    }

    // Aggregate initialisation in field order: pages, generation, index, the fixed 32, and whether
    // it is a thumbnail.
    RenderRequest request(PageList pages, std::size_t index, bool thumbnail, std::uint64_t generation = 1)
    {
        return RenderRequest { std::move(pages), generation, index, 32, thumbnail };
    }

    // Runs a renderer thread over the queue until `count` responses arrived; gives them in order of arrival.
    std::vector<RenderResponse> serve(
        std::shared_ptr<RenderQueue> queue, std::size_t count, std::atomic<int>* repaints = nullptr)
    {
        // The sender goes to the renderer thread; the receiver stays here to collect responses.
        auto [sender, receiver] = make_channel<RenderResponse>();
        // The repaint callback counts one call for each delivered response when a counter is
        // given. Images are drawn with a fresh shaper over the test fonts.
        auto thread = renderer::start_page_renderer(
            queue, std::move(sender),
            [repaints] {
                if (repaints)
                    ++*repaints;
            },
            renderer::page_image_renderer(std::make_shared<renderer::GlyphShaper>(make_test_font_context())));
        EXPECT_TRUE(thread);
        std::vector<RenderResponse> responses;
        // A deadline, so a thread that never answers makes the test fail instead of hang.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (responses.size() < count && std::chrono::steady_clock::now() < deadline) {
            // Waits up to 100 ms for something to arrive, then takes everything waiting, so
            // several responses may come in one pass.
            receiver.wait_for(100ms);
            for (auto& response : receiver.receive_all())
                responses.push_back(std::move(response));
        }
        // Nothing more arrives after a short while.
        std::this_thread::sleep_for(50ms);
        // Anything that came late is kept, so a test that expects N responses can see a surplus.
        for (auto& response : receiver.receive_all())
            responses.push_back(std::move(response));
        // The queue is closed before the join, since the thread is expected to end once its queue
        // is closed.
        queue->close();
        thread->join();
        return responses;
    }

    // Reduces responses to (page index, thumbnail) pairs, so the order can be compared as one
    // vector.
    std::vector<std::pair<std::size_t, bool>> served(const std::vector<RenderResponse>& responses)
    {
        std::vector<std::pair<std::size_t, bool>> order;
        for (const auto& response : responses)
            order.emplace_back(response.page_index, response.thumbnail);
        return order;
    }

    TEST(RenderQueue, ServesTheNewestMainViewFirstAndThumbnailsInOrder)
    {
        // Queued before the thread wakes: two thumbnails, then two main-view requests.
        auto pages = pages_of({ page_of(10, 10), page_of(10, 10), page_of(10, 10), page_of(10, 10) });
        auto queue = std::make_shared<RenderQueue>();
        // All four requests are queued before the thread starts, so it chooses among them all at
        // once.
        queue->submit(request(pages, 0, true));
        queue->submit(request(pages, 1, true));
        queue->submit(request(pages, 2, false));
        queue->submit(request(pages, 3, false));
        std::atomic<int> repaints = 0;
        const auto responses = serve(queue, 3, &repaints);
        // Only main request 3 is served: it is newer than main request 2, which gets no answer.
        // Thumbnails follow in the order they were submitted. A response for page 2 would show up
        // as a fourth entry.
        EXPECT_EQ(
            served(responses), (std::vector<std::pair<std::size_t, bool>> { { 3, false }, { 0, true }, { 1, true } }));
        // One repaint for each response.
        EXPECT_EQ(repaints.load(), 3);
        for (const auto& response : responses)
            EXPECT_TRUE(response.image);
    }

    TEST(RenderQueue, ClearDropsEverythingWaiting)
    {
        auto pages = pages_of({ page_of(10, 10), page_of(10, 10) });
        auto queue = std::make_shared<RenderQueue>();
        queue->submit(request(pages, 0, true));
        queue->submit(request(pages, 0, false));
        // Both waiting requests are removed; only the generation-2 request submitted afterwards is
        // answered.
        queue->clear();
        queue->submit(request(pages, 1, true, 2));
        const auto responses = serve(queue, 1);
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses[0].page_index, 1u);
        EXPECT_EQ(responses[0].generation, 2u);
    }

    TEST(RenderQueue, AnswersStaleAndFailedRequests)
    {
        auto queue = std::make_shared<RenderQueue>();
        {
            // The window has since opened another document and let go of this one: the request keeps it alive.
            auto old_pages = pages_of({ page_of(10, 10) });
            // Generation 7 is submitted first and is a main-view request, so it is answered first.
            queue->submit(request(old_pages, 0, false, 7));
        }
        // Index 5 of a one-page list: answered with a failure text and no image.
        queue->submit(request(pages_of({ page_of(10, 10) }), 5, true, 8)); // no such page
        const auto responses = serve(queue, 2);
        ASSERT_EQ(responses.size(), 2u);
        EXPECT_EQ(responses[0].generation, 7u);
        EXPECT_TRUE(responses[0].image);
        EXPECT_EQ(responses[1].generation, 8u);
        EXPECT_FALSE(responses[1].image) << "an impossible request is answered without an image";
        EXPECT_EQ(responses[1].failure, "There is no such page.");
    }

    TEST(RenderQueue, ThreadEndsWhenTheWindowIsGone)
    {
        auto queue = std::make_shared<RenderQueue>();
        auto [sender, receiver] = make_channel<RenderResponse>();
        std::atomic<int> renders = 0;
        auto thread = renderer::start_page_renderer(
            queue, std::move(sender), nullptr, [&renders](const PageList&, std::size_t, std::uint32_t) {
                ++renders;
                return Result<renderer::PageImage>(fail(std::string("not drawn")));
            });
        ASSERT_TRUE(thread);
        {
            // Moving the receiver into this scope destroys it when the scope ends, before anything
            // is submitted.
            auto gone = std::move(receiver);
        }
        queue->submit(request(pages_of({ page_of(10, 10) }), 0, false));
        thread->join(); // returns only because the failed send ended the thread
        // Exactly one render: the thread stops after its first failed send and draws nothing more.
        EXPECT_EQ(renders.load(), 1);
    }

} // namespace
} // namespace folio::test

namespace folio::test {
namespace {

    TEST(RenderPage, ThreadsShareOneShaper)
    {
        // Export workers and the renderer thread draw at once with the one shaper: every drawing is the same.
        pubdoc::Page page = page_of(200, 60,
            "<text x=\"5\" y=\"40\" font-family=\"'Liberation Serif'\" font-size=\"20\" fill=\"#000000\" "
            "xml:space=\"preserve\">Shared faces \xe6\x9c\xa8</text>\n");
        // Two shapers over their own font contexts; the second keeps shaped runs up to the
        // viewer's byte budget.
        renderer::GlyphShaper shaper(make_test_font_context());
        renderer::GlyphShaper keeping(make_test_font_context(), renderer::VIEWER_KEPT_SHAPING_BYTES);
        // A drawing made on one thread at 144 dpi; each thread's last drawing must match it byte
        // for byte.
        const auto alone = renderer::render_page(page, 144, &shaper);
        ASSERT_TRUE(alone);
        // Each shaper in turn is shared by four threads, five rounds each, with each thread
        // writing only its own raster.
        for (const renderer::GlyphShaper* shared : { &shaper, &keeping }) {
            std::vector<renderer::PageRaster> rasters(4);
            std::vector<std::thread> threads;
            for (auto& raster : rasters)
                threads.emplace_back([&] {
                    for (int round = 0; round < 5; ++round)
                        raster = *renderer::render_page(page, 144, shared);
                });
            for (auto& thread : threads)
                thread.join();
            for (const auto& raster : rasters)
                EXPECT_EQ(raster.pixels, alone->pixels);
        }
    }

    // A shaper that keeps its runs hands out exactly what shaping gives, for each text, font, size and place.
    TEST(GlyphShaper, KeptRunsAreTheRunsShapedAfresh)
    {
        renderer::GlyphShaper fresh(make_test_font_context());
        // Three shapers over their own font contexts: the default one as the reference, one that
        // keeps runs up to the viewer budget, and one bounded at a single byte.
        renderer::GlyphShaper keeping(make_test_font_context(), renderer::VIEWER_KEPT_SHAPING_BYTES);
        renderer::GlyphShaper tiny(make_test_font_context(), 1); // keeps nothing
        // Builds a text at height 40 with one font family; each entry in texts changes only the
        // place, size, weight or family.
        auto text = [](std::string words, double x, double size, int weight, std::string family) {
            renderer::Text t;
            t.text = std::move(words);
            t.x = x;
            t.y = 40;
            t.size = size;
            t.weight = weight;
            t.families = { std::move(family) };
            return t;
        };
        const std::vector<renderer::Text> texts = {
            text("AVAWAY To Ty", 5, 20, 400, "Liberation Serif"),
            text("AVAWAY To Ty", 6, 20, 400, "Liberation Serif"), // another place
            text("AVAWAY To Ty", 5, 21, 400, "Liberation Serif"), // another size
            text("AVAWAY To Ty", 5, 20, 700, "Liberation Serif"), // bold
            text("AVAWAY To Ty", 5, 20, 400, "Liberation Sans"), // another family
            text("Shared \xe6\x9c\xa8 faces", 5, 20, 400, "Liberation Serif"), // a fallback face
        };
        // Runs match when their sizes, text, glyph and cluster counts and cairo face types agree,
        // and every glyph index and position and every cluster's byte and glyph counts are equal.
        // Faces are compared by type only, since two shapers may hold different face objects.
        auto same = [](const std::vector<renderer::GlyphRun>& a, const std::vector<renderer::GlyphRun>& b) {
            if (a.size() != b.size())
                return false;
            for (std::size_t r = 0; r < a.size(); ++r) {
                if (a[r].size != b[r].size || a[r].utf8 != b[r].utf8 || a[r].glyphs.size() != b[r].glyphs.size()
                    || a[r].clusters.size() != b[r].clusters.size()
                    || cairo_font_face_get_type(a[r].face.get()) != cairo_font_face_get_type(b[r].face.get()))
                    return false;
                for (std::size_t g = 0; g < a[r].glyphs.size(); ++g)
                    if (a[r].glyphs[g].index != b[r].glyphs[g].index || a[r].glyphs[g].x != b[r].glyphs[g].x
                        || a[r].glyphs[g].y != b[r].glyphs[g].y)
                        return false;
                for (std::size_t c = 0; c < a[r].clusters.size(); ++c)
                    if (a[r].clusters[c].num_bytes != b[r].clusters[c].num_bytes
                        || a[r].clusters[c].num_glyphs != b[r].clusters[c].num_glyphs)
                        return false;
            }
            return true;
        };
        // In the second round the keeping shaper can answer from runs it kept in the first, so
        // both the storing path and the reuse path are checked against fresh shaping.
        for (int round = 0; round < 2; ++round)
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const auto expected = fresh.shape(texts[i]);
                ASSERT_FALSE(expected.empty()) << i;
                EXPECT_TRUE(same(keeping.shape(texts[i]), expected)) << "text " << i << ", round " << round;
                EXPECT_TRUE(same(tiny.shape(texts[i]), expected)) << "text " << i << ", round " << round;
            }
        // Texts 0 and 1 differ only in x, and their runs differ, so a kept run found without the
        // place would be wrong.
        EXPECT_FALSE(same(fresh.shape(texts[0]), fresh.shape(texts[1]))) << "the place is part of the runs";
    }

    TEST(PageCache, TwoThreadsDrawTheSameCachedPicturesAtOnce)
    {
        // The renderer thread and a pictures save draw one cached page at once, each at its own size: the shared
        // pictures (a JPEG with its bytes attached, a PNG, a tiled pattern) are only read.
        const std::string jpeg = "data:image/jpeg;base64," + base64(jpeg_bytes(40, 30));
        const std::string png = "data:image/png;base64," + base64(png_bytes(16, 16));
        pubdoc::Page page = page_of(200, 150,
            "<defs><pattern id=\"tile\" patternUnits=\"userSpaceOnUse\" width=\"8\" height=\"8\"><image width=\"8\" "
            "height=\"8\" preserveAspectRatio=\"none\" xlink:href=\""
                + png
                + "\"/></pattern></defs>\n"
                  "<rect x=\"0\" y=\"100\" width=\"200\" height=\"50\" fill=\"url(#tile)\"/>\n"
                  "<image x=\"10\" y=\"10\" width=\"120\" height=\"80\" preserveAspectRatio=\"none\" xlink:href=\""
                + jpeg + "\"/>\n<image x=\"140\" y=\"10\" width=\"50\" height=\"50\" xlink:href=\"" + png
                + "\"/>\n<text x=\"5\" y=\"140\" font-family=\"'Liberation Sans'\" font-size=\"14\" "
                  "fill=\"#000000\">Cached</text>\n");
        auto pages = pages_of({ page });
        renderer::PageCache cache;
        // The display list is read once, up front; every later use must be a cache hit.
        const auto list = cache.display_list(pages, 0);
        ASSERT_TRUE(list);
        const auto window_alone = renderer::render_page_image(pages, 0, 700, &test_shaper(), &cache);
        // The result holds a pointer to the display list, hence the double dereference. This draws
        // the cached list straight at 150 dpi, as a save would, without going through
        // render_page_image.
        const auto save_alone = renderer::render_display_list(**list, page.width, page.height, 150, &test_shaper());
        ASSERT_TRUE(window_alone && save_alone);

        std::vector<renderer::PageImage> window(6);
        std::vector<renderer::PageRaster> save(6);
        // Six drawings through render_page_image at 700 pixels, while the other thread draws the
        // same cached list at 150 dpi.
        std::thread renderer_thread([&] {
            for (auto& image : window)
                image = *renderer::render_page_image(pages, 0, 700, &test_shaper(), &cache);
        });
        std::thread save_thread([&] {
            for (auto& raster : save) {
                // Each pass takes the list from the cache again, so lookups and drawing interleave
                // with the other thread's.
                auto kept = cache.display_list(pages, 0);
                raster = *renderer::render_display_list(**kept, page.width, page.height, 150, &test_shaper());
            }
        });
        renderer_thread.join();
        save_thread.join();
        // Twelve drawings from two threads, and still only the one read.
        EXPECT_EQ(cache.stats().reads, 1u);
        for (const auto& image : window)
            EXPECT_EQ(image.pixels, window_alone->pixels);
        for (const auto& raster : save)
            EXPECT_EQ(raster.pixels, save_alone->pixels);
    }

} // namespace
} // namespace folio::test
