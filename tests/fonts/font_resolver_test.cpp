#include "fonts/font_resolver.hpp"
#include "support/test_fonts.hpp"

#include <gtest/gtest.h>

namespace folio::fonts {
namespace {

    struct Case {
        const char* name;
        bool bold;
        bool italic;
        const char* family; // expected family
        float width_factor;
        bool substituted;
        const char* file; // expected file name, or nullptr to skip
    };

    std::string file_name(const FontContext& context, FaceId id)
    {
        const auto& file = context.database().face(id)->file;
        return file.substr(file.rfind('/') + 1);
    }

    // The test set holds no Windows family, so every Windows name resolves to its free counterpart.
    TEST(ResolveFont, TableOfNames)
    {
        const Case cases[] = {
            // Installed families match trimmed and case-insensitively, unsubstituted.
            { "Liberation Sans", false, false, "Liberation Sans", 1.0f, false, "LiberationSans-Regular.ttf" },
            { "liberation sans", false, false, "Liberation Sans", 1.0f, false, "LiberationSans-Regular.ttf" },
            { "  Liberation Sans \t", true, true, "Liberation Sans", 1.0f, false, "LiberationSans-BoldItalic.ttf" },
            { "DEJAVU SANS CONDENSED", false, false, "DejaVu Sans Condensed", 1.0f, false, "DejaVuSansCondensed.ttf" },
            // A bold request for a family without bold gets its regular face, unsubstituted.
            { "Comic Neue", true, false, "Comic Neue", 1.0f, false, "ComicNeue-Regular.otf" },
            { "Caladea", true, true, "Caladea", 1.0f, false, "Caladea-Regular.ttf" },
            // Windows families: the free counterpart, reported as replaced.
            { "Arial", false, false, "Liberation Sans", 1.0f, true, "LiberationSans-Regular.ttf" },
            { "arial ", true, false, "Liberation Sans", 1.0f, true, "LiberationSans-Bold.ttf" },
            { "Times New Roman", false, true, "Liberation Serif", 1.0f, true, "LiberationSerif-Italic.ttf" },
            { "Courier New", false, false, "Liberation Mono", 1.0f, true, nullptr },
            { "Calibri", true, false, "Carlito", 1.0f, true, "Carlito-Bold.ttf" },
            { "Cambria", false, false, "Caladea", 1.0f, true, nullptr },
            { "Georgia", false, false, "P052", 1.0f, true, nullptr },
            { "Palatino Linotype", false, false, "P052", 1.0f, true, nullptr },
            { "Segoe UI", false, false, "Noto Sans", 1.0f, true, nullptr },
            { "Verdana", false, false, "Noto Sans", 1.0f, true, nullptr },
            { "Tahoma", false, false, "Noto Sans", 1.0f, true, nullptr },
            { "Consolas", false, false, "DejaVu Sans Mono", 1.0f, true, nullptr }, // its own counterpart first
            { "Comic Sans MS", false, false, "Comic Neue", 1.0f, true, nullptr },
            { "Symbol", false, false, "Noto Sans Symbols", 1.0f, true, nullptr },
            { "Wingdings", false, false, "Noto Sans Symbols", 1.0f, true, nullptr }, // via Segoe UI Symbol
            // Look-alike rows and the generic trios.
            { "Arial Narrow", false, false, "Liberation Sans", 0.82f, true, "LiberationSans-Regular.ttf" },
            { "Microsoft Sans Serif", false, false, "Liberation Sans", 1.0f, true, nullptr },
            { "Bookman Old Style", false, false, "P052", 1.0f, true, nullptr }, // Georgia's counterpart
            { "Gill Sans MT Condensed", false, false, "Carlito", 0.82f, true, nullptr },
            { "Franklin Gothic Book", false, false, "Liberation Sans", 1.0f, true, nullptr },
            { "Century Gothic", false, false, "Noto Sans", 1.0f, true, nullptr },
            { "Garamond", false, false, "Liberation Serif", 1.0f, true, nullptr },
            { "Brush Script MT", false, false, "Comic Neue", 1.0f, true, nullptr },
            { "Lucida Console", false, false, "Liberation Mono", 1.0f, true, nullptr },
            { "Impact", false, false, "Liberation Sans", 1.0f, true, nullptr }, // no Impact: the sans trio
            { "Baskerville Old Face", false, false, "Liberation Serif", 1.0f, true, nullptr },
            { "Compact Sans", false, false, "Liberation Sans", 0.82f, true, nullptr },
            { "", false, false, "Liberation Sans", 1.0f, true, nullptr },
            { "Yu Gothic", false, false, "Noto Sans CJK JP", 1.0f, true, nullptr },
            { " microsoft yahei", false, false, "Noto Sans CJK SC", 1.0f, true, nullptr },
            { "Segoe UI Emoji", false, false, "Noto Sans Symbols", 1.0f, true, nullptr },
        };
        auto context = test::make_test_font_context();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string("name '") + c.name + "'" + (c.bold ? " bold" : "") + (c.italic ? " italic" : ""));
            FontResolver resolver(*context);
            auto font = resolve_font(resolver, c.name, c.bold, c.italic);
            ASSERT_TRUE(font);
            EXPECT_EQ(font->family, c.family);
            EXPECT_FLOAT_EQ(font->width_factor, c.width_factor);
            EXPECT_EQ(font->substituted, c.substituted);
            if (c.file) {
                EXPECT_EQ(file_name(*context, font->face_id), c.file);
            }
            std::vector<std::string> reported;
            if (c.substituted && *c.name)
                reported.push_back(c.name);
            EXPECT_EQ(resolver.replaced_fonts, reported);
        }
    }

    TEST(ResolveFont, ReportsEachReplacedNameOnceInOrderOfFirstUseAlsoFromTheCache)
    {
        auto context = test::make_test_font_context();
        {
            FontResolver first(*context);
            for (const char* name : { "Arial", "Liberation Serif", "Garamond", "Arial", "", "arial" })
                resolve_font(first, name, false, false);
            EXPECT_EQ(first.replaced_fonts, (std::vector<std::string> { "Arial", "Garamond", "arial" }));
        }
        // A second layout is served from the cache and still reports.
        FontResolver second(*context);
        resolve_font(second, "Garamond", false, false);
        EXPECT_EQ(second.replaced_fonts, (std::vector<std::string> { "Garamond" }));
    }

    TEST(ResolveFont, AnInstalledWindowsFamilyIsNeverSubstituted)
    {
        // A machine where the user installed Arial: here a copy of Liberation Sans would do, but no free font is
        // named Arial, so take a set where the exact name is present and a counterpart too.
        auto config = test::font_config_of({ "/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf",
            "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf" });
        FontContext context(build_font_database(config.get()));
        FontResolver resolver(context);
        auto font = resolve_font(resolver, "Arimo", false, false);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->family, "Arimo");
        EXPECT_FALSE(font->substituted);
        EXPECT_TRUE(resolver.replaced_fonts.empty());
    }

    TEST(ResolveFont, FallsBackToTheFirstFaceAndToNothing)
    {
        // Only a symbol font: no candidate and no fallback family is installed.
        auto config = test::font_config_of({ "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf" });
        FontContext context(build_font_database(config.get()));
        FontResolver resolver(context);
        auto font = resolve_font(resolver, "Garamond", true, false);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->family, "Standard Symbols PS");
        EXPECT_TRUE(font->substituted);
        EXPECT_EQ(font->face_id, 0u);

        FontContext empty(build_font_database(nullptr));
        FontResolver none(empty);
        EXPECT_FALSE(resolve_font(none, "Arial", false, false));
        EXPECT_TRUE(none.replaced_fonts.empty());
    }

    TEST(SubstitutionCandidates, FollowsTheRowsThenTheTrio)
    {
        auto candidates = substitution_candidates("Arial Narrow");
        EXPECT_FLOAT_EQ(candidates.width_factor, 0.82f);
        EXPECT_EQ(candidates.families,
            (std::vector<std::string> { "Arial", "Liberation Sans", "Arimo", "Arial", "Liberation Sans", "Arimo",
                "Segoe UI", "Noto Sans", "DejaVu Sans", "Tahoma", "Noto Sans", "DejaVu Sans" }));
        // Only the first matching row counts: "Courier" (row 1) beats "script" (row 2).
        candidates = substitution_candidates("Courier Script");
        EXPECT_EQ(candidates.families.at(0), "Courier New");
        EXPECT_EQ(candidates.families.at(3), "Consolas");
        EXPECT_EQ(candidates.families.at(5), "Arial");
        // A Windows family's own counterparts come before the look-alikes.
        EXPECT_EQ(substitution_candidates(" calibri").families,
            (std::vector<std::string> { "Carlito", "Arial", "Liberation Sans", "Arimo", "Segoe UI", "Noto Sans",
                "DejaVu Sans", "Tahoma", "Noto Sans", "DejaVu Sans" }));
        // Keywords are matched on ASCII lower case, untrimmed.
        EXPECT_EQ(substitution_candidates("BOOKMAN").families.front(), "Georgia");
        EXPECT_EQ(substitution_candidates("Sans Serif").families.front(), "Arial");
    }

} // namespace
} // namespace folio::fonts
