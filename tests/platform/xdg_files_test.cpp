/*
 * Tests the pure text helpers behind desktop integration: quoting a path for a desktop entry's
 * Exec line, adding or removing one program's name in mimeapps.list text, and turning a
 * command-line argument into a local path. Each helper takes strings and returns values, so every
 * case compares exact output and no real file is touched. The association tests also run each
 * change a second time to show that repeating it alters nothing.
 */
#include "platform/linux/xdg_files.hpp"

#include <gtest/gtest.h>

namespace xdg = folio::platform::xdg;

// Every argument comes out inside double quotes. Quote, backslash, dollar and backtick gain an
// escaping backslash that is then doubled again. A percent sign is doubled, and a real newline
// becomes the two characters backslash and n.
TEST(ExecQuoting, QuotesEveryArgumentAndEscapesWhatTheShellRulesReserve)
{
    struct Case {
        const char* argument;
        const char* expected;
    };
    // Raw strings hold the expected output exactly as returned, so each backslash seen here is one
    // character of the result.
    const Case cases[] = {
        { "/opt/folioscope/bin/folioscope", R"("/opt/folioscope/bin/folioscope")" },
        { "/home/a b/folioscope", R"("/home/a b/folioscope")" },
        { R"(/x/"quoted"/f)", R"("/x/\\"quoted\\"/f")" },
        // A literal backslash takes four: one for the quoting rule, doubled again as a string value.
        { R"(/x\y)", R"("/x\\\\y")" },
        { "/x/$HOME/`id`", R"("/x/\\$HOME/\\`id\\`")" },
        // Not a field code.
        { "/x/100%F", R"("/x/100%%F")" },
        { "/x/new\nline", R"("/x/new\nline")" },
    };
    // Streaming the argument into the message names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(xdg::quote_exec_argument(c.argument), c.expected) << c.argument;
}

TEST(MimeappsList, AddsAfterOtherProgramsAndNeverTouchesTheDefault)
{
    struct Case {
        const char* name;
        const char* before;
        const char* after;
    };
    // Each case is a before and after text. An empty file gains the group. Another program's list
    // gets our name appended with its own semicolon. A new key goes after the group's last line,
    // before the blank line and the next group. A missing group goes after a blank line even when
    // the text has no final newline. Spaces around '=' and ';' still count as already listed.
    const Case cases[] = {
        { "empty file", "", "[Added Associations]\napplication/vnd.ms-publisher=folioscope.desktop;\n" },
        { "after another program",
            "[Default Applications]\napplication/vnd.ms-publisher=libreoffice-draw.desktop\n\n"
            "[Added Associations]\napplication/vnd.ms-publisher=libreoffice-draw.desktop;\n",
            "[Default Applications]\napplication/vnd.ms-publisher=libreoffice-draw.desktop\n\n"
            "[Added Associations]\napplication/vnd.ms-publisher=libreoffice-draw.desktop;folioscope.desktop;\n" },
        { "key added at the end of the group's lines",
            "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Removed Associations]\nimage/png=gimp.desktop;\n",
            "[Added Associations]\ntext/plain=gedit.desktop;\napplication/vnd.ms-publisher=folioscope.desktop;\n\n"
            "[Removed Associations]\nimage/png=gimp.desktop;\n" },
        { "group added after other groups, comment kept", "# mine\n[Default Applications]\ntext/plain=gedit.desktop",
            "# mine\n[Default Applications]\ntext/plain=gedit.desktop\n\n[Added Associations]\n"
            "application/vnd.ms-publisher=folioscope.desktop;\n" },
        { "already listed: unchanged byte for byte",
            "[Added Associations]\napplication/vnd.ms-publisher = folioscope.desktop ; other.desktop\n",
            "[Added Associations]\napplication/vnd.ms-publisher = folioscope.desktop ; other.desktop\n" },
    };
    for (const auto& c : cases) {
        std::string once = xdg::add_association(c.before, "application/vnd.ms-publisher", "folioscope.desktop");
        EXPECT_EQ(once, c.after) << c.name;
        // Feeding the first result back in must return it unchanged, so registering twice is
        // harmless.
        EXPECT_EQ(xdg::add_association(once, "application/vnd.ms-publisher", "folioscope.desktop"), once) << c.name;
    }
}

TEST(MimeappsList, RemovesOnlyOurNameAndListsLeftEmpty)
{
    std::string text = "[Default Applications]\napplication/vnd.ms-publisher=folioscope.desktop;\n"
                       "text/plain=gedit.desktop\n\n"
                       "[Added Associations]\napplication/vnd.ms-publisher=draw.desktop;folioscope.desktop;\n"
                       "application/x-other=folioscope.desktop;\n";
    // Our name leaves every group, including Default Applications. A key whose list is left empty
    // loses its whole line, while other programs' keys and entries stay.
    EXPECT_EQ(xdg::remove_associations(text, "folioscope.desktop"),
        "[Default Applications]\ntext/plain=gedit.desktop\n\n"
        "[Added Associations]\napplication/vnd.ms-publisher=draw.desktop;\n");
    std::string foreign = "[Added Associations]\napplication/vnd.ms-publisher=folioscope-old.desktop; \n";
    // Names match as whole entries: a longer name beginning with ours is kept and the text is
    // returned byte for byte.
    EXPECT_EQ(xdg::remove_associations(foreign, "folioscope.desktop"), foreign);
    // What registration alone made goes entirely; an empty group of someone else's stays.
    std::string ours_only
        = "[Default Applications]\n\n[Added Associations]\napplication/vnd.ms-publisher=folioscope.desktop;\n";
    EXPECT_EQ(xdg::remove_associations(ours_only, "folioscope.desktop"), "[Default Applications]\n");
    // When the only group empties, the whole result is the empty string.
    EXPECT_EQ(xdg::remove_associations(
                  "[Added Associations]\napplication/vnd.ms-publisher=folioscope.desktop;\n", "folioscope.desktop"),
        "");
}

// Plain paths pass through. For file URIs, percent escapes are decoded and only an empty host or
// localhost is accepted. Truncated or non-hex escapes are refused.
TEST(FileArguments, FileUrisAreDecodedAndOtherHostsRefused)
{
    struct Case {
        const char* argument;
        const char* path; // nullptr: refused
    };
    const Case cases[] = {
        { "/home/a/b.pub", "/home/a/b.pub" },
        { "file:///home/a/My%20Flyer%23%C3%A9.pub", "/home/a/My Flyer#\xc3\xa9.pub" },
        { "file://localhost/x.pub", "/x.pub" },
        { "file://server/x.pub", nullptr },
        { "file:///x%2", nullptr },
        { "file:///x%zz", nullptr },
        // An encoded NUL would cut the path short.
        { "file:///x%00.pub", nullptr },
    };
    for (const auto& c : cases) {
        auto path = xdg::path_from_argument(c.argument);
        // A null expected path marks a refusal, which shows as an empty result.
        if (c.path)
            EXPECT_EQ(path, std::filesystem::path(c.path)) << c.argument;
        else
            EXPECT_FALSE(path) << c.argument;
    }
}
