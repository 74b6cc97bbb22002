#include "pictures/base64.hpp"
#include "pictures/deflated_samples.hpp"
#include "pictures/picture_builders.hpp"
#include "pictures/picture_convert.hpp"
#include "pictures/picture_drawer.hpp"
#include "pictures/picture_recolour.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace folio::pictures;
using folio::test::Bytes;
using folio::test::put16;
using folio::test::put32;
using folio::test::wmf_record;

namespace {

// A WMF with what anti-aliasing makes hard to cut into bands: a thick-edged ellipse, a slanted polygon and text, in
// a window that maps onto pixels by no round factor; with a small bitmap stretched by an odd factor if asked.
Bytes busy_wmf(bool with_bitmap)
{
    Bytes records;
    wmf_record(records, 0x020B, { 0, 0 });
    wmf_record(records, 0x020C, { 700, 1000 });
    wmf_record(records, 0x02FC, { 0, 0x3399, 0x00CC, 0 }); // brush
    wmf_record(records, 0x012D, { 0 });
    wmf_record(records, 0x02FA, { 0, 9, 0, 0x4422, 0x0011 }); // solid pen 9 wide
    wmf_record(records, 0x012D, { 1 });
    wmf_record(records, 0x0418, { 610, 930, 37, 61 }); // ellipse: bottom, right, top, left
    wmf_record(records, 0x0324, { 4, 13, 690, 480, 17, 990, 333, 500, 699 }); // polygon
    if (with_bitmap) {
        Bytes dib;
        for (std::uint32_t v : { 40u, 3u, 2u })
            put32(dib, v);
        put16(dib, 1);
        put16(dib, 24);
        for (int i = 0; i < 6; ++i)
            put32(dib, 0);
        for (std::uint8_t b :
            { 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 10, 200, 90, 250, 250, 250, 0, 0, 0, 0, 0, 0 })
            dib.push_back(b);
        Bytes params;
        put32(params, 0x00CC0020); // STRETCHDIB, SRCCOPY: source 3 x 2, destination 413 x 271 at (201, 187)
        for (int v : { 0, 2, 3, 0, 0, 271, 413, 187, 201 })
            put16(params, std::uint16_t(v));
        params.insert(params.end(), dib.begin(), dib.end());
        put32(records, std::uint32_t(3 + params.size() / 2));
        put16(records, 0x0F43);
        records.insert(records.end(), params.begin(), params.end());
    }
    wmf_record(records, 0x02FB, { -90, 0, 0, 0, 700, 0, 0, 0, 0, 'S' | 'a' << 8, 'n' | 's' << 8, 0 });
    wmf_record(records, 0x012D, { 2 });
    wmf_record(records, 0x0A32, { 300, 120, 4, 0, 'B' | 'a' << 8, 'n' | 'd' << 8 });
    return folio::test::wmf_of(records);
}

// Keeps every row it is handed, and how they came.
struct KeptRows final : RowSink {
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint32_t> bands;
    void take_rows(const std::uint8_t* rows, std::uint32_t count) override
    {
        pixels.insert(pixels.end(), rows, rows + std::size_t(count) * row_bytes);
        bands.push_back(count);
    }
    std::size_t row_bytes = 0;
};

// The pixels premultiplied as cairo draws them: two pictures that give the same are drawn alike.
std::vector<std::uint32_t> premultiplied(const folio::RgbaRaster& raster)
{
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i + 3 < raster.pixels.size(); i += 4) {
        const std::uint32_t a = raster.pixels[i + 3];
        out.push_back(a << 24 | folio::premultiplied_channel(a, raster.pixels[i]) << 16
            | folio::premultiplied_channel(a, raster.pixels[i + 1]) << 8
            | folio::premultiplied_channel(a, raster.pixels[i + 2]));
    }
    return out;
}

} // namespace

TEST(MetafileBands, RowsAreExactlyThoseOfTheWholeDrawing)
{
    struct Case {
        const char* name;
        MetafileFormat format;
        Bytes bytes;
        PixelSize size;
        bool banded;
    };
    const Case cases[] = {
        { "wmf", MetafileFormat::Wmf, busy_wmf(false), { 333, 517 }, true },
        { "wmf stretched flat", MetafileFormat::Wmf, busy_wmf(false), { 601, 97 }, true },
        // cairo rounds where it samples a picture relative to what it draws: such metafiles are drawn whole.
        { "wmf with a bitmap", MetafileFormat::Wmf, busy_wmf(true), { 333, 517 }, false },
        // librsvg draws EMFs: a rectangle whose edges land between pixels.
        { "emf", MetafileFormat::Emf, folio::test::emf_filled(31, 17, 0x2266AA), { 211, 389 }, true },
    };
    for (const Case& c : cases) {
        const auto whole = draw_metafile(c.format, c.bytes, c.size);
        ASSERT_TRUE(whole) << c.name;
        // Bands of one row, of a size that leaves a short last band, and of the whole picture.
        for (std::uint32_t band : { 1u, 7u, 64u, 100000u }) {
            KeptRows rows;
            rows.row_bytes = std::size_t(c.size.width) * 4;
            ASSERT_TRUE(draw_metafile_rows(c.format, c.bytes, c.size, band, rows)) << c.name << " " << band;
            EXPECT_TRUE(rows.pixels == whole->pixels) << c.name << " in bands of " << band;
            EXPECT_EQ(rows.bands.front(), c.banded ? std::min(band, c.size.height) : c.size.height) << c.name;
        }
    }
    KeptRows none;
    EXPECT_FALSE(draw_metafile_rows(MetafileFormat::Wmf, Bytes(40, 7), { 10, 10 }, 3, none));
    EXPECT_FALSE(draw_metafile_rows(MetafileFormat::Emf, busy_wmf(false), { 10, 10 }, 3, none));
    EXPECT_FALSE(draw_metafile_rows(MetafileFormat::Wmf, busy_wmf(false), { 0, 10 }, 3, none));
}

TEST(DeflatedSamples, KeepOnlyWhatThePictureNeedsAndGiveItsPixelsBack)
{
    // 5 x 3 pictures whose last row brings what the rows before lacked: a colour, a translucent pixel.
    auto raster = [](auto pixel) {
        folio::RgbaRaster r { 5, 3, {} };
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 5; ++x) {
                const std::array<std::uint8_t, 4> p = pixel(x, y);
                r.pixels.insert(r.pixels.end(), p.begin(), p.end());
            }
        return r;
    };
    using Pixel = std::array<std::uint8_t, 4>;
    struct Case {
        const char* name;
        folio::RgbaRaster pixels;
        bool grey;
        bool translucent;
    };
    const Case cases[] = {
        { "grey", raster([](auto x, auto y) {
             return Pixel { std::uint8_t(x * 40 + y), std::uint8_t(x * 40 + y), std::uint8_t(x * 40 + y), 255 };
         }),
            true, false },
        { "colour in the last row", raster([](auto x, auto y) {
             return Pixel { std::uint8_t(x * 9), std::uint8_t(x * 9 + (y == 2 && x == 4)), std::uint8_t(x * 9), 255 };
         }),
            false, false },
        { "translucent in the last row", raster([](auto x, auto y) {
             return Pixel { 90, 90, 90, std::uint8_t(y == 2 && x == 3 ? 77 : 255) };
         }),
            true, true },
        // Runs of four opaque or four clear pixels are split together: a colour inside such a run counts, the colour
        // of a clear pixel does not.
        { "colour inside an opaque run", raster([](auto x, auto y) {
             return Pixel { 40, std::uint8_t(y == 2 && x == 1 ? 41 : 40), 40, 255 };
         }),
            false, false },
        { "coloured clear run", raster([](auto x, auto y) {
             return Pixel { std::uint8_t(y == 1 && x < 4 ? 200 : 60), 60, 60, std::uint8_t(y == 1 && x < 4 ? 0 : 255) };
         }),
            true, true },
        { "both", raster([](auto x, auto y) {
             return Pixel { std::uint8_t(x * 50), std::uint8_t(y * 70), 3, std::uint8_t(x == 0 ? 0 : 255 - y * 60) };
         }),
            false, true },
    };
    // Each way of compressing, the picture's rows one by one.
    for (const auto compression : { SampleCompression::Whole, SampleCompression::Streamed }) {
        for (const Case& c : cases) {
            SampleSplitter splitter(5, 3, 4, compression);
            for (std::uint32_t y = 0; y < 3; ++y)
                splitter.add_row(c.pixels.pixels.data() + y * 20);
            EXPECT_TRUE(splitter.complete());
            const auto samples = splitter.finish();
            const bool streamed = compression == SampleCompression::Streamed;
            ASSERT_TRUE(samples) << c.name << streamed;
            EXPECT_EQ(samples->grey, c.grey) << c.name << streamed;
            EXPECT_EQ(!samples->alpha.empty(), c.translucent) << c.name << streamed;
            const auto back = samples->pixels();
            ASSERT_TRUE(back) << c.name << streamed;
            EXPECT_EQ(back->width, 5u);
            EXPECT_EQ(back->height, 3u);
            EXPECT_EQ(premultiplied(*back), premultiplied(c.pixels)) << c.name << streamed;
            // The colour kept for a translucent pixel is cairo's (premultiplied, divided again), black when clear.
            std::vector<std::uint8_t> expected;
            for (std::size_t i = 0; i < c.pixels.pixels.size(); i += 4) {
                const unsigned a = c.pixels.pixels[i + 3];
                for (std::size_t k = 0; k < (c.grey ? 1u : 3u); ++k) {
                    const unsigned p = folio::premultiplied_channel(a, c.pixels.pixels[i + k]);
                    expected.push_back(a == 0 ? 0 : std::uint8_t((p * 255 + a / 2) / a));
                }
            }
            std::vector<std::uint8_t> colour(expected.size());
            uLongf size = colour.size();
            ASSERT_EQ(uncompress(colour.data(), &size, reinterpret_cast<const Bytef*>(samples->colour.data()),
                          samples->colour.size()),
                Z_OK);
            EXPECT_EQ(colour, expected) << c.name << streamed;
            if (!streamed) {
                EXPECT_EQ(samples->colour, deflate_samples(c.pixels)->colour);
                EXPECT_EQ(samples->alpha, deflate_samples(c.pixels)->alpha);
            }
        }
    }
    // Grey and alpha rows (two channels) stay grey.
    const std::uint8_t grey_alpha[] = { 10, 255, 20, 128, 30, 0 };
    SampleSplitter splitter(3, 1, 2);
    splitter.add_row(grey_alpha);
    const auto two = splitter.finish();
    ASSERT_TRUE(two);
    EXPECT_TRUE(two->grey && !two->alpha.empty());

    SampleSplitter short_of_rows(3, 2, 4);
    short_of_rows.add_row(grey_alpha);
    EXPECT_FALSE(short_of_rows.finish());
    EXPECT_FALSE(deflate_samples(folio::RgbaRaster { 4, 4, std::vector<std::uint8_t>(63) }));
    DeflatedSamples damaged = *deflate_samples(cases[0].pixels);
    damaged.colour.resize(damaged.colour.size() / 2);
    EXPECT_FALSE(damaged.pixels());
}

// A picture of a million pixels or more deflates its alpha beside its colour: each stream is still its own.
TEST(DeflatedSamples, LargePictureKeepsColourAndAlphaApart)
{
    folio::RgbaRaster raster { 1024, 1024, {} };
    raster.pixels.resize(std::size_t(1024) * 1024 * 4);
    for (std::size_t i = 0; i < raster.pixels.size(); i += 4) {
        const std::size_t pixel = i / 4;
        raster.pixels[i] = std::uint8_t(pixel * 7);
        raster.pixels[i + 1] = std::uint8_t(pixel >> 3);
        raster.pixels[i + 2] = 40;
        raster.pixels[i + 3] = std::uint8_t(pixel % 1000 < 500 ? 255 : pixel >> 12);
    }
    const auto samples = deflate_samples(raster);
    ASSERT_TRUE(samples);
    EXPECT_FALSE(samples->grey);
    ASSERT_FALSE(samples->alpha.empty());
    const auto back = samples->pixels();
    ASSERT_TRUE(back);
    EXPECT_EQ(premultiplied(*back), premultiplied(raster));
}

// Samples are gathered in memory kept from the pictures before; a picture's samples never take bytes from the
// larger, busier picture split before it.
TEST(DeflatedSamples, AnEarlierPicturesSamplesNeverReachTheNext)
{
    const auto raster_of = [](std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
        folio::RgbaRaster raster { width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4) };
        std::uint32_t state = seed;
        for (std::size_t i = 0; i < raster.pixels.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            raster.pixels[i] = i % 4 == 3 ? 255 : std::uint8_t(state >> 24);
        }
        return raster;
    };
    const folio::RgbaRaster busy = raster_of(1500, 1400, 1);
    // Smaller than the busy one, grey in its first rows and colour after, so its samples move to a second store.
    folio::RgbaRaster next = raster_of(1100, 1000, 2);
    for (std::size_t i = 0; i < std::size_t(1100) * 600 * 4; i += 4)
        next.pixels[i + 1] = next.pixels[i + 2] = next.pixels[i];
    const auto alone = deflate_samples(next);
    ASSERT_TRUE(deflate_samples(busy));
    const auto after = deflate_samples(next);
    ASSERT_TRUE(alone && after);
    EXPECT_FALSE(after->grey);
    EXPECT_EQ(after->colour, alone->colour);
    const auto back = after->pixels();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, next.pixels);
}

// Bands split beside the drawing give the samples of the rows split one by one, whichever thread split them.
TEST(DeflatedSamples, BandsSplitAsideGiveTheSameSamples)
{
    const std::uint32_t width = 37, height = 301;
    folio::RgbaRaster raster { width, height, {} };
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Grey and opaque at first, colour and translucency only further down.
            const auto grey = std::uint8_t(x * 5 + y);
            raster.pixels.insert(raster.pixels.end(),
                { grey, std::uint8_t(y > 120 ? x * 3 : grey), grey, std::uint8_t(y > 200 && x % 3 ? y : 255) });
        }
    for (const auto compression : { SampleCompression::Whole, SampleCompression::Streamed }) {
        SampleSplitter rows(width, height, 4, compression);
        for (std::uint32_t y = 0; y < height; ++y)
            rows.add_row(raster.pixels.data() + std::size_t(y) * width * 4);
        const auto expected = rows.finish();
        ASSERT_TRUE(expected);
        for (const bool free_place : { true, false }) {
            folio::WorkerBudget budget(1);
            if (!free_place) {
                ASSERT_TRUE(budget.try_take());
            }
            BandSplitter bands(width, height, 4, compression, budget);
            for (std::uint32_t top = 0; top < height; top += 40) {
                bands.add_rows(raster.pixels.data() + std::size_t(top) * width * 4, std::min(40u, height - top));
                // The helper holds the only place while bands are handed on.
                EXPECT_FALSE(budget.try_take());
            }
            const auto samples = bands.finish();
            ASSERT_TRUE(samples) << free_place;
            EXPECT_EQ(samples->grey, expected->grey);
            EXPECT_EQ(samples->colour, expected->colour) << free_place;
            EXPECT_EQ(samples->alpha, expected->alpha) << free_place;
        }
    }
    // Rows missing at the end leave no samples.
    BandSplitter short_of_rows(width, height, 4, SampleCompression::Streamed);
    short_of_rows.add_rows(raster.pixels.data(), 100);
    EXPECT_FALSE(short_of_rows.finish());
}

TEST(DrawnPicture, ConversionsKeepLargePicturesAsSamples)
{
    // 2100 x 2000 pixels (16.8 MB) at 300 per inch: drawn a band at a time.
    const Bytes emf = folio::test::emf_filled(31, 17, 0x2266AA);
    const PictureBytes bytes = std::make_shared<const std::vector<std::uint8_t>>(emf.begin(), emf.end());
    PictureCache cache(std::size_t(1) << 20, LargePictures::Samples);
    const auto large = convert_picture(cache, "image/emf", bytes, 504, 480);
    ASSERT_TRUE(large && large->drawn);
    ASSERT_TRUE(large->drawn->samples());
    EXPECT_FALSE(large->drawn->pixels());
    const auto whole = draw_metafile(MetafileFormat::Emf, emf, { 2100, 2000 });
    ASSERT_TRUE(whole);
    EXPECT_EQ(premultiplied(*large->drawn->decoded_pixels()), premultiplied(*whole));
    // The same drawing from another bytes object is the same picture.
    EXPECT_EQ(
        convert_picture(cache, "image/emf", std::make_shared<const std::vector<std::uint8_t>>(*bytes), 504, 480)->drawn,
        large->drawn);

    // A picture past the budget keeps its samples; within it, its pixels. Its PNG is there for whoever asks.
    const auto small = convert_picture(cache, "image/emf", bytes, 100, 100);
    ASSERT_TRUE(small && small->drawn && small->drawn->pixels());
    const auto past = convert_picture(cache, "image/emf", bytes, 200, 200);
    ASSERT_TRUE(past && past->drawn && past->drawn->samples());
    const auto png = decode_png(past->drawn->png());
    ASSERT_TRUE(png);
    EXPECT_EQ(premultiplied(*png), premultiplied(*draw_metafile(MetafileFormat::Emf, emf, { 833, 833 })));

    // The window's loads keep PNGs, as before.
    PictureCache shown;
    const auto kept = convert_picture(shown, "image/emf", bytes, 504, 480);
    ASSERT_TRUE(kept && kept->drawn);
    EXPECT_FALSE(kept->drawn->samples());
    EXPECT_FALSE(kept->drawn->png().empty());
}
