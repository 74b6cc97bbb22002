// Page-number fields read from the file's story records beside libmspub, and given back to its text objects.
#include "parse.hpp"
#include "quill_text.hpp"
#include "recorder.hpp"
#include "story_fields.hpp"
#include "support/corpus.hpp"
#include "test_files.hpp"

#include <gtest/gtest.h>
#include <librevenge-stream/librevenge-stream.h>
#include <map>
#include <random>
#include <regex>
#include <tuple>

namespace {

using namespace folio::bridge;
using librevenge::RVNGPropertyList;
using librevenge::RVNGString;

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::vector<std::uint8_t> utf16(const std::u16string& text)
{
    std::vector<std::uint8_t> out;
    for (char16_t unit : text)
        put16(out, unit);
    return out;
}

// A CONTENTS stream with one chunk list at 0x18 and the chunks' data after it.
class Contents {
public:
    void add(const char* name, std::uint16_t id, std::vector<std::uint8_t> data)
    {
        m_chunks.push_back({ name, id, std::move(data) });
    }
    std::vector<std::uint8_t> bytes() const
    {
        std::vector<std::uint8_t> out(0x18, 0);
        put16(out, 0);
        put16(out, static_cast<std::uint16_t>(m_chunks.size()));
        put32(out, 0xffffffffu);
        std::size_t data_at = out.size() + 24 * m_chunks.size();
        for (const Chunk& chunk : m_chunks) {
            put16(out, 0x18);
            out.insert(out.end(), chunk.name.begin(), chunk.name.end());
            put16(out, chunk.id);
            put32(out, 1);
            out.insert(out.end(), { 'P', 'L', 'C', ' ' });
            put32(out, static_cast<std::uint32_t>(data_at));
            put32(out, static_cast<std::uint32_t>(chunk.data.size()));
            data_at += chunk.data.size();
        }
        for (const Chunk& chunk : m_chunks)
            out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        return out;
    }

    // Where the data of chunk `index` will start once the stream holds `total` chunks.
    std::uint32_t data_offset(std::size_t index, std::size_t total) const
    {
        std::size_t at = 0x18 + 8 + 24 * total;
        for (std::size_t i = 0; i < index; ++i)
            at += m_chunks[i].data.size();
        return static_cast<std::uint32_t>(at);
    }
    std::size_t count() const { return m_chunks.size(); }

private:
    struct Chunk {
        std::string name;
        std::uint16_t id;
        std::vector<std::uint8_t> data;
    };
    std::vector<Chunk> m_chunks;
};

// STRS and TEXT chunks for the stories.
void add_stories(Contents& contents, const std::vector<std::u16string>& stories)
{
    std::vector<std::uint8_t> lengths;
    std::vector<std::uint8_t> text;
    put32(lengths, static_cast<std::uint32_t>(stories.size()));
    put32(lengths, 8);
    put32(lengths, 0);
    for (const std::u16string& story : stories) {
        put32(lengths, static_cast<std::uint32_t>(story.size()));
        auto bytes = utf16(story);
        text.insert(text.end(), bytes.begin(), bytes.end());
    }
    contents.add("STRS", 0, lengths);
    contents.add("TEXT", 0, text);
}

// A token: where it starts and the 4-byte blocks of its property list, as {id, value}.
struct Token {
    std::uint32_t position;
    std::vector<std::pair<std::uint8_t, std::int32_t>> blocks;
};

std::vector<std::uint8_t> token_table(const std::vector<Token>& tokens, std::uint32_t end)
{
    std::vector<std::uint8_t> out;
    put32(out, static_cast<std::uint32_t>(tokens.size()));
    put32(out, 12);
    put32(out, 0x0001ffff);
    for (const Token& token : tokens)
        put32(out, token.position);
    put32(out, end);
    for (const Token& token : tokens) {
        put32(out, static_cast<std::uint32_t>(4 + 6 * token.blocks.size()));
        for (auto [id, value] : token.blocks) {
            out.push_back(id);
            out.push_back(0x22);
            put32(out, static_cast<std::uint32_t>(value));
        }
    }
    // What follows the lists in real files (a list per token of another kind) is not read.
    put32(out, 10);
    out.insert(out.end(), { 0x00, 0x22, 0xff, 0xff, 0xff, 0xff });
    return out;
}

constexpr std::int32_t PLACEHOLDER = 0x600;
constexpr std::int32_t HYPERLINK = 0x8c0;
constexpr std::int32_t FIELD = 0;
constexpr std::int32_t PAGE_NUMBER = -5;

// A block with 4-byte data, and a container of blocks (its data starts with its own length).
std::vector<std::uint8_t> block(std::uint8_t id, std::uint8_t type, std::uint32_t value)
{
    std::vector<std::uint8_t> out { id, type };
    put32(out, value);
    return out;
}
std::vector<std::uint8_t> container(
    std::uint8_t id, std::uint8_t type, const std::vector<std::vector<std::uint8_t>>& blocks)
{
    std::vector<std::uint8_t> inner;
    for (const auto& b : blocks)
        inner.insert(inner.end(), b.begin(), b.end());
    std::vector<std::uint8_t> out { id, type };
    put32(out, static_cast<std::uint32_t>(4 + inner.size()));
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}
// A paragraph's property list with a tab array of the given entries.
std::vector<std::uint8_t> paragraph_with_tabs(const std::vector<std::vector<std::uint8_t>>& entries)
{
    std::vector<std::uint8_t> tabs_count { 0x27, 0x1a, 1, 0 };
    auto list = container(0, 0, { container(0x32, 0x82, { tabs_count, container(0x28, 0x8a, entries) }) });
    list.erase(list.begin(), list.begin() + 2); // a property list is a length and blocks, without id and type
    return list;
}

// FDPP: the paragraphs' last byte offsets in the stream and their property lists.
std::vector<std::uint8_t> paragraph_table(
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& paragraphs)
{
    std::vector<std::uint8_t> out;
    put16(out, static_cast<std::uint16_t>(paragraphs.size()));
    out.insert(out.end(), 6, 0);
    for (const auto& p : paragraphs)
        put32(out, p.first);
    std::size_t style_at = out.size() + 2 * paragraphs.size();
    for (const auto& p : paragraphs) {
        put16(out, static_cast<std::uint16_t>(style_at));
        style_at += p.second.size();
    }
    for (const auto& p : paragraphs)
        out.insert(out.end(), p.second.begin(), p.second.end());
    return out;
}

constexpr std::uint32_t EMUS_PER_INCH = 914400;

// Stories as the corpus shows them: a placeholder "Page " followed by a page-number field, a field after a
// character outside the BMP (two code units, one character), a hyperlink starting with "#", two fields where the
// second token repeats the first one's kind by giving nothing, and a story without tokens.
std::vector<std::uint8_t> sample_contents()
{
    Contents contents;
    add_stories(
        contents, { u"Page #\r", u"\U0001F600 #\r", u"#Link\r", u"# of #\r", u"Plain #\r", u"Soup\t4\rTea\t2\r" });
    contents.add("TOKN", 0,
        token_table({ { 0, { { 0, PLACEHOLDER }, { 1, 5 }, { 2, 7 } } },
                        { 5, { { 0, FIELD }, { 1, 1 }, { 2, PAGE_NUMBER } } } },
            7));
    contents.add("TOKN", 1, token_table({ { 3, { { 0, FIELD }, { 1, 1 }, { 2, PAGE_NUMBER } } } }, 5));
    contents.add("TOKN", 2, token_table({ { 0, { { 0, HYPERLINK }, { 1, 1 }, { 2, 1 } } } }, 6));
    contents.add("TOKN", 3, token_table({ { 0, { { 0, FIELD }, { 1, 1 }, { 2, PAGE_NUMBER } } }, { 5, {} } }, 7));
    // The paragraphs: the first five stories without tab stops; in the last one a stop at an inch (in an entry of
    // its own) and one at two inches that also gives an unknown block, which is passed over; then half an inch
    // given as the entry itself.
    const std::uint32_t text = contents.data_offset(1, contents.count() + 1);
    const std::uint32_t before = 2 * (7 + 5 + 6 + 7 + 8);
    contents.add("FDPP", 0,
        paragraph_table({ { text + before - 1, { 4, 0, 0, 0 } },
            { text + before + 2 * 7 - 1,
                paragraph_with_tabs({ container(0, 0x88, { block(0, 0x20, EMUS_PER_INCH) }),
                    container(0, 0x88, { block(0, 0x20, 2 * EMUS_PER_INCH), block(1, 0x20, 2) }) }) },
            { text + before + 2 * 13 - 1, paragraph_with_tabs({ block(0, 0x20, EMUS_PER_INCH / 2) }) } }));
    return contents.bytes();
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> field_places(const Story& story)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
    for (const StoryField& field : story.fields)
        places.emplace_back(field.start, field.length);
    return places;
}

using Places = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST(StoryReader, FindsPageNumberFieldsByTheirTokens)
{
    const std::vector<Story> stories = read_stories(sample_contents());
    ASSERT_EQ(stories.size(), 6u);
    EXPECT_EQ(stories[0].text, "Page #\r");
    EXPECT_EQ(field_places(stories[0]), (Places { { 5, 1 } }));
    EXPECT_EQ(stories[1].text, "\xF0\x9F\x98\x80 #\r");
    EXPECT_EQ(field_places(stories[1]), (Places { { 2, 1 } })) << "code units counted as characters";
    EXPECT_TRUE(stories[2].fields.empty()) << "a hyperlink is not a field";
    EXPECT_EQ(field_places(stories[3]), (Places { { 0, 1 }, { 5, 1 } })) << "a token repeats what it does not give";
    EXPECT_EQ(stories[4].text, "Plain #\r");
    EXPECT_TRUE(stories[4].fields.empty());
}

TEST(StoryReader, FindsTheTabStopsOfParagraphs)
{
    const std::vector<Story> stories = read_stories(sample_contents());
    ASSERT_EQ(stories.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(stories[i].tabs.empty()) << i;
    ASSERT_EQ(stories[5].tabs.size(), 2u);
    EXPECT_EQ(stories[5].tabs[0].start, 0u);
    EXPECT_EQ(stories[5].tabs[0].end, 7u);
    EXPECT_EQ(stories[5].tabs[0].stops, std::vector<float> { 72 }) << "a stop with more than its position is unknown";
    EXPECT_EQ(stories[5].tabs[1].start, 7u);
    EXPECT_EQ(stories[5].tabs[1].end, 13u);
    EXPECT_EQ(stories[5].tabs[1].stops, std::vector<float> { 36 });
}

// Every field a damaged stream gives lies inside its story, and no damage crashes the reader.
void expect_fields_inside(const std::vector<Story>& stories)
{
    for (const Story& story : stories) {
        std::size_t characters = 0;
        for (unsigned char c : story.text)
            characters += (c & 0xC0) != 0x80;
        for (const ParagraphTabs& tabs : story.tabs) {
            EXPECT_LT(tabs.start, tabs.end);
            EXPECT_LE(tabs.end, characters);
            EXPECT_FALSE(tabs.stops.empty());
        }
        std::uint32_t end = 0;
        for (const StoryField& field : story.fields) {
            EXPECT_GE(field.start, end);
            EXPECT_GT(field.length, 0u);
            end = field.start + field.length;
            EXPECT_LE(end, characters);
        }
    }
}

void damage(const std::vector<std::uint8_t>& good, const std::string& name)
{
    SCOPED_TRACE(name);
    for (std::size_t length = 0; length <= good.size(); length += std::max<std::size_t>(1, good.size() / 2000))
        expect_fields_inside(read_stories(std::span(good.data(), length)));
    std::mt19937 random(16);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> bytes = good;
        const int changes = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < changes; ++k) {
            // Damage the chunk list as often as the data: offsets and lengths there steer the whole reading.
            const std::size_t limit = round % 2 ? bytes.size() : std::min<std::size_t>(bytes.size(), 0x200);
            bytes[random() % limit] = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xff : random());
        }
        expect_fields_inside(read_stories(bytes));
    }
}

TEST(StoryReader, SurvivesTruncatedAndCorruptedStreams)
{
    damage(sample_contents(), "hand-made stream");
    EXPECT_TRUE(read_stories(std::span<const std::uint8_t>()).empty());

    auto root = folio::test::corpus_folder();
    if (!root)
        GTEST_SKIP() << "corpus folder absent (set FOLIOSCOPE_CORPUS or provide ../shared/corpus)";
    for (const char* name : { "apache+poi/test-data-publisher-SampleNewsletter.pub",
             "fosnola+libmspub-test/testset-8.5-wizard98.pub", "apache+poi/test-data-publisher-Sample.pub" }) {
        const auto file = test::read_file_bytes(*root / name);
        ASSERT_FALSE(file.empty()) << name;
        librevenge::RVNGStringStream input(file.data(), static_cast<unsigned>(file.size()));
        std::unique_ptr<librevenge::RVNGInputStream> stream(input.getSubStreamByName("Quill/QuillSub/CONTENTS"));
        ASSERT_TRUE(stream) << name;
        std::vector<std::uint8_t> contents;
        while (!stream->isEnd()) {
            unsigned long got = 0;
            const unsigned char* bytes = stream->read(4096, got);
            if (!bytes || got == 0)
                break;
            contents.insert(contents.end(), bytes, bytes + got);
        }
        damage(contents, name);
    }
}

TEST(StoryReader, CorpusPageNumberFieldsAreThePlaceholdersOfPageFooters)
{
    FOLIO_REQUIRE_CORPUS();
    // The files whose stories hold page-number fields, with how many; every other file has none (hyperlinks
    // that start with "#", as in Sample.pub, included).
    const std::map<std::string, std::size_t> expected = {
        { "apache+poi/test-data-publisher-SampleNewsletter.pub", 2 },
        { "fosnola+libmspub-test/testset-8.5-pub98.t2.pub", 2 },
        { "fosnola+libmspub-test/testset-8.5-wizard98.pub", 2 },
    };
    std::size_t files_with_stories = 0;
    for (const auto& path : folio::test::corpus_files()) {
        const std::string name = test::corpus_name(path);
        const auto bytes = test::read_file_bytes(path);
        librevenge::RVNGStringStream input(bytes.data(), static_cast<unsigned>(bytes.size()));
        const std::vector<Story> stories = read_stories(input);
        files_with_stories += !stories.empty();
        std::size_t with_fields = 0;
        for (const Story& story : stories) {
            if (story.fields.empty())
                continue;
            ++with_fields;
            EXPECT_EQ(story.text, "Page #\r") << name;
            EXPECT_EQ(field_places(story), (Places { { 5, 1 } })) << name;
        }
        auto it = expected.find(name);
        EXPECT_EQ(with_fields, it == expected.end() ? 0 : it->second) << name;
    }
    // Publisher 97 and older keep their text elsewhere; every later file has stories.
    EXPECT_GE(files_with_stories, 50u);
}

// The calls of a text object: paragraphs of spans, each span one insertText.
void text_object(librevenge::RVNGDrawingInterface& painter, const std::vector<std::vector<std::string>>& paragraphs)
{
    RVNGPropertyList none;
    painter.startTextObject(none);
    for (const auto& spans : paragraphs) {
        painter.openParagraph(none);
        for (const std::string& span : spans) {
            painter.openSpan(none);
            painter.insertText(RVNGString(span.c_str()));
            painter.closeSpan();
        }
        painter.closeParagraph();
    }
    painter.endTextObject();
}

// The recorded stream without its property lists, one event a line: "insertText Page ", "insertField".
std::string recorded(const std::vector<Story>& stories, const std::vector<std::vector<std::string>>& paragraphs)
{
    Recorder recorder;
    StoryFields fields(recorder, stories);
    text_object(fields, paragraphs);
    const std::string json = recorder.finish();
    std::string out;
    static const std::regex event(R"re(\{"e":"(\w+)"(?:,"p":\{[^}]*\})?(?:,"t":"((?:[^"\\]|\\.)*)")?\})re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), event); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        if (name == "insertText" || name == "insertField")
            out += name + ((*it)[2].matched ? " " + (*it)[2].str() : "") + "\n";
    }
    return out;
}

TEST(StoryFields, PlaceholdersOfFieldsBecomeFields)
{
    const std::vector<Story> stories = read_stories(sample_contents());
    // The placeholder in a span of its own, as libmspub gives it, and inside a longer text.
    EXPECT_EQ(recorded(stories, { { "Page ", "#", "\r" } }), "insertText Page \ninsertField\ninsertText \\r\n");
    EXPECT_EQ(recorded(stories, { { "Page #\r" } }), "insertText Page \ninsertField\ninsertText \\r\n");
    EXPECT_EQ(recorded(stories, { { "# of #\r" } }), "insertField\ninsertText  of \ninsertField\ninsertText \\r\n");
    EXPECT_EQ(
        recorded(stories, { { "Page ", "", "#\r" } }), "insertText Page \ninsertText \ninsertField\ninsertText \\r\n")
        << "an empty text is kept";
    EXPECT_EQ(recorded(stories, { { "\xF0\x9F\x98\x80 ", "#\r" } }),
        "insertText \xF0\x9F\x98\x80 \ninsertField\ninsertText \\r\n");
    // A hyperlink's "#", a typed "#" and a text that is no story's stay as they are.
    EXPECT_EQ(recorded(stories, { { "#Link\r" } }), "insertText #Link\\r\n");
    EXPECT_EQ(recorded(stories, { { "Plain #\r" } }), "insertText Plain #\\r\n");
    EXPECT_EQ(recorded(stories, { { "Page #" } }), "insertText Page #\n");
}

TEST(StoryFields, StoriesThatDisagreeAboutAFieldKeepTheirText)
{
    // Two stories hold "Page #": one with a field, one with a typed "#". Nothing tells their text objects apart.
    std::vector<Story> stories = read_stories(sample_contents());
    stories.push_back({ "Page #\r", {} });
    EXPECT_EQ(recorded(stories, { { "Page ", "#", "\r" } }), "insertText Page \ninsertText #\ninsertText \\r\n");
}

TEST(StoryFields, ParagraphsGetTheirTabStopsFromTheirLeftMargin)
{
    // "Soup<tab>4" with a stop an inch from the box's edge in a paragraph indented a quarter inch: the stop is
    // three quarters of an inch from the paragraph's margin. "Tea<tab>2" has its stop at half an inch.
    const std::vector<Story> stories = read_stories(sample_contents());
    Recorder recorder;
    StoryFields fields(recorder, stories);
    RVNGPropertyList none;
    RVNGPropertyList indented;
    indented.insert("fo:margin-left", 0.25);
    fields.startTextObject(none);
    for (const auto& [props, label, number] :
        { std::tuple { indented, "Soup", "4\r" }, std::tuple { none, "Tea", "2\r" } }) {
        fields.openParagraph(props);
        fields.openSpan(none);
        fields.insertText(RVNGString(label));
        fields.insertTab();
        fields.insertText(RVNGString(number));
        fields.closeSpan();
        fields.closeParagraph();
    }
    fields.endTextObject();
    const std::string json = recorder.finish();
    EXPECT_NE(
        json.find(
            R"({"e":"openParagraph","p":{"fo:margin-left":"0.2500in","style:tab-stops":[{"style:position":"0.7500in","style:type":"left"}]}})"),
        std::string::npos)
        << json;
    EXPECT_NE(
        json.find(
            R"({"e":"openParagraph","p":{"style:tab-stops":[{"style:position":"0.5000in","style:type":"left"}]}})"),
        std::string::npos)
        << json;
}

TEST(StoryFields, OldFilesKeepThePageNumberAsAControlCharacter)
{
    // Publisher 97 and older: U+0005 is a page-number field wherever it stands; U+0006 (a date) stays as it is.
    Recorder recorder;
    StoryFields fields(recorder, {}, FieldCharacters::PageNumberAsControl);
    fields.insertText(RVNGString("\x05"));
    fields.insertText(RVNGString("Page \x05 of 3, \x06"));
    const std::string json = recorder.finish();
    EXPECT_EQ(json,
        "[{\"e\":\"insertField\",\"p\":{\"librevenge:field-type\":\"text:page-number\",\"style:num-format\":\"1\"}},\n"
        "{\"e\":\"insertText\",\"t\":\"Page \"},\n"
        "{\"e\":\"insertField\",\"p\":{\"librevenge:field-type\":\"text:page-number\",\"style:num-format\":\"1\"}},\n"
        "{\"e\":\"insertText\",\"t\":\" of 3, \\u0006\"}]");

    // Files with story records pass the character on.
    Recorder plain;
    StoryFields story_fields(plain, {});
    story_fields.insertText(RVNGString("\x05"));
    EXPECT_EQ(plain.finish(), "[{\"e\":\"insertText\",\"t\":\"\\u0005\"}]");
}

TEST(StoryFields, CorpusFootersGetFieldsAndHyperlinksDoNot)
{
    auto root = folio::test::corpus_folder();
    if (!root)
        GTEST_SKIP() << "corpus folder absent (set FOLIOSCOPE_CORPUS or provide ../shared/corpus)";
    const std::map<std::string, std::size_t> fields = {
        { "apache+poi/test-data-publisher-SampleNewsletter.pub", 2 },
        { "fosnola+libmspub-test/testset-8.5-wizard98.pub", 2 },
        { "apache+poi/test-data-publisher-Sample.pub", 0 },
        { "fosnola+libmspub-test/testset-8.0-test97.pub", 1 },
    };
    for (const auto& [name, count] : fields) {
        const auto bytes = test::read_file_bytes(*root / name);
        std::string events;
        ASSERT_EQ(record_events(bytes.data(), bytes.size(), events), 0) << name;
        std::size_t found = 0;
        for (std::size_t at = events.find("\"insertField\""); at != std::string::npos;
             at = events.find("\"insertField\"", at + 1)) {
            ++found;
            const std::string field = R"("insertField","p":{"librevenge:field-type":"text:page-number",)";
            EXPECT_EQ(events.compare(at, field.size(), field), 0);
        }
        EXPECT_EQ(found, count) << name;
        EXPECT_EQ(events.find(R"("t":"#"})") == std::string::npos, count > 0) << name;
    }
}

} // namespace
