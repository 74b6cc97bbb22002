#include "theme/controls.hpp"
#include "theme/fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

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

TEST(InterfaceFonts, AtlasBuiltAfterACjkNameHasItsGlyphsInEveryFace)
{
    auto found = folio::theme::find_interface_faces();
    if (found.cjk.empty())
        GTEST_SKIP() << "no Noto Sans CJK face installed";
    // The desktop's faces, and ImGui's own font when fontconfig offers no interface face.
    auto cjk_only = found;
    cjk_only.regular.reset();
    cjk_only.semibold.reset();
    for (const auto& [faces, what] : { std::pair { found, "desktop faces" }, std::pair { cjk_only, "ImGui's font" } }) {
        folio::theme::InterfaceFonts fonts(faces);
        ImFontAtlas atlas;
        fonts.build(atlas, 1);
        ASSERT_TRUE(fonts.need_text("町内会だより 2024年春号.pub"));
        fonts.build(atlas, 1);
        EXPECT_FALSE(fonts.rebuild_due());
        for (auto family : { folio::theme::Family::Regular, folio::theme::Family::Semibold }) {
            for (float size : { folio::theme::SIZE_SMALL, folio::theme::SIZE_BODY, folio::theme::SIZE_HEADING }) {
                ImFont* font = fonts.font(family, size);
                ASSERT_NE(font, nullptr);
                for (unsigned c : { 0x753Au, 0x3060u, 0x5E74u, 0x6625u, 0x53F7u, unsigned('p') }) // 町 だ 年 春 号 p
                    EXPECT_NE(font->FindGlyphNoFallback(ImWchar(c)), nullptr)
                        << what << ": " << std::hex << c << " missing at " << size << " points, family " << int(family);
            }
        }
    }
}
