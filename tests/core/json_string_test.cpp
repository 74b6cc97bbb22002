/*
 * Runs json_string and append_json_string over one table of cases. Each text must become the
 * expected quoted JSON, and appending must add exactly that text after what the string already
 * holds.
 */
#include "core/json_string.hpp"

#include <gtest/gtest.h>

namespace {

TEST(JsonString, EscapesWhatJsonReservesAndKeepsTheRest)
{
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view json;
    };
    const Case cases[] = {
        { "empty", "", R"("")" },
        { "quotes and backslashes", R"(a "b" c:\d)", R"("a \"b\" c:\\d")" },
        { "named controls", "\b\f\n\r\t", R"("\b\f\n\r\t")" },
        { "other controls", std::string_view("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")" },
        { "DEL and slash stay", "\x7f/", "\"\x7f/\"" },
        { "non-ASCII stays UTF-8", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", "\"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\"" },
        // A strict reader refuses bad UTF-8: each bad byte becomes U+FFFD so that the whole text stays readable.
        { "bad bytes", "a\xFF\xC3", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folio::json_string(c.text), c.json);
        // Starting with "[" checks that appending keeps the earlier content instead of replacing
        // it.
        std::string appended = "[";
        folio::append_json_string(appended, c.text);
        EXPECT_EQ(appended, "[" + std::string(c.json));
    }
}

} // namespace
