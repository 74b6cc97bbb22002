#include "fixtures.hpp"
#include "pubdoc/event_stream.hpp"
#include "pubdoc/property_values.hpp"
#include "support/corpus.hpp"
#include "support/test_fonts.hpp"
#include "textlayout/unicode_text.hpp"

#include <bridge/bridge.h>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <unicode/uchar.h>

using namespace folio;
using namespace folio::pubdoc;
using namespace folio::pubdoc::test;

namespace {

fonts::FontContext& real_fonts()
{
    static const std::shared_ptr<fonts::FontContext> shared = folio::test::make_test_font_context();
    return *shared;
}

std::optional<std::vector<Event>> corpus_events(const std::filesystem::path& file)
{
    std::string bytes = read_data(file);
    EventBuffer* buffer = nullptr;
    if (bridge_record_events(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &buffer) != BRIDGE_OK)
        return std::nullopt;
    std::uint64_t length = 0;
    const std::uint8_t* data = bridge_events_bytes(buffer, &length);
    auto events = read_event_stream(std::string_view(reinterpret_cast<const char*>(data), length));
    bridge_events_free(buffer);
    if (!events)
        return std::nullopt;
    return std::move(*events);
}

// A word of a text: a maximal run of letters and digits, in upper case (capitals are extracted in upper case).
// `edge` marks a word that touches the start or the end of its text: the parser may cut a word into two events.
struct Word {
    std::string text;
    bool edge = false;
};

std::vector<Word> words_of(std::string_view text)
{
    std::vector<Word> words;
    std::string upper = textlayout::to_upper(text);
    std::string current;
    bool at_start = true;
    bool current_at_start = false;
    for (std::size_t pos = 0; pos < upper.size();) {
        char32_t c = textlayout::next_code_point(upper, pos);
        if (u_isalnum(static_cast<UChar32>(c))) {
            if (current.empty())
                current_at_start = at_start;
            textlayout::append_utf8(current, c);
        } else if (!current.empty()) {
            words.push_back({ std::move(current), current_at_start });
            current.clear();
        }
        at_start = false;
    }
    if (!current.empty())
        words.push_back({ std::move(current), true });
    return words;
}

// The words that the text frames and tables of a document's pages hold, as the parser reports them: the
// insertText events inside a text frame or a table, on a page, or in a master page that a page shows. Text
// outside frames and tables, and outside pages, is not shown by design and is not counted.
std::vector<Word> framed_words(const std::vector<Event>& events)
{
    std::vector<Word> words;
    std::map<std::string, std::vector<Word>> masters;
    std::optional<std::string> master;
    bool on_page = false;
    int frames = 0;
    int tables = 0;
    for (const Event& event : events) {
        const std::string& e = event.e;
        if (e == "startMasterPage") {
            master = std::string(read_text(event.p, "librevenge:master-page-name").value_or(""));
            masters[*master].clear();
        } else if (e == "endMasterPage") {
            master.reset();
        } else if (e == "startPage") {
            on_page = true;
            if (auto name = read_text(event.p, "librevenge:master-page-name"))
                if (auto found = masters.find(std::string(*name)); found != masters.end())
                    words.insert(words.end(), found->second.begin(), found->second.end());
        } else if (e == "endPage") {
            on_page = false;
        } else if (e == "startTextObject") {
            frames = 1;
        } else if (e == "endTextObject") {
            frames = 0;
        } else if (e == "startTableObject") {
            tables = 1;
            frames = 0;
        } else if (e == "endTableObject") {
            tables = 0;
        } else if (e == "insertText" && event.t && (frames || tables)) {
            std::vector<Word> found = words_of(*event.t);
            if (master)
                masters[*master].insert(masters[*master].end(), found.begin(), found.end());
            else if (on_page)
                words.insert(words.end(), found.begin(), found.end());
        }
    }
    return words;
}

const std::regex TEXT_ELEMENT(R"re(<text [^>]*>([^<]*)</text>)re");

std::string unescape(std::string text)
{
    static const std::pair<const char*, const char*> entities[]
        = { { "&lt;", "<" }, { "&gt;", ">" }, { "&quot;", "\"" }, { "&apos;", "'" }, { "&amp;", "&" } };
    for (auto [entity, plain] : entities)
        for (std::size_t pos = text.find(entity); pos != std::string::npos; pos = text.find(entity, pos + 1))
            text.replace(pos, std::strlen(entity), plain);
    return text;
}

} // namespace

TEST(TextCorpus, WordsOfFramesAndTablesReachThePageText)
{
    FOLIO_REQUIRE_CORPUS();
    std::size_t total = 0;
    std::size_t found = 0;
    std::size_t text_total = 0;
    std::size_t text_drawn = 0;
    std::vector<std::string> worst;
    for (const auto& file : folio::test::corpus_files()) {
        auto events = corpus_events(file);
        if (!events)
            continue;
        std::vector<Word> words = framed_words(*events);
        if (words.empty())
            continue;
        std::vector<Page> pages = walk_events(*events, real_fonts());
        std::string text;
        for (const Page& page : pages)
            text += page.text;
        std::set<std::string> page_words;
        for (Word& word : words_of(text))
            page_words.insert(std::move(word.text));
        const std::string upper_text = textlayout::to_upper(text);
        std::size_t file_found = 0;
        for (const Word& word : words) {
            if (page_words.count(word.text) || (word.edge && upper_text.find(word.text) != std::string::npos))
                ++file_found;
        }
        total += words.size();
        found += file_found;

        // How much of the page text is drawn: frames that stop with text left over (a story too long even at
        // 60 %, the end of a linked story whose frames are full) draw less than their text.
        std::string drawn_joined;
        std::string drawn_spaced;
        for (const Page& page : pages)
            for (auto it = std::sregex_iterator(page.scene.svg.begin(), page.scene.svg.end(), TEXT_ELEMENT);
                 it != std::sregex_iterator(); ++it) {
                std::string content = unescape((*it)[1]);
                drawn_joined += content;
                drawn_spaced += content + " ";
            }
        std::set<std::string> drawn_words;
        for (Word& word : words_of(drawn_spaced))
            drawn_words.insert(std::move(word.text));
        const std::string upper_drawn = textlayout::to_upper(drawn_joined);
        for (const Word& word : words_of(text)) {
            ++text_total;
            if (drawn_words.count(word.text) || upper_drawn.find(word.text) != std::string::npos)
                ++text_drawn;
            else if (std::getenv("FOLIO_SHOW_UNDRAWN"))
                std::printf("  not drawn in %s: %s\n", file.filename().c_str(), word.text.c_str());
        }
        if (file_found < words.size())
            worst.push_back(file.filename().string() + ": " + std::to_string(words.size() - file_found) + " of "
                + std::to_string(words.size()) + " missing");
    }
    ASSERT_GT(total, 0u);
    const double recall = static_cast<double>(found) / static_cast<double>(total);
    std::printf("text recall: %zu of %zu words (%.4f)\n", found, total, recall);
    std::printf("drawn: %zu of %zu page-text words (%.4f)\n", text_drawn, text_total,
        static_cast<double>(text_drawn) / static_cast<double>(text_total));
    for (const std::string& line : worst)
        std::printf("  %s\n", line.c_str());
    EXPECT_GE(recall, 0.999);
}

TEST(TextCorpus, LinkedStoryShowsOnceAndContinuesThroughItsFrames)
{
    // The newsletter's lead story runs through three frames side by side; the parser reports it in full in
    // each of them.
    FOLIO_REQUIRE_CORPUS();
    auto file = *folio::test::corpus_folder() / "fosnola+libmspub-test" / "testset-8.5-wizard98.pub";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << file << " is not in the corpus";
    auto document = load_publication(file, real_fonts());
    ASSERT_TRUE(document) << document.error().message();
    ASSERT_GE((*document)->pages.size(), 2u);
    const Page& page = (*document)->pages[1];

    const std::string opening = "This story can fit 175-225 words.";
    std::size_t in_text = 0;
    for (std::size_t pos = page.text.find(opening); pos != std::string::npos; pos = page.text.find(opening, pos + 1))
        ++in_text;
    EXPECT_EQ(in_text, 1u) << page.text;

    // The text elements in the three frames' columns (x from 46 to 170, 177 to 301 and 308 to 432 points).
    static const std::regex element(R"re(<text x="([-0-9.]+)" y="([-0-9.]+)"[^>]*>([^<]*)</text>)re");
    std::string columns[3];
    for (auto it = std::sregex_iterator(page.scene.svg.begin(), page.scene.svg.end(), element);
         it != std::sregex_iterator(); ++it) {
        float x = std::stof((*it)[1]);
        float y = std::stof((*it)[2]);
        if (y < 225 || y > 560)
            continue; // the lead story's band of the page
        int column = x < 175 ? 0 : x < 305 ? 1 : 2;
        if (x >= 46 && x <= 432)
            columns[column] += std::string((*it)[3]) + "\n";
    }
    EXPECT_EQ(columns[0].rfind("This story can fit", 0), 0u) << columns[0];
    ASSERT_FALSE(columns[1].empty());
    EXPECT_EQ(columns[1].find("This story can fit"), std::string::npos) << columns[1];
    // The story ends in the second frame; the third shows only its caption, not the story again.
    EXPECT_NE(columns[1].find("arrival."), std::string::npos) << columns[1];
    EXPECT_EQ(columns[2].find("newsletter"), std::string::npos) << columns[2];
    std::size_t openings = 0;
    for (std::size_t pos = page.scene.svg.find(">This story can fit 175"); pos != std::string::npos;
         pos = page.scene.svg.find(">This story can fit 175", pos + 1))
        ++openings;
    EXPECT_EQ(openings, 1u);
}

TEST(TextCorpus, PageFootersShowTheirOwnPageNumbers)
{
    // The page-number fields of these newsletters' footers ("Page #" in the file) show the number of the page
    // they stand on; Sample.pub's hyperlink that starts with "#" keeps its "#".
    FOLIO_REQUIRE_CORPUS();
    const std::map<std::string, std::vector<std::size_t>> footers = {
        { "apache+poi/test-data-publisher-SampleNewsletter.pub", { 2, 3 } },
        { "fosnola+libmspub-test/testset-8.5-wizard98.pub", { 3, 4 } },
        { "fosnola+libmspub-test/testset-8.5-pub98.t2.pub", { 3, 4 } },
    };
    static const std::regex page_number(R"((?:Page|PAGE) ([0-9]+|#))");
    for (const auto& [name, numbered] : footers) {
        SCOPED_TRACE(name);
        auto document = load_publication(*folio::test::corpus_folder() / name, real_fonts());
        ASSERT_TRUE(document) << document.error().message();
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < (*document)->pages.size(); ++i) {
            const std::string& text = (*document)->pages[i].text;
            for (auto it = std::sregex_iterator(text.begin(), text.end(), page_number); it != std::sregex_iterator();
                 ++it) {
                EXPECT_EQ((*it)[1].str(), std::to_string(i + 1)) << "page " << i + 1;
                found.push_back(i + 1);
            }
        }
        EXPECT_EQ(found, numbered);
    }
    // Publisher 97 keeps the field as a control character: test97's fifth page holds a frame with a page number
    // (and a date, which is not shown).
    auto old_format = load_publication(
        *folio::test::corpus_folder() / "fosnola+libmspub-test" / "testset-8.0-test97.pub", real_fonts());
    ASSERT_TRUE(old_format);
    ASSERT_EQ((*old_format)->pages.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ((*old_format)->pages[i].text.find("\n5\n") != std::string::npos
                || (*old_format)->pages[i].text.rfind("5\n", 0) == 0,
            i == 4)
            << (*old_format)->pages[i].text;

    auto sample = load_publication(
        *folio::test::corpus_folder() / "apache+poi" / "test-data-publisher-Sample.pub", real_fonts());
    ASSERT_TRUE(sample);
    bool link_kept = false;
    for (const Page& page : (*sample)->pages)
        link_kept |= page.text.find("#This is a link") != std::string::npos;
    EXPECT_TRUE(link_kept);
}
