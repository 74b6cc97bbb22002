#include "fixtures.hpp"
#include "pictures/base64.hpp"
#include "pictures/picture_builders.hpp"
#include "pictures/png_encode.hpp"
#include "pubdoc/pictures.hpp"
#include "support/test_fonts.hpp"

#include <gtest/gtest.h>

using namespace folio::pubdoc;
using namespace folio::pubdoc::test;

namespace {

std::string png_text(std::uint32_t width, std::uint32_t height)
{
    folio::pictures::RgbaImage image { { width, height },
        std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0xFF) };
    return folio::pictures::encode_base64(*folio::pictures::encode_png(image));
}

// Loads one 5 x 5 inch page of events, with no fonts unless the text matters.
std::shared_ptr<const Document> load(const std::string& events, bool with_fonts = false)
{
    static const std::shared_ptr<folio::fonts::FontContext> fonts = folio::test::make_test_font_context();
    auto loaded = load_event_stream("[{\"e\":\"startPage\",\"p\":{\"svg:width\":\"5in\",\"svg:height\":\"5in\"}},\n"
            + events + ",\n{\"e\":\"endPage\"}]",
        with_fonts ? *fonts : test_fonts());
    if (!loaded) {
        ADD_FAILURE() << loaded.error().message();
        return nullptr;
    }
    return *loaded;
}

std::string image_object(const std::string& extra)
{
    return R"({"e":"drawGraphicObject","p":{"svg:x":"1in","svg:y":"1in","svg:width":"2in","svg:height":"1in")" + extra
        + "}}";
}

} // namespace

TEST(PictureFill, StretchedFillIsTurnedAboutTheCentreAndClippedToTheOutline)
{
    // A 2 x 1 inch rectangle turned so that its sides run along (0.8, -0.6) and (0.6, 0.8).
    const std::string png = png_text(4, 2);
    auto document = load(
        R"({"e":"setStyle","p":{"draw:fill":"bitmap","draw:stroke":"solid","style:repeat":"stretch","librevenge:rotate":"30","librevenge:mime-type":"image/png","draw:fill-image":")"
        + png + R"("}},
{"e":"drawPolygon","p":{"svg:points":[{"svg:x":"1in","svg:y":"2in"},{"svg:x":"2.6in","svg:y":"0.8in"},{"svg:x":"3.2in","svg:y":"1.6in"},{"svg:x":"1.6in","svg:y":"2.8in"}]}})");
    ASSERT_TRUE(document);
    const std::string& svg = document->pages[0].scene.svg;
    const std::string expected
        = "<clipPath id=\"c1\"><path d=\"M72 144 L187.2 57.6 L230.4 115.2 L115.2 201.6 Z\"/></clipPath>\n"
          "<g clip-path=\"url(#c1)\"><image x=\"79.2\" y=\"93.6\" width=\"144\" height=\"72\" "
          "preserveAspectRatio=\"none\" transform=\"rotate(-30 151.2 129.6)\" xlink:href=\"data:image/png;base64,"
        + png + "\"/></g>\n<path d=\"M72 144";
    EXPECT_NE(svg.find(expected), std::string::npos) << svg;
    EXPECT_EQ(document->pages[0].unshown_pictures, 0u);
}

TEST(PictureFill, TilesHaveThePicturesOwnSizeFromTheBoundingBoxCorner)
{
    const std::string png = png_text(64, 32);
    auto document = load(
        R"({"e":"setStyle","p":{"draw:fill":"bitmap","draw:stroke":"none","librevenge:mime-type":"image/png","draw:fill-image":")"
        + png + R"("}},
{"e":"drawRectangle","p":{"svg:x":"0.5in","svg:y":"0.25in","svg:width":"2in","svg:height":"1in"}})");
    ASSERT_TRUE(document);
    const std::string& svg = document->pages[0].scene.svg;
    const std::string expected
        = "<pattern id=\"p1\" patternUnits=\"userSpaceOnUse\" x=\"36\" y=\"18\" width=\"48\" height=\"24\">"
          "<image width=\"48\" height=\"24\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,"
        + png + "\"/></pattern>\n<path d=\"M36 18 H180 V90 H36 Z\" fill=\"url(#p1)\"/>\n";
    EXPECT_NE(svg.find(expected), std::string::npos) << svg;
}

TEST(PictureFill, TileSizeComesFromThePictureHeaderOr32Points)
{
    const std::pair<float, float> fallback { 32, 32 };
    EXPECT_EQ(picture_tile_size("data:image/png;base64," + png_text(64, 32)), (std::pair<float, float> { 48, 24 }));
    // A JPEG's start-of-frame marker, after an APP0 segment.
    const std::vector<std::uint8_t> jpeg { 0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0, 20, 0, 40, 1, 1,
        0x11, 0 };
    EXPECT_EQ(picture_tile_size("data:image/jpeg;base64," + folio::pictures::encode_base64(jpeg)),
        (std::pair<float, float> { 30, 15 }));
    EXPECT_EQ(picture_tile_size("data:;base64,AAAA"), fallback);
    EXPECT_EQ(picture_tile_size("data:image/png;base64,iVBORw"), fallback);
    EXPECT_EQ(picture_tile_size("data:image/png," + png_text(64, 32)), fallback);
}

TEST(ImageObject, RotatesOnlyAboveTheThreshold)
{
    const std::string png = png_text(2, 2);
    const std::string data = R"(,"librevenge:mime-type":"image/png","office:binary-data":")" + png + "\"";
    auto document = load(image_object(data + R"(,"librevenge:rotate":"0.005")") + ",\n"
        + image_object(data + R"(,"librevenge:rotate":"-90")"));
    ASSERT_TRUE(document);
    const std::string& svg = document->pages[0].scene.svg;
    const std::string head = "<image x=\"72\" y=\"72\" width=\"144\" height=\"72\" preserveAspectRatio=\"none\"";
    const std::string tail = " xlink:href=\"data:image/png;base64," + png + "\"/>\n";
    EXPECT_NE(svg.find(head + tail + head + " transform=\"rotate(90 144 108)\"" + tail), std::string::npos) << svg;
}

TEST(ImageObject, PicturesThatCannotBeDrawnAreCountedOnTheirPage)
{
    const std::string webp = R"(,"librevenge:mime-type":"image/webp","office:binary-data":"UklGRgAAAABXRUJQ")";
    auto document = load(image_object(webp) + ",\n" + image_object(webp) + ",\n"
        + image_object(R"(,"librevenge:mime-type":"image/png")") + ",\n"
        + R"({"e":"drawGraphicObject","p":{"svg:x":"1in","svg:y":"1in","svg:width":"0.005pt","svg:height":"1in","librevenge:mime-type":"image/png","office:binary-data":")"
        + png_text(1, 1) + "\"}}");
    ASSERT_TRUE(document);
    // Two undrawable pictures count twice; one without data and one too narrow to see count nothing.
    EXPECT_EQ(document->pages[0].unshown_pictures, 2u);
    EXPECT_EQ(document->pages[0].scene.svg.find("<image"), std::string::npos);
}

TEST(PictureFill, AnUndrawableFillKeepsTheShapesStroke)
{
    auto document = load(
        R"({"e":"setStyle","p":{"draw:fill":"bitmap","draw:stroke":"solid","librevenge:mime-type":"image/x-emf","draw:fill-image":"AAAAAAAA"}},
{"e":"drawRectangle","p":{"svg:x":"0in","svg:y":"0in","svg:width":"1in","svg:height":"1in"}})");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pages[0].unshown_pictures, 1u);
    EXPECT_NE(document->pages[0].scene.svg.find("stroke=\"#000000\""), std::string::npos);
    EXPECT_EQ(document->pages[0].scene.svg.find("<image"), std::string::npos);
}

TEST(ImageObject, TooNarrowToDrawStillPushesTextAside)
{
    // A text frame, then a picture 0.005 points wide standing in its left part: nothing is drawn, but the text
    // starts right of the picture's rectangle (widened by 4 points), as it does for any picture in front.
    const std::string frame = R"({"e":"startTextObject","p":{"svg:x":"72pt","svg:y":"72pt","svg:width":"300pt","svg:height":"100pt"}},
{"e":"openParagraph","p":{}},{"e":"openSpan","p":{"style:font-name":"Liberation Sans","fo:font-size":"10pt"}},{"e":"insertText","t":"Behind"},{"e":"closeSpan"},{"e":"closeParagraph"},
{"e":"endTextObject"})";
    const auto text_x = [](const std::string& svg) {
        const auto at = svg.find("<text x=\"");
        return at == std::string::npos ? -1.0f : std::stof(svg.substr(at + 9));
    };
    auto alone = load(frame, true);
    ASSERT_TRUE(alone);
    EXPECT_FLOAT_EQ(text_x(alone->pages[0].scene.svg), 72);
    auto pushed = load(frame + ",\n"
        + R"({"e":"drawGraphicObject","p":{"svg:x":"72pt","svg:y":"60pt","svg:width":"0.005pt","svg:height":"120pt","librevenge:mime-type":"image/png","office:binary-data":")"
        + png_text(1, 1) + "\"}}", true);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->pages[0].scene.svg.find("<image"), std::string::npos);
    EXPECT_NEAR(text_x(pushed->pages[0].scene.svg), 76.005f, 0.002f);
}
