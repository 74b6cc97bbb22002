// Pictures kept beside the event stream: each once, named where the stream would carry their Base64 text.
#include "binary_objects.hpp"
#include "bridge/bridge.h"
#include "support/corpus.hpp"
#include "test_files.hpp"

#include <gtest/gtest.h>
#include <librevenge/librevenge.h>
#include <set>

namespace {

using namespace folio::bridge;

// Returns librevenge's own Base64 text for the bytes, the same text an inline stream carries. It
// is only called outside any KeepingBinaryObjects scope, because inside one getBase64Data returns
// a name instead.
std::string base64_of(const std::vector<std::uint8_t>& bytes)
{
    return librevenge::RVNGBinaryData(bytes.data(), bytes.size()).getBase64Data().cstr();
}

// Objects are matched by content, not by address, and names count up in order of first sight. Here
// a and b hold {1,2,3,4} and both become binary:0. Three bytes of a, {1,2,3}, become binary:1, and
// so does c.
TEST(BinaryObjects, EqualBytesAreOneObjectWhereverTheyLie)
{
    BinaryObjects objects;
    std::vector<unsigned char> a { 1, 2, 3, 4 }, b { 1, 2, 3, 4 }, c { 1, 2, 3 };
    EXPECT_EQ(objects.keep(a.data(), a.size()), "binary:0");
    EXPECT_EQ(objects.keep(a.data(), a.size()), "binary:0");
    EXPECT_EQ(objects.keep(b.data(), b.size()), "binary:0"); // the same bytes in another buffer
    EXPECT_EQ(objects.keep(a.data(), 3), "binary:1"); // the same buffer, fewer bytes
    EXPECT_EQ(objects.keep(c.data(), c.size()), "binary:1");
    a[0] = 9; // a buffer used again for other bytes is not taken for what it held
    EXPECT_EQ(objects.keep(a.data(), a.size()), "binary:2");
    // A null pointer with a nonzero length becomes an empty object under its own name, not a
    // failure, as kept[3] shows.
    EXPECT_EQ(objects.keep(nullptr, 5), "binary:3");
    EXPECT_FALSE(objects.failed());
    // take hands back the objects in name order, so index i holds the bytes named binary:i.
    const auto kept = objects.take();
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0], (std::vector<std::uint8_t> { 1, 2, 3, 4 }));
    EXPECT_EQ(kept[1], (std::vector<std::uint8_t> { 1, 2, 3 }));
    EXPECT_EQ(kept[2], (std::vector<std::uint8_t> { 9, 2, 3, 4 }));
    EXPECT_TRUE(kept[3].empty());
}

TEST(BinaryObjects, TheParsersTextIsANameOnlyWhileARecordingKeepsObjects)
{
    const unsigned char bytes[] = { 'a', 'b', 'c', 'd' };
    const librevenge::RVNGBinaryData data(bytes, sizeof bytes);
    EXPECT_STREQ(data.getBase64Data().cstr(), "YWJjZA==");
    BinaryObjects objects;
    {
        // Only while this scope lives does any RVNGBinaryData answer with a name. The same bytes
        // are reached twice here, once directly and once through insert, yet take yields a single
        // object.
        KeepingBinaryObjects keeping(objects);
        EXPECT_STREQ(data.getBase64Data().cstr(), "binary:0");
        // librevenge's own insertion of binary data, as the parser calls it, gives the name too.
        librevenge::RVNGPropertyList props;
        props.insert("office:binary-data", data);
        EXPECT_STREQ(props["office:binary-data"]->getStr().cstr(), "binary:0");
    }
    EXPECT_STREQ(data.getBase64Data().cstr(), "YWJjZA==");
    EXPECT_EQ(objects.take().size(), 1u);
}

// The same file is recorded twice, once with Base64 inline and once with objects apart. Putting
// each object's text back into the apart stream must give the inline stream byte for byte.
TEST(BinaryObjects, CorpusStreamsAreTheSameWithTheTextOfEachObjectPutBack)
{
    FOLIO_REQUIRE_CORPUS();
    std::size_t objects_seen = 0;
    for (const auto& path : folio::test::corpus_files()) {
        const auto bytes = test::read_file_bytes(path);
        EventBuffer* inline_events = nullptr;
        EventBuffer* apart_events = nullptr;
        const int32_t code = bridge_record_events(bytes.data(), bytes.size(), &inline_events);
        // Both recordings must agree on the code, so a failure in one mode cannot hide behind
        // success in the other.
        ASSERT_EQ(bridge_record_events_apart(bytes.data(), bytes.size(), &apart_events), code) << path;
        if (code != BRIDGE_OK)
            continue;
        std::uint64_t length = 0;
        const auto* data = reinterpret_cast<const char*>(bridge_events_bytes(inline_events, &length));
        const std::string expected(data, length);
        data = reinterpret_cast<const char*>(bridge_events_bytes(apart_events, &length));
        std::string stream(data, length);
        EXPECT_EQ(bridge_events_binary_count(inline_events), 0u);

        std::vector<std::vector<std::uint8_t>> objects(bridge_events_binary_count(apart_events));
        std::set<std::vector<std::uint8_t>> distinct;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            std::uint64_t size = 0;
            const std::uint8_t* object = bridge_events_binary(apart_events, i, &size);
            objects[i].assign(object, object + size);
            // Inserting into the set fails on a repeat, which would show that the same bytes were
            // kept under two names.
            EXPECT_TRUE(distinct.insert(objects[i]).second) << "object " << i << " twice in " << path;
        }
        // An index one past the last object gives null and sets the length to zero.
        EXPECT_EQ(bridge_events_binary(apart_events, objects.size(), &length), nullptr);
        EXPECT_EQ(length, 0u);
        objects_seen += objects.size();
        // Names replace the Base64 text, so the apart stream may be shorter than the inline one
        // but never longer.
        EXPECT_LT(stream.size(), expected.size() + 1) << path;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            // The quotes stop "binary:1" from matching inside "binary:12". Resuming the search
            // after the inserted text keeps the new Base64 from being scanned again.
            const std::string name = "\"binary:" + std::to_string(i) + "\"";
            const std::string text = "\"" + base64_of(objects[i]) + "\"";
            for (std::size_t at = stream.find(name); at != std::string::npos; at = stream.find(name, at + text.size()))
                stream.replace(at, name.size(), text);
        }
        EXPECT_TRUE(stream == expected) << path;
        bridge_events_free(inline_events);
        bridge_events_free(apart_events);
    }
    // Requiring more than 50 objects across the corpus keeps the comparison from passing without
    // any pictures.
    EXPECT_GT(objects_seen, 50u);
}

} // namespace
