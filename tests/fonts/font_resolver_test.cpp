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
            { "Verdana", false, false, "DejaVu Sans", 1.0f, true, nullptr },
            { "Tahoma", false, false, "DejaVu Sans", 1.0f, true, nullptr },
            { "Consolas", false, false, "DejaVu Sans Mono", 1.0f, true, nullptr }, // its own counterpart first
            { "Comic Sans MS", false, false, "Comic Neue", 1.0f, true, nullptr },
            { "Symbol", false, false, "Noto Sans Symbols", 1.0f, true, nullptr },
            { "Wingdings", false, false, "Noto Sans Symbols", 1.0f, true, nullptr }, // via Segoe UI Symbol
            // Look-alike rows and the generic trios.
            // Arial Narrow has a metric-compatible face of its own; no compression.
            { "Arial Narrow", false, false, "Liberation Sans Narrow", 1.0f, true, "LiberationSansNarrow-Regular.ttf" },
            { "Microsoft Sans Serif", false, false, "Liberation Sans", 1.0f, true, nullptr },
            { "Bookman Old Style", false, false, "URW Bookman", 1.0f, true, nullptr },
            { "Bookman", false, false, "URW Bookman", 1.0f, true, nullptr }, // row 9 names Bookman Old Style first
            // A condensed face of a look-alike beats compressing a regular one.
            { "Gill Sans MT Condensed", false, false, "DejaVu Sans Condensed", 1.0f, true, "DejaVuSansCondensed.ttf" },
            { "Franklin Gothic Book", false, false, "Roboto", 1.0f, true, nullptr },
            { "Century Gothic", false, false, "URW Gothic", 1.0f, true, nullptr },
            { "Futura Md BT", false, false, "URW Gothic", 1.0f, true, nullptr },
            { "Garamond", false, false, "EB Garamond", 1.0f, true, nullptr },
            { "Adobe Caslon Pro", false, false, "EB Garamond", 1.0f, true, nullptr },
            { "Brush Script MT", false, false, "Comic Neue", 1.0f, true, nullptr },
            { "Lucida Console", false, false, "Liberation Mono", 1.0f, true, nullptr },
            { "Impact", false, false, "Liberation Sans", 1.0f, true, nullptr }, // no Impact: the sans trio
            { "Baskerville Old Face", false, false, "Liberation Serif", 1.0f, true, nullptr },
            { "Compact Sans", false, false, "Liberation Sans", 0.82f, true, nullptr },
            // Weight and width words: the stand-in at that weight and width, else a family that has it.
            { "Arial Black", false, false, "Roboto", 1.0f, true, "Roboto-Black.ttf" },
            { "Arial Black", true, false, "Roboto", 1.0f, true, "Roboto-Black.ttf" },
            { "Calibri Light", false, false, "Lato", 1.0f, true, "Lato-Light.ttf" },
            { "Calibri Light", true, false, "Carlito", 1.0f, true, "Carlito-Bold.ttf" },
            { "Roboto Black", false, false, "Roboto Black", 1.0f, false, "Roboto-Black.ttf" },
            { "Roboto Medium", false, false, "Roboto", 1.0f, true, "Roboto-Regular.ttf" }, // one step off
            // The family itself without that weight, drawn emboldened, beats another family.
            { "Roboto Condensed Bold", false, false, "Roboto Condensed", 1.0f, true, "RobotoCondensed-Regular.ttf" },
            { "Bahnschrift SemiBold Condensed", false, false, "Liberation Sans Narrow", 1.0f, true,
                "LiberationSansNarrow-Bold.ttf" },
            { "Tw Cen MT Condensed Extra Bold", false, false, "Liberation Sans Narrow", 1.0f, true,
                "LiberationSansNarrow-Bold.ttf" },
            { "Franklin Gothic Medium Cond", false, false, "Roboto Condensed", 1.0f, true, nullptr },
            { "Segoe UI Semibold", false, false, "DejaVu Sans", 1.0f, true, "DejaVuSans-Bold.ttf" },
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
            (std::vector<std::string> { "Liberation Sans Narrow", "Nimbus Sans Narrow", "Liberation Sans", "Arimo",
                "Arial", "Liberation Sans", "Arimo", "Arial", "Liberation Sans", "Arimo", "Segoe UI", "Open Sans",
                "Noto Sans", "DejaVu Sans", "Tahoma", "DejaVu Sans", "Noto Sans" }));
        EXPECT_EQ(candidates.candidates.front().match, FontMatch::MetricCompatible);
        EXPECT_EQ(candidates.candidates.back().match, FontMatch::Fallback);
        // Only the first matching row counts: "Courier" (row 1) beats "script" (row 2).
        candidates = substitution_candidates("Courier Script");
        EXPECT_EQ(candidates.families.at(0), "Courier New");
        EXPECT_EQ(candidates.families.at(3), "Consolas");
        EXPECT_EQ(candidates.families.at(5), "Arial");
        EXPECT_EQ(candidates.candidates.at(0).match, FontMatch::SameStyleClass);
        // A Windows family's own counterparts come before the look-alikes.
        EXPECT_EQ(substitution_candidates(" calibri").families,
            (std::vector<std::string> { "Carlito", "Lato", "Arial", "Liberation Sans", "Arimo", "Segoe UI", "Open Sans",
                "Noto Sans", "DejaVu Sans", "Tahoma", "DejaVu Sans", "Noto Sans" }));
        // Keywords are matched on ASCII lower case, untrimmed.
        EXPECT_EQ(substitution_candidates("BOOKMAN").families.front(), "Bookman Old Style");
        EXPECT_EQ(substitution_candidates("Sans Serif").families.front(), "Arial");
    }

} // namespace
} // namespace folio::fonts

namespace folio::fonts {
namespace {

    TEST(ResolveFont, BoldAndItalicTheFaceLacksAreDrawnAndMeasuredSynthetically)
    {
        auto context = test::make_test_font_context();
        FontResolver resolver(*context);
        // Comic Neue has only a regular face in the test set; Liberation Sans has them all.
        auto plain = resolve_font(resolver, "Comic Neue", false, false);
        auto bold = resolve_font(resolver, "Comic Neue", true, false);
        auto italic = resolve_font(resolver, "Comic Neue", false, true);
        auto real = resolve_font(resolver, "Liberation Sans", true, true);
        ASSERT_TRUE(plain && bold && italic && real);
        EXPECT_EQ(plain->synthesis, Synthesis {});
        EXPECT_EQ(bold->face_id, plain->face_id);
        EXPECT_EQ(bold->synthesis, (Synthesis { true, false }));
        EXPECT_EQ(bold->weight, WEIGHT_BOLD);
        EXPECT_EQ(italic->synthesis, (Synthesis { false, true }));
        EXPECT_EQ(real->synthesis, Synthesis {});
        // "Arial Black" asks for 900 of whatever stands in; a name's Italic word asks for italic.
        auto black = resolve_font(resolver, "Arial Black", false, false);
        ASSERT_TRUE(black);
        EXPECT_EQ(black->weight, 900);
        EXPECT_TRUE(resolve_font(resolver, "Comic Neue Italic", false, false)->synthesis.oblique);

        // Emboldening widens each glyph of the face by 1/24 em; a character drawn by a fallback face is not.
        const float size = 24;
        const float narrow = measure_text(*context, plain->face_id, "Wide text", size);
        EXPECT_FLOAT_EQ(measure_text(*context, plain->face_id, "Wide text", size, bold->synthesis), narrow + 9 * 1.0f);
        const float mixed = measure_text(*context, plain->face_id, "A\xe6\x9c\xa8", size);
        EXPECT_FLOAT_EQ(measure_text(*context, plain->face_id, "A\xe6\x9c\xa8", size, bold->synthesis), mixed + 1.0f);
    }

} // namespace
} // namespace folio::fonts
