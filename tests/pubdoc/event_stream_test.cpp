/*
 * Tests the reading of event streams: read_event_stream turns a JSON array of objects into Event
 * values (name e, properties p, optional text t), and load_event_stream builds a document or a
 * LoadError from such text. Fixture files are checked against the outcome their name prefix
 * promises. Hand-written streams cover escapes, duplicate keys, mixed value kinds, the nesting
 * limit, embedded NUL, and separators that must be refused.
 */
#include "fixtures.hpp"
#include "pubdoc/event_stream.hpp"
#include "pubdoc/property_values.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using namespace folio::pubdoc;
using namespace folio::pubdoc::test;

TEST(EventStream, FixturesGiveTheOutcomeTheirNameSays)
{
    // data/streams/damaged-*.json must give Damaged, nopages-* NoPages, ok-* one page.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(data_path("streams")))
        files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the order of checks and failures repeatable.
    std::sort(files.begin(), files.end());
    // Stops a wrong data path from turning the loop into a silent pass.
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        std::string name = file.stem().string();
        auto loaded = load_event_stream(read_data(file), test_fonts());
        if (name.starts_with("damaged-")) {
            ASSERT_FALSE(loaded) << name;
            EXPECT_EQ(loaded.error(), LoadError::damaged()) << name;
        } else if (name.starts_with("nopages-")) {
            ASSERT_FALSE(loaded) << name;
            EXPECT_EQ(loaded.error(), LoadError::no_pages()) << name;
        } else {
            // The streamed message is built only when the assertion fails, so error() is read only
            // for a failed load.
            ASSERT_TRUE(loaded) << name << ": " << loaded.error().message();
            EXPECT_EQ((*loaded)->pages.size(), 1u) << name;
        }
    }
}

TEST(EventStream, KeepsEventsAndValuesAsGiven)
{
    // The unknown key "x" is ignored, and "t":null reads as no text, as the third event shows.
    auto events = read_event_stream(
        R"([{"e":"insertText","t":"Spring \"news\"\n\u0001"},{"x":1,"e":"closeGroup"},)"
        R"({"e":"setStyle","p":{"b":"1","a":[{"k":"v"},2],"b":"2","n":1.5,"z":null,"o":{"k":true}},"t":null}])");
    ASSERT_TRUE(events) << events.error();
    ASSERT_EQ(events->size(), 3u);
    EXPECT_EQ((*events)[0], (Event { "insertText", {}, std::string("Spring \"news\"\n\x01") }));
    EXPECT_EQ((*events)[1], (Event { "closeGroup", {}, std::nullopt }));
    const Event& style = (*events)[2];
    EXPECT_FALSE(style.t);
    EXPECT_EQ(read_text(style.p, "b"), "2"); // the later duplicate wins
    // Only one entry of the two-element array is kept, so the bare number is not a list item.
    EXPECT_EQ(read_list(style.p, "a").size(), 1u);
    EXPECT_EQ(*style.p.find("n"), Value(1.5));
    EXPECT_TRUE(style.p.find("z")->is_null());
    EXPECT_TRUE(style.p.find("o")->object());
    // read_text gives nothing for a number: it does not convert values to text.
    EXPECT_FALSE(read_text(style.p, "n"));
}

TEST(EventStream, NestingLimit)
{
    // The top-level array and the event object are two levels; 126 more arrays reach 128.
    auto nested = [](int arrays) {
        // With arrays = 126 the value holds 125 brackets; inside p's object they make 126 levels
        // beyond the two outer ones, 128 in all, and 127 goes one past.
        return R"([{"e":"x","p":{"v":)" + std::string(arrays - 1, '[') + std::string(arrays - 1, ']') + "}}]";
    };
    EXPECT_TRUE(read_event_stream(nested(126)));
    EXPECT_FALSE(read_event_stream(nested(127)));
}

TEST(EventStream, TextIsKeptWithEmbeddedNul)
{
    auto events = read_event_stream(R"([{"e":"insertText","t":"a\u0000b"}])");
    ASSERT_TRUE(events);
    // The length must be given, since a literal string would stop at the NUL.
    EXPECT_EQ(*(*events)[0].t, std::string("a\0b", 3));
}

TEST(EventStream, EventsAreFoundWhateverTheirTextHolds)
{
    // Brackets, braces and escaped quotes inside strings do not end an event.
    auto events
        = read_event_stream("[ {\"e\":\"a]}\",\"t\":\"\\\"}]\\\\\"} ,\n{\"e\":\"{[\",\"p\":{\"k\":[\"]\"]}}\t]\n");
    ASSERT_TRUE(events) << events.error();
    ASSERT_EQ(events->size(), 2u);
    EXPECT_EQ((*events)[0].e, "a]}");
    EXPECT_EQ(*(*events)[0].t, "\"}]\\");
    EXPECT_EQ((*events)[1].e, "{[");
    // An empty array with surrounding whitespace is a valid stream of no events.
    EXPECT_TRUE(read_event_stream(" [ ] "));

    // The whole text must be refused even where events before the fault are well formed.
    for (const char* broken : {
             R"([{"e":"a"} {"e":"b"}])", // no comma between events
             R"([{"e":"a"},])", // a comma before the end
             R"([,{"e":"a"}])",
             R"([{"e":"a"})", // no end
             R"([{"e":"a"])", // an event closed by the array's bracket
             R"([{"e":"a\"}])", // the closing quote is escaped
             R"([{"e":"a"}]])",
             R"([{"e":"a"}],)",
             R"([{"e":"a"}, 3])",
         })
        EXPECT_FALSE(read_event_stream(broken)) << broken;
}
