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

} // namespace

TEST(GuessCost, CountsPicturesByTheirHeadersAndTheRestByItsSize)
{
    const Bytes filler(100, 0xF0); // the byte every record type has, met everywhere in real files
    const Bytes png = png_blip(300, 200);
    const std::int32_t inch = 914400;
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint64_t pictures;
    };
    const Case cases[] = {
        { "no pictures", filler, 0 },
        { "a PNG", cat({ filler, png, filler }), 300 * 200 * 4 },
        { "a JPEG after two ids", cat({ jpeg_blip(640, 480) }), 640 * 480 * 4 },
        { "an EMF, drawn at 300 dpi and kept", metafile_blip(0xF01A, 2 * inch, inch), 2 * 600 * 300 * 4 },
        { "a WMF wider than 4000 pixels is drawn 4000 wide", metafile_blip(0xF01B, 20 * inch, inch),
            2 * 4000 * 300 * 4 },
        { "several", cat({ png_blip(10, 10), png_blip(10, 10), metafile_blip(0xF01B, inch, inch) }),
            2 * 10 * 10 * 4 + 2 * 300 * 300 * 4 },
        // Damaged or chance matches count nothing more than their bytes.
        { "a metafile with another filter", metafile_blip(0xF01A, inch, inch, 0x00), 0 },
        { "a metafile of negative size", metafile_blip(0xF01A, -inch, inch), 0 },
        { "a PNG record without a PNG", blip(0x6E0, 0xF01E, Bytes(40, 0)), 0 },
        { "a record cut short", Bytes(png.begin(), png.begin() + 30), 0 },
        { "a type byte at the very start and end", Bytes { 0xF0, 0x1E, 0xF0 }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(guess_cost(c.bytes), c.bytes.size() + c.pictures);
    }
    EXPECT_EQ(guess_cost({}), 0u);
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
        EXPECT_EQ(guess_file_cost(file), with.size() + (std::size(places) + 1) * 100 * 100 * 4);
    }
    EXPECT_EQ(guess_file_cost(scratch / "missing.pub"), 0u);
    EXPECT_EQ(guess_file_cost(scratch.path()), 0u) << "a folder is not read";
}
