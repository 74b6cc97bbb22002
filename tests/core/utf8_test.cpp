/*
 * Tests decode_utf8, is_valid_utf8, append_utf8 and scene_text against one table of byte strings
 * and the characters they must decode to, with one replacement character for each bad byte.
 * Validity and the expected scene text are worked out from the expected characters, so a new case
 * needs only its bytes and characters.
 */
#include "core/scene_text.hpp"
#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, EachBadByteBecomesOneReplacementCharacter)
{
    struct Case {
        const char* name;
        std::string_view bytes;
        std::u32string_view characters;
    };
    const Case cases[] = {
        { "one to four bytes", "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", U"a\u00e9\u4e2d\U0001F600" },
        { "overlong", "\xc0\xaf", U"\uFFFD\uFFFD" },
        { "overlong three bytes", "\xe0\x80\xaf", U"\uFFFD\uFFFD\uFFFD" },
        { "surrogate", "\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD" },
        { "cut short at the end", "\xe4\xb8", U"\uFFFD\uFFFD" },
        { "cut short by an ASCII byte", "\xe4\xb8x", U"\uFFFD\uFFFDx" },
        { "stray continuation", "\x80x", U"\uFFFDx" },
        { "above U+10FFFF", "\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD" },
        { "never a lead byte", "\xff\xfe", U"\uFFFD\uFFFD" },
        { "NUL is a character", std::string_view("\0", 1), std::u32string_view(U"\0", 1) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folio::decode_utf8(c.bytes), c.characters);
        // Input counts as valid exactly when its decoding holds no replacement character.
        const bool valid = c.characters.find(U'\uFFFD') == std::u32string_view::npos;
        EXPECT_EQ(folio::is_valid_utf8(c.bytes), valid);
        // The scene writer keeps the same characters (escaped), so drawing and measuring agree.
        std::string expected;
        // Controls other than tab and newline are expected to be dropped, so the NUL case expects
        // an empty scene text.
        for (char32_t ch : c.characters)
            if (ch >= 0x20 || ch == '\t' || ch == '\n')
                folio::append_utf8(expected, ch);
        EXPECT_EQ(folio::scene_text(c.bytes), expected);
    }
}

TEST(Utf8, EncodesWhatItDecodes)
{
    std::string out;
    for (char32_t c : { U'a', U'\u00e9', U'\u4e2d', U'\U0001F600', char32_t(0x10FFFF) })
        folio::append_utf8(out, c);
    EXPECT_EQ(folio::decode_utf8(out), U"a\u00e9\u4e2d\U0001F600\U0010FFFF");
    std::string surrogate;
    // A surrogate cannot be encoded and is written as the replacement character instead.
    folio::append_utf8(surrogate, 0xD800);
    EXPECT_EQ(surrogate, "\xEF\xBF\xBD");
}

} // namespace
