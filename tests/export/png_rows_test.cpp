/*
 * Checks that read_plain_png turns 8-bit PNGs into the same samples libpng gives, and that it
 * refuses pictures it does not handle or that are damaged. The helpers build PNGs by hand.
 * filtered_picture makes repeatable pseudo-random samples and filters each row, or each interlace
 * pass, with a rotating filter type; zlib_of compresses them; png_of wraps them in IHDR, optional
 * chunks, IDAT pieces and IEND, each with its CRC. expect_read_as_libpng_reads feeds the same
 * bytes through both readers into SampleSplitter and compares the finished grey, colour and alpha
 * planes.
 */
#include "export/pdf_images.hpp"
#include "export/png_rows.hpp"

#include <csetjmp>
#include <cstring>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <vector>
#include <zlib.h>

using namespace folio::output;
using folio::pictures::SampleSplitter;

namespace {

// The span views the string's bytes without copying, so the string must outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& s)
{
    return { reinterpret_cast<const std::uint8_t*>(s.data()), s.size() };
}

// Writes most significant byte first, as PNG stores lengths and CRCs; 13 becomes 00 00 00 0D.
void put_be32(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xff);
}

void put_chunk(std::string& out, const char* type, const std::string& body)
{
    put_be32(out, std::uint32_t(body.size()));
    // The CRC covers the type and the body but not the length, so the two are joined before
    // hashing.
    const std::string typed = type + body;
    out += typed;
    put_be32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

std::string zlib_of(const std::string& raw)
{
    // compressBound gives the worst-case size, and compress2 rewrites `size` to the length it
    // produced, which the resize keeps.
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress2(
        reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 6);
    out.resize(size);
    return out;
}

// Channels per PNG colour type: 0 grey 1, 2 RGB 3, 4 grey and alpha 2, and anything else, meaning
// 6 RGBA, 4. At 8 bits this is also the byte distance the filters look back.
int channels_of(int colour)
{
    return colour == 0 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : 4;
}

// Picks whichever of left a, above b or upper-left c is nearest to a + b − c, with ties going to a
// and then b. For a=64, b=128, c=0: p=192, pa=128, pb=64, pc=192, so b.
std::uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// A picture as it is stored: filter type and filtered samples of each row, before compression.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colour = 0;
    bool interlaced = false;
    // The uncompressed stream: each row is one filter-type byte followed by its filtered bytes;
    // interlaced pictures hold their passes one after another.
    std::string rows;
};

// Rows of `width` pixels of `bpp` bytes, row y filtered with type (y + shift) % 5.
std::string filtered(
    const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t height, int bpp, int shift)
{
    const std::size_t row_bytes = std::size_t(width) * bpp;
    // Stands in as the row above the first row, which the PNG filters treat as all zeros.
    const std::vector<std::uint8_t> zeros(row_bytes, 0);
    std::string out;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels.data() + row_bytes * y;
        const std::uint8_t* prev = y == 0 ? zeros.data() : row - row_bytes;
        // The type rotates through all five, so with shift 0 rows 0 to 4 use types 0, 1, 2, 3 and
        // 4.
        const int filter = int((y + std::uint32_t(shift)) % 5);
        out += char(filter);
        for (std::size_t i = 0; i < row_bytes; ++i) {
            // Bytes of the first pixel have no left or upper-left neighbour, so a and c are 0
            // there.
            const int a = i >= std::size_t(bpp) ? row[i - bpp] : 0;
            const int b = prev[i];
            const int c = i >= std::size_t(bpp) ? prev[i - bpp] : 0;
            const int predicted = filter == 1 ? a
                : filter == 2                 ? b
                : filter == 3                 ? (a + b) / 2
                : filter == 4                 ? paeth(a, b, c)
                                              : 0;
            // The uint8_t conversion wraps the difference modulo 256, which is how the filters are
            // defined.
            out += char(std::uint8_t(row[i] - predicted));
        }
    }
    return out;
}

// Pseudo-random samples, stored with every filter type; interlaced pictures store each of their seven passes so.
Picture filtered_picture(std::uint32_t width, std::uint32_t height, int colour, int shift, bool interlaced = false)
{
    const int bpp = channels_of(colour);
    // The seed mixes size, colour type and shift, so each test picture differs yet is the same on
    // every run.
    std::uint32_t seed = width * 131 + height * 7 + std::uint32_t(colour) * 17 + std::uint32_t(shift);
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * bpp);
    for (auto& sample : pixels) {
        // A linear congruential step; unsigned overflow wraps, which the step relies on.
        seed = seed * 1103515245u + 12345u;
        // Mostly a few levels, so that the Paeth predictor's ties are met, with some noise.
        sample = (seed >> 28) < 12 ? std::uint8_t(((seed >> 20) & 3) * 64) : std::uint8_t(seed >> 16);
    }
    Picture picture { width, height, colour, interlaced, {} };
    if (!interlaced) {
        picture.rows = filtered(pixels, width, height, bpp, shift);
        return picture;
    }
    // The seven Adam7 passes as start x, start y, step x and step y.
    constexpr std::uint32_t passes[7][4] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
        { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
    for (const auto& [x0, y0, dx, dy] : passes) {
        std::vector<std::uint8_t> pass;
        std::uint32_t pass_width = 0, pass_height = 0;
        // Each pass is the sub-image of the pixels at its positions, laid out as rows of
        // pass_width pixels.
        for (std::uint32_t y = y0; y < height; y += dy, ++pass_height) {
            pass_width = 0;
            for (std::uint32_t x = x0; x < width; x += dx, ++pass_width)
                for (int i = 0; i < bpp; ++i)
                    pass.push_back(pixels[(std::size_t(y) * width + x) * bpp + i]);
        }
        // A pass with no pixels adds nothing at all, not even filter bytes. With width 1, passes
        // starting at x 4, 2 or 1 are empty.
        if (pass_width != 0 && pass_height != 0)
            picture.rows += filtered(pass, pass_width, pass_height, bpp, shift);
    }
    return picture;
}

// The 13-byte IHDR body: width, height, bit depth, colour type, then compression and filter method
// 0 and the interlace method.
std::string ihdr(std::uint32_t width, std::uint32_t height, int depth, int colour, int interlace = 0)
{
    std::string body;
    put_be32(body, width);
    put_be32(body, height);
    body += char(depth);
    body += char(colour);
    body += '\0';
    body += '\0';
    body += char(interlace);
    return body;
}

// The PNG of compressed data `data`, split into IDAT chunks of `piece` bytes, with optional chunks before the data.
std::string png_of(const Picture& picture, const std::string& data, std::size_t piece = SIZE_MAX,
    const std::vector<std::pair<const char*, std::string>>& before = {})
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    put_chunk(png, "IHDR", ihdr(picture.width, picture.height, 8, picture.colour, picture.interlaced ? 1 : 0));
    for (const auto& [type, body] : before)
        put_chunk(png, type, body);
    // A `piece` of SIZE_MAX gives a single IDAT chunk, and a piece of 1 gives one chunk per byte.
    for (std::size_t at = 0; at < data.size(); at += piece)
        put_chunk(png, "IDAT", data.substr(at, piece));
    put_chunk(png, "IEND", "");
    return png;
}

// libpng's reading of an 8-bit picture, untransformed, as the reader used for every other PNG gets it.
bool read_with_libpng(const std::string& png_bytes, std::optional<SampleSplitter>& out)
{
    // The read position in the PNG bytes, handed to libpng's read callback.
    struct Input {
        const std::string* bytes;
        std::size_t at = 0;
    } input { &png_bytes };
    std::vector<std::uint8_t> image;
    std::vector<png_bytep> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp to this point, where the structs are freed and the read
    // counts as failed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &input, [](png_structp p, png_bytep to, png_size_t length) {
        auto* in = static_cast<Input*>(png_get_io_ptr(p));
        // Asking for more bytes than remain raises png_error, which jumps back to the setjmp
        // above.
        if (in->bytes->size() - in->at < length)
            png_error(p, "truncated");
        std::memcpy(to, in->bytes->data() + in->at, length);
        in->at += length;
    });
    // libpng is told to ignore the zlib Adler-32 checksum of the data.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(png, info);
    const auto width = png_get_image_width(png, info);
    const auto height = png_get_image_height(png, info);
    const int channels = png_get_channels(png, info);
    // With interlace handling on, png_read_image gives back whole de-interlaced rows rather than
    // passes.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row size is taken after png_read_update_info, so it matches the rows as they will be
    // delivered.
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    image.resize(row_bytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image.data() + row_bytes * y;
    png_read_image(png, rows.data());
    out.emplace(width, height, channels);
    for (png_uint_32 y = 0; y < height; ++y)
        out->add_row(rows[y]);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Reads `png` with libpng and with the plain reader and compares the samples they make.
void expect_read_as_libpng_reads(const std::string& png)
{
    std::optional<SampleSplitter> quick, reference;
    ASSERT_TRUE(read_with_libpng(png, reference));
    ASSERT_TRUE(read_plain_png(bytes_of(png), quick));
    ASSERT_TRUE(quick && reference);
    // The plain reader must have delivered every row, not merely succeeded.
    ASSERT_TRUE(quick->complete());
    auto a = quick->finish();
    auto b = reference->finish();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->height, b->height);
    EXPECT_EQ(a->grey, b->grey);
    EXPECT_EQ(a->colour, b->colour);
    EXPECT_EQ(a->alpha, b->alpha);
}

} // namespace

TEST(PlainPng, EveryColourTypeAndFilterGivesLibpngsSamples)
{
    // 360 pictures in all. Widths and heights of 1 leave some interlace passes empty, and every
    // filter type meets the zero row above the first row.
    for (bool interlaced : { false, true })
        for (int colour : { 0, 2, 4, 6 })
            for (std::uint32_t width : { 1u, 6u, 23u })
                for (std::uint32_t height : { 1u, 7u, 10u })
                    for (int shift = 0; shift < 5; ++shift) {
                        SCOPED_TRACE(testing::Message()
                            << "colour " << colour << ", " << width << "x" << height
                            << (interlaced ? " interlaced" : "") << ", first filter " << shift);
                        const Picture picture = filtered_picture(width, height, colour, shift, interlaced);
                        const std::string png = png_of(picture, zlib_of(picture.rows));
                        expect_read_as_libpng_reads(png);
                    }
}

// Rows of 8 MiB and more are given back to the system as they are read; a row given back before its last use (the
// filter of the row below reads it, a later row of the whole picture reads every pass) would read as zeros.
TEST(PlainPng, LargePicturesGiveBackOnlyRowsAlreadyRead)
{
    for (bool interlaced : { false, true }) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        const Picture picture = filtered_picture(1451, 1447, 6, 0, interlaced);
        // 1451 RGBA pixels make 5805 bytes per row with the filter byte; times 1447 rows that is
        // 8,399,835 bytes, just over 8 MiB.
        ASSERT_GT(picture.rows.size(), std::size_t(8) << 20);
        const std::string png = png_of(picture, zlib_of(picture.rows));
        expect_read_as_libpng_reads(png);
    }
}

// Rows are inflated into memory kept from the pictures before: a smaller picture read after a large one reads as
// it does alone.
TEST(PlainPng, APictureReadAfterALargerOneReadsAsAlone)
{
    const Picture large = filtered_picture(1451, 1447, 6, 1, false);
    const Picture next = filtered_picture(903, 811, 2, 3, false);
    // 903 × 3 + 1 = 2710 bytes per row, times 811 rows, gives 2,197,810 bytes, over 2 MiB. This is
    // less than the large picture's rows, so any stale bytes would show.
    ASSERT_GT(next.rows.size(), std::size_t(2) << 20);
    expect_read_as_libpng_reads(png_of(large, zlib_of(large.rows)));
    expect_read_as_libpng_reads(png_of(next, zlib_of(next.rows)));
}

TEST(PlainPng, DataSplitOverChunksAndAncillaryChunksAreRead)
{
    const Picture picture = filtered_picture(9, 5, 6, 0);
    const std::string data = zlib_of(picture.rows);
    const std::string gamma("\0\0\xb1\x8f", 4);
    // One-byte IDAT chunks, seven-byte chunks after a gAMA chunk, and a single chunk after a tEXt
    // chunk.
    for (const std::string& png : { png_of(picture, data, 1), png_of(picture, data, 7, { { "gAMA", gamma } }),
             png_of(picture, data, SIZE_MAX, { { "tEXt", std::string("Comment\0hi", 10) } }) }) {
        expect_read_as_libpng_reads(png);
    }
}

TEST(PlainPng, OtherAndDamagedPicturesAreLeftToLibpng)
{
    // With an alpha channel, so that a PDF takes its samples through the readers.
    const Picture picture = filtered_picture(7, 4, 6, 0);
    const std::string data = zlib_of(picture.rows);
    std::string bad_filter_rows = picture.rows;
    // Each row is 7 × 4 + 1 = 29 bytes, so offset 58 is the filter byte of row 2; only types 0 to
    // 4 exist.
    bad_filter_rows[(7 * 4 + 1) * 2] = 5;
    std::string bad_adler = data;
    // Flipping a bit of the last byte changes the Adler-32 trailer, not the inflated rows.
    bad_adler.back() ^= 1;
    std::string png16("\x89PNG\r\n\x1a\n", 8);
    put_chunk(png16, "IHDR", ihdr(7, 4, 16, 6));
    // Four zero rows of 7 pixels at 8 bytes each, plus the filter byte.
    put_chunk(png16, "IDAT", zlib_of(std::string((7 * 8 + 1) * 4, '\0')));
    put_chunk(png16, "IEND", "");
    // An interlaced picture one byte short: its last pass misses a byte.
    const Picture interlaced = filtered_picture(7, 4, 6, 0, true);
    // The data's second half after another chunk: libpng stops at the first chunk that is not data.
    std::string scattered("\x89PNG\r\n\x1a\n", 8);
    put_chunk(scattered, "IHDR", ihdr(7, 4, 8, 6));
    put_chunk(scattered, "IDAT", data.substr(0, data.size() / 2));
    put_chunk(scattered, "tEXt", std::string("a\0b", 3));
    put_chunk(scattered, "IDAT", data.substr(data.size() / 2));
    put_chunk(scattered, "IEND", "");

    struct Case {
        const char* name;
        std::string png;
        bool libpng_reads;
    };
    // libpng_reads says whether pdf_image_from_png still produces an image from the PNG, after the
    // plain reader has refused it.
    const std::vector<Case> cases = {
        { "data cut short", png_of(picture, data.substr(0, data.size() / 2)), false },
        { "a byte short", png_of(picture, zlib_of(picture.rows.substr(1))), false },
        { "unknown filter type", png_of(picture, zlib_of(bad_filter_rows)), false },
        { "data split by another chunk", scattered, false },
        { "a row too many", png_of(picture, zlib_of(picture.rows + picture.rows.substr(0, 7 * 4 + 1))), true },
        { "bad zlib checksum", png_of(picture, bad_adler), true },
        { "suggested palette", png_of(picture, data, SIZE_MAX, { { "PLTE", std::string(6, '\1') } }), true },
        { "transparent colour", png_of(picture, data, SIZE_MAX, { { "tRNS", std::string(6, '\0') } }), true },
        { "16 bits", png16, true },
        { "interlaced, a byte short", png_of(interlaced, zlib_of(interlaced.rows.substr(1))), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SampleSplitter> quick;
        // The plain reader refuses every case and leaves `quick` empty rather than half-filled.
        EXPECT_FALSE(read_plain_png(bytes_of(c.png), quick));
        EXPECT_FALSE(quick);
        EXPECT_EQ(bool(pdf_image_from_png(bytes_of(c.png))), c.libpng_reads);
    }
}
