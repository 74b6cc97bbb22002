#include "export/whole_deflate.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace folio::output;

// Compresses `input` as cairo's PDF streams do: pieces of 16 KiB with Z_NO_FLUSH, then Z_FINISH until the stream
// ends, the output taken 16 KiB at a time. Fails the test on any status but the ones cairo expects.
std::vector<std::uint8_t> deflate_as_cairo_does(const std::vector<std::uint8_t>& input)
{
    constexpr std::size_t PIECE = 16384;
    z_stream stream {};
    EXPECT_EQ(whole_deflate_init(&stream), Z_OK);
    std::vector<std::uint8_t> output;
    std::vector<std::uint8_t> room(PIECE);
    std::vector<std::uint8_t> piece(PIECE);
    stream.next_out = room.data();
    stream.avail_out = PIECE;
    auto write_out = [&] {
        // Keeps only the filled part of room, PIECE minus avail_out, then hands the whole buffer
        // back for the next call.
        output.insert(output.end(), room.begin(), room.begin() + std::ptrdiff_t(PIECE - stream.avail_out));
        stream.next_out = room.data();
        stream.avail_out = PIECE;
    };
    // With Z_NO_FLUSH, output is collected only when room is full. When finishing, output is
    // collected after every call, because the last call may fill room only partly.
    auto pump = [&](bool finish) {
        int status = Z_OK;
        bool finished = false;
        do {
            status = whole_deflate(&stream, finish ? Z_FINISH : Z_NO_FLUSH);
            EXPECT_TRUE(status == Z_OK || status == Z_STREAM_END) << status;
            if (status != Z_OK && status != Z_STREAM_END)
                return;
            if (finish || stream.avail_out == 0)
                write_out();
            // The loop stops once all input is consumed and, when finishing, only once deflate
            // reports the end of the stream.
            finished = stream.avail_in == 0 && (!finish || status == Z_STREAM_END);
        } while (!finished);
    };
    for (std::size_t at = 0; at < input.size(); at += PIECE) {
        const std::size_t count = std::min(PIECE, input.size() - at);
        std::copy(input.begin() + std::ptrdiff_t(at), input.begin() + std::ptrdiff_t(at + count), piece.begin());
        stream.next_in = piece.data();
        stream.avail_in = static_cast<uInt>(count);
        pump(false);
    }
    stream.next_in = piece.data();
    // The final Z_FINISH carries no input; everything was already passed in with Z_NO_FLUSH.
    stream.avail_in = 0;
    pump(true);
    // The totals must match what was fed in and collected, so no byte was lost or counted twice.
    EXPECT_EQ(stream.total_in, input.size());
    EXPECT_EQ(stream.total_out, output.size());
    EXPECT_EQ(whole_deflate_end(&stream), Z_OK);
    return output;
}

std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& stream, std::size_t size)
{
    // One spare byte, so output longer than expected shows up as a mismatch instead of fitting
    // exactly. An empty input still gets a one-byte buffer.
    std::vector<std::uint8_t> out(size + 1);
    uLongf length = out.size();
    EXPECT_EQ(uncompress(out.data(), &length, stream.data(), stream.size()), Z_OK);
    out.resize(length);
    return out;
}

// Every stream, whether finished whole or gone on through zlib past the bound, is one zlib stream of its input.
TEST(WholeDeflate, StreamsAsCairoWritesThemInflateToTheirInput)
{
    // A fixed seed makes the inputs the same on every run.
    std::mt19937 random(7);
    auto text = [&](std::size_t size) {
        const std::string words = "0 0 m 12.5 3 l BT /f-0-0 1 Tf [(Hello)-250(world)] TJ ET q Q ";
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = std::uint8_t(words[(i + random() % 3) % words.size()]);
        return bytes;
    };
    auto noise = [&](std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (auto& b : bytes)
            b = std::uint8_t(random());
        return bytes;
    };
    // The inputs are: empty, one byte, exactly one piece, many pieces, incompressible, and two
    // sizes past WHOLE_DEFLATE_BYTES, one of them not a multiple of the piece size.
    const std::vector<std::vector<std::uint8_t>> inputs = { {}, text(1), text(16384), text(100000), noise(70000),
        text(WHOLE_DEFLATE_BYTES + 16384 * 3 + 5), noise(WHOLE_DEFLATE_BYTES + 40000) };
    for (const auto& input : inputs) {
        const auto stream = deflate_as_cairo_does(input);
        ASSERT_GE(stream.size(), 2u) << input.size();
        EXPECT_EQ(stream[0] & 0x0f, 8) << "zlib's deflate method, " << input.size();
        EXPECT_EQ(inflated(stream, input.size()), input) << input.size();
    }
}

TEST(WholeDeflate, RefusesWhatZlibRefuses)
{
    z_stream never_started {};
    EXPECT_EQ(whole_deflate(&never_started, Z_FINISH), Z_STREAM_ERROR);
    EXPECT_EQ(whole_deflate_end(&never_started), Z_STREAM_ERROR);
    EXPECT_EQ(whole_deflate_init(nullptr), Z_STREAM_ERROR);

    z_stream stream {};
    ASSERT_EQ(whole_deflate_init(&stream), Z_OK);
    std::uint8_t input[4] = { 1, 2, 3, 4 };
    std::uint8_t output[64];
    stream.next_in = input;
    stream.avail_in = sizeof input;
    // A sync flush is refused with Z_STREAM_ERROR; only Z_NO_FLUSH and Z_FINISH are used in these
    // tests.
    EXPECT_EQ(whole_deflate(&stream, Z_SYNC_FLUSH), Z_STREAM_ERROR);
    stream.next_out = output;
    stream.avail_out = 0;
    // With no room for output no progress is possible, so Z_BUF_ERROR is returned and the stream
    // stays usable for the next call.
    EXPECT_EQ(whole_deflate(&stream, Z_FINISH), Z_BUF_ERROR);
    stream.avail_out = sizeof output;
    EXPECT_EQ(whole_deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Finished: more input is refused.
    stream.next_in = input;
    stream.avail_in = sizeof input;
    EXPECT_EQ(whole_deflate(&stream, Z_NO_FLUSH), Z_STREAM_ERROR);
    EXPECT_EQ(whole_deflate_end(&stream), Z_OK);
}

} // namespace
