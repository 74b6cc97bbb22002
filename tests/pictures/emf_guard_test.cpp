#include "pictures/picture_builders.hpp"
#include "pictures/picture_drawer.hpp"

#include <chrono>
#include <gtest/gtest.h>

using namespace folio::pictures;
using folio::test::Bytes;
using folio::test::put32;

namespace {

std::array<int, 4> pixel(const RgbaRaster& image, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
    return { p[0], p[1], p[2], p[3] };
}

// A 20-pixel "DejaVu Sans" font as object 2, selected, then EXTTEXTOUTW with two characters at (10, 10);
// glyph_index sets ETO_GLYPH_INDEX.
void text_record(Bytes& r, bool glyph_index)
{
    put32(r, 82);
    put32(r, 104);
    put32(r, 2);
    put32(r, std::uint32_t(-20)); // height
    for (int i = 0; i < 3; ++i)
        put32(r, 0);
    put32(r, 400); // weight
    put32(r, 0); // italic, underline, strike-out, charset
    put32(r, 0);
    const std::u16string face = u"DejaVu Sans";
    for (std::size_t i = 0; i < 32; ++i)
        folio::test::put16(r, i < face.size() ? face[i] : 0);
    put32(r, 37);
    put32(r, 12);
    put32(r, 2);

    put32(r, 84);
    put32(r, 88);
    for (int i = 0; i < 4; ++i)
        put32(r, 0); // bounds
    put32(r, 1); // graphics mode
    put32(r, 0x3F800000); // x scale 1.0
    put32(r, 0x3F800000);
    put32(r, 10); // reference point
    put32(r, 10);
    put32(r, 2); // characters
    put32(r, 76); // string offset
    put32(r, glyph_index ? 0x10 : 0);
    for (int i = 0; i < 4; ++i)
        put32(r, 0); // rectangle
    put32(r, 80); // dx offset
    put32(r, 'H' | 'i' << 16);
    put32(r, 8);
    put32(r, 8);
}

} // namespace

TEST(EmfGuard, GlyphIndexTextIsDroppedAndTheRestDrawn)
{
    // libemf2svg would map the glyphs through fontconfig and then shut fontconfig down under everyone's feet.
    // Plain text first, so that fontconfig is in use (through librsvg) when the glyph-index text comes.
    for (bool glyph_index : { false, true }) {
        Bytes records = folio::test::emf_solid_brush(0x0000FF);
        folio::test::emf_rectangle(records, 0, 0, 50, 50);
        text_record(records, glyph_index);
        auto image = draw_metafile(MetafileFormat::Emf, folio::test::emf_of(100, 100, records, 5), { 100, 100 });
        ASSERT_TRUE(image) << glyph_index;
        EXPECT_EQ(pixel(*image, 25, 25), (std::array { 255, 0, 0, 255 })) << glyph_index;
    }
}

TEST(EmfGuard, BitmapsAnnouncingTooManyPixelsAreDropped)
{
    // STRETCHDIBITS whose header claims 100000 x 100000 pixels, after a red rectangle.
    Bytes records = folio::test::emf_solid_brush(0x0000FF);
    folio::test::emf_rectangle(records, 0, 0, 100, 100);
    Bytes bitmap;
    put32(bitmap, 81);
    put32(bitmap, 80 + 40 + 4);
    for (int i = 0; i < 4; ++i)
        put32(bitmap, 0); // bounds
    for (int v : { 0, 0, 0, 0, 100000, 100000 })
        put32(bitmap, std::uint32_t(v)); // destination x, y, source x, y, width, height
    put32(bitmap, 80); // header offset
    put32(bitmap, 40);
    put32(bitmap, 120); // bits offset
    put32(bitmap, 4);
    put32(bitmap, 0); // usage
    put32(bitmap, 0x00CC0020);
    put32(bitmap, 100);
    put32(bitmap, 100);
    for (std::uint32_t v : { 40u, 100000u, 100000u })
        put32(bitmap, v);
    folio::test::put16(bitmap, 1);
    folio::test::put16(bitmap, 24);
    for (int i = 0; i < 6; ++i)
        put32(bitmap, 0);
    put32(bitmap, 0);
    records.insert(records.end(), bitmap.begin(), bitmap.end());
    auto image = draw_metafile(MetafileFormat::Emf, folio::test::emf_of(100, 100, records, 5), { 50, 50 });
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 25, 25), (std::array { 255, 0, 0, 255 }));
}

TEST(EmfGuard, BrokenOrEndlessMetafilesCannotBeDrawn)
{
    Bytes good = folio::test::emf_filled(100, 100, 0xFF);
    // A record running past the end of the file.
    Bytes past = good;
    past[88 + 4] = 0xF0;
    EXPECT_FALSE(draw_metafile(MetafileFormat::Emf, past, { 50, 50 }));
    // A record size that is not a multiple of 4.
    Bytes odd = good;
    odd[88 + 4] = 23;
    EXPECT_FALSE(draw_metafile(MetafileFormat::Emf, odd, { 50, 50 }));
    // 200 000 full-frame rectangles at 2000 x 2000 would take minutes in librsvg.
    Bytes records = folio::test::emf_solid_brush(0xFF);
    for (int i = 0; i < 200000; ++i)
        folio::test::emf_rectangle(records, 0, 0, 100, 100);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(draw_metafile(MetafileFormat::Emf, folio::test::emf_of(100, 100, records, 200003), { 2000, 2000 }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(draw_metafile(MetafileFormat::Emf, Bytes(87, 0), { 10, 10 }));

    // An EMF+ header without the dual flag: the GDI records drawn here are not the picture.
    for (std::uint16_t flags : { 0, 1 }) {
        Bytes plus;
        put32(plus, 70); // EMR_COMMENT
        put32(plus, 44);
        put32(plus, 32); // data size
        put32(plus, 0x2B464D45); // "EMF+"
        folio::test::put16(plus, 0x4001); // EmfPlusHeader
        folio::test::put16(plus, flags);
        put32(plus, 28);
        put32(plus, 16);
        put32(plus, 0xDBC01002); // version
        put32(plus, 0);
        put32(plus, 96);
        put32(plus, 96);
        Bytes body = folio::test::emf_solid_brush(0xFF);
        folio::test::emf_rectangle(body, 0, 0, 100, 100);
        plus.insert(plus.end(), body.begin(), body.end());
        EXPECT_EQ(draw_metafile(MetafileFormat::Emf, folio::test::emf_of(100, 100, plus, 5), { 50, 50 }).has_value(),
            flags == 1);
    }
}

TEST(EmfGradients, RectangleGradientsAreDrawnAsRamps)
{
    // EMR_GRADIENTFILL over (0, 0)-(100, 100): red at the first vertex, blue at the second.
    const auto gradient = [](std::uint32_t mode) {
        Bytes r;
        put32(r, 118);
        put32(r, 76);
        for (int v : { 0, 0, 100, 100 })
            put32(r, std::uint32_t(v));
        put32(r, 2); // vertices
        put32(r, 1); // rectangles
        put32(r, mode);
        put32(r, 0), put32(r, 0), put32(r, 0xFF00), put32(r, 0); // (0, 0), red
        put32(r, 100), put32(r, 100), put32(r, 0), put32(r, 0xFF00); // (100, 100), blue
        put32(r, 0), put32(r, 1);
        return folio::test::emf_of(100, 100, r, 1);
    };
    auto across = draw_metafile(MetafileFormat::Emf, gradient(0), { 100, 100 });
    ASSERT_TRUE(across);
    const auto left = pixel(*across, 3, 50), middle = pixel(*across, 50, 50), right = pixel(*across, 96, 50);
    EXPECT_GT(left[0], 230);
    EXPECT_LT(left[2], 25);
    EXPECT_NEAR(middle[0], 128, 8);
    EXPECT_NEAR(middle[2], 128, 8);
    EXPECT_GT(right[2], 230);
    EXPECT_EQ(middle[3], 255);

    auto down = draw_metafile(MetafileFormat::Emf, gradient(1), { 100, 100 });
    ASSERT_TRUE(down);
    EXPECT_GT(pixel(*down, 50, 3)[0], 230);
    EXPECT_GT(pixel(*down, 50, 96)[2], 230);

    // Triangles are left out, without harm.
    auto triangles = draw_metafile(MetafileFormat::Emf, gradient(2), { 100, 100 });
    ASSERT_TRUE(triangles);
    EXPECT_EQ(pixel(*triangles, 50, 50)[3], 0);
}
