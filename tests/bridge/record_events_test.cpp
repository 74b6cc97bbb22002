// Result codes and ownership of the flat interface on input that is not a publication.
#include "bridge/bridge.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// A null out pointer is refused with BRIDGE_FAILED, a code apart from the BRIDGE_UNSUPPORTED that
// the tests below expect for input that is no publication.
TEST(RecordEvents, NullOutFailsAtOnce)
{
    const std::uint8_t bytes[] = { 1, 2, 3 };
    EXPECT_EQ(bridge_record_events(bytes, sizeof bytes, nullptr), BRIDGE_FAILED);
}

// A null data pointer with a nonzero size and real data with a zero size are both refused as
// unsupported, and each refusal must leave out set to nullptr.
TEST(RecordEvents, RefusesNullDataAndEmptyInput)
{
    const std::uint8_t bytes[] = { 1 };
    EventBuffer* out = reinterpret_cast<EventBuffer*>(&out); // any non-null value: it must be reset
    EXPECT_EQ(bridge_record_events(nullptr, 10, &out), BRIDGE_UNSUPPORTED);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<EventBuffer*>(&out);
    EXPECT_EQ(bridge_record_events(bytes, 0, &out), BRIDGE_UNSUPPORTED);
    EXPECT_EQ(out, nullptr);
}

TEST(RecordEvents, RefusesBytesThatAreNoPublication)
{
    // The fixed seed makes the random bytes the same on every run, so a failing size repeats; the
    // sizes run from one byte up to past 65536.
    std::mt19937 random(7);
    for (std::size_t size : { 1, 7, 512, 4096, 70000 }) {
        std::vector<std::uint8_t> bytes(size);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        EventBuffer* out = nullptr;
        EXPECT_EQ(bridge_record_events(bytes.data(), bytes.size(), &out), BRIDGE_UNSUPPORTED) << size;
        EXPECT_EQ(out, nullptr);
    }
}

// With a null buffer, bridge_events_bytes gives nullptr and sets the length it is handed to zero,
// a null length pointer is accepted as well, and freeing a null buffer must not crash.
TEST(RecordEvents, NullBufferHasNoBytes)
{
    std::uint64_t length = 99;
    EXPECT_EQ(bridge_events_bytes(nullptr, &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(bridge_events_bytes(nullptr, nullptr), nullptr);
    bridge_events_free(nullptr);
}

} // namespace
