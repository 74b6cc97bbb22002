#include "app/find_logic.hpp"
#include "app/viewer_state.hpp"

#include <gtest/gtest.h>
#include <vector>

using namespace folio::app;
using folio::pubdoc::FoundBox;
using folio::pubdoc::TextMatch;

namespace {

std::vector<TextMatch> on_pages(std::initializer_list<std::uint32_t> pages)
{
    std::vector<TextMatch> matches;
    for (auto page : pages)
        matches.push_back({ page, { FoundBox { 0, 0, 1, 1 } } });
    return matches;
}

} // namespace

TEST(FindMatches, StepsInReadingOrderRoundTheEndsAndFromATurnedPage)
{
    // Matches on pages 1, 3, 3 and 6 (from 0).
    const auto matches = on_pages({ 1, 3, 3, 6 });
    struct Case {
        std::optional<std::size_t> current;
        std::size_t page; // on screen
        bool forward;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        { 0, 1, true, 1 }, // to the next, on another page
        { 1, 3, true, 2 }, // to the next on the same page
        { 3, 6, true, 0 }, // round the end
        { 0, 1, false, 3 }, // and back round the start
        { 2, 3, false, 1 }, { 0, 4, true, 3 }, // pages turned since: on from the page on screen
        { 0, 4, false, 2 }, // back from it: the last match before it
        { 3, 0, false, 3 }, // nothing before page 0: round to the last
        { 1, 7, true, 0 }, // nothing from page 7 on: round to the first
        { std::nullopt, 2, true, 1 }, // none chosen yet
        { std::nullopt, 2, false, 0 }, { 9, 1, true, 0 }, // a stale index is not used
    };
    for (const auto& c : cases)
        EXPECT_EQ(step_match(matches, c.current, c.page, c.forward), c.expected)
            << "from " << c.current.value_or(99) << " on page " << c.page << (c.forward ? " forward" : " back");

    EXPECT_EQ(step_match({}, std::nullopt, 0, true), std::nullopt);
    EXPECT_EQ(first_match_from(matches, 0), 0u);
    EXPECT_EQ(first_match_from(matches, 3), 1u); // the first of the page
    EXPECT_EQ(first_match_from(matches, 7), 0u); // past the last: round to the first
    EXPECT_EQ(first_match_from({}, 0), std::nullopt);
}

TEST(FindMatches, CountText)
{
    EXPECT_EQ(match_count_text(2, 12), "3 of 12");
    EXPECT_EQ(match_count_text(0, 1), "1 of 1");
    EXPECT_EQ(match_count_text(std::nullopt, 0), "No matches");
    EXPECT_EQ(match_count_text(4, folio::pubdoc::MAX_MATCHES), "5 of 10000+");
}

TEST(FindMatches, BoxesTurnWithTheRunAndScaleToTheView)
{
    // A box 10 x 4 points at (20, 30), turned about (25, 32) (its own centre) or about another point.
    struct Case {
        float rotation;
        float centre_x, centre_y;
        float scale;
        std::array<ViewPoint, 4> expected;
    };
    const Case cases[] = {
        { 0, 0, 0, 1, { { { 20, 30 }, { 30, 30 }, { 30, 34 }, { 20, 34 } } } },
        { 0, 0, 0, 2, { { { 40, 60 }, { 60, 60 }, { 60, 68 }, { 40, 68 } } } },
        // A quarter turn clockwise about its centre: standing up, the top left corner now at the top right.
        { 90, 25, 32, 1, { { { 27, 27 }, { 27, 37 }, { 23, 37 }, { 23, 27 } } } },
        { 180, 25, 32, 1, { { { 30, 34 }, { 20, 34 }, { 20, 30 }, { 30, 30 } } } },
        { -90, 25, 32, 1, { { { 23, 37 }, { 23, 27 }, { 27, 27 }, { 27, 37 } } } },
        // About the frame's centre (0, 0) and shown at half size.
        { 90, 0, 0, 0.5f, { { { -15, 10 }, { -15, 15 }, { -17, 15 }, { -17, 10 } } } },
    };
    for (const auto& c : cases) {
        FoundBox box { 20, 30, 30, 34, c.rotation, c.centre_x, c.centre_y };
        auto corners = box_corners(box, c.scale);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(corners[i].x, c.expected[i].x, 1e-4) << c.rotation << " corner " << i;
            EXPECT_NEAR(corners[i].y, c.expected[i].y, 1e-4) << c.rotation << " corner " << i;
        }
    }
    // A match across two runs is bounded by both.
    TextMatch match { 0, { FoundBox { 20, 30, 30, 34 }, FoundBox { 5, 40, 12, 44 } } };
    ViewRect bounds = match_bounds(match, 2);
    EXPECT_FLOAT_EQ(bounds.min.x, 10);
    EXPECT_FLOAT_EQ(bounds.min.y, 60);
    EXPECT_FLOAT_EQ(bounds.max.x, 60);
    EXPECT_FLOAT_EQ(bounds.max.y, 88);
}

TEST(FindMatches, ScrollBringsTheMatchIntoView)
{
    struct Case {
        float scroll, extent, lo, hi;
        float expected;
    };
    const Case cases[] = {
        { 100, 500, 200, 220, 100 }, // already inside: left alone
        { 100, 500, 40, 60, 16 }, // above: its top 24 below the view's top
        { 100, 500, 700, 720, 244 }, // below: its bottom 24 above the view's bottom
        { 100, 500, 300, 1000, 276 }, // taller than the view: from its start
        { 100, 500, 10, 20, 0 }, // never before the content
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(scroll_to_show(c.scroll, c.extent, c.lo, c.hi, 24), c.expected) << c.lo;
}

TEST(FindInViewer, TypingShowsTheFirstMatchFromThePageAndStepsTurnPages)
{
    using folio::pubdoc::PlacedText;
    auto page = [](std::string text) {
        folio::pubdoc::Page made;
        made.width = 200;
        made.height = 100;
        PlacedText run;
        run.x = 10;
        run.y = 20;
        run.ascent = 8;
        run.descent = 2;
        for (std::size_t i = 1; i <= text.size(); ++i)
            run.ends.push_back(float(i) * 5);
        run.text = std::move(text);
        made.placed_text.push_back(std::move(run));
        return made;
    };
    auto document = std::make_shared<folio::pubdoc::Document>();
    document->pages = { page("alpha"), page("beta"), page("alpha beta") };
    ViewerState viewer;
    viewer.document = document;
    viewer.thumbnails.resize(3);
    viewer.page = 1;
    open_find(viewer);
    EXPECT_TRUE(viewer.find.open && viewer.find.take_focus);

    set_find_query(viewer, "BETA");
    ASSERT_EQ(viewer.find.matches.size(), 2u);
    EXPECT_EQ(viewer.find.current, 0u); // the one on the page on screen
    EXPECT_EQ(viewer.page, 1u);
    EXPECT_TRUE(viewer.find.scroll_to_match);
    find_next(viewer, true);
    EXPECT_EQ(viewer.find.current, 1u);
    EXPECT_EQ(viewer.page, 2u); // the page turns to the match
    EXPECT_TRUE(viewer.scroll_to_current); // and the strip follows
    find_next(viewer, true);
    EXPECT_EQ(viewer.page, 1u); // round the end

    set_find_query(viewer, "alpha"); // on pages 0 and 2: from page 1 the next is on page 2
    EXPECT_EQ(viewer.find.current, 1u);
    EXPECT_EQ(viewer.page, 2u);
    find_next(viewer, false);
    EXPECT_EQ(viewer.page, 0u);

    viewer.find.scroll_to_match = false;
    set_find_query(viewer, "gamma");
    EXPECT_TRUE(viewer.find.matches.empty());
    EXPECT_EQ(viewer.find.current, std::nullopt);
    EXPECT_EQ(viewer.page, 0u); // nothing found: the page stays
    EXPECT_FALSE(viewer.find.scroll_to_match);
    find_next(viewer, true); // Enter without matches does nothing
    EXPECT_EQ(viewer.page, 0u);

    close_find(viewer);
    EXPECT_FALSE(viewer.find.open);
    EXPECT_EQ(viewer.find.query, "gamma"); // it comes back with the field
}
