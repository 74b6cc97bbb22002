/*
 * Checks decode_plain_gif against the bitmap decoder (draw_bitmap) on GIFs written in memory by
 * giflib's encoder. It also checks that GIFs outside what it takes give no result. write_gif turns
 * a screen size, a screen table and a list of GifImage into file bytes. pattern fills the index
 * grids, and PALETTE is the six-colour screen table most cases share.
 */
#include "pictures/linux/gif_decoder.hpp"
#include "pictures/picture_drawer.hpp"

#include <cstring>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using folio::pictures::linux_impl::decode_plain_gif;

// One image to write: its place and size on the screen, interlacing, a local table, an optional
// transparent index and one index per pixel.
struct GifImage {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlace = false;
    std::vector<GifColorType> local; // empty: the screen's table
    int transparent = NO_TRANSPARENT_COLOR; // written as a graphic control block when set
    std::vector<std::uint8_t> indices; // rows top to bottom
};

// giflib's output callback. UserData is the Bytes handed to EGifOpen, and returning length reports
// every byte as written.
int write_bytes(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// A GIF written by giflib: a screen of `width` x `height` with `colours`, then `images`.
Bytes write_gif(int width, int height, const std::vector<GifColorType>& colours, const std::vector<GifImage>& images)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write_bytes, &error);
    EXPECT_NE(gif, nullptr);
    // giflib's colour maps take power-of-two sizes of 2 or more, so tables are padded with black.
    // For example, PALETTE's 6 colours become 8, and three colours become 4.
    auto table = [](const std::vector<GifColorType>& c) {
        int size = 2;
        while (size < int(c.size()))
            size *= 2;
        std::vector<GifColorType> padded(c);
        padded.resize(std::size_t(size), GifColorType { 0, 0, 0 });
        return GifMakeMapObject(size, padded.data());
    };
    // No colours means no screen table, so images must bring their own.
    ColorMapObject* screen = colours.empty() ? nullptr : table(colours);
    // Selects GIF89, which the graphic control extension needs.
    EGifSetGifVersion(gif, true);
    EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, screen), GIF_OK);
    for (const GifImage& image : images) {
        // The control block goes right before the image it applies to, and only when a transparent
        // index is set.
        if (image.transparent != NO_TRANSPARENT_COLOR) {
            GraphicsControlBlock control {};
            control.DisposalMode = DISPOSAL_UNSPECIFIED;
            control.TransparentColor = image.transparent;
            GifByteType block[4];
            EGifGCBToExtension(&control, block);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
        }
        ColorMapObject* local = image.local.empty() ? nullptr : table(image.local);
        EXPECT_EQ(
            EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, image.interlace, local), GIF_OK);
        // An interlaced image takes its rows in pass order: passes start at rows 0, 4, 2 and 1 and
        // step 8, 8, 4 and 2. For a height of 21, the first pass writes rows 0, 8 and 16, the
        // second 4, 12 and 20, then the even rows between, then all odd rows.
        std::vector<int> order;
        if (image.interlace) {
            for (int pass = 0; pass < 4; ++pass)
                for (int y = (int[]) { 0, 4, 2, 1 }[pass]; y < image.height; y += (int[]) { 8, 8, 4, 2 }[pass])
                    order.push_back(y);
        } else {
            for (int y = 0; y < image.height; ++y)
                order.push_back(y);
        }
        for (int y : order) {
            std::vector<GifPixelType> row(
                image.indices.begin() + y * image.width, image.indices.begin() + (y + 1) * image.width);
            EXPECT_EQ(EGifPutLine(gif, row.data(), image.width), GIF_OK);
        }
        GifFreeMapObject(local);
    }
    GifFreeMapObject(screen);
    // Closing writes the trailer, so the bytes are complete only after this call.
    EGifCloseFile(gif, &error);
    return out;
}

// Index (7x + 3y + xy) mod colours. For example, (1, 1) with 6 colours gives 11 mod 6 = 5.
std::vector<std::uint8_t> pattern(int width, int height, int colours)
{
    std::vector<std::uint8_t> indices(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indices[std::size_t(y) * width + x] = std::uint8_t((x * 7 + y * 3 + x * y) % colours);
    return indices;
}

const std::vector<GifColorType> PALETTE
    = { { 255, 0, 0 }, { 0, 128, 0 }, { 10, 20, 30 }, { 250, 240, 5 }, { 0, 0, 0 }, { 255, 255, 255 } };

} // namespace

// The plain GIFs taken here come out as the bitmap decoder (gdk-pixbuf) gives them, pixel for pixel.
TEST(PlainGif, DecodesAsTheBitmapDecoderDoes)
{
    struct Case {
        const char* name;
        Bytes gif;
    };
    const std::vector<Case> cases = {
        { "opaque",
            write_gif(23, 17, PALETTE, { { 0, 0, 23, 17, false, {}, NO_TRANSPARENT_COLOR, pattern(23, 17, 6) } }) },
        // The transparent entry has a colour of its own, which a clear pixel does not keep.
        { "transparent", write_gif(19, 11, PALETTE, { { 0, 0, 19, 11, false, {}, 2, pattern(19, 11, 6) } }) },
        { "interlaced", write_gif(9, 21, PALETTE, { { 0, 0, 9, 21, true, {}, 3, pattern(9, 21, 6) } }) },
        { "local table only",
            write_gif(8, 5, {},
                { { 0, 0, 8, 5, false, { { 1, 2, 3 }, { 200, 100, 50 }, { 9, 9, 9 } }, NO_TRANSPARENT_COLOR,
                    pattern(8, 5, 3) } }) },
        // Only the first image is shown.
        { "animation",
            write_gif(6, 4, PALETTE,
                { { 0, 0, 6, 4, false, {}, 1, pattern(6, 4, 6) },
                    { 0, 0, 6, 4, false, {}, NO_TRANSPARENT_COLOR, std::vector<std::uint8_t>(24, 5) } }) },
    };
    // Both decoders must succeed and agree on the size and on every byte of the pixels.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ours = decode_plain_gif(c.gif);
        auto theirs = folio::pictures::draw_bitmap(c.gif);
        ASSERT_TRUE(ours);
        ASSERT_TRUE(theirs);
        EXPECT_EQ(ours->width, theirs->width);
        EXPECT_EQ(ours->height, theirs->height);
        EXPECT_TRUE(ours->pixels == theirs->pixels);
    }
}

// Anything else is left to the bitmap decoder: nothing is made of it here.
TEST(PlainGif, LeavesOtherGifsAlone)
{
    Bytes truncated
        = write_gif(12, 12, PALETTE, { { 0, 0, 12, 12, false, {}, NO_TRANSPARENT_COLOR, pattern(12, 12, 6) } });
    // Dropping the last 12 bytes cuts into the image data and the trailer.
    truncated.resize(truncated.size() - 12);
    // Two colours, but the pixel codes (two bits at least) can name four.
    Bytes out_of_table = write_gif(4, 4, { { 1, 1, 1 }, { 2, 2, 2 } },
        { { 0, 0, 4, 4, false, {}, NO_TRANSPARENT_COLOR, std::vector<std::uint8_t>(16, 3) } });
    // The screen's two-colour table taken out, leaving the image without any.
    Bytes no_table = write_gif(4, 4, { { 1, 1, 1 }, { 2, 2, 2 } },
        { { 0, 0, 4, 4, false, {}, NO_TRANSPARENT_COLOR, std::vector<std::uint8_t>(16, 1) } });
    // Byte 10 is the packed field of the screen descriptor, and its top bit marks a screen colour
    // table.
    ASSERT_TRUE(no_table[10] & 0x80);
    no_table[10] &= 0x7F;
    // The 6 bytes after the 13-byte header and screen descriptor are the two-colour table (2 * 3
    // bytes). They are removed together with the flag so the rest still parses.
    no_table.erase(no_table.begin() + 13, no_table.begin() + 19);
    Bytes too_large = write_gif(8, 8, PALETTE, { { 0, 0, 8, 8, false, {}, NO_TRANSPARENT_COLOR, pattern(8, 8, 6) } });
    // The screen width is stored little-endian in bytes 6 and 7, so 0xA0, 0x0F gives 4000.
    too_large[6] = 0xA0; // a screen 4,000 pixels and more wide
    too_large[7] = 0x0F;
    const std::vector<std::pair<const char*, Bytes>> cases = {
        { "a first image smaller than the screen",
            write_gif(10, 10, PALETTE, { { 2, 3, 5, 5, false, {}, NO_TRANSPARENT_COLOR, pattern(5, 5, 6) } }) },
        { "no colour table", no_table },
        { "an index past the table", out_of_table },
        { "damaged data", truncated },
        { "a screen larger than a picture may be", too_large },
        { "not a GIF", Bytes { 'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    };
    // Each of these must give no result, leaving it to the bitmap decoder.
    for (const auto& [name, gif] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(decode_plain_gif(gif));
    }
}
