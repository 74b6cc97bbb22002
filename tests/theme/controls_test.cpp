#include "theme/controls.hpp"
#include "theme/fonts.hpp"

#include <gtest/gtest.h>

namespace {

// Every character (not byte) is one unit wide, so that cuts are easy to read.
float characters(std::string_view text)
{
    float n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80 ? 1.f : 0.f;
    return n;
}

} // namespace

TEST(CutText, CutsAtTheLastCharacterThatFitsWithTheEllipsis)
{
    struct Case {
        const char* text;
        float width;
        const char* expected;
    };
    const Case cases[] = {
        { "Newsletter.pub", 14, "Newsletter.pub" }, // fits exactly
        { "Newsletter.pub", 13, "Newsletter.p…" }, // anywhere in a word
        { "Spring newsletter", 8, "Spring …" },
        { "Гала-концерт.pub", 6, "Гала-…" }, // never inside a UTF-8 sequence
        { "町内会だより", 3, "町内…" },
        { "abc", 1, "…" }, // room for the ellipsis only
        { "abc", 0, "…" }, // widths below one point count as one
        { "", 0, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(folio::theme::cut_text(c.text, c.width, characters), c.expected) << c.text << " at " << c.width;
}

TEST(InterfaceFonts, AskForCharactersBeyondTheBaseRangesOnce)
{
    folio::theme::InterfaceFonts fonts(folio::theme::InterfaceFaces {});
    // Latin-1 and the window's punctuation are always there.
    EXPECT_FALSE(fonts.need_text("Café «Ølé» – “quoted” … 5 €"));
    EXPECT_TRUE(fonts.need_text("町内会だより Гала"));
    EXPECT_EQ(fonts.extra_characters(), 9u);
    EXPECT_TRUE(fonts.rebuild_due());
    EXPECT_FALSE(folio::theme::InterfaceFonts(folio::theme::InterfaceFaces {}).need_text("\xff\xfe broken"));
}
