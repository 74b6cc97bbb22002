/*
 * Tests the WMF header readers. read_wmf_window walks the records after the 18-byte header built
 * by with_header and turns the first extent record, with any origin record met before it, into a
 * LogicalRect. It refuses files it cannot walk. read_placeable_header reads a frame and units per
 * inch from a leading 22-byte header.
 */
#include "pictures/picture_builders.hpp"
#include "pictures/wmf_header.hpp"

#include <gtest/gtest.h>

using folio::pictures::LogicalRect;
using folio::pictures::read_placeable_header;
using folio::pictures::read_wmf_window;
using folio::test::Bytes;
using folio::test::wmf_record;

namespace {

// Writes nine 16-bit words (18 bytes) ahead of the records; the 32-bit count is those nine plus
// the records' length in words.
Bytes with_header(const Bytes& records)
{
    Bytes b;
    folio::test::put16(b, 1);
    folio::test::put16(b, 9);
    folio::test::put16(b, 0x0300);
    folio::test::put32(b, std::uint32_t(9 + records.size() / 2));
    folio::test::put16(b, 0);
    folio::test::put32(b, 5);
    folio::test::put16(b, 0);
    b.insert(b.end(), records.begin(), records.end());
    return b;
}

} // namespace

TEST(WmfWindow, ReadsTheFirstExtentWithTheOriginBeforeIt)
{
    struct Case {
        const char* name;
        Bytes records;
        std::optional<LogicalRect> window;
    };
    // Each record's 32-bit size counts words including itself: two for the size, one for the
    // function and one for each parameter written as 16 bits.
    auto records = [](std::initializer_list<std::tuple<std::uint16_t, std::vector<std::int32_t>>> list) {
        Bytes b;
        for (const auto& [function, params] : list) {
            folio::test::put32(b, 3 + std::uint32_t(params.size()));
            folio::test::put16(b, function);
            for (auto p : params)
                folio::test::put16(b, std::uint16_t(p));
        }
        return b;
    };
    // Parameters come y before x. An origin of y −20, x 10 with an extent of y 200, x 100 gives
    // 10, −20, 110, 180. A negative extent reaches back from the origin: x 100 − 50 and y 100 −
    // 100 give 50, 0, 100, 100. Sums past 32767 are clamped there. A zero first extent gives
    // nothing rather than moving on to a later one.
    const Case cases[] = {
        { "origin and extent", records({ { 0x020B, { -20, 10 } }, { 0x020C, { 200, 100 } } }),
            LogicalRect { 10, -20, 110, 180 } },
        { "origin defaults to 0", records({ { 0x020C, { 50, 40 } } }), LogicalRect { 0, 0, 40, 50 } },
        { "negative extent", records({ { 0x020B, { 100, 100 } }, { 0x020C, { -100, -50 } } }),
            LogicalRect { 50, 0, 100, 100 } },
        { "saturates", records({ { 0x020B, { 30000, 30000 } }, { 0x020C, { 30000, 30000 } } }),
            LogicalRect { 30000, 30000, 32767, 32767 } },
        { "first extent wins", records({ { 0x020C, { 10, 20 } }, { 0x020C, { 99, 99 } } }),
            LogicalRect { 0, 0, 20, 10 } },
        { "later origin ignored", records({ { 0x020C, { 10, 20 } }, { 0x020B, { 5, 5 } } }),
            LogicalRect { 0, 0, 20, 10 } },
        { "other records skipped", records({ { 0x0103, { 8 } }, { 0x020C, { 10, 20 } } }),
            LogicalRect { 0, 0, 20, 10 } },
        { "zero extent", records({ { 0x020C, { 0, 20 } }, { 0x020C, { 10, 20 } } }), std::nullopt },
        { "short extent record", records({ { 0x020C, { 10 } } }), std::nullopt },
        { "end of file first", records({ { 0x0000, {} }, { 0x020C, { 10, 20 } } }), std::nullopt },
        { "no extent", records({ { 0x020B, { 1, 1 } } }), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_wmf_window(with_header(c.records)), c.window) << c.name;
}

TEST(WmfWindow, RejectsBrokenRecords)
{
    // 17 bytes is one short of the 18-byte header.
    Bytes tiny(17, 0);
    EXPECT_FALSE(read_wmf_window(tiny));
    // A record of 2 words would never advance.
    Bytes stuck;
    // The size 2 covers only the size field itself, so the function and any parameters would be
    // read again and again.
    folio::test::put32(stuck, 2);
    folio::test::put16(stuck, 0x0103);
    wmf_record(stuck, 0x020C, { 10, 10 });
    EXPECT_FALSE(read_wmf_window(with_header(stuck)));
    // A record longer than the file.
    Bytes past;
    // 0x40000000 words is far longer than the file.
    folio::test::put32(past, 0x40000000);
    folio::test::put16(past, 0x020C);
    folio::test::put32(past, 0);
    EXPECT_FALSE(read_wmf_window(with_header(past)));
}

TEST(WmfWindow, ReadsThePlaceableHeader)
{
    Bytes b;
    folio::test::put32(b, 0x9AC6CDD7);
    folio::test::put16(b, 0);
    // The four 16-bit values 100, −50, 10, 250 come out as the frame 10, −50, 100, 250.
    for (int v : { 100, -50, 10, 250 })
        folio::test::put16(b, std::uint16_t(v));
    folio::test::put16(b, 1440);
    // The reader needs all 22 bytes; one fewer is refused below.
    b.resize(22, 0);
    auto header = read_placeable_header(b);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame, (LogicalRect { 10, -50, 100, 250 }));
    EXPECT_EQ(header->units_per_inch, 1440);
    b.resize(21);
    EXPECT_FALSE(read_placeable_header(b));
}
