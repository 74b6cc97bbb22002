/*
 * Checks how pictures reach the PDF. PNGs written here with libpng, in each colour type, depth and
 * interlace, go through pdf_image_from_png or into page scenes as data: or drawn: references and
 * are then exported. They are read back with pdfimages, pdftoppm and libpng and compared against
 * colour_at, the one source of expected colours. Further tests check that each way a drawn raster
 * can reach the PDF matches the PNG decode path, and that a shared PageCache is used without
 * rereading or changing it. They also check that damaged PNGs are dropped without failing the
 * export, and that preparing pictures ahead gives the same file.
 */
#include "export/page_drawing.hpp"
#include "export/pdf_document.hpp"
#include "export/pdf_export.hpp"
#include "export/pdf_images.hpp"
#include "pictures/png_encode.hpp"
#include "renderer/page_renderer.hpp"
#include "scratch_folder.hpp"
#include "support/run_command.hpp"

#include <array>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

using namespace folio::output;
using folio::test::ScratchFolder;
namespace fs = std::filesystem;

namespace {

// One PNG to generate. depth is bits per sample, interlaced selects Adam7, and transparency only
// matters for palette pictures.
struct PngCase {
    const char* name;
    int colour; // PNG colour type
    int depth;
    bool interlaced;
    bool transparency; // a tRNS chunk (palette pictures)
};

constexpr int WIDTH = 23; // odd, so that rows of small depths end inside a byte
constexpr int HEIGHT = 9;

// The straight RGBA colour of pixel (x, y) in every test picture; pictures without alpha keep it opaque, grey ones
// use the red channel, palette ones the nearest of 16 entries.
std::array<std::uint8_t, 4> colour_at(const PngCase& png_case, int x, int y)
{
    // value wraps within a byte, and alpha varies only when the colour type has its alpha bit
    // (types 4 and 6) or a tRNS chunk is written. For example, x = 1, y = 0 gives value 11 and
    // alpha 37, and the last branch (RGB and RGBA) returns red 11, green 244, blue 0.
    auto value = std::uint8_t((x * 11 + y * 23) & 0xff);
    std::uint8_t alpha = (png_case.colour & 4) || png_case.transparency ? std::uint8_t((x * 37 + y * 5) & 0xff) : 255;
    if (png_case.colour == 0 || png_case.colour == 4) {
        // A depth under 8 holds only 2^depth grey levels, so the level (x + y) mod 2^depth is
        // scaled up to 0..255. At 1 bit, an odd x + y gives 1 * 255 / 1 = 255.
        if (png_case.depth < 8)
            value = std::uint8_t(((x + y) % (1 << png_case.depth)) * 255 / ((1 << png_case.depth) - 1));
        return { value, value, value, alpha };
    }
    if (png_case.colour == 3) {
        // The index (x + 2y) mod 16 matches the palette built in write_png. Only entry 3 is
        // transparent, and only when a tRNS chunk is written.
        int index = (x + 2 * y) % 16;
        return { std::uint8_t(index * 16), std::uint8_t(255 - index * 16), 99,
            std::uint8_t(index == 3 && png_case.transparency ? 0 : 255) };
    }
    return { value, std::uint8_t(255 - value), std::uint8_t(y * 20), alpha };
}

// libpng's write callback: the io pointer is the std::string handed to png_set_write_fn, and each
// block of output is appended to it.
void append(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

std::string write_png(const PngCase& png_case)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Any libpng error jumps back here, frees both structures and makes write_png return an empty
    // string.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append, nullptr);
    png_set_IHDR(png, info, WIDTH, HEIGHT, png_case.depth, png_case.colour,
        png_case.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
        PNG_FILTER_TYPE_BASE);
    if (png_case.colour == 3) {
        // The 16 entries are the colours that colour_at gives for palette pictures. The alphas
        // mark entry 3 as transparent and are written only for cases with transparency.
        png_color palette[16];
        png_byte alphas[16];
        for (int i = 0; i < 16; ++i) {
            palette[i] = { png_byte(i * 16), png_byte(255 - i * 16), 99 };
            alphas[i] = i == 3 ? 0 : 255;
        }
        png_set_PLTE(png, info, palette, 16);
        if (png_case.transparency)
            png_set_tRNS(png, info, alphas, 16, nullptr);
    }
    png_write_info(png, info);
    // Both transforms are set after png_write_info so that they apply to the rows. With packing,
    // each small-depth sample sits in its own byte and libpng packs the samples into bits.
    if (png_case.depth < 8)
        png_set_packing(png);
    if (png_case.depth == 16)
        png_set_swap(png); // the rows below are in this machine's byte order
    // Samples per pixel by colour type: RGB 3, grey with alpha 2, RGBA 4, and grey or palette 1.
    const int channels = png_case.colour == 2 ? 3 : png_case.colour == 4 ? 2 : png_case.colour == 6 ? 4 : 1;
    const int bytes = png_case.depth == 16 ? 2 : 1;
    std::vector<std::vector<std::uint8_t>> rows(HEIGHT, std::vector<std::uint8_t>(WIDTH * channels * bytes));
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            auto c = colour_at(png_case, x, y);
            std::array<std::uint8_t, 4> samples {};
            // Palette rows hold the index. Grey rows hold the level scaled back to the depth's
            // range, so 255 at 1 bit becomes 255 * 1 / 255 = 1, followed by alpha for type 4.
            // Other types copy all four channels, of which only the first `channels` are written.
            if (png_case.colour == 3)
                samples[0] = std::uint8_t((x + 2 * y) % 16);
            else if (png_case.colour == 0 || png_case.colour == 4)
                samples = { std::uint8_t(png_case.depth < 8 ? c[0] * ((1 << png_case.depth) - 1) / 255 : c[0]), c[3] };
            else
                samples = c;
            for (int k = 0; k < channels; ++k) {
                if (bytes == 2) {
                    // A 16-bit sample repeats the byte in both halves (v * 257, so 0xAB becomes
                    // 0xABAB), which strips back to the same 8-bit value. memcpy stores it in
                    // native order.
                    std::uint16_t wide = std::uint16_t(samples[k] * 257);
                    std::memcpy(&rows[y][(x * channels + k) * 2], &wide, 2);
                } else {
                    rows[y][x * channels + k] = samples[k];
                }
            }
        }
    // png_write_image takes one pointer per row and handles the Adam7 passes itself for interlaced
    // images.
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Reads a PNG that pdfimages wrote as 8-bit RGB, or grey when `grey` is set.
std::vector<std::uint8_t> read_png(const fs::path& path, bool grey, int& width, int& height)
{
    std::vector<std::uint8_t> pixels;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return pixels;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return {};
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // These transforms reduce whatever pdfimages wrote to 8 bits without alpha. Palettes and small
    // depths are expanded, 16 bits are stripped to 8, alpha is dropped, and then the result is
    // either merged to one grey channel or widened from grey to RGB.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    if (grey)
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    else
        png_set_gray_to_rgb(png);
    // Updating the info applies the transforms, so rowbytes then gives the size of a transformed
    // row and pixels can be sized from it.
    png_read_update_info(png, info);
    width = int(png_get_image_width(png, info));
    height = int(png_get_image_height(png, info));
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    pixels.resize(row_bytes * height);
    for (int y = 0; y < height; ++y)
        png_read_row(png, pixels.data() + row_bytes * y, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return pixels;
}

// The same encoding as the base64 in the document test, written group by group. A group missing
// its third byte ends in =, and one also missing its second byte ends in ==.
std::string base64(const std::string& bytes)
{
    static const char* ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned n = std::uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= std::uint8_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            n |= std::uint8_t(bytes[i + 2]);
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? ALPHABET[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? ALPHABET[n & 63] : '=';
    }
    return out;
}

// One 200-point square page whose scene draws the PNG, inlined as a data: URI, in a 100 by 50 box
// at (10, 10).
std::vector<folio::pubdoc::Page> page_with_picture(const std::string& png)
{
    std::vector<folio::pubdoc::Page> pages(1);
    pages[0].scene.svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                         "width=\"200\" height=\"200\" viewBox=\"0 0 200 200\"><image x=\"10\" y=\"10\" "
                         "width=\"100\" height=\"50\" xlink:href=\"data:image/png;base64,"
        + base64(png) + "\"/></svg>";
    pages[0].width = 200;
    pages[0].height = 200;
    return pages;
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The compressed image data of a PNG: its IDAT chunks joined.
std::string image_data(const std::string& png)
{
    std::string data;
    // The walk starts at offset 8, past the signature. Each chunk has a 4-byte big-endian length,
    // a 4-byte type, the data and a 4-byte CRC, hence the step of 12 + length. The loop stops when
    // fewer than 12 bytes remain.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        std::uint32_t length = std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint8_t(png[at + 1]) << 16
            | std::uint8_t(png[at + 2]) << 8 | std::uint8_t(png[at + 3]);
        if (png.compare(at + 4, 4, "IDAT") == 0)
            data += png.substr(at + 8, length);
        at += 12 + length;
    }
    return data;
}

} // namespace

// An 8-bit, non-interlaced RGB PNG must reach the PDF unchanged. Its joined IDAT bytes must form
// one stream, with a PNG predictor and the 23-pixel width in the decode parameters.
TEST(PdfImages, PngDataGoesIntoThePdfAsItIs)
{
    const PngCase rgb { "rgb", 2, 8, false, false };
    const std::string png = write_png(rgb);
    ScratchFolder scratch;
    auto exported = export_pdf(page_with_picture(png), scratch / "picture.pdf", vector_painter(nullptr));
    ASSERT_TRUE(exported) << exported.error();
    const std::string pdf = read_file(scratch / "picture.pdf");
    const std::string data = image_data(png);
    ASSERT_FALSE(data.empty());
    EXPECT_NE(pdf.find("stream\n" + data + "\nendstream"), std::string::npos);
    EXPECT_NE(pdf.find("/Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns 23"), std::string::npos);
}

// The PDF gets a picture's own pixels whatever cairo is handed to draw it with, and the picture lands where the
// scene puts it, as large as it says: here 23 × 9 pixels over 100 × 50 points at (10, 10) of a 200-point page.
TEST(PdfImages, PictureIsDrawnWhereAndAsLargeAsTheSceneSays)
{
    const std::string png = write_png({ "rgb", 2, 8, false, false });
    ScratchFolder scratch;
    auto exported = export_pdf(page_with_picture(png), scratch / "picture.pdf", vector_painter(nullptr));
    ASSERT_TRUE(exported) << exported.error();
    auto [drawn, status] = folio::test::run_command(
        "cd '" + scratch.path().string() + "' && pdftoppm -r 72 -png -singlefile picture.pdf page");
    ASSERT_EQ(status, 0) << drawn;
    int width = 0, height = 0;
    auto page = read_png(scratch / "page.png", false, width, height);
    ASSERT_EQ(width, 200);
    ASSERT_EQ(height, 200);
    // The bounding box of the non-white pixels is taken as the drawn picture, since nothing else
    // is drawn on the page.
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = &page[(y * width + x) * 3];
            if (pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255)
                continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    // The PDF reader may give an edge one more pixel.
    EXPECT_NEAR(left, 10, 1);
    EXPECT_NEAR(top, 10, 1);
    // The last covered pixels are 10 + 100 - 1 = 109 across and 10 + 50 - 1 = 59 down.
    EXPECT_NEAR(right, 109, 1);
    EXPECT_NEAR(bottom, 59, 1);
}

// Every kind of PNG comes out of the PDF with the colours and alpha it went in with.
TEST(PdfImages, EveryKindOfPngKeepsItsPixels)
{
    const PngCase png_cases[] = {
        { "grey 1-bit", 0, 1, false, false },
        { "grey 16-bit", 0, 16, false, false },
        { "rgb", 2, 8, false, false },
        { "rgb interlaced", 2, 8, true, false },
        { "palette 4-bit", 3, 4, false, false },
        { "palette with transparency", 3, 8, false, true },
        { "grey and alpha", 4, 8, false, false },
        { "rgba", 6, 8, false, false },
        { "rgba 16-bit interlaced", 6, 16, true, false },
    };
    for (const PngCase& png_case : png_cases) {
        SCOPED_TRACE(png_case.name);
        const std::string png = write_png(png_case);
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
        auto image = pdf_image_from_png(bytes);
        ASSERT_TRUE(image) << image.error();
        // pdf_image_from_png must report a predictor exactly for opaque, non-interlaced pictures,
        // and a separate alpha stream exactly for pictures with alpha.
        const bool alpha = (png_case.colour & 4) || png_case.transparency;
        EXPECT_EQ(image->predictor, !alpha && !png_case.interlaced);
        EXPECT_EQ(image->alpha.empty(), !alpha);

        ScratchFolder scratch;
        auto exported = export_pdf(page_with_picture(png), scratch / "picture.pdf", vector_painter(nullptr));
        ASSERT_TRUE(exported) << exported.error();
        auto [check, status] = folio::test::run_command("qpdf --check '" + (scratch / "picture.pdf").string() + "'");
        EXPECT_EQ(status, 0) << check;
        auto [listing, list_status] = folio::test::run_command(
            "cd '" + scratch.path().string() + "' && pdfimages -png picture.pdf image && ls image-*.png");
        ASSERT_EQ(list_status, 0) << listing;
        int width = 0, height = 0;
        auto colour = read_png(scratch / "image-000.png", false, width, height);
        ASSERT_EQ(width, WIDTH);
        ASSERT_EQ(height, HEIGHT);
        std::vector<std::uint8_t> mask;
        if (alpha) {
            mask = read_png(scratch / "image-001.png", true, width, height);
            ASSERT_EQ(mask.size(), std::size_t(WIDTH * HEIGHT));
        }
        int wrong = 0;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                auto expected = colour_at(png_case, x, y);
                const std::uint8_t* got = &colour[(y * WIDTH + x) * 3];
                if (alpha) {
                    // A mask value that differs from the expected alpha counts as one wrong pixel.
                    wrong += mask[y * WIDTH + x] != expected[3];
                    if (expected[3] == 0)
                        continue; // the colour of a transparent pixel does not show
                }
                // Translucent colours are rounded as cairo rounds them through premultiplied alpha.
                const int tolerance = expected[3] == 255 ? 0 : 128 / expected[3] + 1;
                for (int k = 0; k < 3; ++k)
                    wrong += std::abs(int(got[k]) - int(expected[k])) > tolerance;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A picture drawn by this program goes into the PDF from its pixels, exactly as decoding its PNG would put it there:
// colour and soft mask, translucent edges, grey pictures written grey.
TEST(PdfImages, DrawnPicturesFromTheirPixelsMatchTheirDecodedPng)
{
    // The pattern that colour_at gives for RGBA fills one translucent raster and one opaque raster
    // whose three channels are equal, which must be written as grey.
    folio::RgbaRaster translucent { WIDTH, HEIGHT, {} };
    folio::RgbaRaster grey { WIDTH, HEIGHT, {} };
    const PngCase rgba { "rgba", 6, 8, false, false };
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const auto colour = colour_at(rgba, x, y);
            translucent.pixels.insert(translucent.pixels.end(), colour.begin(), colour.end());
            grey.pixels.insert(grey.pixels.end(), { colour[0], colour[0], colour[0], 255 });
        }
    for (const auto* drawn : { &translucent, &grey }) {
        // encode_png followed by pdf_image_from_png is the reference. pdf_image_from_pixels must
        // match it field by field, and pdf_image_from_samples on deflated samples must match its
        // samples, alpha and sample entries.
        const std::string png = *folio::pictures::encode_png(*drawn);
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
        const auto decoded = pdf_image_from_png(bytes);
        ASSERT_TRUE(decoded) << decoded.error();

        const auto kept = pdf_image_from_pixels(*drawn);
        ASSERT_TRUE(kept) << kept.error();
        // A picture keeping only its samples gives them as they are.
        const PdfImage samples = pdf_image_from_samples(*folio::pictures::deflate_samples(*drawn));
        EXPECT_EQ(samples.sample_entries(), decoded->sample_entries());
        EXPECT_EQ(samples.samples, decoded->samples);
        EXPECT_EQ(samples.alpha, decoded->alpha);
        EXPECT_EQ(kept->width, decoded->width);
        EXPECT_EQ(kept->height, decoded->height);
        EXPECT_EQ(kept->colour, decoded->colour);
        EXPECT_EQ(kept->predictor, decoded->predictor);
        EXPECT_EQ(kept->samples, decoded->samples);
        EXPECT_EQ(kept->alpha, decoded->alpha);
        EXPECT_EQ(kept->alpha.empty(), drawn == &grey);
        EXPECT_EQ(kept->colour == PdfImage::Colour::Gray, drawn == &grey);
        if (drawn == &grey) {
            // One sample a pixel, its grey level.
            std::vector<std::uint8_t> levels(WIDTH * HEIGHT + 1);
            uLongf size = levels.size();
            ASSERT_EQ(uncompress(levels.data(), &size, reinterpret_cast<const Bytef*>(kept->samples.data()),
                          kept->samples.size()),
                Z_OK);
            levels.resize(size);
            std::vector<std::uint8_t> expected;
            for (std::size_t i = 0; i < grey.pixels.size(); i += 4)
                expected.push_back(grey.pixels[i]);
            EXPECT_EQ(levels, expected);
        }
    }
    // 15 bytes cannot fill 2 × 2 × 4 = 16, and an empty raster has no pixels; both must be
    // refused.
    EXPECT_FALSE(pdf_image_from_pixels(folio::RgbaRaster { 2, 2, std::vector<std::uint8_t>(15) }));
    EXPECT_FALSE(pdf_image_from_pixels(folio::RgbaRaster {}));
}

// A picture drawn by this program sits beside the scenes that name it: kept as pixels or only as its PNG, it gives the
// PDF and the page pictures the scene would give with its PNG written in, and a PDF holds it once for two pages.
TEST(PdfImages, DrawnPicturesBesideTheSceneAreDrawnAsTheirPngWould)
{
    folio::RgbaRaster raster { WIDTH, HEIGHT, {} };
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const auto colour = colour_at({ "rgba", 6, 8, false, false }, x, y);
            raster.pixels.insert(raster.pixels.end(), colour.begin(), colour.end());
        }
    const std::string png = *folio::pictures::encode_png(raster);
    // Builds two copies of one page. With a drawn picture, the data: URI is replaced by drawn:0,
    // so the picture is reached through the first entry of scene.pictures instead of being inline.
    auto pages_of = [&](std::shared_ptr<const folio::pictures::DrawnPicture> drawn) {
        auto pages = page_with_picture(png);
        if (drawn) {
            auto& scene = pages[0].scene;
            scene.svg.replace(scene.svg.find("data:"), scene.svg.find("\"/>") - scene.svg.find("data:"), "drawn:0");
            scene.pictures = { std::move(drawn) };
        }
        pages.push_back(pages.front());
        return pages;
    };
    // Without the times cairo writes, which may differ by a second.
    auto pdf_of = [](const std::vector<folio::pubdoc::Page>& pages) {
        ScratchFolder scratch;
        EXPECT_TRUE(export_pdf(pages, scratch / "drawn.pdf", vector_painter(nullptr)));
        std::string pdf = read_file(scratch / "drawn.pdf");
        // Each date's value is cut from its key up to, but not including, the closing parenthesis,
        // so two files written a second apart can compare equal.
        for (const std::string key : { "/CreationDate (", "/ModDate (" })
            if (const auto at = pdf.find(key); at != std::string::npos)
                pdf.erase(at, pdf.find(')', at) - at);
        return pdf;
    };
    const auto written_in = pages_of(nullptr);
    const std::string expected_pdf = pdf_of(written_in);
    const auto expected_page = pixel_rasteriser(nullptr)(written_in[1], 96);
    ASSERT_TRUE(expected_page);
    std::size_t images = 0;
    // Two image objects, colour and soft mask, even though the picture is drawn on two pages.
    for (std::size_t at = 0; (at = expected_pdf.find("/Subtype /Image", at)) != std::string::npos; ++at)
        ++images;
    EXPECT_EQ(images, 2u) << "colour and soft mask, once";
    for (const auto& drawn :
        { folio::pictures::DrawnPicture::from_pixels(raster), folio::pictures::DrawnPicture::as_png(raster),
            folio::pictures::DrawnPicture::from_samples(*folio::pictures::deflate_samples(raster)) }) {
        SCOPED_TRACE(drawn->pixels() ? "pixels" : drawn->samples() ? "samples" : "PNG");
        // Each of the three forms, pixels, PNG and deflated samples, must give the same PDF bytes
        // and the same rasterised second page as the inline PNG.
        const auto pages = pages_of(drawn);
        // Scenes written out on their own come from loads that keep PNGs.
        if (!drawn->samples())
            EXPECT_EQ(folio::pubdoc::standalone_svg(pages[0].scene), written_in[0].scene.svg);
        EXPECT_EQ(pdf_of(pages), expected_pdf);
        const auto page = pixel_rasteriser(nullptr)(pages[1], 96);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->pixels, expected_page->pixels);
    }
}

// The window's page cache is shared by the screen and the saves: a PDF or a picture drawn from it reads nothing
// again and comes out as without it, and the cached pictures are left for the screen as they were.
TEST(PdfImages, SavesDrawnFromThePageCacheAreTheSameAndReadNothing)
{
    const std::string png = write_png({ "rgb", 2, 8, false, false });
    auto two_pages = page_with_picture(png);
    two_pages.push_back(two_pages.front()); // the same picture on both pages
    const auto pages = std::make_shared<const std::vector<folio::pubdoc::Page>>(std::move(two_pages));
    folio::renderer::PageCache cache;
    // Rendering both pages through the cache fills it before any save, as showing them would.
    for (std::size_t index = 0; index < pages->size(); ++index)
        ASSERT_TRUE(folio::renderer::render_page_image(pages, index, 300, nullptr, &cache));
    auto shown = cache.display_list(pages, 0);
    ASSERT_TRUE(shown);
    cairo_surface_t* surface = (*shown)->pictures.at(0).surface.get();
    ASSERT_NE(surface, nullptr);
    // The cached surface's bytes, stride times height, are copied so the test can later check that
    // the saves left them as they were.
    const auto pixels_before = std::string(reinterpret_cast<const char*>(cairo_image_surface_get_data(surface)),
        std::size_t(cairo_image_surface_get_stride(surface)) * cairo_image_surface_get_height(surface));
    // reads is sampled after the cache is filled, so any later increase means a save read a
    // picture again.
    const auto reads = cache.stats().reads;

    ScratchFolder plain, from_cache; // the PDFs are titled after their file names
    ASSERT_TRUE(export_pdf(*pages, plain / "saved.pdf", vector_painter(nullptr)));
    ASSERT_TRUE(export_pdf(*pages, from_cache / "saved.pdf", vector_painter(nullptr, pages, &cache)));
    const std::string cached = read_file(from_cache / "saved.pdf");
    EXPECT_EQ(cached, read_file(plain / "saved.pdf"));
    EXPECT_NE(cached.find("stream\n" + image_data(png)), std::string::npos) << "the PNG is not embedded as it is";

    auto plain_raster = pixel_rasteriser(nullptr)((*pages)[1], 96);
    // The second page drawn with and without the cache must give identical pixels.
    auto cached_raster = pixel_rasteriser(nullptr, pages, &cache)((*pages)[1], 96);
    ASSERT_TRUE(plain_raster && cached_raster);
    EXPECT_EQ(plain_raster->pixels, cached_raster->pixels);

    EXPECT_EQ(cache.stats().reads, reads);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cairo_image_surface_get_data(surface)), pixels_before.size()),
        pixels_before);
}

TEST(PdfImages, DamagedPngIsLeftOutOfAPdfThatStillWorks)
{
    const std::string good = write_png({ "rgba", 6, 8, false, false });
    std::string bad_checksum = good;
    // The first copy has the third byte of IDAT data flipped, so its CRC no longer matches. The
    // second copy ends eight bytes into that data. Both must be refused, yet the export still
    // succeeds with no image object at all.
    bad_checksum[good.find("IDAT") + 6] ^= 0x55;
    const std::string truncated = good.substr(0, good.find("IDAT") + 12);
    for (const std::string& png : { bad_checksum, truncated }) {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
        EXPECT_FALSE(pdf_image_from_png(bytes));
        ScratchFolder scratch;
        auto exported = export_pdf(page_with_picture(png), scratch / "picture.pdf", vector_painter(nullptr));
        ASSERT_TRUE(exported) << exported.error();
        EXPECT_EQ(read_file(scratch / "picture.pdf").find("/Subtype /Image"), std::string::npos);
    }
}

TEST(PdfImages, StandInCarriesTheImageAndRejectsWhatItDidNotWrite)
{
    PdfImage image;
    image.width = 3;
    image.height = 2;
    image.colour = PdfImage::Colour::Indexed;
    image.bits = 1;
    image.palette = std::string("\x00\x00\x00\xff\xff\xff", 6);
    image.samples = "samples";
    image.alpha = "alpha";
    // The encoding must give back the image's sample entries, samples and alpha. It must refuse a
    // copy missing its last byte, and is_stand_in must answer no for bytes that do not come from
    // stand_in_bytes.
    const std::string bytes = stand_in_bytes(image);
    auto back = read_stand_in(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->image.sample_entries(), image.sample_entries());
    EXPECT_EQ(back->samples, "samples");
    EXPECT_EQ(back->alpha, "alpha");
    EXPECT_FALSE(read_stand_in(bytes.substr(0, bytes.size() - 1)));
    EXPECT_FALSE(is_stand_in("\xff\xd8\xff\xe0\x00\x10JFIF"));
}

// A PDF's drawn pictures are split and deflated before its pages are drawn, side by side: the PDF is the one that
// making each where a page first shows it gives, with pictures met again, in a tile and on their own, and a
// picture keeping only its PNG (made where it is met, as before).
TEST(PdfImages, DrawnPicturesPreparedAheadGiveTheSamePdf)
{
    auto drawn = [](std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
        folio::RgbaRaster raster { w, h, {} };
        for (std::uint32_t i = 0; i < w * h; ++i)
            raster.pixels.insert(raster.pixels.end(),
                { std::uint8_t(i * seed), std::uint8_t(i + seed), seed, std::uint8_t(i % 3 ? 255 : i * 7) });
        return raster;
    };
    const folio::pictures::DrawnPictureList pictures { folio::pictures::DrawnPicture::from_pixels(drawn(31, 17, 3)),
        folio::pictures::DrawnPicture::from_pixels(drawn(64, 40, 5)),
        folio::pictures::DrawnPicture::as_png(drawn(12, 12, 7)),
        folio::pictures::DrawnPicture::from_pixels(drawn(5, 90, 11)) };
    auto page = [](std::string body, folio::pictures::DrawnPictureList shown) {
        folio::pubdoc::Page page;
        page.scene.svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                         "width=\"200\" height=\"200\" viewBox=\"0 0 200 200\">"
            + body + "</svg>";
        page.scene.pictures = std::move(shown);
        page.width = 200;
        page.height = 200;
        return page;
    };
    const std::string tile = "<pattern id=\"p1\" patternUnits=\"userSpaceOnUse\" width=\"20\" height=\"20\"><image "
                             "width=\"20\" height=\"20\" xlink:href=\"drawn:0\"/></pattern><rect width=\"100\" "
                             "height=\"100\" fill=\"url(#p1)\"/>";
    auto image = [](int x, int index) {
        return "<image x=\"" + std::to_string(x)
            + "\" y=\"110\" width=\"40\" height=\"30\" xlink:href=\"drawn:" + std::to_string(index) + "\"/>";
    };
    // drawn:N indexes each page's own list. So drawn:0 is picture 1 on the first page and picture
    // 0 on the second, where it is also the pattern tile. Picture 1 returns on the third page,
    // picture 2 keeps only its PNG, and picture 3 appears once.
    const std::vector<folio::pubdoc::Page> pages {
        page(image(0, 0) + image(50, 1) + image(100, 2), { pictures[1], pictures[0], pictures[2] }),
        page(tile + image(0, 0) + image(50, 1), { pictures[0], pictures[3] }),
        page(image(0, 0), { pictures[1] }),
    };
    EXPECT_EQ(PreparedStandIns(pages).size(), 3u) << "each picture keeping pixels, once";

    ScratchFolder scratch;
    ASSERT_TRUE(export_pdf(pages, scratch / "ahead.pdf", vector_painter(nullptr)));
    std::vector<PdfPageSize> sizes(pages.size(), PdfPageSize { 200, 200 });
    const ScenePainter paint = vector_painter(nullptr);
    // build_pdf, with the painter called page by page, is the reference that makes each picture
    // where a page first shows it. It takes the same title as the export, so only the dates may
    // differ.
    auto where_met = build_pdf(
        sizes, [&](cairo_t* cr, std::size_t index) { return paint(cr, pages[index]); },
        pdf_title(scratch / "ahead.pdf"));
    ASSERT_TRUE(where_met) << where_met.error();
    auto without_dates = [](std::string pdf) {
        for (const std::string key : { "/CreationDate (", "/ModDate (" })
            if (const auto at = pdf.find(key); at != std::string::npos)
                pdf.erase(at, pdf.find(')', at) - at);
        return pdf;
    };
    EXPECT_EQ(without_dates(read_file(scratch / "ahead.pdf")), without_dates(*where_met));
}
