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
    RgbaRaster opaque_ramp = ramp;
    for (std::size_t i = 3; i < opaque_ramp.pixels.size(); i += 4)
        opaque_ramp.pixels[i] = 255;
    for (auto compression : { PngCompression::Fastest, PngCompression::Pages, PngCompression::Previews }) {
        for (const RgbaRaster* picture : { &noise, &ramp, &dot, &opaque_ramp }) {
            SCOPED_TRACE(picture->width);
            auto png = encode_png(*picture, compression);
            ASSERT_TRUE(png) << png.error();
            // libpng checks every chunk's checksum and the zlib stream's own.
            png_image image {};
            image.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_memory(&image, png->data(), png->size())) << image.message;
            EXPECT_EQ(image.width, picture->width);
            EXPECT_EQ(image.height, picture->height);
            const auto written_format = image.format;
            image.format = PNG_FORMAT_RGBA;
            std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(image));
            ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr)) << image.message;
            EXPECT_EQ(decoded, picture->pixels);
            // Opaque previews carry no alpha; everything else does, saved page pictures too.
            const bool rgb = compression == PngCompression::Previews && picture == &opaque_ramp;
            EXPECT_EQ(written_format & PNG_FORMAT_FLAG_ALPHA, rgb ? 0u : PNG_FORMAT_FLAG_ALPHA);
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
    // With a spare byte a row the rows are moved behind their filter bytes in place (RGBA rows move down, opaque
    // preview rows written as RGB move up); without, they are copied. One pixel wide, an RGB row starts where it was.
    std::mt19937 random(3);
    for (const bool opaque : { false, true }) {
        for (std::uint32_t width : { 1u, 53u }) {
            for (std::uint32_t height : { 1u, 2u, 97u }) {
                SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + (opaque ? " opaque" : ""));
                RgbaRaster picture { width, height, {} };
                picture.pixels.reserve(width * height * 4 + height);
                for (std::uint32_t i = 0; i < width * height * 4; ++i)
                    picture.pixels.push_back(opaque && i % 4 == 3 ? 255 : std::uint8_t(random() % 4 * 60 + i % 4));
                for (auto compression : { PngCompression::Fastest, PngCompression::Pages, PngCompression::Previews }) {
                    const auto expected = encode_png(RgbaView(picture), compression);
                    ASSERT_TRUE(expected);
                    RgbaRaster used { picture.width, picture.height, {} };
                    used.pixels.reserve(picture.pixels.capacity());
                    used.pixels = picture.pixels;
                    RgbaRaster tight { picture.width, picture.height, picture.pixels };
                    tight.pixels.shrink_to_fit();
                    for (RgbaRaster* raster : { &used, &tight }) {
                        auto png = encode_png(std::move(*raster), compression);
                        ASSERT_TRUE(png);
                        EXPECT_EQ(*png, *expected);
                        EXPECT_TRUE(raster->pixels.empty());
                    }
                }
            }
        }
    }
    RgbaRaster short_of_pixels { 4, 4, std::vector<std::uint8_t>(10) };
    EXPECT_FALSE(encode_png(std::move(short_of_pixels)));
}

TEST(PngEncode, ALargePageComesBackAsItWas)
{
    // A page drawn alone past a few MiB is deflated in pieces joined into one stream; repeated rows are written as
    // zeros behind the Up filter: blank rows, a band of noise, rows repeating it, and a last row like the first.
    constexpr std::uint32_t width = 1400, height = 1600;
    std::mt19937 random(5);
    RgbaRaster page { width, height, {} };
    page.pixels.reserve(std::size_t(width) * height * 4 + height);
    page.pixels.assign(std::size_t(width) * height * 4, 255);
    for (std::uint32_t y = 700; y < 900; ++y)
        for (std::uint32_t x = 0; x < width * 4; ++x)
            if (x % 4 != 3)
                page.pixels[std::size_t(y) * width * 4 + x] = std::uint8_t(y < 800 ? random() : y % 7 * 30 + x % 3);
    const std::vector<std::uint8_t> expected = page.pixels;
    for (auto compression : { PngCompression::Pages, PngCompression::PageAlone }) {
        RgbaRaster used = page;
        used.pixels.reserve(page.pixels.capacity());
        auto copied = encode_png(RgbaView(page), compression);
        auto in_place = encode_png(std::move(used), compression);
        ASSERT_TRUE(copied && in_place);
        EXPECT_EQ(*copied, *in_place);
        png_image image {};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, copied->data(), copied->size())) << image.message;
        // An opaque page keeps its alpha channel: saved page pictures are RGBA.
        EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, PNG_FORMAT_FLAG_ALPHA);
        image.format = PNG_FORMAT_RGBA;
        std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr)) << image.message;
        EXPECT_TRUE(decoded == expected);
    }
}
