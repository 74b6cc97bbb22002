/*
 * Unit tests for the property readers: each helper wraps a text value in a one-entry map under the
 * name "v" and hands it to a reader, and expect_cases runs a table of inputs through one of those
 * helpers. Lengths come back in points, numbers as their leading value, fractions divided by a
 * hundred, and colours lower-cased.
 */
#include "pubdoc/property_values.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace folio::pubdoc;

namespace {

// Builds a map holding just one entry, so each reader sees exactly the value under test.
PropMap one(std::string name, Value value)
{
    PropMap map;
    map.set(std::move(name), std::move(value));
    return map;
}

std::optional<float> length(std::string_view text)
{
    return read_length(one("v", std::string(text)), "v");
}
std::optional<float> number(std::string_view text)
{
    return read_number(one("v", std::string(text)), "v");
}
std::optional<float> fraction(std::string_view text)
{
    return read_fraction(one("v", std::string(text)), "v");
}
std::optional<std::string> colour(std::string_view text)
{
    return read_colour(one("v", std::string(text)), "v");
}

struct FloatCase {
    const char* text;
    std::optional<float> expected;
};

// A case without an expected value must read as nothing; otherwise the result must match to float
// precision. ASSERT_TRUE returns from this helper, so one missing value skips the rest of the
// table.
void expect_cases(const std::vector<FloatCase>& cases, std::optional<float> (*reader)(std::string_view))
{
    for (const auto& c : cases) {
        auto got = reader(c.text);
        if (!c.expected) {
            // value_or(0) only feeds the failure message with whatever was wrongly read.
            EXPECT_FALSE(got) << "'" << c.text << "' gave " << got.value_or(0);
        } else {
            ASSERT_TRUE(got) << "'" << c.text << "' is missing";
            EXPECT_FLOAT_EQ(*got, *c.expected) << "'" << c.text << "'";
        }
    }
}

} // namespace

TEST(ReadText, OnlyStringsAreText)
{
    PropMap map;
    map.set("s", "solid");
    map.set("n", 3.0);
    map.set("b", true);
    map.set("z", Value());
    map.set("a", Value::Array {});
    map.set("o", PropMap {});
    EXPECT_EQ(read_text(map, "s"), "solid");
    // Numbers, booleans, null, arrays, nested maps and absent names all read as no text.
    for (const char* name : { "n", "b", "z", "a", "o", "absent" })
        EXPECT_FALSE(read_text(map, name)) << name;
}

TEST(ReadList, KeepsObjectsInOrderAndSkipsTheRest)
{
    // Two objects around a string and a number, so read_list must return only the objects, in
    // their original order.
    Value::Array items { Value(one("k", "1")), Value("text"), Value(3.0), Value(one("k", "2")) };
    PropMap map = one("svg:d", std::move(items));
    auto list = read_list(map, "svg:d");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(read_text(*list[0], "k"), "1");
    EXPECT_EQ(read_text(*list[1], "k"), "2");
    // A list is not text, and text is not a list.
    EXPECT_FALSE(read_text(map, "svg:d"));
    EXPECT_TRUE(read_list(one("v", "x"), "v").empty());
    EXPECT_TRUE(read_list(map, "absent").empty());
}

TEST(ReadLength, UnitsAndTrimming)
{
    // Results are in points: 1.25in is 1.25 × 72 = 90, 720* is twips so 720 / 20 = 36, a bare 0.5
    // counts as inches (36), 10px is 10 × 0.75 = 7.5 and 1cm is 72 / 2.54. Units are
    // case-sensitive, and 1e37in gives 7.2e38 points, past the float range, while 1e-50pt
    // underflows to 0.
    expect_cases(
        {
            { "1.2500in", 90 },
            { "12.0000pt", 12 },
            { "720*", 36 },
            { "0.5", 36 },
            { "10px", 7.5f },
            { "1cm", 28.346457f },
            { "10mm", 28.346457f },
            { "  2.5in  ", 180 },
            { "2.5 in", 180 },
            { "\xc2\xa0"
              "1in\xe3\x80\x80",
                72 }, // no-break space and ideographic space are white space
            { "-3770.9001in", -3770.9001f * 72 },
            { "0.3194in", 0.3194f * 72 }, // font sizes arrive in inches
            { "+1in", 72 },
            { "1e1pt", 10 },
            { "*", std::nullopt }, // the one-character twip mark alone has no number
            { "5", 360 },
            { "50.0000%", std::nullopt },
            { "12PT", std::nullopt },
            { "in", std::nullopt },
            { "", std::nullopt },
            { "abc", std::nullopt },
            { "1.5.2in", std::nullopt },
            { "+-1in", std::nullopt },
            { "infin", std::nullopt },
            { "nanpt", std::nullopt },
            { "1e37in", std::nullopt }, // finite as a number, not once turned into points
            { "1e-50pt", 0 },
        },
        +[](std::string_view t) { return length(t); });
}

TEST(ReadNumber, LeadingNumber)
{
    // Only the leading number counts, so pt, % or in suffixes are ignored and -113.9000in gives
    // -113.9, not a value turned into points.
    expect_cases(
        {
            { "12.0000pt", 12 },
            { "50.0000%", 50 },
            { "-90.0000", -90 },
            { "-113.9000in", -113.9f }, // angles arrive with an inch suffix
            { "2.5e3", 2500 },
            { " 7 ", 7 },
            { "+4", 4 },
            { "1e-5", std::nullopt }, // the prefix "1e" does not parse
            { "e5", std::nullopt },
            { "auto", std::nullopt },
            { "-", std::nullopt },
            { "", std::nullopt },
            { "3pt", 3 },
        },
        +[](std::string_view t) { return number(t); });
}

TEST(ReadFraction, NeedsPercentSign)
{
    // The percent sign is required and the number is divided by 100, so 50.0000% is 0.5; white
    // space may surround the sign.
    expect_cases(
        {
            { "50.0000%", 0.5f },
            { " 100 % ", 1 },
            { "-33%", -0.33f },
            { "0.5", std::nullopt },
            { "3pt", std::nullopt },
            { "%", std::nullopt },
            { "x%", std::nullopt },
        },
        +[](std::string_view t) { return fraction(t); });
}

TEST(ReadColour, SevenCharactersLowerCase)
{
    // Only # and six hex digits pass, trimmed and lower-cased; short, long, named or unprefixed
    // colours are refused.
    EXPECT_EQ(colour("#1F497D"), "#1f497d");
    EXPECT_EQ(colour(" #00ff00 "), "#00ff00");
    for (const char* bad : { "red", "#fff", "#1f497d80", "1f497d", "#1f497g", "" })
        EXPECT_FALSE(colour(bad)) << bad;
}

TEST(SceneNumber, ThreeDecimalsAtMost)
{
    // Output rounds to three decimals without trailing zeros: 1.23456 gives 1.235 and 99.9996
    // gives 100. Anything rounding to zero prints 0 without a sign, non-finite values print 0, and
    // large values are written in full.
    struct Case {
        float x;
        const char* text;
    } cases[] = {
        { 612, "612" },
        { 0.75f, "0.75" },
        { 1.23456f, "1.235" },
        { 0.0004f, "0" },
        { -0.0004f, "0" },
        { -0.0f, "0" },
        { 99.9996f, "100" },
        { -12.5f, "-12.5" },
        { 1e20f, "100000002004087734272" }, // no exponent form
        { std::numeric_limits<float>::infinity(), "0" },
        { std::nanf(""), "0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(scene_number(c.x), c.text) << c.x;
}

TEST(PropMap, LaterDuplicateWinsAndNamesStaySorted)
{
    // The second "b" replaces the first, leaving two entries, and entries() is sorted by name so
    // "a" comes first.
    PropMap map = PropMap::from_entries({ { "b", "1" }, { "a", "2" }, { "b", "3" } });
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.entries()[0].first, "a");
    EXPECT_EQ(read_text(map, "b"), "3");
}
