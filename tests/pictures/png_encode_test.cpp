#include "pictures/png_encode.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <png.h>
#include <random>

using namespace folio;
using namespace folio::pictures;

namespace {

// The chunk types of a PNG, in order.
std::vector<std::string> chunk_types(const std::string& png)
{
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(png.data() + at);
        const std::size_t length = std::size_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        types.push_back(png.substr(at + 4, 4));
        at += length + 12;
    }
    return types;
}

} // namespace

TEST(PngEncode, PixelsComeBackAsTheyWereAtEveryCompression)
{
    std::mt19937 random(7);
    // Noise compresses to more than one IDAT chunk; a ramp and a single translucent pixel are the ordinary cases.
    RgbaRaster noise { 600, 600, std::vector<std::uint8_t>(600 * 600 * 4) };
    for (auto& byte : noise.pixels)
        byte = std::uint8_t(random());
    RgbaRaster ramp { 37, 5, {} };
    for (std::uint32_t i = 0; i < 37 * 5 * 4; ++i)
        ramp.pixels.push_back(std::uint8_t(i * 7));
    RgbaRaster dot { 1, 1, { 10, 20, 30, 40 } };
    for (auto compression : { PngCompression::Fastest, PngCompression::Pages }) {
        for (const RgbaRaster* picture : { &noise, &ramp, &dot }) {
            SCOPED_TRACE(picture->width);
            auto png = encode_png(*picture, compression);
            ASSERT_TRUE(png) << png.error();
            // libpng checks every chunk's checksum and the zlib stream's own.
            png_image image {};
            image.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_memory(&image, png->data(), png->size())) << image.message;
            EXPECT_EQ(image.width, picture->width);
            EXPECT_EQ(image.height, picture->height);
            image.format = PNG_FORMAT_RGBA;
            std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(image));
            ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr)) << image.message;
            EXPECT_EQ(decoded, picture->pixels);
            const auto types = chunk_types(*png);
            ASSERT_GE(types.size(), 3u);
            EXPECT_EQ(types.front(), "IHDR");
            EXPECT_EQ(types.back(), "IEND");
            EXPECT_EQ(std::count(types.begin(), types.end(), "IDAT"), std::ptrdiff_t(types.size() - 2));
            if (picture == &noise) {
                EXPECT_GT(types.size(), 3u);
            }
        }
    }
}

TEST(PngEncode, RefusesPixelsThatDoNotMakeAPicture)
{
    const std::vector<std::uint8_t> bytes(4 * 4 * 4 - 1);
    for (const RgbaView& view : { RgbaView { 4, 4, bytes }, RgbaView { 0, 4, bytes }, RgbaView { 4, 0, bytes } }) {
        auto png = encode_png(view);
        ASSERT_FALSE(png);
        EXPECT_EQ(png.error(), "bad image size");
    }
}

TEST(PngEncode, ARasterUsedUpGivesTheSamePng)
{
    // With a spare byte a row the rows are moved behind their filter bytes in place; without, they are copied.
    std::mt19937 random(3);
    for (std::uint32_t height : { 1u, 2u, 97u }) {
        RgbaRaster picture { 53, height, {} };
        picture.pixels.reserve(53 * height * 4 + height);
        for (std::uint32_t i = 0; i < 53 * height * 4; ++i)
            picture.pixels.push_back(std::uint8_t(random() % 4 * 60));
        const auto expected = encode_png(RgbaView(picture));
        ASSERT_TRUE(expected);
        RgbaRaster tight { picture.width, picture.height, picture.pixels };
        tight.pixels.shrink_to_fit();
        for (RgbaRaster* raster : { &picture, &tight }) {
            auto png = encode_png(std::move(*raster));
            ASSERT_TRUE(png) << height;
            EXPECT_EQ(*png, *expected) << height;
            EXPECT_TRUE(raster->pixels.empty());
        }
    }
    RgbaRaster short_of_pixels { 4, 4, std::vector<std::uint8_t>(10) };
    EXPECT_FALSE(encode_png(std::move(short_of_pixels)));
}
