/*
 * Tests for turning embedded pictures, given as Base64 text with a declared MIME type, into data
 * URLs or drawn PNGs. They cover pixel sizing, kind detection, pass-through, bitmap decoding,
 * metafile drawing, caching, recolouring and drawn-picture names. The helpers below form a chain:
 * bytes_of turns text into PictureBytes through one shared PictureStore, and convert runs
 * convert_picture with a fresh PictureCache. url_of turns the result into a data URL, and
 * read_png_url decodes such a URL back into an RGBA raster so that pixel can check single pixels.
 * Input pictures come from the builders in picture_builders.hpp or from gdk-pixbuf.
 */
#include "pictures/base64.hpp"
#include "pictures/picture_builders.hpp"
#include "pictures/picture_convert.hpp"
#include "pictures/picture_drawer.hpp"
#include "pictures/picture_recolour.hpp"
#include "pictures/png_encode.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <mutex>
#include <png.h>
#include <thread>

using namespace folio::pictures;
using folio::test::Bytes;

namespace {

std::string b64(const Bytes& bytes)
{
    return encode_base64(bytes);
}

// Every channel of every pixel, alpha included, is 0x80, so only the size differs between calls.
Bytes png_of(std::uint32_t width, std::uint32_t height)
{
    RgbaRaster image { width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0x80) };
    std::string png = *encode_png(image);
    return Bytes(png.begin(), png.end());
}

// Reads back a converted "data:image/png;base64," URL.
std::optional<RgbaRaster> read_png_url(const std::optional<std::string>& url)
{
    // Any other prefix, including JPEG or untyped data URLs, yields nullopt, so a test that
    // asserts on the result also checks that a PNG came out.
    constexpr std::string_view prefix = "data:image/png;base64,";
    if (!url || url->compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    auto bytes = decode_base64(std::string_view(*url).substr(prefix.size()));
    if (!bytes)
        return std::nullopt;
    // libpng's simplified API needs a zeroed png_image carrying PNG_IMAGE_VERSION before
    // begin_read.
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes->data(), bytes->size()))
        return std::nullopt;
    // Setting the format after the header is read makes libpng convert any stored format to 8-bit
    // RGBA, so PNG_IMAGE_SIZE is width * height * 4 bytes.
    png.format = PNG_FORMAT_RGBA;
    RgbaRaster image { png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png)) };
    // A row stride of 0 means rows packed at width * 4 bytes, the layout that pixel indexes.
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr))
        return std::nullopt;
    return image;
}

std::array<int, 4> pixel(const RgbaRaster& image, std::uint32_t x, std::uint32_t y)
{
    // Rows follow each other, with 4 bytes per pixel in R, G, B, A order; for example (4, 2) in a
    // 5-wide image starts at byte (2 * 5 + 4) * 4 = 56. There is no bounds check, so x and y must
    // lie inside the image.
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
    return { p[0], p[1], p[2], p[3] };
}

// The bytes of a picture's Base64 text, one object per text, as a load's store gives them.
PictureBytes bytes_of(std::string_view text)
{
    // A single store serves the whole test binary, and the mutex guards it because
    // DocumentsCanLoadOnSeveralThreadsAtOnce calls this from several threads.
    static std::mutex mutex;
    static PictureStore store;
    std::lock_guard lock(mutex);
    return store.find(text);
}

// The picture as a data URL, a drawn one as its PNG.
std::optional<std::string> url_of(const std::optional<ConvertedPicture>& picture)
{
    // No value means the picture was refused. A passed picture goes through data_url, while a
    // drawn one has its PNG bytes wrapped here.
    if (!picture)
        return std::nullopt;
    if (!picture->drawn)
        return data_url(picture->passed);
    const auto& png = picture->drawn->png();
    return "data:image/png;base64," + b64(Bytes(png.begin(), png.end()));
}

// The default of 72 x 72 points is 300 x 300 px at 300 per inch. A fresh cache per call keeps
// results independent of earlier calls.
std::optional<std::string> convert(std::string_view mime, const std::string& text, float w = 72, float h = 72)
{
    PictureCache cache;
    return url_of(convert_picture(cache, mime, bytes_of(text), w, h));
}

} // namespace

// Worked cases: 72 points is one inch, so 300 px, and 36 points gives 150 px. 1000 points would be
// 4166.7 px and is capped at 4000, while 10 points is 41.67 px, which rounds to 42, so each side
// is capped alone and the aspect ratio is not kept. Zero, negative and NaN sizes become 1 px, and
// 1e30 is capped at 4000.
TEST(PictureSize, MetafilesAreDrawnAt300PerInchWithinLimits)
{
    struct Case {
        float w, h;
        PixelSize size;
    };
    const Case cases[] = {
        { 72, 36, { 300, 150 } }, { 1000, 10, { 4000, 42 } }, // each side limited on its own
        { 0, 0, { 1, 1 } }, { -5, 7.2f, { 1, 30 } }, { NAN, 1e30f, { 1, 4000 } },
        { 0.12f, 0.1201f, { 1, 1 } }, // 0.4999 rounds to 0, which becomes 1
        { 0.36f, 0.6f, { 2, 3 } }, // 1.5 rounds away from zero; 2.5 as well
    };
    for (const auto& c : cases)
        EXPECT_EQ(target_pixel_size(c.w, c.h), c.size) << c.w << " x " << c.h;
}

TEST(PictureKinds, FirstMatchingSignatureWinsThenTheDeclaredKind)
{
    const Bytes png { 0x89, 'P', 'N', 'G', 1 }, jpeg { 0xFF, 0xD8, 0xFF }, gif { 'G', 'I', 'F', '8' }, bmp { 'B', 'M' };
    const Bytes tiff_le { 'I', 'I', 42, 0 }, tiff_be { 'M', 'M', 0, 42 }, wmf_plain { 1, 0, 9, 0 },
        wmf_disk { 2, 0, 9, 0 }, wmf_placeable { 0xD7, 0xCD, 0xC6, 0x9A }, junk { 1, 2, 3, 4, 5 },
        webp { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P' };
    // The EMF is marked by record type 1 at the start and the " EMF" signature at offset 40, as
    // emf_of writes them. A 44-byte copy ends right after the signature, and the test expects it
    // to be refused.
    Bytes emf(45, 0);
    emf[0] = 1;
    emf[40] = 0x20, emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
    Bytes short_emf(emf.begin(), emf.begin() + 44);

    struct Case {
        const char* name;
        DeclaredKind declared;
        Bytes bytes;
        PictureAction action;
    };
    // A matching signature decides whatever kind is declared, so a PNG declared as WMF passes as
    // PNG. Only bytes that match no signature fall back to the declared kind: Web passes them
    // untyped, the metafile and bitmap kinds send them to drawing, and Unknown refuses them. WebP
    // is refused even though it has a RIFF header.
    const Case cases[] = {
        { "png declared wmf", DeclaredKind::Wmf, png, PictureAction::PassPng },
        { "jpeg declared unknown", DeclaredKind::Unknown, jpeg, PictureAction::PassJpeg },
        { "gif declared web", DeclaredKind::Web, gif, PictureAction::DrawBitmap },
        { "bmp", DeclaredKind::Unknown, bmp, PictureAction::DrawBitmap },
        { "tiff little endian", DeclaredKind::Web, tiff_le, PictureAction::DrawBitmap },
        { "tiff big endian", DeclaredKind::Web, tiff_be, PictureAction::DrawBitmap },
        { "emf declared png", DeclaredKind::Web, emf, PictureAction::DrawEmf },
        { "44-byte emf is not recognised", DeclaredKind::Unknown, short_emf, PictureAction::Refuse },
        { "plain wmf", DeclaredKind::Emf, wmf_plain, PictureAction::DrawWmf },
        { "disk wmf", DeclaredKind::Unknown, wmf_disk, PictureAction::DrawWmf },
        { "placeable wmf", DeclaredKind::Bitmap, wmf_placeable, PictureAction::DrawWmf },
        { "junk declared web", DeclaredKind::Web, junk, PictureAction::PassUntyped },
        { "junk declared wmf", DeclaredKind::Wmf, junk, PictureAction::DrawWmf },
        { "junk declared emf", DeclaredKind::Emf, junk, PictureAction::DrawEmf },
        { "junk declared bitmap", DeclaredKind::Bitmap, junk, PictureAction::DrawBitmap },
        { "webp", DeclaredKind::Unknown, webp, PictureAction::Refuse },
        { "empty", DeclaredKind::Unknown, {}, PictureAction::Refuse },
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_action(c.declared, c.bytes), c.action) << c.name;

    // Matching ignores case (IMAGE/X-WMF) but does not trim, so a trailing space gives Unknown.
    // The jpg alias and x- prefixed names are accepted.
    EXPECT_EQ(declared_kind("IMAGE/X-WMF"), DeclaredKind::Wmf);
    EXPECT_EQ(declared_kind("image/jpg"), DeclaredKind::Web);
    EXPECT_EQ(declared_kind("image/x-emf"), DeclaredKind::Emf);
    EXPECT_EQ(declared_kind("image/x-tiff"), DeclaredKind::Bitmap);
    EXPECT_EQ(declared_kind("image/png "), DeclaredKind::Unknown);
    EXPECT_EQ(declared_kind("image/webp"), DeclaredKind::Unknown);
}

TEST(ConvertPicture, PngAndJpegPassThroughWithTheirOwnText)
{
    const std::string png = b64(png_of(3, 2));
    // The PNG signature outranks the declared WMF type, and the original Base64 text, not a new
    // encoding, follows the prefix.
    EXPECT_EQ(convert("image/x-wmf", png), "data:image/png;base64," + png);
    // Surrounding white space is trimmed from the text that is passed on.
    EXPECT_EQ(convert("image/png", "\n " + png + "\r\n"), "data:image/png;base64," + png);
    const std::string jpeg = b64({ 0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F' });
    EXPECT_EQ(convert("image/jpeg", jpeg), "data:image/jpeg;base64," + jpeg);
    // Web types whose bytes match nothing pass through untyped; unknown types cannot be drawn.
    const std::string junk = b64({ 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ' });
    // These RIFF/WEBP bytes match no recognised signature. Declared as PNG, a web kind, they pass
    // with an empty media type; declared as WebP they are refused.
    EXPECT_EQ(convert("image/png", junk), "data:;base64," + junk);
    EXPECT_EQ(convert("image/webp", junk), std::nullopt);
}

TEST(ConvertPicture, DamagedBase64CannotBeDrawn)
{
    Bytes bytes = png_of(1, 1);
    // Padding the byte count to 3n + 1 makes the Base64 end in "==", and zeros after the PNG's end
    // still decode. Dropping one '=' leaves text whose length is not a multiple of 4, which the
    // test expects to be rejected.
    while (bytes.size() % 3 != 1)
        bytes.push_back(0);
    std::string png = b64(bytes);
    ASSERT_EQ(png.substr(png.size() - 2), "==");
    EXPECT_TRUE(convert("image/png", png));
    png.pop_back();
    EXPECT_EQ(convert("image/png", png), std::nullopt);
}

TEST(ConvertPicture, BitmapsAreConvertedAtTheirOwnSize)
{
    // The 500 x 500 point target is ignored for bitmaps, so the GIF keeps its own 5 x 3 pixels.
    auto gif = read_png_url(convert("image/gif", b64(folio::test::gif_red(5, 3)), 500, 500));
    ASSERT_TRUE(gif);
    EXPECT_EQ((PixelSize { gif->width, gif->height }), (PixelSize { 5, 3 }));
    EXPECT_EQ(pixel(*gif, 4, 2), (std::array { 255, 0, 0, 255 }));

    // A 1 x 1 point target does not shrink the 7 x 4 BMP either. bmp_filled stores blue, green,
    // red, and the pixel reads back as r 10, g 200, b 30.
    auto bmp = read_png_url(convert("image/bmp", b64(folio::test::bmp_filled(7, 4, 10, 200, 30)), 1, 1));
    ASSERT_TRUE(bmp);
    EXPECT_EQ((PixelSize { bmp->width, bmp->height }), (PixelSize { 7, 4 }));
    EXPECT_EQ(pixel(*bmp, 0, 0), (std::array { 10, 200, 30, 255 }));

    // TIFF, written by gdk-pixbuf, half transparent: the colour comes back straight, not darkened by its alpha.
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 6, 9);
    // gdk_pixbuf_fill takes 0xRRGGBBAA, so each pixel is r 0x20, g 0x40, b 0x80 at alpha 0x80. If
    // premultiplied values leaked out, the colour would read about halved.
    gdk_pixbuf_fill(pb, 0x20408080);
    gchar* buffer = nullptr;
    gsize length = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buffer, &length, "tiff", nullptr, nullptr));
    // The pixbuf is released once saved; the buffer is copied into Bytes and then freed with
    // g_free.
    g_object_unref(pb);
    Bytes tiff(buffer, buffer + length);
    g_free(buffer);
    auto converted = read_png_url(convert("image/tiff", b64(tiff)));
    ASSERT_TRUE(converted);
    EXPECT_EQ((PixelSize { converted->width, converted->height }), (PixelSize { 6, 9 }));
    EXPECT_EQ(pixel(*converted, 5, 8), (std::array { 0x20, 0x40, 0x80, 0x80 }));
}

TEST(ConvertPicture, LargeBitmapsAreScaledToTheLimit)
{
    // 8000 x 2000 is halved to 4000 x 1000, so bitmaps keep their aspect ratio, unlike metafile
    // targets, which cap each side alone.
    auto wide = read_png_url(convert("image/bmp", b64(folio::test::bmp_filled(8000, 2000, 0, 0, 255))));
    ASSERT_TRUE(wide);
    EXPECT_EQ((PixelSize { wide->width, wide->height }), (PixelSize { 4000, 1000 }));
    EXPECT_EQ(pixel(*wide, 2000, 500), (std::array { 0, 0, 255, 255 }));
}

TEST(ConvertPicture, AbsurdBitmapHeadersAreRefusedBeforeDecoding)
{
    const auto start = std::chrono::steady_clock::now();
    // With with_pixels false only the 54-byte headers are written, so none of these sizes is
    // backed by data. The test expects refusal from the header alone, and the five-second bound
    // checks that nothing is decoded at the claimed size.
    for (auto [w, h] :
        { std::pair { 100000, 100000 }, { 30000, 30000 }, { 6000, 6000 }, { 1, 70000 }, { -2147483647 - 1, 5 } })
        EXPECT_EQ(convert("image/bmp", b64(folio::test::bmp_filled(w, h, 1, 2, 3, false))), std::nullopt)
            << w << "x" << h;
    // A GIF of zero width is refused as well.
    EXPECT_EQ(convert("image/gif", b64(folio::test::gif_red(0, 10))), std::nullopt);
    // Truncated pixel data of a plausible size.
    Bytes cut = folio::test::bmp_filled(300, 300, 1, 2, 3);
    // Keeping a third of the bytes leaves the headers whole but cuts off most pixel rows.
    cut.resize(cut.size() / 3);
    auto truncated = convert("image/bmp", b64(cut));
    (void)truncated; // gdk-pixbuf may draw what it has or refuse; it must not crash
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ConvertPicture, EmfIsStretchedOverTheTargetSize)
{
    const std::string emf = b64(folio::test::emf_filled(200, 100, 0x000000FF)); // red
    // The 200 x 100 px frame is stretched over the 72 x 36 point target, 300 x 150 px. The
    // colorref 0x000000FF is red in 0x00BBGGRR, and (2, 2) checks that the fill reaches the
    // corner.
    auto drawn = read_png_url(convert("image/emf", emf, 72, 36));
    ASSERT_TRUE(drawn);
    EXPECT_EQ((PixelSize { drawn->width, drawn->height }), (PixelSize { 300, 150 }));
    EXPECT_EQ(pixel(*drawn, 150, 75), (std::array { 255, 0, 0, 255 }));
    EXPECT_EQ(pixel(*drawn, 2, 2), (std::array { 255, 0, 0, 255 }));

    // 1000 x 10 points gives 4000 x 42 px, an uneven stretch. (3990, 40), near the far corner, is
    // still red.
    auto flat = read_png_url(convert("image/x-emf", emf, 1000, 10));
    ASSERT_TRUE(flat);
    EXPECT_EQ((PixelSize { flat->width, flat->height }), (PixelSize { 4000, 42 }));
    EXPECT_EQ(pixel(*flat, 3990, 40), (std::array { 255, 0, 0, 255 }));
}

TEST(ConvertPicture, PlainWmfNeedsItsWindow)
{
    // Green over a window starting at (-100, 50): the fill must cover the canvas, wherever the origin is.
    auto drawn
        = read_png_url(convert("image/x-wmf", b64(folio::test::wmf_filled(-100, 50, 400, 200, 0x0000FF00)), 48, 24));
    ASSERT_TRUE(drawn);
    EXPECT_EQ((PixelSize { drawn->width, drawn->height }), (PixelSize { 200, 100 }));
    EXPECT_EQ(pixel(*drawn, 100, 50), (std::array { 0, 255, 0, 255 }));
    EXPECT_EQ(pixel(*drawn, 3, 3), (std::array { 0, 255, 0, 255 }));
    EXPECT_EQ(pixel(*drawn, 196, 96), (std::array { 0, 255, 0, 255 }));

    // Without a set-window-extent record a plain WMF has no size, and the test expects a refusal.
    EXPECT_EQ(convert("image/x-wmf", b64(folio::test::wmf_filled(0, 0, 400, 200, 0xFF00, false))), std::nullopt);
}

TEST(ConvertPicture, ConvertsOncePerSizeAndCachesRefusals)
{
    PictureCache cache;
    const PictureBytes emf = bytes_of(b64(folio::test::emf_filled(20, 10, 0xFF0000)));
    auto first = convert_picture(cache, "image/emf", emf, 20, 10);
    ASSERT_TRUE(first && first->drawn);
    // Equal drawn pointers show that the second call reused the cached drawing.
    EXPECT_EQ(convert_picture(cache, "image/emf", emf, 20, 10)->drawn, first->drawn);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_NE(convert_picture(cache, "image/emf", emf, 40, 20)->drawn, first->drawn);
    EXPECT_EQ(cache.size(), 2u);
    // Sizes that round to the same pixels share an entry.
    convert_picture(cache, "image/emf", emf, 40.01f, 20.01f);
    EXPECT_EQ(cache.size(), 2u);
    // Refusals are cached too: the repeated refusal adds no entry, so the count reaches 3, not 4.
    EXPECT_FALSE(convert_picture(cache, "image/webp", bytes_of("AAAA"), 1, 1));
    EXPECT_FALSE(convert_picture(cache, "image/webp", bytes_of("AAAA"), 1, 1));
    EXPECT_EQ(cache.size(), 3u);
}

TEST(ConvertPicture, OnlyTheFirstFrameOfAnAnimationIsDecoded)
{
    // A good first frame followed by damaged ones: the first frame is what is shown, so the rest cannot spoil it.
    Bytes gif = folio::test::gif_red(40, 30);
    // Removing the trailer byte 0x3B lets more image descriptors follow.
    gif.pop_back(); // the trailer
    for (int i = 0; i < 50; ++i) {
        // Each added frame claims 1000 x 1000 with minimum code size 2, and its sub-block length
        // byte of 200 exceeds the three bytes that follow. The block therefore runs into the later
        // frames and off the end of the file.
        const std::uint8_t frame[] = { 0x2C, 0, 0, 0, 0, 0xE8, 0x03, 0xE8, 0x03, 0, 2, 200, 1, 2, 3 };
        gif.insert(gif.end(), std::begin(frame), std::end(frame));
    }
    auto drawn = read_png_url(convert("image/gif", b64(gif)));
    ASSERT_TRUE(drawn);
    EXPECT_EQ((PixelSize { drawn->width, drawn->height }), (PixelSize { 40, 30 }));
    EXPECT_EQ(pixel(*drawn, 39, 29), (std::array { 255, 0, 0, 255 }));
}

TEST(ConvertPicture, DocumentsCanLoadOnSeveralThreadsAtOnce)
{
    // Each load has its own cache; the drawing libraries are shared by the whole process.
    const std::vector<std::pair<std::string, std::string>> pictures {
        { "image/emf", b64(folio::test::emf_filled(200, 100, 0x00FF00)) },
        { "image/wmf", b64(folio::test::wmf_filled(0, 0, 300, 200, 0xFF0000)) },
        { "image/bmp", b64(folio::test::bmp_filled(30, 20, 1, 2, 3)) },
        { "image/gif", b64(folio::test::gif_red(20, 10)) },
    };
    std::vector<std::optional<std::string>> expected;
    for (const auto& [mime, text] : pictures)
        expected.push_back(convert(mime, text, 100, 50));
    std::vector<std::thread> threads;
    // The counter is atomic because all four threads increment it.
    std::atomic<int> mismatches = 0;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                // (t + round) % 4 staggers the start, so the threads tend to work on different
                // kinds at once, and each thread cycles through every picture.
                const std::size_t i = std::size_t(t + round) % pictures.size();
                // A new cache each round forces a real conversion every time instead of a cache
                // hit.
                PictureCache cache;
                if (url_of(convert_picture(cache, pictures[i].first, bytes_of(pictures[i].second), 100, 50))
                    != expected[i])
                    ++mismatches;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(RecolourPicture, PixelsBecomeTintsOfTheColourByTheirLightness)
{
    // Black takes the colour, white stays white, greys and colours become tints by their lightness (a pure green
    // is 59 % light), transparency stays; black as the colour gives greys.
    struct Case {
        std::array<std::uint8_t, 4> in;
        RecolourColour colour;
        std::array<std::uint8_t, 4> out;
    };
    // Pure green has lightness 0.59, and with black as the colour 0.59 * 255 = 150.45 gives grey
    // 150. A fully transparent pixel keeps both its grey and its alpha of 0.
    const Case cases[] = {
        { { 0, 0, 0, 255 }, { 200, 40, 0 }, { 200, 40, 0, 255 } },
        { { 255, 255, 255, 128 }, { 200, 40, 0 }, { 255, 255, 255, 128 } },
        { { 128, 128, 128, 0 }, { 0, 0, 0 }, { 128, 128, 128, 0 } },
        { { 0, 255, 0, 255 }, { 0, 0, 0 }, { 150, 150, 150, 255 } },
        { { 0, 0, 0, 255 }, { 255, 255, 255 }, { 255, 255, 255, 255 } },
    };
    for (const Case& c : cases) {
        RgbaRaster raster { 1, 1, { c.in.begin(), c.in.end() } };
        recolour_pixels(raster, c.colour);
        EXPECT_EQ(raster.pixels, std::vector<std::uint8_t>(c.out.begin(), c.out.end()))
            << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
    }
}

TEST(RecolourPicture, PngComesBackRecoloured)
{
    RgbaRaster black { 2, 1, { 0, 0, 0, 255, 0, 0, 0, 0 } };
    const std::string png = *encode_png(black);
    // Passed through as a PNG, or drawn here keeping its pixels or only its PNG: the same pixels come back.
    const std::vector<ConvertedPicture> forms { { { "image/png", bytes_of(b64(Bytes(png.begin(), png.end()))) }, {} },
        { {}, DrawnPicture::from_pixels(black) }, { {}, DrawnPicture::as_png(black) } };
    for (const auto& form : forms) {
        const auto recoloured = recolour_picture(form, RecolourColour { 255, 0, 0 });
        ASSERT_TRUE(recoloured);
        // Opaque black becomes full red, and transparent black also takes red but keeps alpha 0.
        EXPECT_EQ(recoloured->pixels, (std::vector<std::uint8_t> { 255, 0, 0, 255, 255, 0, 0, 0 }));
    }

    GdkPixbuf* grey = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
    gdk_pixbuf_fill(grey, 0x808080ff);
    gchar* jpeg = nullptr;
    gsize jpeg_size = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(grey, &jpeg, &jpeg_size, "jpeg", nullptr, nullptr));
    const Bytes jpeg_bytes(jpeg, jpeg + jpeg_size);
    g_free(jpeg);
    g_object_unref(grey);
    // A JPEG (a photograph) is not recoloured.
    EXPECT_FALSE(recolour_picture({ "data:image/jpeg;base64," + b64(jpeg_bytes), {} }, {}));
    // A PNG data URL whose bytes are no PNG, and text that is not a data URL, both give no result.
    EXPECT_FALSE(recolour_picture({ "data:image/png;base64,AAAA", {} }, {}));
    EXPECT_FALSE(recolour_picture({ "not a data url", {} }, {}));
}

TEST(DrawnPicture, KeepsPixelsWithinTheLoadsBudgetAndEachDrawingOnce)
{
    auto raster = [](std::uint8_t shade) { return RgbaRaster { 4, 4, std::vector<std::uint8_t>(64, shade) }; };
    // Each 4 x 4 RGBA raster is 64 bytes, so a 128-byte budget keeps the pixels of two pictures;
    // the third keeps only its PNG.
    PictureCache cache(128); // two 4 x 4 pictures
    const auto first = cache.keep(raster(1));
    const auto second = cache.keep(raster(2));
    const auto third = cache.keep(raster(3));
    ASSERT_TRUE(first && second && third);
    EXPECT_TRUE(first->pixels() && second->pixels());
    EXPECT_FALSE(third->pixels()) << "kept past the budget";
    for (const auto& [picture, shade] : { std::pair { first, 1 }, { second, 2 }, { third, 3 } }) {
        // Whether or not its pixels were kept, each picture's PNG equals a Fastest encoding of its
        // raster. The address check shows that png() returns the same stored buffer on every call.
        const std::string expected = *encode_png(raster(std::uint8_t(shade)), PngCompression::Fastest);
        EXPECT_EQ(std::string(picture->png().begin(), picture->png().end()), expected) << shade;
        EXPECT_EQ(&picture->png(), &picture->png());
    }
    EXPECT_NE(first->serial(), second->serial());
    // The same pixels again, under another text or as another picture off the page, give the same picture.
    EXPECT_EQ(cache.keep(raster(1)), first);
    EXPECT_EQ(cache.keep(raster(3)), third);
    // A raster short of its size is no picture, whether it would keep its pixels or not.
    EXPECT_FALSE(PictureCache(1 << 20).keep(RgbaRaster { 4, 4, std::vector<std::uint8_t>(63) }));
    EXPECT_FALSE(cache.keep(RgbaRaster { 4, 4, std::vector<std::uint8_t>(63) }));
    EXPECT_FALSE(cache.keep(RgbaRaster { 0, 0, {} }));
}

TEST(DrawnPicture, NamesReadBackOnlyAsWritten)
{
    EXPECT_EQ(drawn_picture_name(0), "drawn:0");
    EXPECT_EQ(drawn_picture_index(drawn_picture_name(12)), 12u);
    // Only the exact lowercase prefix followed by digits reads back. An empty number, trailing
    // characters, a sign, other case, a leading space, a data URL and the ten-digit 1234567890 all
    // give nullopt.
    for (const char* other :
        { "drawn:", "drawn:1x", "drawn:-1", "drawn:1234567890", "data:image/png;base64,AAAA", "Drawn:1", " drawn:1" })
        EXPECT_EQ(drawn_picture_index(other), std::nullopt) << other;
}
