#include "fixtures.hpp"
#include "pubdoc/text_find.hpp"
#include "support/test_fonts.hpp"
#include "textlayout/unicode_text.hpp"

#include <gtest/gtest.h>

using namespace folio;
using namespace folio::pubdoc;

namespace {

constexpr float ADVANCE = 5.0f; // every character of a hand-made run is this wide

// A run of `text` whose characters are each ADVANCE wide, starting at x on baseline y, in a 10 pt face.
PlacedText run(std::string text, float x, float y, float rotation = 0)
{
    PlacedText placed;
    placed.x = x;
    placed.y = y;
    placed.ascent = 8;
    placed.descent = 2;
    placed.rotation = rotation;
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count)
        textlayout::next_code_point(text, pos);
    for (std::size_t i = 1; i <= count; ++i)
        placed.ends.push_back(static_cast<float>(i) * ADVANCE);
    placed.text = std::move(text);
    return placed;
}

} // namespace

TEST(TextFind, MatchesTheTextThePageShows)
{
    // Each case: the runs of a page, the query, how many occurrences it has.
    struct Case {
        const char* what;
        std::vector<PlacedText> runs;
        const char* query;
        std::size_t matches;
    };
    const std::vector<Case> cases = {
        { "case", { run("Say Hello, HELLO and hello", 0, 10) }, "hello", 3 },
        { "accents both ways", { run("Café, cafe, CAFÉ, Ørsted", 0, 10) }, "CAFÉ", 3 },
        { "letters with a stroke", { run("Ørsted, Łódź", 0, 10) }, "orsted, lodz", 1 },
        { "decomposed accent", { run("cafe\xCC\x81", 0, 10) }, "café", 1 },
        { "curly apostrophe", { run("don\xE2\x80\x99t", 0, 10) }, "don't", 1 },
        { "soft hyphen", { run("co\xC2\xADoperate", 0, 10) }, "cooperate", 1 },
        { "runs of spaces in text and query", { run("hello    world", 0, 10) }, "  hello world  ", 1 },
        { "no-break space", { run("10\xC2\xA0kg", 0, 10) }, "10 kg", 1 },
        { "occurrences do not overlap", { run("aaaaa", 0, 10) }, "aa", 2 },
        { "nothing but spaces", { run("a b", 0, 10) }, "   ", 0 },
        { "empty query", { run("a b", 0, 10) }, "", 0 },
        { "style change inside a word", { run("News", 0, 10), run("letter", 20, 10) }, "newsletter", 1 },
        { "raised run inside a word", { run("x", 0, 10), run("2", 5, 6) }, "x2", 1 },
        { "gap on a line is a space", { run("Dear", 0, 10), run("Sir", 30, 10) }, "dear sir", 1 },
        { "gap on a line is not nothing", { run("Dear", 0, 10), run("Sir", 30, 10) }, "dearsir", 0 },
        { "line break is a space", { run("annual", 0, 10), run("report", 0, 22) }, "annual report", 1 },
        { "line break is not nothing", { run("annual", 0, 10), run("report", 0, 22) }, "annualreport", 0 },
        { "hyphen at a line end, left out", { run("news-", 0, 10), run("letter", 0, 22) }, "newsletter", 1 },
        { "hyphen at a line end, typed", { run("well-", 0, 10), run("known", 0, 22) }, "well-known", 1 },
        { "hyphen inside a line stays", { run("e-mail", 0, 10) }, "email", 0 },
        { "line wraps back to the left", { run("end", 50, 10), run("start", 0, 10.5f) }, "end start", 1 },
        { "another frame's rotation", { run("one", 0, 10), run("two", 15, 10, 90) }, "onetwo", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_text(c.runs, c.query).size(), c.matches) << c.what;
}

TEST(TextFind, BoxesCoverTheFoundCharactersOfEachRun)
{
    const std::vector<PlacedText> runs = { run("the news-", 0, 10), run("letter is out", 0, 22) };
    auto matches = find_text(runs, "NEWSLETTER", 3);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].page, 3u);
    ASSERT_EQ(matches[0].boxes.size(), 2u);
    const FoundBox& first = matches[0].boxes[0];
    EXPECT_FLOAT_EQ(first.x0, 4 * ADVANCE);
    EXPECT_FLOAT_EQ(first.x1, 9 * ADVANCE); // the hyphen between is marked too
    EXPECT_FLOAT_EQ(first.y0, 2);
    EXPECT_FLOAT_EQ(first.y1, 12);
    const FoundBox& second = matches[0].boxes[1];
    EXPECT_FLOAT_EQ(second.x0, 0);
    EXPECT_FLOAT_EQ(second.x1, 6 * ADVANCE);
    EXPECT_FLOAT_EQ(second.y0, 14);

    // Characters that fold to nothing still count for positions: the match after them is not shifted.
    auto after_mark = find_text(std::vector { run("e\xCC\x81t\xC3\xA9 x", 0, 10) }, "x");
    ASSERT_EQ(after_mark.size(), 1u);
    EXPECT_FLOAT_EQ(after_mark[0].boxes[0].x0, 5 * ADVANCE);
}

namespace {

std::string frame(const std::string& x, const std::string& y, const std::string& width, const std::string& height,
    const std::string& text)
{
    return R"({"e":"startTextObject","p":{"svg:x":")" + x + R"(pt","svg:y":")" + y + R"(pt","svg:width":")" + width
        + R"(pt","svg:height":")" + height
        + R"(pt"}},{"e":"openParagraph","p":{}},{"e":"openSpan","p":{"style:font-name":"Liberation Sans","fo:font-size":"10pt"}},{"e":"insertText","t":")"
        + text + R"("},{"e":"closeSpan"},{"e":"closeParagraph"},{"e":"endTextObject"},)";
}

} // namespace

TEST(TextFind, PagesKeepWhereTheirTextIsDrawn)
{
    static const std::shared_ptr<fonts::FontContext> fonts = folio::test::make_test_font_context();
    const std::string story = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi "
                              "rho sigma tau upsilon phi chi psi omega";
    // A linked story: the parser repeats it in full in both frames, the page draws each word once. The second
    // frame comes first in drawing order but is read second.
    const std::string json = R"([{"e":"startPage","p":{"svg:width":"8.5in","svg:height":"11in"}},)"
        + frame("300", "72", "150", "600", story) + frame("72", "72", "150", "36", story)
        + R"({"e":"endPage"},{"e":"startPage","p":{"svg:width":"8.5in","svg:height":"11in"}},)"
        + frame("72", "72", "300", "100", "Omega") + R"({"e":"endPage"}])";
    auto loaded = load_event_stream(json, *fonts);
    ASSERT_TRUE(loaded) << loaded.error().message();
    const Document& document = **loaded;

    auto alpha = find_text(document, "ALPHA");
    ASSERT_EQ(alpha.size(), 1u);
    EXPECT_GE(alpha[0].boxes[0].x0, 72);
    EXPECT_LT(alpha[0].boxes[0].x1, 222);

    auto omega = find_text(document, "omega");
    ASSERT_EQ(omega.size(), 2u);
    EXPECT_EQ(omega[0].page, 0u);
    EXPECT_GE(omega[0].boxes[0].x0, 300);
    EXPECT_EQ(omega[1].page, 1u);
    // The box is as wide as the word drawn in Liberation Sans at 10 pt (a little over 30 pt), not a guess.
    const FoundBox& box = omega[1].boxes[0];
    EXPECT_NEAR(box.x0, 72, 0.01);
    EXPECT_GT(box.x1 - box.x0, 25);
    EXPECT_LT(box.x1 - box.x0, 40);
    EXPECT_LT(box.y0, box.y1);
}
