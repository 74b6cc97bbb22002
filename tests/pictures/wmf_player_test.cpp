#include "pictures/picture_builders.hpp"
#include "pictures/picture_drawer.hpp"

#include <chrono>
#include <gtest/gtest.h>

using namespace folio::pictures;
using folio::test::Bytes;
using folio::test::wmf_record;

namespace {

std::array<int, 4> pixel(const RgbaRaster& image, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
    return { p[0], p[1], p[2], p[3] };
}

constexpr std::array<int, 4> RED { 255, 0, 0, 255 }, BLUE { 0, 0, 255, 255 }, CLEAR { 0, 0, 0, 0 };

} // namespace

TEST(WmfPlayer, WindowsWithUpwardYAreDrawnUpright)
{
    // The window runs from y = 100 at the top down to y = 0: the rectangle at y 50..100 is the upper half.
    Bytes records;
    wmf_record(records, 0x020B, { 100, 0 });
    wmf_record(records, 0x020C, { -100, 100 });
    folio::test::wmf_solid_no_pen(records, 0x0000FF);
    wmf_record(records, 0x041B, { 50, 100, 100, 0 });
    auto image = draw_metafile(MetafileFormat::Wmf, folio::test::wmf_of(records), { 100, 100 });
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 50, 10), RED);
    EXPECT_EQ(pixel(*image, 50, 90), CLEAR);
}

TEST(WmfPlayer, LaterWindowRecordsMapOntoTheCanvas)
{
    // The frame is the first window (1 x 1); the drawing happens in a 200 x 100 window set afterwards.
    Bytes records;
    wmf_record(records, 0x020C, { 1, 1 });
    wmf_record(records, 0x020C, { 100, 200 });
    folio::test::wmf_solid_no_pen(records, 0xFF0000);
    wmf_record(records, 0x041B, { 50, 200, 0, 0 });
    auto image = draw_metafile(MetafileFormat::Wmf, folio::test::wmf_of(records), { 40, 20 });
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 38, 2), BLUE);
    EXPECT_EQ(pixel(*image, 20, 17), CLEAR);
}

TEST(WmfPlayer, StretchesBitmapsOverTheirDestination)
{
    // A 2 x 1 24-bit bitmap, blue then red, stretched over a 100 x 50 window.
    Bytes dib;
    for (std::uint32_t v : { 40u, 2u, 1u })
        folio::test::put32(dib, v);
    folio::test::put16(dib, 1);
    folio::test::put16(dib, 24);
    for (int i = 0; i < 6; ++i)
        folio::test::put32(dib, 0);
    for (std::uint8_t b : { 255, 0, 0, 0, 0, 255, 0, 0 }) // B G R, B G R, row padding
        dib.push_back(b);
    Bytes records;
    wmf_record(records, 0x020C, { 50, 100 });
    // STRETCHDIB: SRCCOPY, DIB_RGB_COLORS, source 1 x 2 at (0, 0), destination 50 x 100 at (0, 0).
    Bytes params;
    folio::test::put32(params, 0x00CC0020);
    for (int v : { 0, 1, 2, 0, 0, 50, 100, 0, 0 })
        folio::test::put16(params, std::uint16_t(v));
    params.insert(params.end(), dib.begin(), dib.end());
    folio::test::put32(records, std::uint32_t(3 + params.size() / 2));
    folio::test::put16(records, 0x0F43);
    records.insert(records.end(), params.begin(), params.end());
    auto image = draw_metafile(MetafileFormat::Wmf, folio::test::wmf_of(records), { 100, 50 });
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 10, 25), BLUE);
    EXPECT_EQ(pixel(*image, 90, 25), RED);
}

TEST(WmfPlayer, DrawsTextWithItsFont)
{
    Bytes records;
    wmf_record(records, 0x020C, { 100, 200 });
    // CREATEFONTINDIRECT: height -60, bold, face "Sans"; then EXTTEXTOUT "Hi" at (10, 20), aligned at the top.
    wmf_record(records, 0x02FB, { -60, 0, 0, 0, 700, 0, 0, 0, 0, 'S' | 'a' << 8, 'n' | 's' << 8, 0 });
    wmf_record(records, 0x012D, { 0 });
    wmf_record(records, 0x0102, { 1 });
    wmf_record(records, 0x0A32, { 20, 10, 2, 0, 'H' | 'i' << 8 });
    auto image = draw_metafile(MetafileFormat::Wmf, folio::test::wmf_of(records), { 200, 100 });
    ASSERT_TRUE(image);
    int inked = 0;
    for (std::size_t i = 3; i < image->pixels.size(); i += 4)
        inked += image->pixels[i] > 128;
    EXPECT_GT(inked, 100);
}

TEST(WmfPlayer, EndlessFullCanvasFillsStopWithinTheBudget)
{
    // 200 000 rectangles each covering a 2000 x 2000 canvas would take minutes; playback stops early instead.
    Bytes records;
    wmf_record(records, 0x020C, { 10, 10 });
    folio::test::wmf_solid_no_pen(records, 0x00FF00);
    for (int i = 0; i < 200000; ++i)
        wmf_record(records, 0x041B, { 10, 10, 0, 0 });
    const auto start = std::chrono::steady_clock::now();
    auto image = draw_metafile(MetafileFormat::Wmf, folio::test::wmf_of(records), { 2000, 2000 });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 1000, 1000), (std::array { 0, 255, 0, 255 }));
}

TEST(WmfPlayer, DamagedRecordsEndThePlayback)
{
    Bytes records;
    wmf_record(records, 0x020C, { 10, 10 });
    folio::test::wmf_solid_no_pen(records, 0x0000FF);
    wmf_record(records, 0x041B, { 10, 10, 0, 0 });
    Bytes wmf = folio::test::wmf_of(records);
    // A record claiming to run past the end after the drawing keeps what was drawn.
    Bytes broken = wmf;
    broken.resize(broken.size() - 6);
    folio::test::put32(broken, 0x7FFFFFFF);
    folio::test::put16(broken, 0x041B);
    auto image = draw_metafile(MetafileFormat::Wmf, broken, { 10, 10 });
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 5, 5), RED);
    // Short records and polygons announcing more points than they hold draw nothing and do not read past the end.
    Bytes short_records;
    wmf_record(short_records, 0x020C, { 10, 10 });
    wmf_record(short_records, 0x0324, { 30000, 1, 1 });
    wmf_record(short_records, 0x0538, { 3, 1000, 1000 });
    wmf_record(short_records, 0x0A32, { 1, 1, 500, 6 });
    wmf_record(short_records, 0x0F43, { 0, 0, 0, 5, 5 });
    EXPECT_TRUE(draw_metafile(MetafileFormat::Wmf, folio::test::wmf_of(short_records), { 10, 10 }));
}

TEST(WmfPlayer, PlaceableHeaderGivesTheFrame)
{
    // The placeable header's box (0, 0)-(200, 100) is the frame; the records set no window of their own.
    Bytes records;
    folio::test::wmf_solid_no_pen(records, 0x0000FF);
    wmf_record(records, 0x041B, { 100, 100, 0, 0 });
    Bytes wmf;
    folio::test::put32(wmf, 0x9AC6CDD7);
    folio::test::put16(wmf, 0);
    for (int v : { 0, 0, 200, 100 })
        folio::test::put16(wmf, std::uint16_t(v));
    folio::test::put16(wmf, 1440);
    folio::test::put32(wmf, 0);
    folio::test::put16(wmf, 0); // checksum, not checked
    const Bytes body = folio::test::wmf_of(records);
    wmf.insert(wmf.end(), body.begin(), body.end());
    auto image = draw_metafile(MetafileFormat::Wmf, wmf, { 100, 50 });
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 25, 25), RED);
    EXPECT_EQ(pixel(*image, 75, 25), CLEAR);
}

TEST(WmfPlayer, SourceRectanglesOfBottomUpBitmapsStartAtTheBottom)
{
    // A 1 x 2 bottom-up bitmap: blue bottom row, red top row. The source rectangle (0, 0, 1, 1) is the bottom row.
    Bytes dib;
    for (std::uint32_t v : { 40u, 1u, 2u })
        folio::test::put32(dib, v);
    folio::test::put16(dib, 1);
    folio::test::put16(dib, 24);
    for (int i = 0; i < 6; ++i)
        folio::test::put32(dib, 0);
    for (std::uint8_t b : { 255, 0, 0, 0, 0, 0, 255, 0 }) // bottom row B G R pad, top row B G R pad
        dib.push_back(b);
    Bytes records;
    wmf_record(records, 0x020C, { 10, 10 });
    Bytes params;
    folio::test::put32(params, 0x00CC0020);
    for (int v : { 0, 1, 1, 0, 0, 10, 10, 0, 0 }) // usage, source h, w, y, x, destination h, w, y, x
        folio::test::put16(params, std::uint16_t(v));
    params.insert(params.end(), dib.begin(), dib.end());
    folio::test::put32(records, std::uint32_t(3 + params.size() / 2));
    folio::test::put16(records, 0x0F43);
    records.insert(records.end(), params.begin(), params.end());
    auto image = draw_metafile(MetafileFormat::Wmf, folio::test::wmf_of(records), { 10, 10 });
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 5, 5), BLUE);
}
