/*
 * Tests how picture fills and picture objects in an event stream become SVG on page scenes:
 * stretched and tiled fills, rotation taken from the outline, recolouring, tile sizes read from
 * picture headers, metafile pixel sizes chosen by what shows on the page, counting of pictures
 * that cannot be drawn, and sharing of drawn pictures between pages. Helpers make PNG text, wrap
 * events in one 5 x 5 inch page and build picture objects. Tests then search the SVG for exact
 * fragments, whose numbers are points at 72 per inch. The last test compares loads made with and
 * without spare worker places.
 */
#include "core/worker_budget.hpp"
#include "fixtures.hpp"
#include "pictures/base64.hpp"
#include "pictures/picture_builders.hpp"
#include "pictures/picture_recolour.hpp"
#include "pictures/pixel_size.hpp"
#include "pictures/png_encode.hpp"
#include "pubdoc/pictures.hpp"
#include "support/test_fonts.hpp"

#include <gtest/gtest.h>

using namespace folio::pubdoc;
using namespace folio::pubdoc::test;

namespace {

// Builds a PNG of the given size with every byte 0xFF and returns its Base64 text. The pixel count
// is multiplied in size_t, so the 32-bit sizes cannot overflow before the vector is sized.
std::string png_text(std::uint32_t width, std::uint32_t height)
{
    folio::RgbaRaster image { width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0xFF) };
    // Dereferencing assumes the PNG encoding succeeded.
    return folio::pictures::encode_base64(*folio::pictures::encode_png(image));
}

// Loads one 5 x 5 inch page of events, with no fonts unless the text matters.
std::shared_ptr<const Document> load(const std::string& events, bool with_fonts = false)
{
    // Static, so the context with real test fonts is built once and shared by every call that asks
    // for text.
    static const std::shared_ptr<folio::fonts::FontContext> fonts = folio::test::make_test_font_context();
    // The events argument must be one or more comma-separated event objects; they are placed
    // between a 5 x 5 inch startPage (360 x 360 points) and an endPage.
    auto loaded = load_event_stream("[{\"e\":\"startPage\",\"p\":{\"svg:width\":\"5in\",\"svg:height\":\"5in\"}},\n"
            + events + ",\n{\"e\":\"endPage\"}]",
        with_fonts ? *fonts : test_fonts());
    // A failed load is recorded as a failure and returns null, so callers ASSERT on the pointer
    // before using it.
    if (!loaded) {
        ADD_FAILURE() << loaded.error().message();
        return nullptr;
    }
    return *loaded;
}

std::string image_object(const std::string& extra)
{
    // extra must start with a comma. The object sits at 1 inch, 1 inch and is 2 x 1 inches, which
    // in the SVG is x 72, y 72, width 144, height 72.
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
    const std::string svg = standalone_svg(document->pages[0].scene);
    // In points the polygon is (72,144), (187.2,57.6), (230.4,115.2), (115.2,201.6), with centre
    // (151.2,129.6). Its first side (115.2,-86.4) is 144 long, giving the angle atan2(-0.6,0.8) =
    // -36.87 degrees; the style's 30 is not used. The unturned 144 x 72 image is centred there: x
    // = 151.2 - 72 = 79.2, y = 129.6 - 36 = 93.6. The outline path follows the clipped group so
    // the stroke is drawn on top.
    const std::string expected
        = "<clipPath id=\"c1\"><path d=\"M72 144 L187.2 57.6 L230.4 115.2 L115.2 201.6 Z\"/></clipPath>\n"
          "<g clip-path=\"url(#c1)\"><image x=\"79.2\" y=\"93.6\" width=\"144\" height=\"72\" "
          "preserveAspectRatio=\"none\" transform=\"rotate(-36.87 151.2 129.6)\" xlink:href=\"data:image/png;base64,"
        + png + "\"/></g>\n<path d=\"M72 144";
    EXPECT_NE(svg.find(expected), std::string::npos) << svg;
    EXPECT_EQ(document->pages[0].unshown_pictures, 0u);
}

TEST(PictureFill, TurnsWithItsOutlineWhateverTheAngleSays)
{
    // The parser gives 90 for a picture whose rectangle it turned a quarter clockwise (first side pointing down),
    // and an angle in other units for old files: the picture lies along the outline's first side either way.
    const std::string png = png_text(4, 2);
    const std::string outline
        = R"({"e":"drawPolygon","p":{"svg:points":[{"svg:x":"2in","svg:y":"1in"},{"svg:x":"2in","svg:y":"3in"},{"svg:x":"1in","svg:y":"3in"},{"svg:x":"1in","svg:y":"1in"}]}})";
    for (const char* angle : { "90", "-5297" }) {
        auto document = load(
            R"({"e":"setStyle","p":{"draw:fill":"bitmap","style:repeat":"stretch","librevenge:mime-type":"image/png","librevenge:rotate":")"
            + std::string(angle) + R"(","draw:fill-image":")" + png + "\"}},\n" + outline);
        ASSERT_TRUE(document);
        const std::string& svg = document->pages[0].scene.svg;
        // Points (144,72), (144,216), (72,216), (72,72): the first side runs straight down, 144
        // long, so the angle is 90 for both given values. The centre is (108,144), giving x = 108
        // - 72 = 36 and y = 144 - 36 = 108.
        EXPECT_NE(svg.find("<image x=\"36\" y=\"108\" width=\"144\" height=\"72\" preserveAspectRatio=\"none\" "
                           "transform=\"rotate(90 108 144)\""),
            std::string::npos)
            << angle << "\n"
            << svg;
    }
}

TEST(PictureFill, RecolouredPicturesShowInTintsOfTheirColour)
{
    // The parser marks a recoloured picture "greyscale" with the colour as fractions; a black picture recoloured
    // white shows white, as a fill and as a picture object (border art comes as such).
    folio::RgbaRaster black { 1, 1, { 0, 0, 0, 255 } };
    const std::string png = folio::pictures::encode_base64(*folio::pictures::encode_png(black));
    // Red 100%, green 50% and blue 0% of full intensity, in the parser's form with four decimals.
    const std::string recolour
        = R"("draw:color-mode":"greyscale","draw:red":"100.0000%","draw:green":"50.0000%","draw:blue":"0.0000%")";
    auto document = load(
        R"({"e":"setStyle","p":{"draw:fill":"bitmap","style:repeat":"stretch","librevenge:mime-type":"image/png",)"
        + recolour + R"(,"draw:fill-image":")" + png + R"("}},
{"e":"drawRectangle","p":{"svg:x":"0in","svg:y":"0in","svg:width":"1in","svg:height":"1in"}},)"
        + image_object(",\"librevenge:mime-type\":\"image/png\",\"office:binary-data\":\"" + png + "\"," + recolour));
    ASSERT_TRUE(document);
    const std::string svg = folio::pubdoc::standalone_svg(document->pages[0].scene);
    // The black PNG's own text must appear nowhere in the scene.
    EXPECT_EQ(svg.find(png), std::string::npos) << "a picture kept its own colours";
    std::size_t images = 0;
    for (std::size_t at = svg.find("xlink:href=\"data:image/png;base64,"); at != std::string::npos;
         at = svg.find("xlink:href=\"data:image/png;base64,", at + 1)) {
        ++images;
        // 34 is the length of the searched prefix, xlink:href=" (12) plus data:image/png;base64,
        // (22).
        const std::size_t start = at + 34;
        const auto bytes = folio::pictures::decode_base64(svg.substr(start, svg.find('"', start) - start));
        ASSERT_TRUE(bytes);
        const auto decoded = folio::pictures::decode_png(*bytes);
        ASSERT_TRUE(decoded);
        // Black shows as the recolour itself: 50% of 255 rounds to 128, and alpha is kept.
        EXPECT_EQ(decoded->pixels, (std::vector<std::uint8_t> { 255, 128, 0, 255 }));
    }
    // Both the fill and the object must have been recoloured.
    EXPECT_EQ(images, 2u);
}

TEST(PictureFill, TilesHaveThePicturesOwnSizeFromTheBoundingBoxCorner)
{
    const std::string png = png_text(64, 32);
    auto document = load(
        R"({"e":"setStyle","p":{"draw:fill":"bitmap","draw:stroke":"none","librevenge:mime-type":"image/png","draw:fill-image":")"
        + png + R"("}},
{"e":"drawRectangle","p":{"svg:x":"0.5in","svg:y":"0.25in","svg:width":"2in","svg:height":"1in"}})");
    ASSERT_TRUE(document);
    const std::string svg = standalone_svg(document->pages[0].scene);
    // 64 x 32 pixels read at 96 per inch make 48 x 24 points (64 * 72 / 96 = 48). The tile grid
    // starts at the shape's bounding-box corner, 0.5 and 0.25 inch, which is 36 and 18.
    const std::string expected
        = "<pattern id=\"p1\" patternUnits=\"userSpaceOnUse\" x=\"36\" y=\"18\" width=\"48\" height=\"24\">"
          "<image width=\"48\" height=\"24\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,"
        + png + "\"/></pattern>\n<path d=\"M36 18 H180 V90 H36 Z\" fill=\"url(#p1)\"/>\n";
    EXPECT_NE(svg.find(expected), std::string::npos) << svg;
}

TEST(PictureFill, TiledMetafileFillsTheShapeOnce)
{
    // The metafile is drawn for the 2 x 1 inch shape (600 x 300 pixels); read at 96 per inch those pixels would
    // make a 450 x 225 point tile of which only the top-left corner shows.
    const std::string wmf = folio::pictures::encode_base64(folio::test::wmf_filled(0, 0, 100, 100, 0xFF));
    auto document = load(
        R"({"e":"setStyle","p":{"draw:fill":"bitmap","draw:stroke":"none","librevenge:mime-type":"image/wmf","draw:fill-image":")"
        + wmf + R"("}},
{"e":"drawRectangle","p":{"svg:x":"0.5in","svg:y":"0.25in","svg:width":"2in","svg:height":"1in"}})");
    ASSERT_TRUE(document);
    const std::string& svg = document->pages[0].scene.svg;
    // The tile equals the 2 x 1 inch shape, 144 x 72 points, so one copy covers it.
    EXPECT_NE(svg.find("<pattern id=\"p1\" patternUnits=\"userSpaceOnUse\" x=\"36\" y=\"18\" width=\"144\" "
                       "height=\"72\"><image width=\"144\" height=\"72\""),
        std::string::npos)
        << svg.substr(0, 600);
    EXPECT_EQ(document->pages[0].unshown_pictures, 0u);
}

TEST(PictureFill, TileSizeComesFromThePictureHeaderOr32Points)
{
    const std::pair<float, float> fallback { 32, 32 };
    const auto png = folio::pictures::decode_base64(png_text(64, 32));
    ASSERT_TRUE(png);
    // Pixels times 0.75 give points, the 96-per-inch reading: 64 x 32 becomes 48 x 24.
    EXPECT_EQ(picture_tile_size(*png), (std::pair<float, float> { 48, 24 }));
    // A JPEG's start-of-frame marker, after an APP0 segment.
    const std::vector<std::uint8_t> jpeg { 0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0, 20, 0, 40, 1, 1,
        0x11, 0 };
    EXPECT_EQ(picture_tile_size(jpeg), (std::pair<float, float> { 30, 15 }));
    // Data of no known kind falls back to 32 x 32 points.
    EXPECT_EQ(picture_tile_size(std::vector<std::uint8_t> { 0, 0, 0 }), fallback);
    // Six bytes stop inside the 8-byte PNG signature, before the size fields, so the fallback
    // applies.
    EXPECT_EQ(picture_tile_size(std::span(*png).first(6)), fallback);
}

TEST(ImageObject, RotatesOnlyAboveTheThreshold)
{
    const std::string png = png_text(2, 2);
    const std::string data = R"(,"librevenge:mime-type":"image/png","office:binary-data":")" + png + "\"";
    // 0.005 degrees is below the rotation threshold, so the first image gets no transform. The
    // parser's -90, counter-clockwise, becomes SVG rotate(90) about the object's centre (72 + 72,
    // 72 + 36) = (144,108).
    auto document = load(image_object(data + R"(,"librevenge:rotate":"0.005")") + ",\n"
        + image_object(data + R"(,"librevenge:rotate":"-90")"));
    ASSERT_TRUE(document);
    const std::string svg = standalone_svg(document->pages[0].scene);
    const std::string head = "<image x=\"72\" y=\"72\" width=\"144\" height=\"72\" preserveAspectRatio=\"none\"";
    const std::string tail = " xlink:href=\"data:image/png;base64," + png + "\"/>\n";
    // The two images must appear back to back, the first with no transform attribute.
    EXPECT_NE(svg.find(head + tail + head + " transform=\"rotate(90 144 108)\"" + tail), std::string::npos) << svg;
}

TEST(ImageObject, PicturesThatCannotBeDrawnAreCountedOnTheirPage)
{
    // A media type the converter does not draw.
    const std::string webp = R"(,"librevenge:mime-type":"image/webp","office:binary-data":"UklGRgAAAABXRUJQ")";
    auto document = load(image_object(webp) + ",\n" + image_object(webp) + ",\n"
        + image_object(R"(,"librevenge:mime-type":"image/png")") + ",\n"
        + R"({"e":"drawGraphicObject","p":{"svg:x":"1in","svg:y":"1in","svg:width":"0.005pt","svg:height":"1in","librevenge:mime-type":"image/png","office:binary-data":")"
        + png_text(1, 1) + "\"}}");
    ASSERT_TRUE(document);
    // Two undrawable pictures count twice; one without data and one too narrow to see count nothing.
    EXPECT_EQ(document->pages[0].unshown_pictures, 2u);
    // No picture of the four reaches the scene.
    EXPECT_EQ(document->pages[0].scene.svg.find("<image"), std::string::npos);
}

TEST(PictureFill, AnUndrawableFillKeepsTheShapesStroke)
{
    // EMF data that cannot be drawn.
    auto document = load(
        R"({"e":"setStyle","p":{"draw:fill":"bitmap","draw:stroke":"solid","librevenge:mime-type":"image/x-emf","draw:fill-image":"AAAAAAAA"}},
{"e":"drawRectangle","p":{"svg:x":"0in","svg:y":"0in","svg:width":"1in","svg:height":"1in"}})");
    ASSERT_TRUE(document);
    // The fill counts as one unshown picture, yet the solid stroke is still written in its default
    // colour.
    EXPECT_EQ(document->pages[0].unshown_pictures, 1u);
    EXPECT_NE(document->pages[0].scene.svg.find("stroke=\"#000000\""), std::string::npos);
    EXPECT_EQ(document->pages[0].scene.svg.find("<image"), std::string::npos);
}

TEST(ImageObject, TooNarrowToDrawStillPushesTextAside)
{
    // A text frame, then a picture 0.005 points wide standing in its left part: nothing is drawn, but the text
    // starts right of the picture's rectangle (widened by 4 points), as it does for any picture in front.
    const std::string frame
        = R"({"e":"startTextObject","p":{"svg:x":"72pt","svg:y":"72pt","svg:width":"300pt","svg:height":"100pt"}},
{"e":"openParagraph","p":{}},{"e":"openSpan","p":{"style:font-name":"Liberation Sans","fo:font-size":"10pt"}},{"e":"insertText","t":"Behind"},{"e":"closeSpan"},{"e":"closeParagraph"},
{"e":"endTextObject"})";
    // Reads the x of the first <text> element, or -1 if there is none. 9 is the length of <text
    // x=".
    const auto text_x = [](const std::string& svg) {
        const auto at = svg.find("<text x=\"");
        return at == std::string::npos ? -1.0f : std::stof(svg.substr(at + 9));
    };
    auto alone = load(frame, true);
    ASSERT_TRUE(alone);
    // With nothing in front, text starts at the frame's left edge.
    EXPECT_FLOAT_EQ(text_x(alone->pages[0].scene.svg), 72);
    auto pushed = load(frame + ",\n"
            + R"({"e":"drawGraphicObject","p":{"svg:x":"72pt","svg:y":"60pt","svg:width":"0.005pt","svg:height":"120pt","librevenge:mime-type":"image/png","office:binary-data":")"
            + png_text(1, 1) + "\"}}",
        true);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->pages[0].scene.svg.find("<image"), std::string::npos);
    // 72 + 0.005 width + 4 points of widening gives 76.005.
    EXPECT_NEAR(text_x(pushed->pages[0].scene.svg), 76.005f, 0.002f);
}

TEST(PictureSize, MetafilesWhollyOffThePageAreDrawnAtTheSmallestSize)
{
    // A metafile drawn 1 x 1 inch comes out 300 x 300 pixels where any of it can be seen on the 5 x 5 inch page,
    // and 1 x 1 pixel where none of it can: beside the page, or turned so that only its bounding box meets it.
    const std::string wmf = folio::pictures::encode_base64(folio::test::wmf_filled(0, 0, 100, 100, 0xFF));
    const std::string fill
        = R"({"e":"setStyle","p":{"draw:fill":"bitmap","style:repeat":"stretch","librevenge:mime-type":"image/wmf","draw:fill-image":")"
        + wmf + "\"}},\n";
    // A 1 x 1 inch metafile object at the given corner, turned by the given angle.
    const auto object = [&](const std::string& x, const std::string& y, const std::string& rotate) {
        return R"({"e":"drawGraphicObject","p":{"svg:x":")" + x + R"(","svg:y":")" + y
            + R"(","svg:width":"1in","svg:height":"1in","librevenge:rotate":")" + rotate
            + R"(","librevenge:mime-type":"image/wmf","office:binary-data":")" + wmf + "\"}}";
    };
    // A square turned 45 degrees, with corners half an inch from the given centre in inches,
    // filled with the stretched metafile.
    const auto diamond = [&](float cx, float cy) {
        std::string points;
        for (auto [dx, dy] : { std::pair { 0.0f, -0.5f }, { 0.5f, 0.0f }, { 0.0f, 0.5f }, { -0.5f, 0.0f } })
            points += (points.empty() ? "" : ",") + std::string(R"({"svg:x":")") + std::to_string(cx + dx)
                + R"(in","svg:y":")" + std::to_string(cy + dy) + R"(in"})";
        return fill + R"({"e":"drawPolygon","p":{"svg:points":[)" + points + "]}}";
    };
    // At 300 pixels per inch, 1 inch gives 300. Turned 45 degrees about (-0.4,-0.4) inch, the
    // shape's corners lie 0.707 inch out, so its box reaches 0.307 past both page edges. But every
    // point has x + y at most -0.8 + 0.707 = -0.093, never both coordinates positive, so it gets 1
    // pixel. From -0.6, x + y reaches 0.507 and it shows. The diamond at (-0.3,-0.3) reaches only
    // -0.6 + 0.5 = -0.1.
    const struct {
        const char* where;
        std::string events;
        std::uint32_t side;
    } cases[] = {
        { "on the page", object("1in", "1in", "0"), 300 },
        { "half over the left edge", object("-0.5in", "1in", "0"), 300 },
        { "left of the page", object("-2in", "1in", "0"), 1 },
        { "below the page", object("1in", "6in", "0"), 1 },
        { "turned, bounding box over a corner", object("-0.9in", "-0.9in", "45"), 1 },
        { "turned, reaching onto the page", object("-0.6in", "-0.6in", "45"), 300 },
        { "filled diamond over the page", diamond(2, 2), 300 },
        { "filled diamond beside a corner, its box over it", diamond(-0.3f, -0.3f), 1 },
    };
    for (const auto& c : cases) {
        auto document = load(c.events);
        ASSERT_TRUE(document) << c.where;
        const std::string svg = folio::pubdoc::standalone_svg(document->pages[0].scene);
        const auto at = svg.find("base64,");
        ASSERT_NE(at, std::string::npos) << c.where;
        // 7 skips "base64,"; the text runs up to the closing quote.
        const auto bytes = folio::pictures::decode_base64(svg.substr(at + 7, svg.find('"', at) - at - 7));
        ASSERT_TRUE(bytes) << c.where;
        const auto size = folio::pictures::read_pixel_size(*bytes);
        ASSERT_TRUE(size) << c.where;
        EXPECT_EQ(size->width, c.side) << c.where;
        EXPECT_EQ(size->height, c.side) << c.where;
    }
}

TEST(DrawnPictures, ScenesNameThemAndHoldEachOnceWithThePixelsTheLoadKeeps)
{
    // The same metafile twice on one page and once on the next, and a PNG passed through on both: the scenes name
    // the pictures and hold each once, the PNG's bytes shared by both pages. Written out on its own, a scene carries
    // what it names as data URLs, the PNG as the text it came as.
    const std::string wmf = folio::pictures::encode_base64(folio::test::wmf_filled(0, 0, 100, 100, 0xFF));
    const std::string metafile
        = image_object(R"(,"librevenge:mime-type":"image/wmf","office:binary-data":")" + wmf + "\"");
    const std::string png = png_text(2, 2);
    const std::string page = "{\"e\":\"startPage\",\"p\":{\"svg:width\":\"5in\",\"svg:height\":\"5in\"}},\n";
    const std::string events = "[" + page + metafile + ",\n"
        + image_object(R"(,"librevenge:mime-type":"image/png","office:binary-data":")" + png + "\"") + ",\n" + metafile
        + ",\n{\"e\":\"endPage\"},\n" + page + metafile + ",\n"
        + image_object(R"(,"librevenge:mime-type":"image/png","office:binary-data":")" + png + "\"")
        + ",\n{\"e\":\"endPage\"}]";
    // Both keeping modes must give the same scene text. Only whether decoded pixels are held
    // besides the PNG differs.
    for (const auto keeping : { PictureKeeping::Png, PictureKeeping::Pixels }) {
        auto loaded = load_event_stream(events, test_fonts(), keeping);
        ASSERT_TRUE(loaded);
        const auto& pages = (*loaded)->pages;
        ASSERT_EQ(pages.size(), 2u);
        ASSERT_EQ(pages[0].scene.pictures.size(), 1u);
        ASSERT_EQ(pages[1].scene.pictures.size(), 1u);
        // The entries compare equal across pages, so the metafile met three times is held as one
        // picture.
        EXPECT_EQ(pages[0].scene.pictures[0], pages[1].scene.pictures[0]);
        const auto& picture = *pages[0].scene.pictures[0];
        EXPECT_EQ(picture.pixels() != nullptr, keeping == PictureKeeping::Pixels);
        // 2 inches at 300 per inch make 600 pixels.
        EXPECT_EQ(picture.width(), 600u);

        const std::string& svg = pages[0].scene.svg;
        std::size_t named = 0;
        // The page names the metafile drawn:0 at both places instead of carrying its bytes.
        for (std::size_t at = svg.find("xlink:href=\"drawn:0\"/>"); at != std::string::npos;
             at = svg.find("xlink:href=\"drawn:0\"/>", at + 1))
            ++named;
        EXPECT_EQ(named, 2u) << svg;
        EXPECT_NE(svg.find("xlink:href=\"passed:0\"/>"), std::string::npos) << svg;
        ASSERT_EQ(pages[0].scene.passed.size(), 1u);
        ASSERT_EQ(pages[1].scene.passed.size(), 1u);
        EXPECT_EQ(pages[0].scene.passed[0].media_type, "image/png");
        EXPECT_EQ(pages[0].scene.passed[0].bytes, pages[1].scene.passed[0].bytes);

        // Written out on its own, each drawn:N becomes a PNG data URL of that picture, and
        // passed:N becomes the PNG's original Base64 text.
        const std::string url = "data:image/png;base64," + folio::pictures::encode_base64(picture.png());
        std::string expected = svg;
        for (std::size_t at; (at = expected.find("drawn:0")) != std::string::npos;)
            expected.replace(at, 7, url);
        expected.replace(expected.find("passed:0"), 8, "data:image/png;base64," + png);
        EXPECT_EQ(standalone_svg(pages[0].scene), expected);
        // A name with nothing beside it is left as it is.
        PageScene unheld { "<image xlink:href=\"drawn:3\"/><image xlink:href=\"passed:1\"/>", pages[0].scene.pictures,
            pages[0].scene.passed };
        // There is only one entry of each kind, so names 3 and 1 have nothing beside them.
        EXPECT_EQ(standalone_svg(unheld), unheld.svg);
    }
}

TEST(DrawnPictures, PagesAreTheSameWhicheverThreadDrewThePictures)
{
    // Pictures are drawn ahead on a spare place of the worker budget while the walk goes on. Whichever thread drew
    // them, the pages must come out as a walk converting each where it meets it makes them: the same scenes, the
    // same pictures in the same places, a picture met twice held once, the same count of pictures not shown.
    auto wmf = [](std::uint32_t colour) {
        return folio::pictures::encode_base64(folio::test::wmf_filled(0, 0, 100, 100, colour));
    };
    // A 2 x 1 inch metafile object at the given x and 1 inch down; extra is appended after the
    // data.
    const auto object = [&](const std::string& x, const std::string& text, const std::string& extra = "") {
        return R"({"e":"drawGraphicObject","p":{"svg:x":")" + x
            + R"(","svg:y":"1in","svg:width":"2in","svg:height":"1in","librevenge:mime-type":"image/wmf","office:binary-data":")"
            + text + "\"" + extra + "}},\n";
    };
    // The master page's content: a stretched metafile fill on a 1 x 3 inch rectangle, replayed on
    // each page that names master M.
    const std::string fill
        = R"({"e":"setStyle","p":{"draw:fill":"bitmap","style:repeat":"stretch","librevenge:mime-type":"image/wmf","draw:fill-image":")"
        + wmf(0xFF) + "\"}},\n"
        + R"({"e":"drawRectangle","p":{"svg:x":"0in","svg:y":"0in","svg:width":"1in","svg:height":"3in"}},)" + "\n";
    const std::string recolour
        = R"(,"draw:color-mode":"greyscale","draw:red":"100.0000%","draw:green":"50.0000%","draw:blue":"0.0000%")";
    // Data that cannot be drawn, expected to be page 0's one unshown picture.
    const std::string broken = folio::pictures::encode_base64(folio::test::Bytes { 0xD7, 0xCD, 0xC6, 0x9A, 0, 0 });
    const std::string page
        = R"({"e":"startPage","p":{"librevenge:master-page-name":"M","svg:width":"5in","svg:height":"5in"}},)"
          "\n";
    // The object at 2in repeats the one at 1in with the same data and size, so it is held once.
    // The one at -4in uses that data too but lies off the page, so it is drawn at another size and
    // held apart.
    const std::string events = "[{\"e\":\"startMasterPage\",\"p\":{\"librevenge:master-page-name\":\"M\"}},\n" + fill
        + "{\"e\":\"endMasterPage\"},\n" + page + object("1in", wmf(0xFF00)) + object("1.5in", wmf(0xFF0000))
        + object("2in", wmf(0xFF00)) + object("-4in", wmf(0xFF00)) + object("1in", wmf(0xFF00), recolour)
        + object("3in", broken) + object("1in", wmf(0x808080)) + "{\"e\":\"endPage\"},\n" + page
        + object("1in", wmf(0x654321)) + object("2in", wmf(0xFF0000)) + "{\"e\":\"endPage\"}]";

    const auto load_with = [&](bool helpers, PictureKeeping keeping) {
        std::vector<std::unique_ptr<folio::WorkerPlace>> held;
        // Without helpers, every place of the process budget is taken before loading, so no spare
        // place is left and the walk converts each picture itself. held keeps the places until the
        // lambda returns.
        for (unsigned i = 0; !helpers && i < folio::WorkerBudget::process().places(); ++i)
            held.push_back(std::make_unique<folio::WorkerPlace>(folio::WorkerBudget::process()));
        auto loaded = load_event_stream(events, test_fonts(), keeping);
        EXPECT_TRUE(loaded);
        // A failed load returns null after the failure has been recorded.
        return loaded ? *loaded : nullptr;
    };
    for (const auto keeping : { PictureKeeping::Png, PictureKeeping::Pixels }) {
        const auto alone = load_with(false, keeping);
        ASSERT_TRUE(alone);
        ASSERT_EQ(alone->pages.size(), 2u);
        EXPECT_EQ(alone->pages[0].unshown_pictures, 1u);
        EXPECT_EQ(alone->pages[0].scene.pictures.size(), 6u); // the fill, 3 metafiles, the one off the page, 1 tinted
        // Several rounds give the helper thread different timings.
        for (int round = 0; round < 3; ++round) {
            const auto helped = load_with(true, keeping);
            ASSERT_TRUE(helped);
            ASSERT_EQ(helped->pages.size(), alone->pages.size());
            for (std::size_t p = 0; p < alone->pages.size(); ++p) {
                const Page& a = alone->pages[p];
                const Page& b = helped->pages[p];
                EXPECT_EQ(b.scene.svg, a.scene.svg) << "page " << p;
                EXPECT_EQ(b.unshown_pictures, a.unshown_pictures) << "page " << p;
                ASSERT_EQ(b.scene.pictures.size(), a.scene.pictures.size()) << "page " << p;
                for (std::size_t i = 0; i < a.scene.pictures.size(); ++i) {
                    const auto& x = *a.scene.pictures[i];
                    const auto& y = *b.scene.pictures[i];
                    EXPECT_EQ(y.png(), x.png()) << "page " << p << " picture " << i;
                    EXPECT_EQ(bool(y.pixels()), bool(x.pixels())) << "page " << p << " picture " << i;
                    // Held once where the walk alone holds it once.
                    for (std::size_t q = 0; q < alone->pages.size(); ++q) {
                        for (std::size_t j = 0; j < alone->pages[q].scene.pictures.size(); ++j) {
                            // Sharing must match exactly: two entries are the same object in the
                            // helped load just where they are in the lone one.
                            EXPECT_EQ(helped->pages[q].scene.pictures[j] == b.scene.pictures[i],
                                alone->pages[q].scene.pictures[j] == a.scene.pictures[i]);
                        }
                    }
                }
            }
        }
    }
}
