#include "app/viewer_logic.hpp"

#include <gtest/gtest.h>

using namespace folio::app;
using folio::renderer::PageImage;
using folio::renderer::RenderResponse;

TEST(ViewerZoom, EffectiveZoom)
{
    struct Case {
        ZoomMode mode;
        float zoom;
        std::optional<std::uint32_t> image_width;
        float pixels_per_point;
        float page_width;
        float expected;
    };
    const Case cases[] = {
        { ZoomMode::Custom, 2.5f, 640, 1, 612, 2.5f }, // Custom ignores the image
        { ZoomMode::WholePage, 3, std::nullopt, 1, 612, 1 }, // nothing on screen yet
        { ZoomMode::PageWidth, 3, 816, 1, 612, 1 }, // 816 px for a Letter page at 96 dpi
        { ZoomMode::PageWidth, 3, 1632, 2, 612, 1 }, // the same on a HiDPI screen
        { ZoomMode::WholePage, 1, 544, 1, 612, 544.f / 816.f },
        { ZoomMode::WholePage, 1, 128, 1, 0, 96 }, // a page without width counts as 1 point wide
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(effective_zoom(c.mode, c.zoom, c.image_width, c.pixels_per_point, c.page_width), c.expected)
            << c.expected;
}

TEST(ViewerZoom, StepsInAndOutFromEveryStepAndBetween)
{
    for (std::size_t i = 0; i < ZOOM_STEPS.size(); ++i) {
        float step = ZOOM_STEPS[i];
        EXPECT_EQ(zoom_step_in(step), ZOOM_STEPS[std::min(i + 1, ZOOM_STEPS.size() - 1)]) << step;
        EXPECT_EQ(zoom_step_out(step), ZOOM_STEPS[i == 0 ? 0 : i - 1]) << step;
    }
    struct Case {
        float from;
        float in;
        float out;
    };
    const Case between[] = {
        { 0.9f, 1.0f, 0.75f }, // a fitted page at 90 %
        { 1.005f, 1.25f, 0.75f }, // within 0.01 of a step counts as the step
        { 0.1f, 0.25f, 0.25f }, // below the smallest step
        { 5.0f, 4.0f, 4.0f }, // above the largest
        { 0.333f, 0.5f, 0.25f },
    };
    for (const auto& c : between) {
        EXPECT_EQ(zoom_step_in(c.from), c.in) << c.from;
        EXPECT_EQ(zoom_step_out(c.from), c.out) << c.from;
    }
}

TEST(ViewerZoom, PageScale)
{
    Size letter { 612, 792 };
    EXPECT_FLOAT_EQ(page_scale(ZoomMode::WholePage, 1, { 660, 1000 }, letter), 1.0f); // width decides
    EXPECT_FLOAT_EQ(page_scale(ZoomMode::WholePage, 1, { 2000, 444 }, letter), 396.f / 792.f); // height decides
    EXPECT_FLOAT_EQ(page_scale(ZoomMode::PageWidth, 1, { 2000, 444 }, letter), 1952.f / 612.f);
    EXPECT_FLOAT_EQ(page_scale(ZoomMode::Custom, 1.5f, { 10, 10 }, letter), 2.0f);
    // A very narrow window still shows the page 40 points wide.
    EXPECT_FLOAT_EQ(page_scale(ZoomMode::PageWidth, 1, { 30, 500 }, letter) * 612, 40);
    // A page without size is treated as 1 point, not divided by.
    EXPECT_FLOAT_EQ(page_scale(ZoomMode::WholePage, 1, { 148, 148 }, { 0, 0 }), 100);
}

TEST(ViewerZoom, WheelZoomStaysWithinLimitsAndKeepsThePointerPoint)
{
    EXPECT_NEAR(wheel_zoom(1, 1), 1.1f, 1e-6);
    EXPECT_EQ(wheel_zoom(3.9f, 5), MAX_ZOOM);
    EXPECT_EQ(wheel_zoom(0.3f, -5), MIN_ZOOM);
    EXPECT_EQ(wheel_zoom(2, 1e9f), MAX_ZOOM);
    // The page point under the pointer (content 300 = scroll 200 + pointer 100, page from 24) stays there when the
    // scale doubles.
    EXPECT_FLOAT_EQ(scroll_keeping_point(200, 100, 24, 1, 24, 2), 2 * 276 + 24 - 100);
    // A page centred in a wide view (origin 300) that grows past the view: the point keeps its place.
    EXPECT_FLOAT_EQ(scroll_keeping_point(0, 400, 300, 1, 24, 2), 0); // the point would lie left of the start
    EXPECT_FLOAT_EQ(scroll_keeping_point(0, 500, 300, 1, 24, 4), 4 * 200 + 24 - 500);
    EXPECT_FLOAT_EQ(page_origin(400, 1000), 300); // centred
    EXPECT_FLOAT_EQ(page_origin(2000, 1000), 24); // the margin around a page larger than the view
}

TEST(ViewerRequests, WantedPixelWidths)
{
    struct Case {
        float displayed;
        float pixels_per_point;
        std::uint32_t expected;
    };
    const Case cases[] = {
        { 816, 1, 832 }, // 25.5 × 32 rounds up
        { 815, 1, 800 },
        { 600, 1.5f, 896 },
        { 10, 1, 64 },
        { 0, 1, 64 },
        { 7990, 1, 8000 },
        { 20000, 2, 8000 },
        { std::numeric_limits<float>::quiet_NaN(), 1, 64 },
        { std::numeric_limits<float>::infinity(), 1, 8000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(wanted_pixel_width(c.displayed, c.pixels_per_point), c.expected) << c.displayed;
}

TEST(ViewerRequests, AskOnlyWhenNeitherTheImageNorTheWaitingRequestFits)
{
    ImageKey wanted { 2, 832 };
    EXPECT_TRUE(needs_request(std::nullopt, std::nullopt, wanted));
    EXPECT_FALSE(needs_request(wanted, std::nullopt, wanted));
    EXPECT_FALSE(needs_request(ImageKey { 1, 832 }, wanted, wanted)); // already asked: no second request
    EXPECT_TRUE(needs_request(ImageKey { 2, 800 }, ImageKey { 1, 832 }, wanted)); // other width, other page
}

TEST(ViewerRequests, TakeResponse)
{
    auto response = [](bool image, std::size_t page, bool thumbnail) {
        RenderResponse r;
        if (image)
            r.image = PageImage { 1, 1, { 0, 0, 0, 0 } };
        r.page_index = page;
        r.thumbnail = thumbnail;
        return r;
    };
    struct Case {
        RenderResponse response;
        std::optional<ImageKey> pending;
        ResponseUse expected;
        const char* why;
    };
    const Case cases[] = {
        { response(true, 2, true), std::nullopt, ResponseUse::Thumbnail, "thumbnail" },
        { response(true, 3, true), std::nullopt, ResponseUse::Drop, "thumbnail index out of range" },
        { response(false, 0, true), std::nullopt, ResponseUse::Drop, "nothing drawn" },
        { response(true, 1, false), ImageKey { 1, 832 }, ResponseUse::PageImage, "the page waited for" },
        { response(true, 0, false), ImageKey { 1, 832 }, ResponseUse::Drop, "stale page" },
        { response(true, 1, false), std::nullopt, ResponseUse::Drop, "nothing asked" },
        { response(false, 1, false), ImageKey { 1, 832 }, ResponseUse::Drop, "the page could not be drawn" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(response_use(c.response, 3, c.pending), c.expected) << c.why;
}

TEST(ViewerTexts, LabelsPillsAndChips)
{
    EXPECT_EQ(page_label(0, 1), "Page 1 of 1");
    EXPECT_EQ(page_label(11, 12), "Page 12 of 12");
    EXPECT_EQ(zoom_percent_text(1.25f), "125%");
    EXPECT_EQ(zoom_percent_text(0.6666f), "67%");

    EXPECT_EQ(busy_text(0, 12), "Saving");
    EXPECT_EQ(busy_text(3, 12), "Saving 3 of 12");
    EXPECT_EQ(busy_text(1, 1), "Saving"); // one page: no count
    EXPECT_EQ(busy_text(15, 12), "Saving 12 of 12"); // capped
    EXPECT_EQ(busy_text(0, 0, "Printing"), "Printing"); // the print dialog not yet answered
    EXPECT_EQ(busy_text(2, 5, "Printing"), "Printing 2 of 5");
    EXPECT_EQ(busy_fraction(0, 12), std::nullopt);
    EXPECT_FLOAT_EQ(*busy_fraction(3, 12), 0.25f);
    EXPECT_FLOAT_EQ(*busy_fraction(15, 12), 1.0f);

    EXPECT_EQ(unshown_pictures_text(1), "1 picture can't be shown");
    EXPECT_EQ(unshown_pictures_text(3), "3 pictures can't be shown");

    std::vector<folio::pubdoc::Page> pages(3);
    pages[0].replaced_fonts = { "Futura", "Bodoni" };
    pages[2].replaced_fonts = { "futura", "Futura", "Gill Sans" }; // names compare exactly
    auto names = replaced_font_names(pages);
    EXPECT_EQ(names, (std::vector<std::string> { "Futura", "Bodoni", "futura", "Gill Sans" }));
    EXPECT_EQ(fonts_replaced_text(1), "1 font replaced");
    EXPECT_EQ(fonts_replaced_text(names.size()), "4 fonts replaced");
    EXPECT_EQ(fonts_replaced_hover({ "Futura", "Bodoni" }),
        "Not installed on this computer, so a similar font is used: Futura, Bodoni");

    pages[0].width = 841.9f; // landscape A4
    pages[0].height = 595.3f;
    EXPECT_EQ(document_facts(pages), "3 pages  \u00b7  A4");
    EXPECT_EQ(document_facts(std::span(pages).first(1)), "1 page  \u00b7  A4");
}

TEST(ViewerSaving, NamesFoldersAndThePicturesSheet)
{
    EXPECT_EQ(document_stem("/home/ann/flyer.pub", "Publication"), "flyer");
    EXPECT_EQ(document_stem("/home/ann/club.news.pub", "Publication"), "club.news");
    EXPECT_EQ(document_stem("/", "Publication"), "Publication");
    EXPECT_EQ(document_folder("/home/ann/flyer.pub"), "/home/ann");

    EXPECT_EQ(pixel_size_sentence(612, 792, 150),
        "Each page is 1275 \u00d7 1650 pixels. 300 dpi suits printing; 150 suits the screen and email.");
    struct Case {
        float width;
        int dpi;
        std::string pixels;
    };
    const Case sides[] = {
        { 595.3f, 96, "794" }, // 793.7
        { 3, 36, "2" }, // 1.5 rounds away from zero
        { 0.1f, 36, "1" }, // at least one pixel
        { 0, 600, "1" }, { 3e38f, 600, "1000000000000000" }, // an absurd page does not overflow
    };
    for (const auto& c : sides)
        EXPECT_NE(pixel_size_sentence(c.width, 72, c.dpi).find("is " + c.pixels + " \u00d7"), std::string::npos)
            << c.width;

    EXPECT_EQ(all_pages_choice(12), "All 12 pages");
    EXPECT_EQ(one_page_choice(2), "Page 3 only");
    EXPECT_EQ(pictures_label(1), std::nullopt);
    EXPECT_EQ(pictures_label(12), "12 pictures");
}
