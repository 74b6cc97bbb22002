/*
 * Tests the kept font catalogue in three parts. The first is its text form: a full round trip, and
 * the refusal of any cut-short or altered text. The second is how fontconfig include elements are
 * resolved into the paths a catalogue must watch. The third uses a scratch fontconfig
 * configuration to test when load_font_catalogue reuses the kept file and when it rebuilds. Each
 * load there is checked against a database fontconfig builds at that moment. keys_of compares
 * faces field by field, leaving ids aside.
 */
#include "fonts/font_catalogue.hpp"
#include "fonts/system_fonts.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace folio::fonts {
namespace {

    namespace fs = std::filesystem;

    using FaceKey = std::tuple<std::string, std::uint32_t, int, int, FontStyle, std::int32_t,
        std::vector<std::pair<std::string, std::string>>>;

    // Packs the compared fields of each face, with its (name, language) family pairs, into a
    // tuple, so whole face lists can be compared with EXPECT_EQ; id is left out and checked on its
    // own.
    std::vector<FaceKey> keys_of(const std::vector<FaceInfo>& faces)
    {
        std::vector<FaceKey> keys;
        for (const auto& face : faces) {
            std::vector<std::pair<std::string, std::string>> families;
            for (const auto& family : face.families)
                families.emplace_back(family.name, family.language);
            keys.emplace_back(face.file, face.index, face.weight, face.width, face.style, face.version, families);
        }
        return keys;
    }

    // Covers an unset variable, a path with a default stamp, and faces with unusual values, so a
    // round trip has edge cases to lose.
    KeptCatalogue sample_catalogue()
    {
        KeptCatalogue catalogue;
        catalogue.source.fontconfig_version = 21401;
        // nullopt records a variable that was unset, which differs from one set to an empty
        // string.
        catalogue.source.environment = { { "HOME", "/home/a b" }, { "FONTCONFIG_FILE", std::nullopt } };
        platform::FileStamp stamp { true, 2049, 1234567, 040755, 4096, 1700000000123456789, -5 };
        // The second path has a space in its name and a default-constructed stamp.
        catalogue.source.paths = { { "/etc/fonts/fonts.conf", stamp }, { "/home/a b/.fonts", {} } };
        catalogue.source.also = { { "/usr/bin/folioscope", stamp } };
        FaceInfo plain;
        plain.file = "/usr/share/fonts/a.ttf";
        plain.families = { { "Plain", "en" } };
        FaceInfo odd;
        // Names may hold any byte a naming table gives: spaces, colons, line ends, digits first, other scripts.
        odd.file = "/fonts/odd name:1\n.ttc";
        // 3 << 16 | 2 is 196610, a value that needs more than 16 bits.
        odd.index = (3u << 16) | 2u;
        odd.weight = 1000;
        odd.width = 50;
        odd.style = FontStyle::Oblique;
        // A negative version checks that the sign survives the text form.
        odd.version = -65536;
        // The families include one with an empty language and one with an empty name.
        odd.families = { { "12: odd\nfamily", "" }, { "\xe6\x98\x8e\xe6\x9c\x9d", "ja" }, { "", "x" } };
        FaceInfo italic;
        italic.file = "/usr/share/fonts/b.otf";
        italic.style = FontStyle::Italic;
        catalogue.faces = { plain, odd, italic };
        return catalogue;
    }

    TEST(FontCatalogue, TextKeepsEverythingItWasBuiltFrom)
    {
        KeptCatalogue catalogue = sample_catalogue();
        auto read = read_catalogue_text(catalogue_text(catalogue));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->source, catalogue.source);
        EXPECT_EQ(keys_of(read->faces), keys_of(catalogue.faces));
        // Ids are given on reading, in file order: 0, 1, 2.
        for (std::size_t i = 0; i < read->faces.size(); ++i)
            EXPECT_EQ(read->faces[i].id, i);
    }

    // Every proper prefix, from empty up to one byte short, must be refused, never read as a
    // smaller valid catalogue.
    TEST(FontCatalogue, DamagedTextIsNoCatalogue)
    {
        const std::string text = catalogue_text(sample_catalogue());
        // A file cut short anywhere (a full disk, a crash before the rename) is never taken for a smaller catalogue.
        for (std::size_t length = 0; length < text.size(); ++length)
            EXPECT_FALSE(read_catalogue_text(std::string_view(text).substr(0, length))) << length;
        // Replaces the first occurrence only.
        auto replaced = [&](std::string_view from, std::string_view to) {
            std::string changed = text;
            changed.replace(changed.find(from), from.size(), to);
            return changed;
        };
        // Each entry damages one spot and leaves the rest intact, so each refusal shows the reader
        // checks that spot. " 2 -65536 3 " is the odd face's style, version and family count. 22
        // is the byte length of "/usr/share/fonts/a.ttf", the length written in front of a string,
        // which is how names with colons and line ends survive.
        const std::string damaged[] = {
            replaced("catalogue 2", "catalogue 1"), // an older or newer format
            text + "face 1:x\n", // something after the end
            replaced(" 2 -65536 3 ", " 7 -65536 3 "), // a style that does not exist
            replaced(" -65536 3 ", " -65536 999999999 "), // more family names than the line holds
            replaced("22:/usr/share/fonts/a.ttf", "99999:/usr/share/fonts/a.ttf"), // a length beyond the text
            replaced("fontconfig 21401", "fontconfig x"),
            replaced("path ", "pith "),
        };
        for (const auto& changed : damaged)
            EXPECT_FALSE(read_catalogue_text(changed)) << changed;
    }

    // Sets an environment variable for the life of the object.
    class ScopedVariable {
    public:
        // Keeps only the pointer to name, so the string must outlive the object.
        ScopedVariable(const char* name, const char* value)
            : m_name(name)
        {
            if (const char* old = std::getenv(name))
                m_old = old;
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
        // Puts back the earlier value, or unsets the variable if it had none.
        ~ScopedVariable()
        {
            if (m_old)
                ::setenv(m_name, m_old->c_str(), 1);
            else
                ::unsetenv(m_name);
        }

    private:
        const char* m_name;
        std::optional<std::string> m_old;
    };

    // Relative includes give one candidate per search folder, in search order. The xdg prefix
    // falls back to HOME/.config while XDG_CONFIG_HOME is unset, and ~ expands to HOME after
    // surrounding whitespace is trimmed. &amp; is decoded, an include with an unknown entity is
    // dropped, and empty includes and other elements give nothing.
    TEST(FontCatalogue, IncludesNameThePlacesFontconfigLooksIn)
    {
        ScopedVariable home("HOME", "/home/u");
        ScopedVariable xdg("XDG_CONFIG_HOME", nullptr);
        const std::vector<std::string> search { "/etc/fonts/conf.d", "/etc/fonts" };
        struct Case {
            std::string config;
            std::vector<std::string> targets;
        };
        const Case cases[] = {
            { R"(<include ignore_missing="yes">conf.d</include>)",
                { "/etc/fonts/conf.d/conf.d", "/etc/fonts/conf.d" } },
            { R"(<include ignore_missing="yes" prefix="xdg">fontconfig/fonts.conf</include>)",
                { "/home/u/.config/fontconfig/fonts.conf" } },
            { "<include ignore_missing=\"yes\" deprecated=\"yes\">\n  ~/.fonts.conf\n</include>",
                { "/home/u/.fonts.conf" } },
            { "<include>/opt/a&amp;b.conf</include><include>/opt/&custom;.conf</include>", { "/opt/a&b.conf" } },
            { "<include/><includes>x</includes><include></include>", {} },
        };
        for (const auto& c : cases)
            EXPECT_EQ(include_targets(c.config, search), c.targets) << c.config;

        // Declared after xdg, so it is destroyed first and xdg's restore runs last.
        ScopedVariable set_xdg("XDG_CONFIG_HOME", "/xdg");
        EXPECT_EQ(include_targets(R"(<include prefix="xdg">fontconfig/conf.d</include>)", search),
            std::vector<std::string> { "/xdg/fontconfig/conf.d" });
    }

    // A configuration of its own in a scratch folder: a font folder, a second one that only an included file
    // (missing at first) names, and fontconfig's caches and the kept catalogue in folders of their own.
    class KeptCatalogueTest : public ::testing::Test {
    protected:
        // The folder is named by process id and removed first, in case an earlier run left it
        // behind. The fonts are copied from the system's font folder, so they must be installed
        // there.
        void SetUp() override
        {
            m_root = fs::temp_directory_path() / ("folio-catalogue-" + std::to_string(::getpid()));
            fs::remove_all(m_root);
            fs::create_directories(m_root / "config");
            fs::create_directories(m_root / "fonts");
            fs::create_directories(m_root / "more");
            fs::copy_file(font("LiberationSans-Regular.ttf"), m_root / "fonts" / "a.ttf");
            fs::copy_file(font("LiberationSans-Bold.ttf"), m_root / "more" / "b.ttf");
            write(m_root / "program", "1");
            write_config("");
            // Its folder does not exist yet, so keeping the file must create it.
            m_cache.file = m_root / "kept" / "font-catalogue";
            // Rewriting this file stands in for a changed program.
            m_cache.watched = { m_root / "program" };
            m_cache.settle = std::chrono::milliseconds(50);
        }
        void TearDown() override { fs::remove_all(m_root); }

        static fs::path font(const char* name) { return fs::path("/usr/share/fonts/truetype/liberation2") / name; }

        static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

        // The include names a file that does not exist at first; more goes just before the closing
        // tag.
        void write_config(const std::string& more)
        {
            write(m_root / "config" / "fonts.conf",
                "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" + (m_root / "fonts").string() + "</dir>\n<cachedir>"
                    + (m_root / "fc-cache").string() + "</cachedir>\n<include ignore_missing=\"yes\">"
                    + (m_root / "user" / "fonts.conf").string() + "</include>\n" + more + "</fontconfig>\n");
        }

        // Returns null if parsing or building fails.
        FcConfigPtr load_config() const
        {
            FcConfigPtr config(FcConfigCreate());
            auto file = (m_root / "config" / "fonts.conf").string();
            if (!FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue)
                || !FcConfigBuildFonts(config.get()))
                return nullptr;
            return config;
        }

        // Loads through the kept catalogue, after the file system's clock has moved on from the last change, and
        // checks the faces against fontconfig's own answer now.
        bool load_matches_fontconfig()
        {
            // 120 ms is more than the fixture's 50 ms settle, so the last change is old enough for
            // the catalogue to be kept.
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            auto loaded = load_font_catalogue(m_cache, [this] { return load_config(); });
            auto fresh = build_font_database(load_config().get());
            EXPECT_EQ(keys_of(loaded.database->faces()), keys_of(fresh->faces()));
            return loaded.from_cache;
        }

        fs::path m_root;
        FontCatalogueCache m_cache;
    };

    // The first load builds and keeps the catalogue, and the second reads it back.
    TEST_F(KeptCatalogueTest, IsUsedUntilAFontAConfigurationOrTheProgramChanges)
    {
        EXPECT_FALSE(load_matches_fontconfig());
        EXPECT_TRUE(load_matches_fontconfig());
        ASSERT_TRUE(fs::exists(m_cache.file));

        struct Change {
            const char* what;
            std::function<void()> make;
        };
        // The changes build on each other in order; each one must force one rebuild, and then the
        // kept file must serve again.
        const Change changes[] = {
            { "a font added", [&] { fs::copy_file(font("LiberationSerif-Regular.ttf"), m_root / "fonts" / "c.ttf"); } },
            { "a font removed", [&] { fs::remove(m_root / "fonts" / "a.ttf"); } },
            { "a font replaced under its name",
                [&] {
                    // Written under another name and then renamed, so c.ttf, left by "a font
                    // added", gets new content under the same name.
                    fs::copy_file(font("LiberationMono-Regular.ttf"), m_root / "fonts" / "c.new");
                    fs::rename(m_root / "fonts" / "c.new", m_root / "fonts" / "c.ttf");
                } },
            // In a folder that does not exist yet, as a user's own configuration often is.
            { "a missing include created",
                [&] {
                    fs::create_directories(m_root / "user");
                    write(m_root / "user" / "fonts.conf",
                        "<fontconfig><dir>" + (m_root / "more").string() + "</dir></fontconfig>");
                } },
            { "the configuration edited",
                [&] { write_config("<selectfont><rejectfont><glob>*/more/*</glob></rejectfont></selectfont>\n"); } },
            { "the program changed", [&] { write(m_root / "program", "22"); } },
            { "the kept file damaged",
                [&] { write(m_cache.file, "folioscope font catalogue 2\nfontconfig 1\nface"); } },
        };
        for (const auto& change : changes) {
            change.make();
            EXPECT_FALSE(load_matches_fontconfig()) << change.what;
            EXPECT_TRUE(load_matches_fontconfig()) << change.what;
        }
        {
            // Only the environment differs here, and the variable is restored when the scope ends.
            ScopedVariable moved("FONTCONFIG_PATH", "/nowhere");
            EXPECT_FALSE(load_matches_fontconfig()) << "the environment changed";
        }
    }

    // A preview in a file manager's sandbox tells fontconfig to leave the home folder alone and must write nothing.
    TEST_F(KeptCatalogueTest, ServesARunWithoutTheHomeFolderOnlyWhenNothingOfTheUsersIsThere)
    {
        // The configuration names ~/.fonts and ~/.fonts.conf, and neither exists yet.
        fs::create_directories(m_root / "home");
        ScopedVariable home("HOME", (m_root / "home").c_str());
        write_config("<dir>~/.fonts</dir>\n<include ignore_missing=\"yes\">~/.fonts.conf</include>\n");
        // Home is disabled only around the load and the fresh build, so the later normal loads see
        // the home folder again.
        auto without_home = [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            FcConfigEnableHome(FcFalse);
            auto loaded = load_font_catalogue_without_home(m_cache, [this] { return load_config(); });
            auto fresh = build_font_database(load_config().get());
            FcConfigEnableHome(FcTrue);
            EXPECT_EQ(keys_of(loaded.database->faces()), keys_of(fresh->faces()));
            return loaded.from_cache;
        };
        // A run without the home folder rebuilds and, as the next check shows, writes no file.
        EXPECT_FALSE(without_home());
        EXPECT_FALSE(fs::exists(m_cache.file));
        // A normal run keeps the file, and with nothing of the user's present, the run without
        // home can then use it.
        EXPECT_FALSE(load_matches_fontconfig());
        EXPECT_TRUE(without_home());

        // The user's own fonts: kept by a run with the home folder, but not there for a run without it.
        fs::create_directories(m_root / "home" / ".fonts");
        // With a user font present, the kept catalogue holds a face the run without home would not
        // see, so that run rebuilds and leaves the kept file's time unchanged.
        fs::copy_file(font("LiberationSerif-Regular.ttf"), m_root / "home" / ".fonts" / "mine.ttf");
        EXPECT_FALSE(load_matches_fontconfig());
        EXPECT_TRUE(load_matches_fontconfig());
        const auto kept = fs::last_write_time(m_cache.file);
        EXPECT_FALSE(without_home());
        EXPECT_EQ(fs::last_write_time(m_cache.file), kept);
    }

    TEST_F(KeptCatalogueTest, IsNotKeptWhileItsInputsAreStillChanging)
    {
        // With an hour to settle, the inputs are never old enough, so each load rebuilds and
        // nothing is kept.
        m_cache.settle = std::chrono::hours(1);
        EXPECT_FALSE(load_matches_fontconfig());
        EXPECT_FALSE(load_matches_fontconfig());
        EXPECT_FALSE(fs::exists(m_cache.file));
    }

} // namespace
} // namespace folio::fonts
