#include "fonts/font_resolver.hpp"
#include "support/test_fonts.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace folio::fonts {
namespace {

    constexpr const char* LIBERATION_SANS = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

    FontMetrics metrics_of(FontContext& context, std::string_view family, int weight = 400)
    {
        auto id = context.database().query(family, weight, 100, FontStyle::Normal);
        EXPECT_TRUE(id) << family;
        return context.metrics(id.value_or(0));
    }

    void expect_metrics(const FontMetrics& m, double upem, double ascent, double descent, double line_gap,
        double underline, double thickness, double strikeout)
    {
        EXPECT_FLOAT_EQ(m.ascent, ascent / upem);
        EXPECT_FLOAT_EQ(m.descent, descent / upem);
        EXPECT_FLOAT_EQ(m.line_gap, line_gap / upem);
        EXPECT_FLOAT_EQ(m.underline_offset, underline / upem);
        EXPECT_FLOAT_EQ(m.underline_thickness, thickness / upem);
        EXPECT_FLOAT_EQ(m.strikeout_offset, strikeout / upem);
    }

    // Values read from the files' tables with an independent script.
    TEST(FontMetrics, RealFaces)
    {
        auto context = test::make_test_font_context();
        // Liberation Sans: hhea 1854/-434/67, OS/2 win 1854/434: the hhea line gap survives. post underline -67/150
        // (FreeType's own underline_position would say -142).
        expect_metrics(metrics_of(*context, "Liberation Sans"), 2048, 1854, 434, 67, -67, 150, 530);
        expect_metrics(metrics_of(*context, "Liberation Sans", 700), 2048, 1854, 434, 67, -2, 215, 530);
        // Carlito: hhea 1536/-512/452 but win 1950/550: the taller win box swallows the line gap.
        expect_metrics(metrics_of(*context, "Carlito"), 2048, 1950, 550, 0, -103, 194, 512);
        // P052 (CFF outlines): hhea 726/-274/200, win 1109/283.
        expect_metrics(metrics_of(*context, "P052"), 1000, 1109, 283, 0, -75, 50, 269);
        // DejaVu Sans: hhea 1901/-483/0, win 1901/483.
        expect_metrics(metrics_of(*context, "DejaVu Sans"), 2048, 1901, 483, 0, -40, 90, 530);
    }

    // Copies a font with some of its table directory changed, into a file of its own.
    class PatchedFont {
    public:
        PatchedFont(const char* source, const char* name)
        {
            std::ifstream in(source, std::ios::binary);
            m_bytes.assign(std::istreambuf_iterator<char>(in), {});
            m_path = std::filesystem::path(testing::TempDir()) / name;
        }
        // The offset of the directory record of `tag`.
        std::size_t record(const char* tag) const
        {
            int tables = (static_cast<unsigned char>(m_bytes[4]) << 8) | static_cast<unsigned char>(m_bytes[5]);
            for (int i = 0; i < tables; ++i)
                if (std::memcmp(&m_bytes[12 + 16 * i], tag, 4) == 0)
                    return 12 + 16 * i;
            ADD_FAILURE() << "no table " << tag;
            return 0;
        }
        void rename_table(const char* tag, const char* to) { std::memcpy(&m_bytes[record(tag)], to, 4); }
        void set_length(const char* tag, std::uint32_t length)
        {
            std::size_t at = record(tag) + 12;
            for (int i = 0; i < 4; ++i)
                m_bytes[at + i] = static_cast<char>(length >> (24 - 8 * i));
        }
        void set_int16(const char* tag, std::size_t offset, int value)
        {
            std::size_t at = record(tag) + 8;
            std::size_t table = 0;
            for (int i = 0; i < 4; ++i)
                table = (table << 8) | static_cast<unsigned char>(m_bytes[at + i]);
            m_bytes[table + offset] = static_cast<char>((value >> 8) & 0xff);
            m_bytes[table + offset + 1] = static_cast<char>(value & 0xff);
        }
        FontMetrics metrics()
        {
            std::ofstream(m_path, std::ios::binary).write(m_bytes.data(), static_cast<std::streamsize>(m_bytes.size()));
            std::vector<FaceInfo> faces(1);
            faces[0].families = { { "Patched", "en" } };
            faces[0].file = m_path.string();
            FontContext context(std::make_shared<const FontDatabase>(std::move(faces)));
            return context.metrics(0);
        }

    private:
        std::vector<char> m_bytes;
        std::filesystem::path m_path;
    };

    TEST(FontMetrics, FallsBackToTheHorizontalHeaderWithoutUsableWinValues)
    {
        {
            // An OS/2 table cut before usWinDescent: usWinAscent still counts, the descent is 0, the line keeps at
            // least the hhea height.
            PatchedFont font(LIBERATION_SANS, "short_os2.ttf");
            font.set_length("OS/2", 76);
            expect_metrics(font.metrics(), 2048, 1854, 0, 67 + 434, -67, 150, 530);
        }
        {
            // Cut before usWinAscent: the hhea values.
            PatchedFont font(LIBERATION_SANS, "shorter_os2.ttf");
            font.set_length("OS/2", 74);
            expect_metrics(font.metrics(), 2048, 1854, 434, 67, -67, 150, 530);
        }
        {
            // usWinAscent read as signed and not positive: the hhea values.
            PatchedFont font(LIBERATION_SANS, "negative_win.ttf");
            font.set_int16("OS/2", 74, -5);
            font.set_int16("OS/2", 76, 600);
            expect_metrics(font.metrics(), 2048, 1854, 434, 67, -67, 150, 530);
        }
        {
            // A negative usWinDescent counts by its absolute value.
            PatchedFont font(LIBERATION_SANS, "signed_descent.ttf");
            font.set_int16("OS/2", 76, -400);
            expect_metrics(font.metrics(), 2048, 1854, 400, 101, -67, 150, 530);
        }
    }

    TEST(FontMetrics, DefaultsForMissingTables)
    {
        PatchedFont font(LIBERATION_SANS, "no_os2_no_post.ttf");
        font.rename_table("OS/2", "OS/X");
        font.rename_table("post", "posX");
        auto m = font.metrics();
        EXPECT_FLOAT_EQ(m.ascent, 1854 / 2048.0f);
        EXPECT_FLOAT_EQ(m.descent, 434 / 2048.0f);
        EXPECT_FLOAT_EQ(m.line_gap, 67 / 2048.0f);
        EXPECT_FLOAT_EQ(m.underline_offset, -0.1f);
        EXPECT_FLOAT_EQ(m.underline_thickness, 0.05f);
        EXPECT_FLOAT_EQ(m.strikeout_offset, 0.26f);

        PatchedFont thin(LIBERATION_SANS, "thin_underline.ttf");
        thin.set_int16("post", 10, 10); // 10/2048 em is raised to 0.02 em
        EXPECT_FLOAT_EQ(thin.metrics().underline_thickness, 0.02f);
    }

    TEST(FontMetrics, UnreadableFaceGetsDefaultsAndNoGlyphs)
    {
        std::filesystem::path path = std::filesystem::path(testing::TempDir()) / "not_a_font.ttf";
        std::ofstream(path) << "not a font at all";

        std::vector<FaceInfo> faces(3);
        faces[0].families = { { "Broken", "en" } };
        faces[0].file = path.string();
        faces[1].families = { { "Gone", "en" } };
        faces[1].file = "/nonexistent/gone.ttf";
        faces[2].families = { { "Liberation Sans", "en" } };
        faces[2].file = LIBERATION_SANS;
        FontContext context(std::make_shared<const FontDatabase>(std::move(faces)));
        for (FaceId id : { 0u, 1u }) {
            EXPECT_EQ(context.metrics(id), DEFAULT_METRICS);
            EXPECT_FALSE(glyph_advance(context, id, U'A'));
            // Measured in the fallback face instead (Liberation Sans stands in for Arial).
            EXPECT_FLOAT_EQ(measure_text(context, id, "AA", 10), 2 * 1366 / 2048.0f * 10);
        }
        FontResolver resolver(context);
        auto font = resolve_font(resolver, "Broken", false, false);
        ASSERT_TRUE(font);
        EXPECT_FALSE(font->substituted);
        EXPECT_EQ(font->metrics, DEFAULT_METRICS);
        EXPECT_FALSE(context.font_file(1));
        EXPECT_TRUE(context.font_file(2));
        EXPECT_FALSE(context.font_file(7));
    }

    TEST(MeasureText, SumsAdvancesWithFallbackPerCharacter)
    {
        auto context = test::make_test_font_context();
        auto sans = context->database().query("Liberation Sans", 400, 100, FontStyle::Normal).value();
        const float a = 1366 / 2048.0f; // advance of A in Liberation Sans
        EXPECT_FLOAT_EQ(*glyph_advance(*context, sans, U'A'), a);
        EXPECT_FALSE(glyph_advance(*context, sans, U'\u4e2d'));
        EXPECT_FLOAT_EQ(measure_text(*context, sans, "A", 12), a * 12);
        // Control characters count nothing, C1 controls included.
        EXPECT_FLOAT_EQ(measure_text(*context, sans, "A\t\n\x7f\u0085A", 12), 2 * a * 12);
        // A CJK character comes from Noto Sans CJK (1 em); one that no face has counts 0.5 em.
        EXPECT_FLOAT_EQ(measure_text(*context, sans, "A\u4e2d", 10), (a + 1.0f) * 10);
        EXPECT_FLOAT_EQ(measure_text(*context, sans, "\U0010FFFD", 10), 5.0f);
        // Malformed UTF-8 is measured as U+FFFD.
        EXPECT_FLOAT_EQ(measure_text(*context, sans, "\xff", 10), measure_text(*context, sans, U"\uFFFD", 10));
        EXPECT_GT(measure_text(*context, sans, "\xff", 10), 0.0f);
        // Cached answers are the same answers.
        EXPECT_FLOAT_EQ(measure_text(*context, sans, "A\u4e2d", 10), (a + 1.0f) * 10);
        EXPECT_FLOAT_EQ(measure_text(*context, sans, std::u32string_view(U"A\u4e2d"), 10), (a + 1.0f) * 10);
        EXPECT_FLOAT_EQ(measure_text(*context, sans, "", 10), 0.0f);
    }

    // The resident KB of the mapping that starts at `start`, from /proc/self/smaps; -1 when there is none.
    long resident_kb(const void* start)
    {
        std::ifstream smaps("/proc/self/smaps");
        const auto wanted = reinterpret_cast<std::uintptr_t>(start);
        bool inside = false;
        for (std::string line; std::getline(smaps, line);) {
            std::uintptr_t from = 0;
            if (std::sscanf(line.c_str(), "%" SCNxPTR "-", &from) == 1 && line.find('-') < line.find(' ')) {
                inside = from == wanted;
            } else if (inside && line.rfind("Rss:", 0) == 0) {
                return std::stol(line.substr(4));
            }
        }
        return -1;
    }

    // Between files of a run the font pages read are let go; what is read after it is the same.
    TEST(FontContext, FontPagesLetGoLeaveTheProcessAndReadTheSame)
    {
        auto context = test::make_test_font_context();
        auto sans = context->database().query("Liberation Sans", 400, 100, FontStyle::Normal);
        ASSERT_TRUE(sans);
        auto file = context->font_file(*sans);
        ASSERT_TRUE(file);
        ASSERT_TRUE(glyph_advance(*context, *sans, U'A'));
        std::vector<unsigned char> bytes(file->data(), file->data() + file->size());
        ASSERT_GT(resident_kb(file->data()), 0);

        context->release_font_pages();

        EXPECT_EQ(resident_kb(file->data()), 0);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file->data()));
        // A glyph not read before comes from the pages read in again, as a fresh context reads it.
        auto fresh = test::make_test_font_context();
        EXPECT_FLOAT_EQ(*glyph_advance(*context, *sans, U'W'), *glyph_advance(*fresh, *sans, U'W'));
    }

    TEST(DecodeUtf8, MeasuringUsesTheOneDecoder)
    {
        // Text is measured with the characters it is drawn with: each bad byte is one U+FFFD.
        EXPECT_EQ(decode_utf8("a\xe4\xb8\xf0\x9f\x98\x80"), U"a\uFFFD\uFFFD\U0001F600");
    }

} // namespace
} // namespace folio::fonts
