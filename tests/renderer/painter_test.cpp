// Each construct of the page scene, drawn at one pixel per point, checked at a few probe points.

#include "renderer/scene_reader.hpp"
#include "scene_helpers.hpp"

#include <cmath>

namespace folio::test {
namespace {

    // One check: the colour expected at a pixel, and the tolerance handed to near for that check.
    struct Probe {
        int x;
        int y;
        Rgba colour;
        // Most checks allow 3; antialiased, gradient and JPEG checks set their own.
        int tolerance = 3;
    };

    // A named scene body and its probes; the name labels the trace and, on failure, the PNG file
    // written.
    struct ConstructCase {
        const char* name;
        std::string body;
        std::vector<Probe> probes;
    };

    // Opaque colours in red, green, blue, alpha order, as pixel returns them.
    constexpr Rgba WHITE { 255, 255, 255, 255 };
    constexpr Rgba RED { 255, 0, 0, 255 };
    constexpr Rgba GREEN { 0, 255, 0, 255 };
    constexpr Rgba BLUE { 0, 0, 255, 255 };
    constexpr Rgba BLACK { 0, 0, 0, 255 };

    // Each body is wrapped by scene at its default size and drawn 100 pixels wide, one pixel per
    // point. Worked values: half-opaque red over white gives 255 × 0.5 = 127.5, so 128 in green
    // and blue. A 10-wide stroke along y 50 covers 45 to 55. Butt caps end at x 90, so x 93 is
    // white, while square caps reach 95. Dashes of 10 on and 10 off from x 0 put 5 and 25 in
    // dashes and 15 in a gap.
    std::vector<ConstructCase> construct_cases()
    {
        // Square from 10 to 90 on both axes: probes at 5 and 95 fall outside it.
        const std::string square = "M10 10 H90 V90 H10 Z";
        return {
            { "solid fill", "<path d=\"" + square + "\" fill=\"#ff0000\" stroke=\"none\"/>\n",
                { { 50, 50, RED }, { 5, 5, WHITE }, { 95, 95, WHITE } } },
            { "fill opacity", "<path d=\"" + square + "\" fill=\"#ff0000\" fill-opacity=\"0.5\" stroke=\"none\"/>\n",
                { { 50, 50, { 255, 128, 128, 255 }, 2 } } },
            { "even-odd fill rule leaves the inner square empty",
                "<path d=\"M10 10 H90 V90 H10 Z M30 30 H70 V70 H30 Z \" fill=\"#ff0000\" fill-rule=\"evenodd\" "
                "stroke=\"none\"/>\n",
                { { 50, 50, WHITE }, { 20, 20, RED } } },
            { "non-zero fill rule fills it",
                "<path d=\"M10 10 H90 V90 H10 Z M30 30 H70 V70 H30 Z \" fill=\"#ff0000\" stroke=\"none\"/>\n",
                { { 50, 50, RED } } },
            { "stroke with butt caps",
                "<path d=\"M10 50 L90 50 \" fill=\"none\" stroke=\"#0000ff\" stroke-width=\"10\"/>\n",
                { { 50, 50, BLUE }, { 50, 47, BLUE }, { 50, 40, WHITE }, { 93, 50, WHITE } } },
            { "stroke with square caps",
                "<path d=\"M10 50 L90 50 \" fill=\"none\" stroke=\"#0000ff\" stroke-width=\"10\" "
                "stroke-linecap=\"square\"/>\n",
                { { 93, 50, BLUE } } },
            { "stroke opacity",
                "<path d=\"M10 50 L90 50 \" fill=\"none\" stroke=\"#0000ff\" stroke-width=\"10\" "
                "stroke-opacity=\"0.5\"/>\n",
                { { 50, 50, { 128, 128, 255, 255 }, 2 } } },
            { "dashes",
                "<path d=\"M0 50 L100 50 \" fill=\"none\" stroke=\"#0000ff\" stroke-width=\"4\" stroke-dasharray=\"10 "
                "10\"/>\n",
                { { 5, 50, BLUE }, { 15, 50, WHITE }, { 25, 50, BLUE } } },
            { "filled shadow under the shape",
                "<path transform=\"translate(10 10)\" d=\"M10 10 H60 V60 H10 Z\" fill=\"#808080\" fill-opacity=\"1\" "
                "stroke=\"none\"/>\n"
                "<path d=\"M10 10 H60 V60 H10 Z\" fill=\"#ff0000\" stroke=\"none\"/>\n",
                { { 30, 30, RED }, { 65, 65, { 128, 128, 128, 255 } }, { 15, 65, WHITE } } },
            { "linear gradient from top to bottom",
                "<linearGradient id=\"g1\" x1=\"0.5\" y1=\"0\" x2=\"0.5\" y2=\"1\"><stop offset=\"0\" "
                "stop-color=\"#ff0000\" "
                "stop-opacity=\"1\"/><stop offset=\"1\" stop-color=\"#0000ff\" stop-opacity=\"1\"/></linearGradient>\n"
                "<path d=\"M0 20 H100 V80 H0 Z\" fill=\"url(#g1)\" stroke=\"none\"/>\n",
                { { 50, 20, { 253, 0, 2, 255 }, 4 }, { 50, 79, { 2, 0, 253, 255 }, 4 },
                    { 50, 50, { 128, 0, 128, 255 }, 4 }, { 50, 10, WHITE } } },
            { "linear gradient stop opacity",
                "<linearGradient id=\"g1\" x1=\"0\" y1=\"0.5\" x2=\"1\" y2=\"0.5\"><stop offset=\"0\" "
                "stop-color=\"#000000\" "
                "stop-opacity=\"0.5\"/><stop offset=\"1\" stop-color=\"#000000\" "
                "stop-opacity=\"0.5\"/></linearGradient>\n"
                "<path d=\""
                    + square + "\" fill=\"url(#g1)\" stroke=\"none\"/>\n",
                { { 50, 50, { 128, 128, 128, 255 }, 2 } } },
            { "radial gradient about the centre",
                "<radialGradient id=\"g2\" cx=\"0.5\" cy=\"0.5\" r=\"0.71\" fx=\"0.5\" fy=\"0.5\"><stop offset=\"0\" "
                "stop-color=\"#ff0000\" stop-opacity=\"1\"/><stop offset=\"1\" stop-color=\"#0000ff\" "
                "stop-opacity=\"1\"/>"
                "</radialGradient>\n<path d=\"M0 0 H100 V100 H0 Z\" fill=\"url(#g2)\" stroke=\"none\"/>\n",
                { { 50, 50, RED, 6 }, { 0, 0, { 0, 0, 255, 255 }, 6 } } },
            { "radial gradient from a corner",
                "<radialGradient id=\"g2\" cx=\"1\" cy=\"1\" r=\"1.42\" fx=\"1\" fy=\"1\"><stop offset=\"0\" "
                "stop-color=\"#ff0000\" stop-opacity=\"1\"/><stop offset=\"1\" stop-color=\"#0000ff\" "
                "stop-opacity=\"1\"/>"
                "</radialGradient>\n<path d=\"M0 0 H100 V100 H0 Z\" fill=\"url(#g2)\" stroke=\"none\"/>\n",
                { { 99, 99, RED, 6 }, { 0, 0, { 0, 0, 255, 255 }, 6 } } },
            { "clip path on a group",
                "<clipPath id=\"c1\"><path d=\"M0 0 L50 0 L50 100 L0 100 Z\"/></clipPath>\n"
                "<g clip-path=\"url(#c1)\">\n<path d=\"M0 0 H100 V100 H0 Z\" fill=\"#00ff00\" "
                "stroke=\"none\"/>\n</g>\n",
                { { 25, 50, GREEN }, { 75, 50, WHITE } } },
            { "rotated group",
                "<g transform=\"rotate(-90 50 50)\">\n<path d=\"M10 45 H90 V55 H10 Z\" fill=\"#000000\" "
                "stroke=\"none\"/>\n</g>\n",
                { { 50, 20, BLACK }, { 20, 50, WHITE } } },
            { "stretched picture",
                "<image x=\"0\" y=\"0\" width=\"100\" height=\"50\" preserveAspectRatio=\"none\" xlink:href=\""
                    + png_url(8, 4) + "\"/>\n",
                { { 20, 25, RED }, { 80, 25, BLUE }, { 50, 75, WHITE }, { 0, 0, RED }, { 99, 49, BLUE } } },
            { "rotated JPEG picture",
                "<image x=\"0\" y=\"25\" width=\"100\" height=\"50\" preserveAspectRatio=\"none\" "
                "transform=\"rotate(180 50 50)\" "
                "xlink:href=\""
                    + jpeg_url(16, 8) + "\"/>\n",
                { { 20, 50, BLUE, 8 }, { 80, 50, RED, 8 }, { 50, 10, WHITE } } },
            { "stretched picture fill clipped to its shape",
                "<clipPath id=\"c3\"><path d=\"M0 0 L50 0 L50 50 Z\"/></clipPath>\n<g clip-path=\"url(#c3)\"><image "
                "x=\"0\" "
                "y=\"0\" width=\"50\" height=\"50\" preserveAspectRatio=\"none\" xlink:href=\""
                    + png_url(8, 8) + "\"/></g>\n",
                { { 20, 5, RED }, { 45, 10, BLUE }, { 5, 40, WHITE } } },
            { "tiled picture fill",
                "<pattern id=\"p4\" patternUnits=\"userSpaceOnUse\" x=\"10\" y=\"10\" width=\"15\" "
                "height=\"15\"><image "
                "width=\"15\" height=\"15\" preserveAspectRatio=\"none\" xlink:href=\""
                    + png_url(20, 20)
                    + "\"/></pattern>\n"
                      "<path d=\"M10 10 H90 V90 H10 Z\" fill=\"url(#p4)\"/>\n",
                { { 12, 13, RED }, { 22, 13, BLUE }, { 27, 13, RED }, { 37, 28, BLUE }, { 5, 5, WHITE } } },
            { "underline rectangle", "<rect x=\"10\" y=\"50\" width=\"80\" height=\"2\" fill=\"#000000\"/>\n",
                { { 50, 50, BLACK }, { 50, 51, BLACK }, { 50, 53, WHITE } } },
            // A quarter-pixel line would come out pale grey; pictures draw it one full pixel wide.
            { "hairline drawn one pixel wide",
                "<path d=\"M10 50.5 L90 50.5 \" fill=\"none\" stroke=\"#000000\" stroke-width=\"0.25\"/>\n",
                { { 50, 50, BLACK, 40 }, { 50, 48, WHITE }, { 50, 52, WHITE } } },
            { "elliptical arcs of an ellipse",
                "<path d=\"M10 50 A40 20 0 1 0 90 50 A40 20 0 1 0 10 50 Z\" fill=\"#ff0000\" stroke=\"none\"/>\n",
                { { 50, 50, RED }, { 50, 35, RED }, { 50, 25, WHITE }, { 12, 50, RED }, { 15, 35, WHITE } } },
        };
    }

    // All probes of a case are checked before it fails, so every wrong pixel is reported; the
    // raster is then saved as a PNG named after the case.
    TEST(Painter, DrawsEachConstructOfThePageScene)
    {
        for (const auto& c : construct_cases()) {
            SCOPED_TRACE(c.name);
            const auto raster = render(scene(c.body));
            // The probes' coordinates assume one pixel per point on the default 100-wide scene.
            ASSERT_EQ(raster.width, 100u);
            bool ok = true;
            for (const auto& probe : c.probes) {
                const Rgba seen = pixel(raster, probe.x, probe.y);
                if (!near(seen, probe.colour, probe.tolerance)) {
                    ok = false;
                    ADD_FAILURE() << "at (" << probe.x << ", " << probe.y << ") expected " << rgba_text(probe.colour)
                                  << ", saw " << rgba_text(seen);
                }
            }
            if (!ok)
                write_png(raster, std::string("painter-") + c.name + ".png");
        }
    }

    // The inked columns (any pixel darker than mid grey) of a raster: first and last.
    std::pair<int, int> ink_columns(const renderer::PageRaster& raster)
    {
        // Scans columns left to right and each column top to bottom, using the red channel as the
        // darkness; -1 means no ink was found.
        int first = -1, last = -1;
        for (std::uint32_t x = 0; x < raster.width; ++x)
            for (std::uint32_t y = 0; y < raster.height; ++y)
                if (pixel(raster, x, y)[0] < 128) {
                    if (first < 0)
                        first = int(x);
                    last = int(x);
                    // One dark pixel is enough to mark a column, so the rest of it is skipped.
                    break;
                }
        return { first, last };
    }

    // Four H at 40 points, starting at x 10 on the baseline y 60; the extra attributes go before
    // the paint attributes.
    std::string text_element(const std::string& extra, const std::string& paint = "fill=\"#000000\"")
    {
        return "<text x=\"10\" y=\"60\" font-family=\"'Liberation Sans'\" font-size=\"40\"" + extra + " " + paint
            + " xml:space=\"preserve\">HHHH</text>\n";
    }

    TEST(Painter, DrawsTextWithTheNamedFaceAndItsCompression)
    {
        const auto plain = render(scene(text_element(""), 200, 100), 200, 100);
        const auto [first, last] = ink_columns(plain);
        ASSERT_GE(first, 0) << "no text drawn";
        // Four H of Liberation Sans at 40 points: advance 0.722 em each, so the ink spans about 4 x 28.9 points.
        EXPECT_NEAR(last - first, 4 * 0.722 * 40 - 2 * 0.08 * 40, 4);
        // 10 + 0.08 × 40 = 13.2, within 2.
        EXPECT_NEAR(first, 10 + 0.08 * 40, 2);

        // The compression piece scales about the run's start, which stays where it was.
        const auto narrow = render(scene(text_element(" transform=\"matrix(0.82 0 0 1 1.8 0)\""), 200, 100), 200, 100);
        const auto [narrow_first, narrow_last] = ink_columns(narrow);
        EXPECT_NEAR(narrow_last - narrow_first, (last - first) * 0.82, 2);
        // 10 + 3.2 × 0.82 ≈ 12.6.
        EXPECT_NEAR(narrow_first, 10 + 0.08 * 40 * 0.82, 2);

        // H has the same advance in both faces of Liberation Sans; the bold one has thicker stems.
        const auto bold = render(scene(text_element(" font-weight=\"bold\""), 200, 100), 200, 100);
        // The sum over every pixel of 255 minus its red channel: white adds nothing, and black
        // adds 255.
        auto ink = [](const renderer::PageRaster& raster) {
            long sum = 0;
            for (std::size_t i = 0; i < raster.pixels.size(); i += 4)
                sum += 255 - raster.pixels[i];
            return sum;
        };
        // Bold must add at least 30 percent more ink than the plain face.
        EXPECT_GT(ink(bold), ink(plain) * 1.3) << "bold face not used";
    }

    TEST(Painter, DrawsOutlinedTextAsAStrokeOnly)
    {
        const auto outlined = render(
            scene(text_element("", "fill=\"none\" stroke=\"#000000\" stroke-width=\"1.2\""), 200, 100), 200, 100);
        const auto [first, last] = ink_columns(outlined);
        ASSERT_GE(first, 0) << "no outline drawn";
        // The middle of the first H's left stem is inside the glyph: unpainted.
        const int stem = 10 + int(0.08 * 40) + 3;
        EXPECT_EQ(pixel(outlined, stem, 45)[0], 255);
        const auto filled = render(scene(text_element(""), 200, 100), 200, 100);
        // The same point in the filled text is nearly black, so the point does lie inside the
        // stem.
        EXPECT_LT(pixel(filled, stem, 45)[0], 40);
    }

    TEST(Painter, DrawsCharactersTheFaceLacksWithAFallbackFace)
    {
        // Liberation Sans has no CJK ideographs; the fallback faces (Noto Sans CJK in the test set) do.
        const auto raster = render(scene("<text x=\"10\" y=\"60\" font-family=\"'Liberation Sans'\" font-size=\"40\" "
                                         "fill=\"#000000\" xml:space=\"preserve\">\xe6\x9c\xa8</text>\n"));
        // Counts dark pixels in the box x 10 to 54 and y 20 to 69, where a 40-point glyph at (10,
        // 60) falls; more than 100 rules out a thin box outline or an empty area.
        int dark = 0;
        for (std::uint32_t y = 20; y < 70; ++y)
            for (std::uint32_t x = 10; x < 55; ++x)
                dark += pixel(raster, x, y)[0] < 128;
        EXPECT_GT(dark, 100) << "the ideograph was drawn as a missing glyph box or not at all";
    }

    // White fills left out over a fresh page change no pixel; once something is drawn, white covers it again.
    TEST(Painter, WhiteFillsOverAFreshPageChangeNothing)
    {
        // Four pieces to combine: a white page rectangle, a white box at fractional coordinates, a
        // red square and near-black text.
        const std::string page = "<rect width=\"100\" height=\"100\" fill=\"#ffffff\"/>\n";
        const std::string box = "<path d=\"M10.3 10.7 H80.2 V60.9 H10.3 Z\" fill=\"#ffffff\" stroke=\"none\"/>\n";
        const std::string red = "<rect x=\"20\" y=\"20\" width=\"50\" height=\"50\" fill=\"#ff0000\"/>\n";
        const std::string text = "<text x=\"5\" y=\"30\" font-family=\"DejaVu Sans\" font-size=\"14\" "
                                 "fill=\"#101010\">Folio</text>\n";
        const std::string two_shape_clip
            = "<clipPath id=\"c\"><rect x=\"0\" y=\"0\" width=\"40\" height=\"40\"/><rect x=\"50\" y=\"50\" "
              "width=\"40\" height=\"40\"/></clipPath>\n";
        // Each case draws white over nothing, over paint, or half transparent; drawing it with
        // over_white on and off must give identical pixels.
        const std::vector<std::pair<const char*, std::string>> cases = {
            { "page, box, text", page + box + text },
            { "white over red", red + box + text },
            { "white over text", text + page },
            { "white over a picture",
                "<image x=\"0\" y=\"0\" width=\"50\" height=\"50\" preserveAspectRatio=\"none\" xlink:href=\""
                    + png_url(4, 4) + "\"/>\n" + box },
            { "white stroke over nothing",
                "<rect x=\"5\" y=\"5\" width=\"50\" height=\"50\" fill=\"#ffffff\" stroke=\"#ffffff\"/>\n" + red },
            { "white inside a group drawn aside",
                two_shape_clip + "<g clip-path=\"url(#c)\">" + page + red + "</g>\n" + box },
            { "translucent white over red",
                red + "<rect width=\"100\" height=\"100\" fill=\"#ffffff\" fill-opacity=\"0.5\"/>\n" },
        };
        for (const auto& [name, body] : cases) {
            auto list = renderer::read_page_scene(scene(body));
            ASSERT_TRUE(list) << name << ": " << list.error();
            std::vector<std::vector<std::uint8_t>> drawn;
            for (bool over_white : { false, true }) {
                // 200 × 200 pixels × 4 bytes, with 0xff in every byte: opaque white in cairo's
                // ARGB32, as a fresh page.
                std::vector<std::uint8_t> pixels(100 * 100 * 4 * 4, 0xff);
                cairo_surface_t* surface
                    = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, 200, 200, 800);
                cairo_t* cr = cairo_create(surface);
                // A scale that is not a whole number puts edges part way across pixels, where any
                // difference in antialiasing would show.
                cairo_scale(cr, 2.03, 2.03);
                renderer::PaintOptions options;
                options.text = &test_shaper();
                options.over_white = over_white;
                EXPECT_TRUE(renderer::paint_scene(cr, *list, options)) << name;
                // The context and surface are released before the vector is moved into drawn, so
                // cairo never holds the buffer past this pass.
                cairo_destroy(cr);
                cairo_surface_destroy(surface);
                drawn.push_back(std::move(pixels));
            }
            // The draw with over_white false is the reference; the draw with it true must match it
            // byte for byte.
            EXPECT_TRUE(drawn[0] == drawn[1]) << name;
        }
    }

    TEST(Painter, EmptySceneIsOpaqueWhite)
    {
        // A scene with an empty body and a bare 10 × 10 svg element: both must give only 255
        // bytes, which is white and fully opaque.
        for (const std::string& text : { scene(""), std::string("<svg width=\"10\" height=\"10\"></svg>") }) {
            const auto raster = render(text, 10, 10);
            ASSERT_EQ(raster.pixels.size(), 10u * 10 * 4);
            for (std::uint8_t byte : raster.pixels)
                ASSERT_EQ(byte, 255);
        }
    }

    TEST(Painter, StretchesTheSceneOverThePage)
    {
        // A scene declaring 100 x 100 drawn on a 200 x 50 page fills it in both directions.
        const auto raster
            = render(scene("<path d=\"M0 0 H50 V100 H0 Z\" fill=\"#ff0000\" stroke=\"none\"/>\n"), 200, 50);
        ASSERT_EQ(raster.width, 200u);
        ASSERT_EQ(raster.height, 50u);
        EXPECT_TRUE(near(pixel(raster, 95, 40), RED));
        EXPECT_TRUE(near(pixel(raster, 105, 40), WHITE));
    }

    TEST(Painter, DrawsPagesWiderThanOneCairoSurface)
    {
        // 40000 pixels wide: drawn in tiles into one buffer.
        const auto raster = render(
            scene("<path d=\"M33000 0 H34000 V2 H33000 Z\" fill=\"#ff0000\" stroke=\"none\"/>\n", 40000, 2), 40000, 2);
        ASSERT_EQ(raster.width, 40000u);
        EXPECT_TRUE(near(pixel(raster, 33500, 1), RED));
        // The last column a single surface could hold must stay white, and x 34500 lies past the
        // strip: nothing spills between tiles.
        EXPECT_TRUE(near(pixel(raster, 32767, 1), WHITE));
        EXPECT_TRUE(near(pixel(raster, 34500, 1), WHITE));
    }

} // namespace
} // namespace folio::test
