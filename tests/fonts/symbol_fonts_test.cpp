#include "fonts/symbol_fonts.hpp"
#include "support/test_fonts.hpp"

#include <gtest/gtest.h>

namespace folio::fonts {
namespace {

    TEST(SymbolFonts, NamesOfSymbolFonts)
    {
        EXPECT_EQ(symbol_font("Wingdings"), SymbolFont::Wingdings);
        EXPECT_EQ(symbol_font(" wingdings 2 "), SymbolFont::Wingdings2);
        EXPECT_EQ(symbol_font("WINGDINGS 3"), SymbolFont::Wingdings3);
        EXPECT_EQ(symbol_font("Webdings"), SymbolFont::Webdings);
        EXPECT_EQ(symbol_font("Symbol"), SymbolFont::Symbol);
        EXPECT_EQ(symbol_font("Segoe UI Symbol"), SymbolFont::None);
        EXPECT_EQ(symbol_font("Arial"), SymbolFont::None);
    }

    TEST(SymbolFonts, CodesBecomeTheCharactersTheyPicture)
    {
        struct Case {
            SymbolFont font;
            const char* text;
            const char* unicode;
            std::size_t unmapped;
        };
        const Case cases[] = {
            // Bullets and check marks, as codes and as the private-use characters Windows stores them at.
            { SymbolFont::Wingdings, "\xEF\x82\xA7 \xEF\x82\xA7", "\xE2\x96\xAA \xE2\x96\xAA",
                0 }, // U+F0A7: small square
            { SymbolFont::Wingdings, "\xC2\xA7", "\xE2\x96\xAA", 0 }, // U+00A7 itself
            { SymbolFont::Wingdings, "\xC3\xBC\xEF\x83\xBE", "\xE2\x9C\x94\xF0\x9F\x97\xB9", 0 }, // check, ballot box
            { SymbolFont::Wingdings, "l n o q v", "\xE2\x97\x8F \xE2\x96\xA0 \xE2\x96\xA1 \xE2\x9D\x91 \xE2\x9D\x96",
                0 },
            { SymbolFont::Wingdings, "\xEF\x83\xA0\xEF\x83\xB0", "\xF0\x9F\xA1\xAA\xE2\x87\xA8", 0 }, // arrows
            // A code without a counterpart is left out; line breaks and text beyond the code range are kept.
            { SymbolFont::Wingdings, "a\xC3\xBF\nb\xE2\x82\xAC", "\xE2\x99\x8B\n\xE2\x99\x8C\xE2\x82\xAC", 1 },
            { SymbolFont::Symbol, "a+bS\xC2\xB7", "\xCE\xB1+\xCE\xB2\xCE\xA3\xE2\x80\xA2", 0 },
            { SymbolFont::Symbol, "\xEF\x83\xA5\xEF\x83\xBE", "\xE2\x88\x91\xE2\x8E\xAD", 0 },
            { SymbolFont::Wingdings2, "PR", "\xE2\x9C\x94\xE2\x98\x91", 0 },
            { SymbolFont::Wingdings3, "u", "\xE2\x96\xB6", 0 },
            { SymbolFont::Webdings, "ab", "\xE2\x9C\x93", 1 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            const SymbolText out = symbol_text_to_unicode(c.font, c.text);
            EXPECT_EQ(out.text, c.unicode);
            EXPECT_EQ(out.unmapped, c.unmapped);
        }
    }

    TEST(SymbolFonts, TheStandInsDrawTheCommonBullets)
    {
        // Each bullet and box that documents set in Wingdings has a glyph in a stand-in or fallback face, so it is
        // not drawn as an empty box.
        auto context = test::make_test_font_context();
        const SymbolText bullets = symbol_text_to_unicode(SymbolFont::Wingdings, "\xC2\xA7lnoqv\xC3\xBC\xC3\xB0");
        for (char32_t c : decode_utf8(bullets.text)) {
            bool drawn = false;
            for (FaceId face : context->fallback_faces())
                drawn = drawn || glyph_advance(*context, face, c).has_value();
            EXPECT_TRUE(drawn) << "U+" << std::hex << std::uint32_t(c);
        }
    }

} // namespace
} // namespace folio::fonts
