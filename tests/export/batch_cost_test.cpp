#include "export/batch_cost.hpp"
#include "scratch_folder.hpp"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace folio::output;
using folio::test::ScratchFolder;

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put32be(Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(std::uint8_t(v >> shift));
}

// A drawing-layer picture record: header (instance, type, length), ids, then `body`.
Bytes blip(std::uint32_t instance, std::uint32_t type, const Bytes& body)
{
    Bytes b;
    put16(b, instance << 4);
    put16(b, type);
    put32(b, std::uint32_t(body.size() + 16));
    b.insert(b.end(), (instance & 1) ? 32 : 16, 0xAB);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes png_blip(std::uint32_t width, std::uint32_t height)
{
    Bytes body { 0xFF, 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' }; // tag byte, signature
    put32be(body, 13);
    body.insert(body.end(), { 'I', 'H', 'D', 'R' });
    put32be(body, width);
    put32be(body, height);
    body.insert(body.end(), { 8, 6, 0, 0, 0, 0, 0, 0, 0 });
    return blip(0x6E0, 0xF01E, body);
}

Bytes jpeg_blip(std::uint32_t width, std::uint32_t height)
{
    Bytes body { 0xFF, 0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8 };
    body.insert(body.end(),
        { std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8), std::uint8_t(width), 1, 1, 0x11,
            0 });
    return blip(0x46B, 0xF01D, body); // two ids
}

// A metafile record whose size is given in EMUs (914400 an inch); `filter` is always 0xFE in real files.
Bytes metafile_blip(std::uint32_t type, std::int32_t width_emus, std::int32_t height_emus, std::uint8_t filter = 0xFE)
{
    Bytes body;
    put32(body, 1000); // uncompressed size
    for (int i = 0; i < 4; ++i)
        put32(body, 0); // bounds
    put32(body, std::uint32_t(width_emus));
    put32(body, std::uint32_t(height_emus));
    put32(body, 500); // saved size
    body.push_back(0); // deflated
    body.push_back(filter);
    return blip(type == 0xF01A ? 0x3D4 : 0x216, type, body);
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A metafile as older files keep it in a picture block, after its length: an 18-byte header, a window extent
// record (in twips here), the end record; `placeable` puts a placeable header giving `inches` at 1000 units an inch
// before it instead. `extra` is what the block's length counts past the metafile.
Bytes picture_block(std::int16_t width, std::int16_t height, std::uint32_t extra = 0, bool placeable = false)
{
    Bytes wmf;
    if (placeable) {
        put32(wmf, 0x9AC6CDD7);
        put16(wmf, 0);
        for (std::int16_t v : { std::int16_t(0), std::int16_t(0), width, height })
            put16(wmf, std::uint16_t(v));
        put16(wmf, 1000);
        put32(wmf, 0);
        put16(wmf, 0); // checksum, unchecked here
    }
    const std::size_t header = wmf.size();
    put16(wmf, 1); // in memory
    put16(wmf, 9);
    put16(wmf, 0x300);
    put32(wmf, 0); // size, set below
    put16(wmf, 0);
    put32(wmf, 5);
    put16(wmf, 0);
    put32(wmf, 5); // set window extent: height, then width
    put16(wmf, 0x020C);
    put16(wmf, std::uint16_t(placeable ? 100 : height));
    put16(wmf, std::uint16_t(placeable ? 100 : width));
    put32(wmf, 3); // end
    put16(wmf, 0);
    const std::uint32_t words = std::uint32_t(wmf.size() - header) / 2;
    for (int i = 0; i < 4; ++i)
        wmf[header + 6 + i] = std::uint8_t(words >> (8 * i));
    Bytes block;
    put32(block, std::uint32_t(wmf.size()) + extra);
    block.insert(block.end(), wmf.begin(), wmf.end());
    return block;
}

constexpr std::uint64_t MIB = std::uint64_t(1) << 20;
constexpr std::int32_t INCH = 914400;

} // namespace

TEST(GuessCost, CountsPicturesByTheirHeadersAndTheRestByItsSize)
{
    const Bytes filler(100, 0xF0); // the byte every record type has, met everywhere in real files
    const Bytes png = png_blip(300, 200);
    Bytes opaque_png = png_blip(300, 200);
    opaque_png[8 + 16 + 1 + 25] = 2; // colour type: RGB
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint64_t memory; // beyond the bytes
        std::uint64_t work;
    };
    const std::uint64_t emf_libraries = 12 * MIB;
    const Case cases[] = {
        { "no pictures", filler, 0, 0 },
        // A picture with alpha is decoded; an opaque one and a JPEG are copied as they are.
        { "a PNG with alpha", cat({ filler, png, filler }), 300 * 200 * 4, 300 * 200 * 4 },
        { "an opaque PNG", opaque_png, 300 * 200, 0 },
        { "a JPEG after two ids", jpeg_blip(640, 480), 640 * 480, 0 },
        // Small drawings are kept whole, at 300 dpi of their natural size; EMF needs its libraries and more work.
        { "a WMF", metafile_blip(0xF01B, 2 * INCH, INCH), 600 * 300 * 4, 600 * 300 * 4 },
        { "an EMF", metafile_blip(0xF01A, 2 * INCH, INCH), 600 * 300 * 4 + emf_libraries, 600 * 300 * 16 },
        { "a WMF wider than 4000 pixels is drawn 4000 wide", metafile_blip(0xF01B, 20 * INCH, INCH), 4000 * 300 * 4,
            4000 * 300 * 4 },
        { "several", cat({ png_blip(10, 10), png_blip(10, 10), metafile_blip(0xF01B, INCH, INCH) }),
            2 * 10 * 10 * 4 + 300 * 300 * 4, 2 * 10 * 10 * 4 + 300 * 300 * 4 },
        // Damaged or chance matches count nothing more than their bytes.
        { "a metafile with another filter", metafile_blip(0xF01A, INCH, INCH, 0x00), 0, 0 },
        { "a metafile of negative size", metafile_blip(0xF01A, -INCH, INCH), 0, 0 },
        { "a PNG record without a PNG", blip(0x6E0, 0xF01E, Bytes(40, 0)), 0, 0 },
        { "a record cut short", Bytes(png.begin(), png.begin() + 30), 0, 0 },
        { "a type byte at the very start and end", Bytes { 0xF0, 0x1E, 0xF0 }, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(guess_cost(c.bytes), (FileCost { c.bytes.size() + c.memory, c.bytes.size() + c.work }));
    }
    EXPECT_EQ(guess_cost({}), FileCost {});
}

TEST(GuessCost, LargeDrawingsCountOneAtATimeAndSmallOnesUpToWhatIsKept)
{
    // Page-sized metafiles of a few kilobytes, as clip art often declares itself, drawn a band at a time and one
    // at a time: once counted whole and twice each, three of them made a small file look larger than any poster.
    const std::uint64_t page = std::uint64_t(2400) * 2700;
    const Bytes pages = cat({ metafile_blip(0xF01B, 8 * INCH, 9 * INCH), metafile_blip(0xF01B, 8 * INCH, 9 * INCH),
        metafile_blip(0xF01B, 7 * INCH, 9 * INCH) });
    const FileCost cost = guess_cost(pages);
    EXPECT_EQ(cost.memory, pages.size() + 3 * page + 8 * MIB) << "the colour samples and two bands of the largest";
    EXPECT_EQ(cost.work, pages.size() + 4 * (2 * page + 2100 * 2700)) << "each is drawn";
    EXPECT_LT(cost.memory, 40 * MIB);

    // Twenty small drawings of 1.44 MB: what is kept whole stops at 16 MiB.
    Bytes small;
    for (int i = 0; i < 20; ++i) {
        auto one = metafile_blip(0xF01B, 2 * INCH, 2 * INCH);
        small.insert(small.end(), one.begin(), one.end());
    }
    EXPECT_EQ(guess_cost(small).memory, small.size() + 16 * MIB);
    EXPECT_EQ(guess_cost(small).work, small.size() + 20 * 600 * 600 * 4);
}

TEST(GuessCost, FindsTheMetafilesOfOlderFilesWhereTheDrawingLayerHasNone)
{
    const Bytes text(64, 0x09); // tabs, the byte looked for
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint64_t pixels; // of the drawing counted, kept whole
    };
    const Case cases[] = {
        { "a window in twips", cat({ text, picture_block(1440, 2880), text }), 300 * 600 },
        { "a block longer than its metafile", picture_block(1440, 720, 2), 300 * 150 },
        { "a placeable header", picture_block(2000, 1000, 0, true), 600 * 300 },
        { "two", cat({ picture_block(1440, 1440), picture_block(2880, 1440) }), 300 * 300 + 600 * 300 },
        // A window of a page's twips tells the most it may be drawn at: it counts as a small drawing at most.
        { "a page", picture_block(8 * 1440, 10 * 1440), 8 * MIB / 4 - 1 },
        // Not picture blocks: a length that is not the metafile's, or a header of another size.
        { "a length too short", picture_block(1440, 1440, std::uint32_t(-2)), 0 },
        { "a length far too long", picture_block(1440, 1440, 64), 0 },
        { "a block cut short", Bytes(16, 0x09), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(guess_cost(c.bytes).memory, c.bytes.size() + 4 * c.pixels);
    }
    // Newer files may keep unshown copies of their metafiles in such blocks: their drawing layer's pictures count
    // alone.
    const Bytes both = cat({ picture_block(2880, 2880), png_blip(10, 10) });
    EXPECT_EQ(guess_cost(both).memory, both.size() + 10 * 10 * 4);
}

TEST(GuessCost, FilesAreReadInWindowsAndEachPictureCountsOnce)
{
    // A file is read in windows of 1 MiB, each overlapping the one before by 64 KiB and 128 bytes. Pictures lie
    // around the window edges (one ends the file), and one is moved over the place where the second window takes
    // over from the first.
    ScratchFolder scratch;
    const Bytes picture = png_blip(100, 100);
    constexpr std::size_t WINDOW = std::size_t(1) << 20;
    constexpr std::size_t TAKE_OVER = WINDOW - 64 * 1024 - 128;
    const std::size_t places[] = { 0, WINDOW - 20, 2 * WINDOW - 3, 3 * WINDOW };
    Bytes bytes(3 * WINDOW + picture.size(), 0xF0);
    for (std::size_t place : places)
        std::copy(picture.begin(), picture.end(), bytes.begin() + std::ptrdiff_t(place));
    const auto file = scratch / "large.pub";
    for (std::size_t moved = TAKE_OVER - 6; moved <= TAKE_OVER + 2; ++moved) {
        SCOPED_TRACE(moved);
        Bytes with = bytes;
        std::copy(picture.begin(), picture.end(), with.begin() + std::ptrdiff_t(moved));
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(with.data()), std::streamsize(with.size()));
        EXPECT_EQ(guess_file_cost(file).memory, with.size() + (std::size(places) + 1) * 100 * 100 * 4);
    }
    EXPECT_EQ(guess_file_cost(scratch / "missing.pub"), FileCost {});
    EXPECT_EQ(guess_file_cost(scratch.path()), FileCost {}) << "a folder is not read";
}
