#include "export/picture_export.hpp"
#include "scratch_folder.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <thread>

using namespace folio::output;
using folio::Result;
using folio::RgbaRaster;

namespace {

struct Picture {
    std::uint32_t width = 4;
    std::uint32_t height = 3;
    std::vector<std::uint8_t> bytes;
    RgbaPixels pixels() const { return { width, height, bytes }; }
};

// A small picture with distinct colours so that a swapped channel or row shows.
Picture test_picture()
{
    Picture picture;
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x)
            picture.bytes.insert(picture.bytes.end(),
                { std::uint8_t(60 * x), std::uint8_t(100 * y), std::uint8_t(200), std::uint8_t(255 - 20 * x) });
    return picture;
}

// Offset of the first JPEG marker `code` (0xFFxx) in the header segments, or npos.
std::size_t find_marker(const std::string& jpeg, std::uint8_t code)
{
    std::size_t at = 2; // after SOI
    while (at + 4 <= jpeg.size() && std::uint8_t(jpeg[at]) == 0xFF) {
        if (std::uint8_t(jpeg[at + 1]) == code)
            return at;
        if (std::uint8_t(jpeg[at + 1]) == 0xDA)
            break;
        at += 2 + (std::uint8_t(jpeg[at + 2]) << 8 | std::uint8_t(jpeg[at + 3]));
    }
    return std::string::npos;
}

} // namespace

TEST(PictureNaming, PadsPageNumbersToThePageCount)
{
    struct Case {
        std::size_t index, count;
        PictureFormat format;
        const char* expected;
    };
    const Case cases[] = {
        { 0, 12, PictureFormat::Png, "Club news-page-01.png" },
        { 11, 12, PictureFormat::Png, "Club news-page-12.png" },
        { 2, 12, PictureFormat::Jpeg, "Club news-page-03.jpg" },
        { 0, 1, PictureFormat::Png, "Club news.png" },
        { 0, 1, PictureFormat::Jpeg, "Club news.jpg" },
        { 8, 9, PictureFormat::Png, "Club news-page-9.png" },
        { 4, 100, PictureFormat::Png, "Club news-page-005.png" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(picture_file_name("Club news", c.index, c.count, c.format), c.expected);
}

TEST(PictureNaming, BaseNameFallsBackToPage)
{
    EXPECT_EQ(picture_base_name("/docs/Club news.pub"), "Club news");
    EXPECT_EQ(picture_base_name("/docs/report.final.pub"), "report.final");
    EXPECT_EQ(picture_base_name("/docs/"), "Page");
    EXPECT_EQ(picture_base_name("/docs/\xff\xfe.pub"), "Page");
}

TEST(PictureResolution, ClampsAndCapsThePixelCount)
{
    EXPECT_EQ(clamp_picture_dpi(20), 36);
    EXPECT_EQ(clamp_picture_dpi(900), 600);
    EXPECT_EQ(clamp_picture_dpi(150), 150);
    // Letter at 600 dpi stays under the cap (5100 × 6600 pixels).
    EXPECT_FLOAT_EQ(effective_dpi(600, 612, 792), 600);
    // A 40 × 60 inch poster comes down to about 158 dpi.
    EXPECT_NEAR(effective_dpi(600, 40 * 72, 60 * 72), 158.1, 0.1);
    // A tiny page is capped at 1200 dpi, and a page without area does not divide by zero.
    EXPECT_FLOAT_EQ(effective_dpi(5000, 10, 10), 1200);
    EXPECT_FLOAT_EQ(effective_dpi(5000, 0, 0), 1200);
}

TEST(PngEncoder, RoundTripsRgbaWithoutPhysicalSize)
{
    // A page drawn over white is opaque throughout: it is saved as RGBA all the same, by every path a page takes.
    Picture translucent = test_picture();
    Picture opaque = test_picture();
    for (std::size_t i = 3; i < opaque.bytes.size(); i += 4)
        opaque.bytes[i] = 255;
    for (const Picture* picture : { &translucent, &opaque }) {
        std::vector<Result<std::string>> encoded;
        encoded.push_back(encode_png(picture->pixels()));
        for (PageAlone alone : { PageAlone::No, PageAlone::Yes })
            encoded.push_back(encode_picture(
                RgbaRaster { picture->width, picture->height, picture->bytes }, PictureFormat::Png, alone));
        for (const auto& png : encoded) {
            SCOPED_TRACE(picture == &opaque ? "opaque" : "translucent");
            ASSERT_TRUE(png) << png.error();
            EXPECT_EQ(png->find("pHYs"), std::string::npos);

            png_image image {};
            image.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_memory(&image, png->data(), png->size()));
            EXPECT_EQ(image.width, 4u);
            EXPECT_EQ(image.height, 3u);
            EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, PNG_FORMAT_FLAG_ALPHA);
            image.format = PNG_FORMAT_RGBA;
            std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(image));
            ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));
            EXPECT_EQ(decoded, picture->bytes);
            // Colour type 6 (RGBA), bit depth 8, no interlace: bytes 24..28 of the IHDR chunk.
            EXPECT_EQ(std::uint8_t((*png)[24]), 8);
            EXPECT_EQ(std::uint8_t((*png)[25]), 6);
            EXPECT_EQ(std::uint8_t((*png)[28]), 0);
        }
    }
}

TEST(JpegEncoder, WritesBaselineFullResolutionChromaAndJfif12)
{
    Picture picture = test_picture();
    auto jpeg = encode_jpeg(picture.pixels());
    ASSERT_TRUE(jpeg) << jpeg.error();

    std::size_t app0 = find_marker(*jpeg, 0xE0);
    ASSERT_NE(app0, std::string::npos);
    EXPECT_EQ(jpeg->substr(app0 + 4, 5), std::string("JFIF\0", 5));
    EXPECT_EQ(std::uint8_t((*jpeg)[app0 + 9]), 1); // version 1.2
    EXPECT_EQ(std::uint8_t((*jpeg)[app0 + 10]), 2);
    EXPECT_EQ(std::uint8_t((*jpeg)[app0 + 11]), 0); // no unit: the densities give only the aspect ratio
    EXPECT_EQ(jpeg->substr(app0 + 12, 4), std::string("\0\1\0\1", 4));

    std::size_t sof = find_marker(*jpeg, 0xC0); // SOF0 is baseline
    ASSERT_NE(sof, std::string::npos);
    ASSERT_EQ(std::uint8_t((*jpeg)[sof + 9]), 3);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(std::uint8_t((*jpeg)[sof + 11 + 3 * c]), 0x11) << "component " << c;

    // Quality 92 scales the standard luminance table to 16 %: its first entry 16 becomes 3.
    std::size_t dqt = find_marker(*jpeg, 0xDB);
    ASSERT_NE(dqt, std::string::npos);
    EXPECT_EQ(std::uint8_t((*jpeg)[dqt + 5]), 3);

    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg->data()), jpeg->size());
    ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(info.image_width, 4u);
    EXPECT_EQ(info.image_height, 3u);
    EXPECT_EQ(info.jpeg_color_space, JCS_YCbCr);
    jpeg_destroy_decompress(&info);
}

TEST(JpegEncoder, LaysTransparentPixelsOnWhite)
{
    Picture picture;
    picture.width = 8;
    picture.height = 8;
    picture.bytes.assign(8 * 8 * 4, 0); // fully transparent black
    auto jpeg = encode_jpeg(picture.pixels());
    ASSERT_TRUE(jpeg);
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg->data()), jpeg->size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    std::vector<unsigned char> row(8 * 3);
    JSAMPROW rows[] = { row.data() };
    jpeg_read_scanlines(&info, rows, 1);
    EXPECT_GE(row[0], 250);
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
}

TEST(PictureEncoders, ReportShortPixelsAndEncoderErrors)
{
    Picture picture = test_picture();
    picture.bytes.pop_back();
    for (auto format : { PictureFormat::Png, PictureFormat::Jpeg }) {
        auto encoded = encode_picture(picture.pixels(), format);
        ASSERT_FALSE(encoded);
        EXPECT_EQ(encoded.error(), "bad image size");
    }
    // An empty picture is refused by the encoders themselves, with their own words.
    Picture empty;
    empty.width = 0;
    empty.height = 0;
    for (auto format : { PictureFormat::Png, PictureFormat::Jpeg }) {
        auto encoded = encode_picture(empty.pixels(), format);
        ASSERT_FALSE(encoded);
        EXPECT_FALSE(encoded.error().empty());
    }
}

namespace {

std::shared_ptr<const folio::pubdoc::Document> document_of(std::size_t pages)
{
    auto document = std::make_shared<folio::pubdoc::Document>();
    for (std::size_t i = 0; i < pages; ++i) {
        folio::pubdoc::Page page;
        page.width = 612;
        page.height = 792;
        document->pages.push_back(page);
    }
    return document;
}

// A rasteriser that draws a flat page of the size the resolution gives.
folio::Result<folio::RgbaRaster> flat_page(const folio::pubdoc::Page& page, float dpi)
{
    folio::RgbaRaster raster;
    raster.width = std::uint32_t(page.width * dpi / 72 + 0.5f);
    raster.height = std::uint32_t(page.height * dpi / 72 + 0.5f);
    raster.pixels.assign(std::size_t(raster.width) * raster.height * 4, 255);
    return raster;
}

} // namespace

TEST(PictureJobs, NamesEveryPageOrOne)
{
    auto job = make_picture_job(document_of(12), "/docs/Club news.pub", "/out", std::nullopt, "png", 20);
    ASSERT_EQ(job.targets.size(), 12u);
    EXPECT_EQ(job.targets.front(), "/out/Club news-page-01.png");
    EXPECT_EQ(job.targets.back(), "/out/Club news-page-12.png");
    EXPECT_EQ(job.dpi, 36);
    job = make_picture_job(document_of(12), "/docs/Club news.pub", "/out", 2, "jpg", 900);
    ASSERT_EQ(job.targets.size(), 1u);
    EXPECT_EQ(job.targets.front(), "/out/Club news-page-03.jpg");
    EXPECT_EQ(job.page_indices.front(), 2u);
    EXPECT_EQ(job.dpi, 600);
    EXPECT_EQ(job.format, PictureFormat::Jpeg);
    job = make_picture_job(document_of(1), "/docs/Club news.pub", "/out", std::nullopt, "JPG", 150);
    EXPECT_EQ(job.targets.front(), "/out/Club news.png"); // only "jpg" exactly selects JPG
}

TEST(PictureJobs, SavesPagesAndStopsAtTheFirstFailure)
{
    folio::test::ScratchFolder folder;
    auto job = make_picture_job(document_of(4), "/docs/News.pub", folder.path(), std::nullopt, "png", 36);
    job.progress = std::make_shared<std::atomic<std::uint32_t>>(0);
    // The third file cannot be written: a folder has its name. Pages are drawn side by side where the machine
    // allows, so the fourth may be drawn too, but it is never saved.
    std::filesystem::create_directory(job.targets[2]);
    std::atomic<int> rendered = 0;
    auto saved = export_pictures(job, [&](const folio::pubdoc::Page& page, float dpi) {
        ++rendered;
        return flat_page(page, dpi);
    });
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
    EXPECT_GE(rendered.load(), 3);
    EXPECT_EQ(job.progress->load(), 2u);
    EXPECT_TRUE(std::filesystem::is_regular_file(job.targets[0]));
    EXPECT_TRUE(std::filesystem::is_regular_file(job.targets[1]));
    EXPECT_FALSE(std::filesystem::exists(job.targets[3]));

    std::filesystem::remove(job.targets[2]);
    saved = export_pictures(job, flat_page);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, job.targets[0]);
    // 612 × 792 points at 36 dpi.
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, job.targets[3].c_str()));
    EXPECT_EQ(image.width, 306u);
    EXPECT_EQ(image.height, 396u);
    png_image_free(&image);

    // A raster smaller than it says is refused.
    saved = export_pictures(job, [](const folio::pubdoc::Page&, float) -> folio::Result<folio::RgbaRaster> {
        return folio::RgbaRaster { 10, 10, std::vector<std::uint8_t>(399) };
    });
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "bad image size");
}

TEST(PictureJobs, PagesDrawnSideBySideAreSavedInPageOrder)
{
    folio::test::ScratchFolder folder;
    auto job = make_picture_job(document_of(6), "/docs/News.pub", folder.path(), std::nullopt, "png", 36);
    // Each page takes longer to draw the earlier it is, so later pages are ready first where two are drawn at once.
    std::vector<std::size_t> saved_when_told;
    job.on_progress = [&] {
        std::size_t saved = 0;
        while (saved < job.targets.size() && std::filesystem::exists(job.targets[saved]))
            ++saved;
        saved_when_told.push_back(saved);
    };
    auto saved = export_pictures(job, [&](const folio::pubdoc::Page& page, float dpi) {
        std::size_t index = std::size_t(&page - job.document->pages.data());
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * (6 - index)));
        return flat_page(page, dpi);
    });
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved_when_told, (std::vector<std::size_t> { 1, 2, 3, 4, 5, 6 }));
}
