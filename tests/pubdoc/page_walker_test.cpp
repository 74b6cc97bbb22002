#include "fixtures.hpp"
#include "pubdoc/event_stream.hpp"
#include "pubdoc/page_walker.hpp"

#include <gtest/gtest.h>

using namespace folio::pubdoc;
using namespace folio::pubdoc::test;

TEST(PageWalker, PageSizesAndContentOutsidePages)
{
    // Shapes before the first page and after an endPage leave no trace; sizes of 1 point or less, negative
    // and missing sizes fall back to a US Letter page.
    auto document = expect_scenes_match("pages");
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pages.size(), 5u);
    auto size = [&](std::size_t i) { return std::pair(document->pages[i].width, document->pages[i].height); };
    EXPECT_EQ(size(0), std::pair(612.0f, 792.0f));
    EXPECT_EQ(size(1), std::pair(36.0f, 792.0f));
    EXPECT_EQ(size(2), std::pair(612.0f, 792.0f));
    EXPECT_FLOAT_EQ(size(3).first, 21 * 28.346457f);
    EXPECT_EQ(size(4), std::pair(612.0f, 612.0f));
    for (const Page& page : document->pages) {
        EXPECT_EQ(page.text, "");
        EXPECT_EQ(page.unshown_pictures, 0u);
    }
}

TEST(PageWalker, MasterReplayAndReplacement)
{
    // Master A's rectangle is the first content of both pages that name it; a second master A replaces it for
    // later pages; unknown masters and masters defined after the page add nothing; a master whose own content
    // opens a page with itself as master does not loop.
    auto document = expect_scenes_match("masters");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pages.size(), 7u);
}

TEST(PageWalker, GroupsLayersAndClipPaths)
{
    // Unmatched closes are ignored, groups left open are closed at the end of their page, an unreadable
    // clip path gives a plain group.
    auto document = expect_scenes_match("groups");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pages.size(), 2u);
}

TEST(PageWalker, IdsCountAcrossPages)
{
    // Clip paths and gradients share one counter that is never reset between pages.
    auto document = expect_scenes_match("ids");
    ASSERT_TRUE(document);
    const std::string& second = document->pages[1].scene.svg;
    EXPECT_NE(second.find("<clipPath id=\"c3\">"), std::string::npos) << second;
}

TEST(PageWalker, EmptyPageHasBackgroundOnly)
{
    auto document
        = load_event_stream(R"([{"e":"startPage","p":{"svg:width":"8.5in","svg:height":"11in"}}])", test_fonts());
    ASSERT_TRUE(document);
    ASSERT_EQ((*document)->pages.size(), 1u);
    EXPECT_EQ((*document)->pages[0].scene.svg,
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"612\" "
        "height=\"792\" viewBox=\"0 0 612 792\">\n"
        "<rect width=\"612\" height=\"792\" fill=\"#ffffff\"/>\n"
        "</svg>\n");
    EXPECT_EQ((*document)->pages[0].text, "");
}

TEST(PageWalker, OperationsForOtherWriters)
{
    PageWalker walker(test_fonts(), ScanOnly::No);
    // Nothing is written or counted while no page is open, but ids still count.
    walker.append_markup("<lost/>\n");
    walker.count_unshown_picture();
    walker.record_rectangle(0, 0, 1, 1);
    EXPECT_FALSE(walker.has_open_page());
    EXPECT_EQ(walker.next_paint_server_id(), 1u);

    walker.feed({ "startPage", {}, {} });
    EXPECT_TRUE(walker.has_open_page());
    walker.append_markup("<a/>");
    walker.append_markup("<b/>\n");
    walker.count_unshown_picture();
    walker.count_unshown_picture();
    walker.append_page_text("Spring news \n\n");
    EXPECT_EQ(walker.next_paint_server_id(), 2u);
    walker.finish_page();
    walker.finish_page(); // nothing left to finish
    auto pages = walker.take_pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].scene.svg.find("fill=\"#ffffff\"/>\n<a/><b/>\n</svg>\n"), std::string::npos);
    EXPECT_EQ(pages[0].unshown_pictures, 2u);
    EXPECT_EQ(pages[0].text, "Spring news\n");
}

TEST(PageWalker, ScanOnlyPassKeepsNoPages)
{
    auto events = read_event_stream(read_data(data_path("shapes.json")));
    ASSERT_TRUE(events);
    PageWalker walker(test_fonts(), ScanOnly::Yes);
    for (const Event& event : *events)
        walker.feed(event);
    walker.finish_page();
    EXPECT_TRUE(walker.take_pages().empty());
}

TEST(PageWalker, StyleSurvivesPages)
{
    // The current style is never reset between pages.
    auto document = load_event_stream(R"([{"e":"setStyle","p":{"draw:fill":"solid","draw:fill-color":"#123456"}},
        {"e":"startPage","p":{}},{"e":"startPage","p":{}},
        {"e":"drawRectangle","p":{"svg:x":"0in","svg:y":"0in","svg:width":"1in","svg:height":"1in"}}])",
        test_fonts());
    ASSERT_TRUE(document);
    EXPECT_NE((*document)->pages[1].scene.svg.find("fill=\"#123456\""), std::string::npos);
}
