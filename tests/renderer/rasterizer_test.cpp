#include "renderer/scene_reader.hpp"
#include "scene_helpers.hpp"

#include <cmath>
#include <limits>

namespace folio::test {
namespace {

    TEST(Rasterizer, RoundsAndSaturatesTheRasterSize)
    {
        struct Case {
            float length;
            float scale;
            std::uint32_t side;
        };
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const std::vector<Case> cases {
            { 612, 1, 612 },
            { 0.5f, 1, 1 }, // halves away from zero
            { 2.5f, 1, 3 },
            { 1.4f, 1, 1 },
            { 0, 1, 1 }, // zero becomes one
            { -20, 1, 1 }, // negative saturates to zero, then one
            { nan, 1, 1 },
            { 1e10f, 1, 4294967295u },
            { std::numeric_limits<float>::infinity(), 1, 4294967295u },
            { 612, 150.0f / 72, 1275 },
        };
        for (const auto& c : cases)
            EXPECT_EQ(renderer::raster_side(c.length, c.scale), c.side) << c.length << " x " << c.scale;
    }

    TEST(Rasterizer, RefusesPagesTooLargeToDraw)
    {
        const std::string text = scene("");
        // 2^29 pixels wide: refused by the rows' size. 100000 x 100000: refused by the buffer's size.
        for (auto [width, height] :
            { std::pair { 536870912.0f, 1.0f }, std::pair { 1e5f, 1e5f }, std::pair { 1e30f, 1e30f } }) {
            auto raster = renderer::render_scene(text, width, height, 72, &test_shaper());
            ASSERT_FALSE(raster);
            EXPECT_EQ(raster.error(), "The page is too large to draw at this size.");
        }
        // A scene the reader rejects reports the reader's text first, whatever the size.
        auto broken = renderer::render_scene("<svg", 1e30f, 1e30f, 72, &test_shaper());
        ASSERT_FALSE(broken);
        EXPECT_NE(broken.error().find("not well-formed"), std::string::npos);
    }

    TEST(Rasterizer, ScalesByTheResolution)
    {
        const auto raster
            = render(scene("<path d=\"M0 0 H50 V100 H0 Z\" fill=\"#ff0000\" stroke=\"none\"/>\n"), 100, 100, 150);
        ASSERT_EQ(raster.width, 208u); // 100 x 150 / 72 = 208.33
        ASSERT_EQ(raster.height, 208u);
        EXPECT_EQ(pixel(raster, 100, 100), (Rgba { 255, 0, 0, 255 }));
        EXPECT_EQ(pixel(raster, 106, 100), (Rgba { 255, 255, 255, 255 }));
    }

    // The window's image is cairo's pixels as drawn, with no pass over them: they must be the pixels the two passes
    // (straight, then premultiplied) give, edges, translucent paint, gradients and text included.
    TEST(Rasterizer, WindowImageInOnePassIsTheTwoPassOne)
    {
        const std::string text = scene("<path d=\"M3.3 2.7 L80 40 L10 90 Z\" fill=\"#3080c0\" fill-opacity=\"0.4\" "
                                       "stroke=\"#802010\" stroke-width=\"1.7\"/>\n"
                                       "<rect x=\"50\" y=\"50\" width=\"40\" height=\"40\" fill=\"#20a040\" "
                                       "fill-opacity=\"0.5\"/>\n"
                                       "<text x=\"5\" y=\"30\" font-family=\"DejaVu Sans\" font-size=\"14\" "
                                       "fill=\"#101010\">Folio</text>\n");
        auto list = renderer::read_page_scene(text);
        ASSERT_TRUE(list) << list.error();
        for (float dpi : { 72.0f, 113.0f }) {
            auto raster = renderer::render_display_list(*list, 100, 100, dpi, &test_shaper());
            auto image = renderer::render_display_list_image(*list, 100, 100, dpi, &test_shaper());
            ASSERT_TRUE(raster && image);
            const auto expected = renderer::make_page_image(std::move(*raster));
            EXPECT_EQ(image->width, expected.width);
            EXPECT_EQ(image->height, expected.height);
            EXPECT_EQ(image->pixels, expected.pixels) << dpi;
        }
    }

    // A buffer handed back is drawn into again, and what it held before never shows through.
    TEST(Rasterizer, RecycledPixelsAreDrawnAfresh)
    {
        auto drawn = renderer::read_page_scene(
            scene("<rect x=\"10\" y=\"10\" width=\"80\" height=\"80\" fill=\"#204080\"/>\n"));
        auto blank = renderer::read_page_scene(scene(""));
        ASSERT_TRUE(drawn && blank);
        constexpr float DPI = 432; // 600 x 600 pixels: large enough to be kept
        const auto expected = renderer::render_display_list_image(*blank, 100, 100, DPI, &test_shaper());
        auto first = renderer::render_display_list_image(*drawn, 100, 100, DPI, &test_shaper());
        ASSERT_TRUE(expected && first);
        const std::uint8_t* memory = first->pixels.data();
        renderer::recycle_pixels(std::move(first->pixels));
        const auto second = renderer::render_display_list_image(*blank, 100, 100, DPI, &test_shaper());
        ASSERT_TRUE(second);
        EXPECT_EQ(second->pixels.data(), memory);
        EXPECT_EQ(second->pixels, expected->pixels);
        // A thumbnail does not take a page-sized buffer.
        renderer::recycle_pixels(std::vector<std::uint8_t>(second->pixels));
        const auto small = renderer::render_display_list_image(*blank, 100, 100, 72, &test_shaper());
        ASSERT_TRUE(small);
        EXPECT_EQ(small->pixels.capacity(), small->pixels.size());
    }

    TEST(Rasterizer, PageImageIsPremultiplied)
    {
        renderer::PageRaster raster { 2, 1, { 200, 100, 50, 255, 200, 100, 50, 128 } };
        const auto image = renderer::make_page_image(std::move(raster));
        EXPECT_EQ(image.width, 2u);
        // Native-endian words 0xAARRGGBB, as OpenGL takes GL_BGRA with GL_UNSIGNED_INT_8_8_8_8_REV.
        std::uint32_t words[2];
        ASSERT_EQ(image.pixels.size(), sizeof words);
        std::memcpy(words, image.pixels.data(), sizeof words);
        EXPECT_EQ(words[0], 0xffc86432u);
        EXPECT_EQ(words[1], 0x80643219u);
    }

} // namespace
} // namespace folio::test
