/*
 * Tests the note helpers behind a feedback request: feedback_body turns a note and a version into
 * compact JSON with sorted keys carrying the trimmed note, has_content and trim_note decide what
 * counts as an empty note, and limit_note caps a note by characters rather than bytes.
 */
#include "feedback/feedback_request.hpp"

#include <gtest/gtest.h>

using namespace folio::feedback;

TEST(FeedbackRequest, BodyIsCompactWithSortedKeys)
{
    // Keys come in alphabetical order (app, platform, text, version) with no spaces between
    // tokens, so whole bodies can be compared as strings.
    EXPECT_EQ(feedback_body("More zoom steps", "0.1.0"),
        R"({"app":"folioscope","platform":"linux","text":"More zoom steps","version":"0.1.0"})");
    // Quotes, backslashes, control characters and non-ASCII text stay valid JSON; bad UTF-8 becomes U+FFFD.
    EXPECT_EQ(feedback_body("a \"b\" c:\\d\te\x01 \xC3\xA9\xE6\x97\xA5 \xFF", "1"),
        "{\"app\":\"folioscope\",\"platform\":\"linux\",\"text\":\"a \\\"b\\\" c:\\\\d\\te\\u0001 \xC3\xA9\xE6\x97\xA5 "
        "\xEF\xBF\xBD\",\"version\":\"1\"}");
}

TEST(FeedbackRequest, NoteRules)
{
    struct Case {
        const char* note;
        bool content;
        const char* trimmed;
    };
    // Each case gives a note, whether has_content finds anything besides whitespace in it, and
    // what trim_note leaves; only the ends are trimmed, so blank lines inside stay.
    const Case cases[] = {
        { "", false, "" },
        { " \n\t\r\n  ", false, "" },
        { "\xC2\xA0\xE2\x80\x83\xE3\x80\x80", false, "" }, // no-break, em and ideographic spaces
        { "\n\nFirst line\n\n\nlast line\n\n", true, "First line\n\n\nlast line" },
        { "  x  ", true, "x" },
        { "\xC2\xA0\xC3\xA9\xC2\xA0", true, "\xC3\xA9" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_content(c.note), c.content) << c.note;
        EXPECT_EQ(trim_note(c.note), c.trimmed) << c.note;
    }
    // The body carries the trimmed note.
    EXPECT_EQ(feedback_body("\n\n  a\n\nb \n", "v"),
        R"({"app":"folioscope","platform":"linux","text":"a\n\nb","version":"v"})");
}

TEST(FeedbackRequest, LimitCountsCharactersNotBytes)
{
    // 2005 ASCII bytes come back as 2000, so the limit is 2000 characters.
    std::string ascii(2005, 'a');
    EXPECT_EQ(limit_note(ascii), std::string(2000, 'a'));
    std::string accented;
    // 2001 two-byte characters make 4002 bytes; a byte limit would keep 1000 characters, while the
    // character limit keeps 2000 characters in 4000 bytes.
    for (int i = 0; i < 2001; ++i)
        accented += "\xC3\xA9";
    std::string limited = limit_note(accented);
    EXPECT_EQ(limited.size(), 4000u); // 2000 two-byte characters, none cut in half
    EXPECT_EQ(character_count(limited), 2000u);
    // A note under the limit comes back unchanged.
    EXPECT_EQ(limit_note("short"), "short");
}
