/*
 * Tests the font database built from a fixed set of installed font files. It checks that every
 * face is present once, ordered by file path and collection index, and that this order does not
 * depend on the order the files were added. It checks the weight, width, style and family names
 * read from each face. It checks that queries choose by width, then style, then weight, following
 * the CSS weight rules. It also checks the generic family names and the empty databases. The
 * helper face_of runs a query and returns the face it finds.
 */
#include "fonts/font_database.hpp"
#include "support/test_fonts.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace folio::fonts {
namespace {

    const FaceInfo& face_of(const FontDatabase& db, std::string_view family, int weight, int width, FontStyle style)
    {
        // A family with no match records a failure naming it, then falls back to face 0 so the
        // test can go on reading fields.
        auto id = db.query(family, weight, width, style);
        EXPECT_TRUE(id) << family;
        return *db.face(id.value_or(0));
    }

    TEST(FontDatabase, TheFixedFontSetIsInstalled)
    {
        // These tests read real system fonts, so a missing file means the machine was not set up,
        // not that the code is wrong.
        for (const auto& file : test::test_font_files())
            EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file << " is missing: run ./scripts/setup";
    }

    TEST(FontDatabase, HoldsEveryFaceOfTheFixedSetInPathOrder)
    {
        auto db = test::test_font_database();
        // 35 single-face files and the CJK collection's 10 faces.
        ASSERT_EQ(db->faces().size(), 45u);
        // Each face's id must equal its position in faces(), so an id can index the vector
        // directly.
        for (std::size_t i = 0; i < db->faces().size(); ++i) {
            const auto& face = db->faces()[i];
            EXPECT_EQ(face.id, i);
            if (i > 0) {
                const auto& before = db->faces()[i - 1];
                // std::tie compares the path first and the collection index second, so strict
                // increase also rules out duplicate faces; the ten CJK faces of one file must run
                // in index order.
                EXPECT_TRUE(std::tie(before.file, before.index) < std::tie(face.file, face.index));
            }
        }
    }

    TEST(FontDatabase, OrderDoesNotDependOnTheOrderFilesWereAdded)
    {
        auto files = test::test_font_files();
        // Feeding the same files in reverse must give the same sequence, which shows the database
        // sorts faces itself.
        std::reverse(files.begin(), files.end());
        auto config = test::font_config_of(files);
        auto reversed = build_font_database(config.get());
        auto db = test::test_font_database();
        ASSERT_EQ(reversed->faces().size(), db->faces().size());
        for (std::size_t i = 0; i < db->faces().size(); ++i) {
            EXPECT_EQ(reversed->faces()[i].file, db->faces()[i].file);
            EXPECT_EQ(reversed->faces()[i].index, db->faces()[i].index);
        }
    }

    TEST(FontDatabase, ReadsWeightWidthStyleAndCollections)
    {
        auto db = test::test_font_database();
        const auto& bold = face_of(*db, "Liberation Sans", WEIGHT_BOLD, WIDTH_NORMAL, FontStyle::Normal);
        EXPECT_EQ(bold.weight, 700);
        EXPECT_EQ(bold.style, FontStyle::Normal);
        EXPECT_NE(bold.file.find("LiberationSans-Bold.ttf"), std::string::npos);
        // The lower-case family name still finds the face, so family lookup ignores case.
        const auto& italic = face_of(*db, "liberation sans", WEIGHT_REGULAR, WIDTH_NORMAL, FontStyle::Italic);
        EXPECT_EQ(italic.style, FontStyle::Italic);
        EXPECT_EQ(italic.weight, 400);
        const auto& condensed = face_of(*db, "DejaVu Sans Condensed", WEIGHT_REGULAR, WIDTH_NORMAL, FontStyle::Normal);
        // The condensed face reports a width below WIDTH_NORMAL, the value other queries use for
        // normal width.
        EXPECT_LT(condensed.width, WIDTH_NORMAL);

        // Each face of a collection is a face of its own, with its index.
        std::vector<std::uint32_t> cjk;
        for (const auto& face : db->faces())
            if (face.file.find("NotoSansCJK-Regular.ttc") != std::string::npos)
                cjk.push_back(face.index);
        EXPECT_EQ(cjk.size(), 10u);
        EXPECT_EQ(face_of(*db, "Noto Sans CJK KR", 400, 100, FontStyle::Normal).file,
            "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    }

    TEST(FontDatabase, KnowsEveryFamilyNameOfAFace)
    {
        auto db = test::test_font_database();
        // DejaVu Sans Condensed is also in the family DejaVu Sans.
        const auto& condensed = face_of(*db, "DejaVu Sans Condensed", 400, 100, FontStyle::Normal);
        // The face carries both family names, each paired with a language tag.
        ASSERT_EQ(condensed.families.size(), 2u);
        EXPECT_EQ(condensed.families[0].name, "DejaVu Sans");
        EXPECT_EQ(condensed.families[0].language, "en");
        EXPECT_EQ(condensed.families[1].name, "DejaVu Sans Condensed");
    }

    // Width comes first: the narrower faces for normal and condensed requests, the wider ones for expanded.
    TEST(FontDatabase, SelectsWidthThenStyleThenWeight)
    {
        auto db = test::test_font_database();
        // Returns only the base name after the last '/', or "none" when the query finds nothing.
        auto file_of = [&](int weight, int width, FontStyle style) {
            auto id = db->query("DejaVu Sans", weight, width, style);
            return id ? db->face(*id)->file.substr(db->face(*id)->file.rfind('/') + 1) : std::string("none");
        };
        EXPECT_EQ(file_of(400, 100, FontStyle::Normal), "DejaVuSans.ttf");
        EXPECT_EQ(file_of(400, 87, FontStyle::Normal), "DejaVuSansCondensed.ttf");
        EXPECT_EQ(file_of(400, 75, FontStyle::Normal), "DejaVuSansCondensed.ttf"); // nothing narrower: next wider
        EXPECT_EQ(file_of(700, 87, FontStyle::Normal), "DejaVuSansCondensed.ttf"); // width beats weight
        EXPECT_EQ(file_of(400, 125, FontStyle::Normal), "DejaVuSans.ttf");
        EXPECT_EQ(file_of(700, 100, FontStyle::Normal), "DejaVuSans-Bold.ttf");
        // Weight 600 lies above 500, so heavier faces are tried first and 700 wins over 400.
        EXPECT_EQ(file_of(600, 100, FontStyle::Normal), "DejaVuSans-Bold.ttf");
        EXPECT_EQ(file_of(500, 100, FontStyle::Normal), "DejaVuSans.ttf"); // 500 looks lighter first
        EXPECT_EQ(file_of(400, 100, FontStyle::Italic), "DejaVuSans.ttf"); // no italic: the upright face
        EXPECT_EQ(file_of(900, 100, FontStyle::Italic), "DejaVuSans-Bold.ttf");
    }

    TEST(FontDatabase, WeightRulesOfCss)
    {
        auto db = test::test_font_database();
        // Comic Neue has only its regular face in the set; every weight falls back to it.
        for (int w : { 100, 400, 500, 900 })
            EXPECT_TRUE(db->query("Comic Neue", w, 100, FontStyle::Normal)) << w;
        // Liberation Sans: 300 looks lighter first and finds nothing, then heavier: 400, not 700.
        auto id = db->query("Liberation Sans", 300, 100, FontStyle::Normal);
        ASSERT_TRUE(id);
        EXPECT_EQ(db->face(*id)->weight, 400);
        // For 450, which lies between 400 and 500, no face sits between 450 and 500, so the
        // lighter 400 is taken.
        id = db->query("Liberation Sans", 450, 100, FontStyle::Normal);
        EXPECT_EQ(db->face(*id)->weight, 400);
        // For 550, which lies above 500, heavier faces come first, so 700 is chosen before 400.
        id = db->query("Liberation Sans", 550, 100, FontStyle::Normal);
        EXPECT_EQ(db->face(*id)->weight, 700);
        // Arial is not installed, and the query does no substitution, so it returns nothing.
        EXPECT_FALSE(db->query("Arial", 400, 100, FontStyle::Normal));
    }

    TEST(FontDatabase, GenericFamiliesUseInstalledCounterparts)
    {
        const auto& generic = test::test_font_database()->generic_families();
        EXPECT_EQ(generic.serif, "Liberation Serif");
        EXPECT_EQ(generic.sans_serif, "Liberation Sans");
        EXPECT_EQ(generic.monospace, "Liberation Mono");
        EXPECT_EQ(generic.cursive, "Comic Neue");
        EXPECT_EQ(generic.fantasy, "Impact"); // no counterpart: the name stays
    }

    TEST(FontDatabase, EmptyConfigurationGivesEmptyDatabase)
    {
        // A path that does not exist adds no face, and a null configuration also builds an empty
        // database.
        auto config = test::font_config_of({ "/nonexistent/font.ttf" });
        EXPECT_TRUE(build_font_database(config.get())->faces().empty());
        EXPECT_TRUE(build_font_database(nullptr)->faces().empty());
    }

} // namespace
} // namespace folio::fonts
