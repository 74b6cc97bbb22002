/*
 * Tests the settings file: parsing JSON into Settings, writing it back in one fixed layout, saving
 * and loading on disk, finding the file's path from the environment, and keeping the recent-files
 * list. Parsing is all or nothing, and any bad value rejects the whole text. Loading falls back to
 * defaults when a file is missing or damaged. ScratchFolder gives each test an empty folder that
 * is removed afterwards. EnvironmentValue changes one variable for a scope and restores it on
 * destruction, so the path cases do not leak into other tests.
 */
#include "app/settings.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using folio::app::Settings;

namespace {

// Each instance gets its own folder from the process id and a counter, and removes the folder
// again in its destructor.
struct ScratchFolder {
    fs::path path;
    ScratchFolder()
    {
        path = fs::temp_directory_path() / ("folio-settings-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchFolder() { fs::remove_all(path); }
    // Shared by every instance and only ever incremented, so two scratch folders in one process
    // never share a name.
    static inline int n = 0;
};

// Sets or unsets an environment variable for the test's lifetime.
struct EnvironmentValue {
    std::string name;
    std::optional<std::string> old;
    EnvironmentValue(std::string variable, const char* value)
        : name(std::move(variable))
    {
        // The earlier value is kept so the destructor can put it back; an empty optional means the
        // variable was unset.
        if (const char* was = std::getenv(name.c_str()))
            old = was;
        // A null value unsets the variable, while an empty string sets it to empty; the config
        // path tests need both.
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
    ~EnvironmentValue()
    {
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

} // namespace

TEST(Settings, ReadsKnownKeysAndKeepsDefaultsForTheRest)
{
    auto only_dpi = folio::app::parse_settings(R"({"picture_dpi": 300})");
    ASSERT_TRUE(only_dpi);
    Settings expected;
    expected.picture_dpi = 300;
    // Comparing with a default Settings that has only picture_dpi changed shows that every other
    // field kept its default.
    EXPECT_EQ(*only_dpi, expected);

    // Unknown keys are skipped whatever their value, keys come in any order, white space around is allowed.
    auto mixed = folio::app::parse_settings(
        " \n{\"theme\": {\"a\": [null]}, \"fit_width\": true, \"recent\": [\"/a/b.pub\", \"/c.pub\"],"
        " \"last_update_check\": 18446744073709551615, \"auto_update\": false, \"picture_format\": \"jpg\"}\t\n");
    ASSERT_TRUE(mixed);
    EXPECT_TRUE(mixed->fit_width);
    EXPECT_FALSE(mixed->auto_update);
    // 18446744073709551615 is the largest value a 64-bit unsigned field holds and is accepted,
    // while the value one above it, in the next test, is rejected.
    EXPECT_EQ(mixed->last_update_check, UINT64_MAX);
    EXPECT_EQ(mixed->recent, (std::vector<std::string> { "/a/b.pub", "/c.pub" }));
    EXPECT_EQ(mixed->picture_format, "jpg");
}

TEST(Settings, OneBadValueDiscardsTheWholeFile)
{
    // Every text here must be rejected whole: empty input, a top-level value that is not an
    // object, negative, null, fractional or exponent numbers, wrong types, a key repeated,
    // trailing or missing text, and invalid UTF-8.
    for (const char* text : {
             "", "   \n", "[]", "\"settings\"", R"({"picture_dpi": -5})", R"({"picture_dpi": null})",
             R"({"picture_dpi": 150.0})", R"({"picture_dpi": 1e2})",
             R"({"picture_dpi": 4294967296})", // one more than the field holds
             R"({"last_update_check": 18446744073709551616})", R"({"auto_update": "true"})",
             R"({"recent": ["/a.pub", 3]})", R"({"recent": "/a.pub"})", R"({"batch_folder": null})",
             R"({"fit_width": true, "fit_width": true})", // a key twice
             R"({"fit_width": true} {})", // something after the object
             R"({"fit_width": true)",
             "{\"batch_folder\": \"\xff\"}", // not UTF-8
         }) {
        EXPECT_FALSE(folio::app::parse_settings(text)) << text;
    }
}

TEST(Settings, WritesTheFixedLayout)
{
    Settings settings;
    // Keys come in one fixed order, two spaces deep, and an empty recent list is written on one
    // line as [].
    EXPECT_EQ(folio::app::settings_text(settings),
        "{\n"
        "  \"auto_update\": true,\n"
        "  \"last_update_check\": 0,\n"
        "  \"recent\": [],\n"
        "  \"picture_format\": \"png\",\n"
        "  \"picture_dpi\": 150,\n"
        "  \"batch_to_folder\": false,\n"
        "  \"batch_folder\": \"\",\n"
        "  \"fit_width\": false\n"
        "}");

    settings.recent = { "/home/a \"b\"\\c.pub", std::string("tab\there\x01\x1f\b\f\n\r.pub"), "Ünïcødé 日本.pub" };
    std::string text = folio::app::settings_text(settings);
    EXPECT_NE(text.find("  \"recent\": [\n"
                        "    \"/home/a \\\"b\\\"\\\\c.pub\",\n"
                        "    \"tab\\there\\u0001\\u001f\\b\\f\\n\\r.pub\",\n"
                        "    \"Ünïcødé 日本.pub\"\n"
                        "  ],\n"),
        std::string::npos)
        << text;
}

TEST(Settings, SurviveASaveAndALoad)
{
    ScratchFolder scratch;
    // Neither "deeper" nor "folioscope" exists yet, so save_settings has to create the missing
    // parent folders.
    fs::path file = scratch.path / "deeper" / "folioscope" / "settings.json";
    Settings settings;
    settings.auto_update = false;
    settings.last_update_check = 1765000000;
    settings.recent = { "/a \"quoted\" \\ path.pub", "/b.pub" };
    settings.picture_format = "jpg";
    settings.picture_dpi = 600;
    settings.batch_to_folder = true;
    settings.batch_folder = "/out";
    settings.fit_width = true;
    folio::app::save_settings(settings, file);
    EXPECT_EQ(folio::app::load_settings(file), settings);
    // The writer leaves nothing beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

// A file name that is not UTF-8 (Linux allows any bytes) once made the whole file unreadable, losing every setting.
TEST(Settings, ANameThatIsNotUtf8LosesOnlyItsBadBytes)
{
    ScratchFolder scratch;
    fs::path file = scratch.path / "settings.json";
    Settings settings;
    settings.picture_dpi = 300;
    // The byte E9 on its own is not valid UTF-8; after loading, only that byte is replaced by the
    // three-byte U+FFFD replacement character, and the other entry and the dpi survive.
    settings.recent = { "/a/caf\xE9.pub", "/b.pub" };
    folio::app::save_settings(settings, file);
    auto loaded = folio::app::load_settings(file);
    EXPECT_EQ(loaded.picture_dpi, 300u);
    EXPECT_EQ(loaded.recent, (std::vector<std::string> { "/a/caf\xEF\xBF\xBD.pub", "/b.pub" }));
}

TEST(Settings, AMissingTornOrUnwritableFileGivesDefaults)
{
    ScratchFolder scratch;
    fs::path file = scratch.path / "settings.json";
    EXPECT_EQ(folio::app::load_settings(file), Settings {});

    // What an interrupted in-place write would leave behind.
    Settings settings;
    settings.picture_dpi = 300;
    std::string text = folio::app::settings_text(settings);
    // Writes only the first half of a valid settings text, so the JSON object is never closed and
    // loading falls back to defaults.
    std::ofstream(file) << text.substr(0, text.size() / 2);
    EXPECT_EQ(folio::app::load_settings(file), Settings {});

    // A save over it replaces it whole; a failing save changes nothing and does not throw.
    folio::app::save_settings(settings, file);
    EXPECT_EQ(folio::app::load_settings(file).picture_dpi, 300u);
    // The parent of this path is a regular file, so no folder can be made there and the save has
    // to fail quietly.
    fs::path blocked = scratch.path / "a-file" / "settings.json";
    std::ofstream(scratch.path / "a-file") << "x";
    folio::app::save_settings(settings, blocked);
    EXPECT_FALSE(fs::exists(blocked));
}

TEST(Settings, LiveUnderTheConfigFolder)
{
    {
        EnvironmentValue config("XDG_CONFIG_HOME", "/cfg");
        EnvironmentValue home("HOME", "/home/u");
        // A set XDG_CONFIG_HOME takes precedence over HOME.
        EXPECT_EQ(folio::app::settings_path(), fs::path("/cfg/folioscope/settings.json"));
    }
    {
        // An empty XDG_CONFIG_HOME counts as unset, so the path falls back to HOME with ".config".
        EnvironmentValue config("XDG_CONFIG_HOME", "");
        EnvironmentValue home("HOME", "/home/u");
        EXPECT_EQ(folio::app::settings_path(), fs::path("/home/u/.config/folioscope/settings.json"));
    }
    {
        // With both variables unset, the path is relative to the current folder.
        EnvironmentValue config("XDG_CONFIG_HOME", nullptr);
        EnvironmentValue home("HOME", nullptr);
        EXPECT_EQ(folio::app::settings_path(), fs::path("./folioscope/settings.json"));
    }
}

TEST(Settings, RecentFilesKeepSixMostRecentFirstComparedExactly)
{
    Settings settings;
    // Seven names are added to a list that keeps six, so the oldest, "/f1.pub", is dropped and the
    // newest comes first.
    for (int i = 1; i <= 7; ++i)
        folio::app::remember_recent(settings, "/f" + std::to_string(i) + ".pub");
    EXPECT_EQ(settings.recent,
        (std::vector<std::string> { "/f7.pub", "/f6.pub", "/f5.pub", "/f4.pub", "/f3.pub", "/f2.pub" }));

    // Adding a name that is already listed moves it to the front rather than listing it twice, so
    // the size stays 6.
    folio::app::remember_recent(settings, "/f4.pub");
    EXPECT_EQ(settings.recent.front(), "/f4.pub");
    EXPECT_EQ(std::count(settings.recent.begin(), settings.recent.end(), "/f4.pub"), 1);
    EXPECT_EQ(settings.recent.size(), 6u);

    // Linux names are case-sensitive: another spelling is another file.
    folio::app::remember_recent(settings, "/F4.pub");
    // "/F4.pub" counts as a new entry at the front, "/f4.pub" moves to second place, and the last
    // entry is dropped.
    EXPECT_EQ(settings.recent[0], "/F4.pub");
    EXPECT_EQ(settings.recent[1], "/f4.pub");
}
