/*
 * Checks that separately compressed raw DEFLATE streams can be chained into one stream.
 * find_last_block locates each piece's final block and append_continued joins the pieces. Damaged
 * input must give no last block. append_repeated_rows must write a short stream of rows, each a 2
 * followed by zeros, that stands alone or leads into another stream. libdeflate both compresses
 * the pieces and inflates the result, and its count of bytes read shows the whole joined stream
 * was consumed.
 */
#include "pictures/deflate_join.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <random>
#include <string>
#include <vector>

using namespace folio::pictures;

namespace {

// The buffer is sized by libdeflate's bound and then shrunk to the length actually written. A
// result of 0 would leave it empty, which the callers assert against.
std::vector<std::uint8_t> raw_deflate(const std::vector<std::uint8_t>& data, int level)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(compressor, data.size()));
    out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

// Bytes like a page's rows: runs of one value, repeated stretches, and some noise.
std::vector<std::uint8_t> page_like(std::size_t size, unsigned seed)
{
    // A fixed seed makes the same bytes on every run.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data;
    while (data.size() < size) {
        // Each stretch is one of three kinds: a run of one byte, a copy of the bytes 4000 back, or
        // noise of length / 8 random bytes. A copy needs more than 4000 bytes already present, so
        // early copies fall through to noise.
        const unsigned kind = random() % 3;
        const std::size_t length = 1 + random() % 3000;
        if (kind == 0)
            data.insert(data.end(), length, std::uint8_t(random()));
        else if (kind == 1 && data.size() > 4000)
            data.insert(data.end(), data.end() - 4000, data.end() - 4000 + std::ptrdiff_t(length));
        else
            for (std::size_t i = 0; i < length / 8; ++i)
                data.push_back(std::uint8_t(random()));
    }
    // The last stretch usually overshoots, so the data is trimmed to the exact size.
    data.resize(size);
    return data;
}

} // namespace

TEST(DeflateJoin, PiecesJoinedInflateToTheWhole)
{
    // Seeded random bytes that no level compresses well.
    std::mt19937 random(11);
    std::vector<std::uint8_t> noise(70000);
    for (auto& byte : noise)
        byte = std::uint8_t(random());
    const std::vector<std::uint8_t> text = [] {
        const std::string words = "Lines never start with spaces after a wrap. ";
        return std::vector<std::uint8_t>(words.begin(), words.end());
    }();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    // Level 0 writes stored blocks, noise at level 1 too; a few words take the fixed codes; larger inputs take
    // several blocks of dynamic codes.
    const Case cases[] = {
        { "noise", noise },
        { "words", text },
        { "one byte", { 7 } },
        { "page", page_like(900000, 1) },
        { "page with long runs", page_like(2500000, 2) },
    };
    // Every input is tried at four compression levels and split into two and three pieces.
    for (const Case& test : cases) {
        for (int level : { 0, 1, 5, 12 }) {
            for (std::size_t pieces : { 2u, 3u }) {
                SCOPED_TRACE(std::string(test.name) + ", level " + std::to_string(level) + ", " + std::to_string(pieces)
                    + " pieces");
                std::string joined;
                for (std::size_t i = 0; i < pieces; ++i) {
                    // Boundaries are size * i / pieces. For example, 70000 bytes in three pieces
                    // split at 23333 and 46666. "one byte" in two pieces gives an empty first
                    // piece (1 * 1 / 2 = 0), so a stream holding only an empty block must also
                    // join.
                    const auto begin = test.data.begin() + std::ptrdiff_t(test.data.size() * i / pieces);
                    const auto end = test.data.begin() + std::ptrdiff_t(test.data.size() * (i + 1) / pieces);
                    const std::vector<std::uint8_t> stream = raw_deflate(std::vector<std::uint8_t>(begin, end), level);
                    ASSERT_FALSE(stream.empty());
                    // Every piece but the last is continued, so its final block no longer ends the
                    // stream. The last piece is appended unchanged and ends the joined stream.
                    if (i + 1 < pieces) {
                        const auto last = find_last_block(stream);
                        ASSERT_TRUE(last);
                        // The stream ends within the byte after its last block's end.
                        EXPECT_EQ((last->end_bit + 7) / 8, stream.size());
                        append_continued(joined, stream, *last);
                    } else {
                        joined.append(stream.begin(), stream.end());
                    }
                }
                // One spare byte of room means too much output shows up as a size mismatch, not as
                // a lack of space.
                std::vector<std::uint8_t> inflated(test.data.size() + 1);
                std::size_t inflated_size = 0;
                std::size_t read = 0;
                libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
                const auto result = libdeflate_deflate_decompress_ex(decompressor, joined.data(), joined.size(),
                    inflated.data(), inflated.size(), &read, &inflated_size);
                libdeflate_free_decompressor(decompressor);
                ASSERT_EQ(result, LIBDEFLATE_SUCCESS);
                // Equality means no bytes are left after the final block.
                EXPECT_EQ(read, joined.size());
                inflated.resize(inflated_size);
                EXPECT_EQ(inflated, test.data);
            }
        }
    }
}

TEST(DeflateJoin, DamagedStreamsAreNotWalked)
{
    // A level-5 stream of 200000 page-like bytes, whose first half is the first damaged input.
    const std::vector<std::uint8_t> stream = raw_deflate(page_like(200000, 3), 5);
    // Cut short, a reserved block type, a stored block whose length and complement disagree, nothing at all.
    const std::vector<std::vector<std::uint8_t>> damaged = {
        std::vector<std::uint8_t>(stream.begin(), stream.begin() + std::ptrdiff_t(stream.size() / 2)),
        { 0x07 },
        { 0x01, 0x05, 0x00, 0xfa, 0xf0, 'a', 'b', 'c', 'd', 'e' },
        {},
    };
    for (const auto& bytes : damaged) {
        SCOPED_TRACE(bytes.size());
        EXPECT_FALSE(find_last_block(bytes));
    }
}

TEST(DeflateJoin, RepeatedRowsInflateToTheirBytes)
{
    // Rows whose zeros after the first fill whole 258-byte matches, leave one or two literal zeros, or a shorter
    // match; alone as the stream, or joined to a stream that follows.
    const std::vector<std::uint8_t> after = page_like(30000, 4);
    // Each row is a 2 and then row_bytes - 1 zeros. For example, 260 gives 259 zeros, one more
    // than a 258-byte match, and 519 gives 518 zeros, two more than two such matches.
    for (std::size_t row_bytes : { 3u, 4u, 5u, 6u, 260u, 261u, 262u, 263u, 519u, 5101u }) {
        for (std::size_t rows : { 1u, 37u }) {
            // With No, the block must not end the stream, and a level-5 stream of 30000 bytes
            // appended after it must inflate right after the rows.
            for (auto last : { LastBlockOfStream::Yes, LastBlockOfStream::No }) {
                SCOPED_TRACE(std::to_string(row_bytes) + " bytes a row, " + std::to_string(rows) + " rows"
                    + (last == LastBlockOfStream::Yes ? ", alone" : ", joined"));
                std::vector<std::uint8_t> expected;
                for (std::size_t row = 0; row < rows; ++row) {
                    expected.push_back(2);
                    expected.insert(expected.end(), row_bytes - 1, 0);
                }
                std::string stream;
                append_repeated_rows(stream, row_bytes, rows, last);
                // A few bytes a row at most, however long the row.
                EXPECT_LT(stream.size(), 80 + rows * (row_bytes / 128 + 4));
                if (last == LastBlockOfStream::No) {
                    const std::vector<std::uint8_t> next = raw_deflate(after, 5);
                    stream.append(next.begin(), next.end());
                    expected.insert(expected.end(), after.begin(), after.end());
                }
                std::vector<std::uint8_t> inflated(expected.size() + 1);
                std::size_t inflated_size = 0, read = 0;
                libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
                const auto result = libdeflate_deflate_decompress_ex(decompressor, stream.data(), stream.size(),
                    inflated.data(), inflated.size(), &read, &inflated_size);
                libdeflate_free_decompressor(decompressor);
                ASSERT_EQ(result, LIBDEFLATE_SUCCESS);
                EXPECT_EQ(read, stream.size());
                inflated.resize(inflated_size);
                EXPECT_TRUE(inflated == expected);
            }
        }
    }
}
