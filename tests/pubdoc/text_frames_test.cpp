#include "fixtures.hpp"
#include "pubdoc/text_formatting.hpp"
#include "pubdoc/text_frames.hpp"
#include "support/test_fonts.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <regex>

using namespace folio;
using namespace folio::pubdoc;
using namespace folio::pubdoc::test;

namespace {

fonts::FontContext& real_fonts()
{
    static const std::shared_ptr<fonts::FontContext> shared = folio::test::make_test_font_context();
    return *shared;
}

PropMap props(std::vector<PropMap::Entry> entries)
{
    return PropMap::from_entries(std::move(entries));
}

std::shared_ptr<const Document> load(const std::string& json)
{
    auto loaded = load_event_stream(json, real_fonts());
    if (!loaded) {
        ADD_FAILURE() << loaded.error().message();
        return nullptr;
    }
    return *loaded;
}

// The text elements of a scene: x, y and the text, in order.
struct SceneText {
    float x;
    float y;
    std::string text;
    std::string attributes;
};

std::vector<SceneText> scene_texts(const std::string& svg)
{
    std::vector<SceneText> out;
    static const std::regex element(R"re(<text x="([-0-9.]+)" y="([-0-9.]+)"([^>]*)>([^<]*)</text>)re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it)
        out.push_back({ std::stof((*it)[1]), std::stof((*it)[2]), (*it)[4], (*it)[3] });
    return out;
}

// A page holding text frames: each frame is "x,y,w,h" in points and its paragraphs.
std::string frame_json(const std::string& box, const std::vector<std::string>& paragraphs,
    const std::string& extra = "", const std::string& span = R"("fo:font-size":"10pt")")
{
    float x, y, w, h;
    std::sscanf(box.c_str(), "%f,%f,%f,%f", &x, &y, &w, &h);
    std::string json = R"({"e":"startTextObject","p":{"svg:x":")" + std::to_string(x) + R"(pt","svg:y":")"
        + std::to_string(y) + R"(pt","svg:width":")" + std::to_string(w) + R"(pt","svg:height":")" + std::to_string(h)
        + R"(pt")" + extra + "}},\n";
    for (const std::string& paragraph : paragraphs)
        json += R"({"e":"openParagraph","p":{}},{"e":"openSpan","p":{"style:font-name":"Liberation Sans",)" + span
            + R"(}},{"e":"insertText","t":")" + paragraph + R"("},{"e":"closeSpan"},{"e":"closeParagraph"},)" + "\n";
    json += R"({"e":"endTextObject"})";
    return json;
}

std::string page_json(const std::vector<std::string>& content)
{
    std::string json = R"([{"e":"startPage","p":{"svg:width":"8.5in","svg:height":"11in"}},)"
                       "\n";
    for (const std::string& item : content)
        json += item + ",\n";
    json += R"({"e":"endPage"}])";
    return json;
}

std::size_t count(const std::string& haystack, const std::string& needle)
{
    std::size_t n = 0;
    for (std::size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1))
        ++n;
    return n;
}

const std::string LOREM = "Lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt "
                          "ut labore et dolore magna aliqua Ut enim ad minim veniam quis nostrud exercitation "
                          "ullamco laboris nisi ut aliquip ex ea commodo consequat Duis aute irure dolor in "
                          "reprehenderit in voluptate velit esse cillum dolore eu fugiat nulla pariatur";

} // namespace

TEST(TextFormatting, SpanStyles)
{
    using textlayout::Caps;
    struct WeightCase {
        const char* weight;
        bool bold;
    };
    for (WeightCase c : { WeightCase { "700", true }, { "550", false }, { "bold", true }, { "Bold", false },
             { "+600", true }, { "normal", false }, { "600x", false }, { "99999999999999999999", true } })
        EXPECT_EQ(read_span_style(props({ { "fo:font-weight", c.weight } })).bold, c.bold) << c.weight;

    struct PositionCase {
        const char* position;
        float shift;
        float relative;
    };
    for (PositionCase c : { PositionCase { "super 58%", 0.33f, 0.58f }, { "-33% 100%", -0.33f, 1 }, { "0% 100%", 0, 1 },
             { "sub", -0.33f, 0.58f }, { "super 5%", 0.33f, 0.1f }, { "oops", 0, 1 } }) {
        auto style = read_span_style(props({ { "style:text-position", c.position } }));
        EXPECT_FLOAT_EQ(style.baseline_shift, c.shift) << c.position;
        EXPECT_FLOAT_EQ(style.relative_size, c.relative) << c.position;
    }

    auto plain = read_span_style(props({ { "fo:font-size", "0.4pt" }, { "style:text-underline-type", "none" },
        { "style:text-underline-style", "solid" }, { "fo:color", "red" } }));
    EXPECT_EQ(plain, textlayout::SpanStyle {}) << "a small size, an underline of type none and a bad colour";

    auto styled = read_span_style(props({ { "style:font-name", "" }, { "fo:font-size", "0.3194in" },
        { "fo:font-style", "oblique" }, { "fo:color", "#1F497D" }, { "style:text-underline-style", "solid" },
        { "style:text-underline-type", "double" }, { "style:text-line-through-style", "solid" },
        { "fo:font-variant", "small-caps" }, { "style:text-outline", "true" }, { "fo:text-shadow", "1pt 1pt" } }));
    EXPECT_EQ(styled.font_name, "");
    EXPECT_NEAR(styled.size, 23, 0.01);
    EXPECT_TRUE(styled.italic);
    EXPECT_EQ(styled.colour, "#1f497d");
    EXPECT_TRUE(styled.underline && styled.double_underline && styled.strike_through);
    EXPECT_EQ(styled.caps, Caps::SmallCaps);
    EXPECT_TRUE(styled.outline && styled.shadow);
    EXPECT_EQ(read_span_style(props({ { "fo:font-size", "2000pt" } })).size, 1600);
    EXPECT_EQ(
        read_span_style(props({ { "fo:text-transform", "uppercase" }, { "fo:font-variant", "small-caps" } })).caps,
        Caps::Uppercase);
}

TEST(TextFormatting, UnderlineStylesAndRelief)
{
    using textlayout::Relief;
    using textlayout::UnderlineStyle;
    struct Case {
        const char* type;
        const char* style;
        const char* width;
        const char* mode;
        UnderlineStyle expected;
        bool twice;
        bool thick;
        bool words_only;
    };
    // As the parser writes Publisher's underlines: "thick dot" is dotted and bold, "words only" skips white space.
    for (const Case c : { Case { "single", "solid", "auto", "continuous", UnderlineStyle::Solid, false, false, false },
             { "single", "solid", "auto", "skip-white-space", UnderlineStyle::Solid, false, false, true },
             { "double", "solid", "auto", "continuous", UnderlineStyle::Solid, true, false, false },
             { "single", "dotted", "bold", "continuous", UnderlineStyle::Dotted, false, true, false },
             { "single", "dash", "auto", "continuous", UnderlineStyle::Dash, false, false, false },
             { "single", "long-dash", "thick", "continuous", UnderlineStyle::LongDash, false, true, false },
             { "single", "dot-dash", "auto", "continuous", UnderlineStyle::DotDash, false, false, false },
             { "single", "dot-dot-dash", "auto", "continuous", UnderlineStyle::DotDotDash, false, false, false },
             { "double", "wave", "auto", "continuous", UnderlineStyle::Wave, true, false, false },
             { "single", "zigzag", "auto", "continuous", UnderlineStyle::Solid, false, false, false } }) {
        auto style = read_span_style(
            props({ { "style:text-underline-type", c.type }, { "style:text-underline-style", c.style },
                { "style:text-underline-width", c.width }, { "style:text-underline-mode", c.mode } }));
        EXPECT_TRUE(style.underline) << c.style;
        EXPECT_EQ(style.underline_style, c.expected) << c.style;
        EXPECT_EQ(style.double_underline, c.twice) << c.style;
        EXPECT_EQ(style.thick_underline, c.thick) << c.style;
        EXPECT_EQ(style.underline_words_only, c.words_only) << c.style;
    }
    // Without an underline its width and mode mean nothing.
    EXPECT_EQ(read_span_style(props(
                  { { "style:text-underline-width", "bold" }, { "style:text-underline-mode", "skip-white-space" } })),
        textlayout::SpanStyle {});
    EXPECT_EQ(read_span_style(props({ { "style:font-relief", "embossed" } })).relief, Relief::Embossed);
    EXPECT_EQ(read_span_style(props({ { "style:font-relief", "engraved" } })).relief, Relief::Engraved);
    EXPECT_EQ(read_span_style(props({ { "style:font-relief", "none" } })).relief, Relief::None);
}

TEST(TextFrames, UnderlineStylesAndReliefReachTheScene)
{
    // One frame as the parser gives Publisher's effects: a thick dotted underline, words underlined one by one
    // and embossed letters.
    const std::string span = R"("style:font-name":"Liberation Sans","fo:font-size":"10pt")";
    auto document = load(page_json(
        { R"({"e":"startTextObject","p":{"svg:x":"72pt","svg:y":"72pt","svg:width":"400pt","svg:height":"100pt"}},
{"e":"openParagraph","p":{}},
{"e":"openSpan","p":{)"
            + span
            + R"(,"style:text-underline-type":"single","style:text-underline-style":"dotted","style:text-underline-width":"bold"}},{"e":"insertText","t":"dots "},{"e":"closeSpan"},
{"e":"openSpan","p":{)"
            + span
            + R"(,"style:text-underline-type":"single","style:text-underline-style":"solid","style:text-underline-mode":"skip-white-space"}},{"e":"insertText","t":"one two "},{"e":"closeSpan"},
{"e":"openSpan","p":{)"
            + span + R"(,"style:font-relief":"embossed"}},{"e":"insertText","t":"raised"},{"e":"closeSpan"},
{"e":"closeParagraph"},{"e":"endTextObject"})" }));
    ASSERT_TRUE(document);
    const Page& page = document->pages[0];
    const std::string& svg = page.scene.svg;
    EXPECT_EQ(count(svg, "stroke-dasharray=\""), 1u) << svg;
    EXPECT_EQ(count(svg, "<rect x="), 2u) << "one underline for each of the two words\n" << svg;
    EXPECT_EQ(count(svg, "aria-hidden=\"true\""), 2u) << svg;
    EXPECT_EQ(page.text, "dots one two raised\n") << "the copies behind the raised letters are not text";
}

TEST(TextFormatting, ParagraphFormats)
{
    using textlayout::Align;
    using textlayout::LineHeight;
    struct AlignCase {
        const char* align;
        Align expected;
    };
    for (AlignCase c : { AlignCase { "center", Align::Center }, { "end", Align::Right }, { "right", Align::Right },
             { "justify", Align::Justify }, { "start", Align::Left }, { "Center", Align::Left } })
        EXPECT_EQ(read_paragraph_format(props({ { "fo:text-align", c.align } })).align, c.expected) << c.align;

    auto p = read_paragraph_format(
        props({ { "fo:margin-left", "-1in" }, { "fo:margin-right", "0.5in" }, { "fo:margin-top", "20in" },
            { "fo:margin-bottom", "-3pt" }, { "fo:text-indent", "-0.25in" }, { "fo:line-height", "150%" } }));
    EXPECT_EQ(p.margin_left, 0);
    EXPECT_EQ(p.margin_right, 36);
    EXPECT_EQ(p.space_before, 1000);
    EXPECT_EQ(p.space_after, 0);
    EXPECT_EQ(p.text_indent, -18);
    EXPECT_EQ(p.line_height.kind, LineHeight::Kind::Proportional);
    EXPECT_FLOAT_EQ(p.line_height.value, 1.5f);
    auto exact = read_paragraph_format(props({ { "fo:line-height", "12pt" } })).line_height;
    EXPECT_EQ(exact.kind, LineHeight::Kind::Exact);
    EXPECT_EQ(exact.value, 12);
    EXPECT_EQ(read_paragraph_format(props({ { "fo:line-height", "x%" } })).line_height.kind, LineHeight::Kind::None);
}

TEST(TextFrames, FrameTextAndInsertedText)
{
    textlayout::Paragraph hello;
    hello.runs.push_back({ textlayout::ParagraphRun::Kind::Text, "\"Hello\"  ", {} });
    textlayout::Paragraph world;
    textlayout::SpanStyle caps;
    caps.caps = textlayout::Caps::Uppercase;
    world.runs = { { textlayout::ParagraphRun::Kind::Text, "World", caps },
        { textlayout::ParagraphRun::Kind::Tab, {}, {} }, { textlayout::ParagraphRun::Kind::Text, "x", {} },
        { textlayout::ParagraphRun::Kind::LineBreak, {}, {} } };
    std::vector<textlayout::Paragraph> paragraphs { hello, world };
    EXPECT_EQ(frame_text(paragraphs), "\"Hello\"\nWORLD\tx\n");

    // Line ends inside insertText are dropped, vertical tabs and line separators become spaces.
    auto document = load(page_json({ frame_json("72,72,200,100", { "a\\r\\nb\\u000bc\\u2028d" }) }));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pages[0].text, "ab c d\n");
}

TEST(TextFrames, FieldsAndAnchoredObjectsAreNotDrawnAsText)
{
    // Control characters where the parser leaves fields, an anchored object (U+FFFC) the stream does not give,
    // and field codes: none is drawn, measured or extracted.
    auto document = load(page_json({ frame_json("72,72,300,100",
        { "date \\u0006", "a\\ufffcb", "Page PAGE  \\\\* MERGEFORMAT 3", "DATE \\\\@ \\\"d MMMM yyyy\\\" today",
            "x\\u0005\\u0085y" }) }));
    ASSERT_TRUE(document);
    const Page& page = document->pages[0];
    EXPECT_EQ(page.text, "date\nab\nPage 3\ntoday\nxy\n");
    std::string drawn;
    for (const SceneText& text : scene_texts(page.scene.svg))
        drawn += text.text + "|";
    EXPECT_EQ(drawn, "date|ab|Page 3|today|xy|");
}

TEST(TextFrames, TextPositionsAndPadding)
{
    auto document = load(page_json({ frame_json("72,100,200,100", { "Hello" },
        R"(,"fo:padding-left":"0.1in","fo:padding-top":"0.1in","draw:textarea-vertical-align":"bottom")") }));
    ASSERT_TRUE(document);
    auto texts = scene_texts(document->pages[0].scene.svg);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_FLOAT_EQ(texts[0].x, 79.2f);
    fonts::FontResolver resolver(real_fonts());
    auto font = fonts::resolve_font(resolver, "Liberation Sans", false, false);
    const auto& m = font->metrics;
    // Bottom aligned: the line's bottom sits on the box's bottom edge (the frame has no bottom padding).
    EXPECT_NEAR(texts[0].y, 200 - (m.descent + m.line_gap) * 10, 0.002);
    EXPECT_NE(texts[0].attributes.find("font-family=\"'Liberation Sans'\" font-size=\"10\""), std::string::npos);
}

TEST(TextFrames, LinkedStoryContinuesInItsNextFrame)
{
    // The parser repeats a linked story in full in every frame of its chain.
    std::string story_frame_a = frame_json("72,72,150,60", { LOREM });
    std::string story_frame_b = frame_json("300,72,150,600", { LOREM });
    auto document = load(page_json({ story_frame_a, story_frame_b }));
    ASSERT_TRUE(document);
    const Page& page = document->pages[0];
    EXPECT_EQ(page.text, LOREM + "\n");
    auto texts = scene_texts(page.scene.svg);
    std::string first, second;
    for (const SceneText& t : texts)
        (t.x < 250 ? first : second) += t.text + " ";
    EXPECT_EQ(first.rfind("Lorem ipsum", 0), 0u);
    EXPECT_EQ(second.find("Lorem"), std::string::npos) << second;
    EXPECT_NE(second.find("pariatur"), std::string::npos);
    // Every word is drawn once over the two frames.
    EXPECT_EQ(count(first + second, "dolor "), count(LOREM, "dolor "));
    // Neither frame is shrunk: a linked story keeps its size.
    EXPECT_EQ(count(page.scene.svg, "font-size=\"10\""), texts.size());
}

TEST(TextFrames, LongStoryInOneFrameIsShrunk)
{
    // Too long for its frame and shown nowhere else: drawn smaller, at the first scale that fits (or 60 %).
    auto document = load(page_json({ frame_json("72,72,150,100", { LOREM }) }));
    ASSERT_TRUE(document);
    auto texts = scene_texts(document->pages[0].scene.svg);
    ASSERT_FALSE(texts.empty());
    std::smatch size;
    ASSERT_TRUE(std::regex_search(texts[0].attributes, size, std::regex("font-size=\"([0-9.]+)\"")));
    float scale = std::stof(size[1]) / 10;
    EXPECT_LT(scale, 1);
    EXPECT_GE(scale, 0.6f);
    EXPECT_NE(document->pages[0].scene.svg.find("pariatur"), std::string::npos);

    // Far too long: shrinking to 60 % would still cut it, so it keeps its size and is cut off at the bottom.
    std::string huge = LOREM + " " + LOREM + " " + LOREM + " " + LOREM;
    auto cut = load(page_json({ frame_json("72,72,150,60", { huge }) }));
    ASSERT_TRUE(cut);
    auto cut_texts = scene_texts(cut->pages[0].scene.svg);
    ASSERT_FALSE(cut_texts.empty());
    EXPECT_EQ(count(cut->pages[0].scene.svg, "font-size=\"10\""), cut_texts.size());
    EXPECT_EQ(cut->pages[0].text, huge + "\n");
}

TEST(TextFrames, TitleWiderThanItsFrame)
{
    fonts::FontResolver resolver(real_fonts());
    auto font = fonts::resolve_font(resolver, "Liberation Sans", false, false);
    const float title = fonts::measure_text(real_fonts(), font->face_id, "TERNIP", 100);
    auto size_of = [](const SceneText& text) {
        std::smatch size;
        std::regex_search(text.attributes, size, std::regex("font-size=\"([0-9.]+)\""));
        return std::stof(size[1]);
    };
    // A title word 5 % wider than its frame, as our wider stand-in fonts make it: shrunk a little and kept whole.
    auto near = load(page_json({ frame_json(
        "72,72," + std::to_string(title / 1.05f) + ",300", { "TERNIP" }, "", R"("fo:font-size":"100pt")") }));
    ASSERT_TRUE(near);
    auto near_texts = scene_texts(near->pages[0].scene.svg);
    ASSERT_EQ(near_texts.size(), 1u);
    EXPECT_EQ(near_texts[0].text, "TERNIP");
    EXPECT_GE(size_of(near_texts[0]), 90);
    EXPECT_LT(size_of(near_texts[0]), 96);

    // Twice as wide as its frame: broken between characters at its own size, every letter shown.
    auto far = load(page_json(
        { frame_json("72,72," + std::to_string(title / 2) + ",600", { "TERNIP" }, "", R"("fo:font-size":"100pt")") }));
    ASSERT_TRUE(far);
    auto far_texts = scene_texts(far->pages[0].scene.svg);
    ASSERT_GE(far_texts.size(), 2u);
    std::string letters;
    for (const SceneText& text : far_texts) {
        letters += text.text;
        EXPECT_EQ(size_of(text), 100);
    }
    EXPECT_EQ(letters, "TERNIP");
}

TEST(TextFrames, HeadingShrinksOnlyAsMuchAsItOverflows)
{
    auto size_of = [](const SceneText& text) {
        std::smatch size;
        std::regex_search(text.attributes, size, std::regex("font-size=\"([0-9.]+)\""));
        return std::stof(size[1]);
    };
    // Three lines of 20 points where a little less than three fit: shrunk just enough, not to a fraction.
    auto document = load(page_json(
        { frame_json("72,72,400,62", { "First line", "Second line", "Third line" }, "", R"("fo:font-size":"20pt")") }));
    ASSERT_TRUE(document);
    auto texts = scene_texts(document->pages[0].scene.svg);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_GE(size_of(texts[0]), 18);
    EXPECT_LT(size_of(texts[0]), 20);

    // A title that fits, followed by a paragraph far below the frame (text the publication hides as well): the
    // title keeps its size and the hidden paragraph stays hidden.
    auto title = load(
        page_json({ frame_json("72,72,400,50", { "Queue", "A 3D Billiard", "aA" }, "", R"("fo:font-size":"20pt")") }));
    ASSERT_TRUE(title);
    auto title_texts = scene_texts(title->pages[0].scene.svg);
    ASSERT_EQ(title_texts.size(), 2u);
    EXPECT_EQ(size_of(title_texts[0]), 20);
    EXPECT_EQ(title->pages[0].scene.svg.find(">aA<"), std::string::npos);
}

TEST(TextFrames, ShortCaptionInThreeFramesShowsInEach)
{
    auto document = load(page_json({ frame_json("72,72,100,30", { "Photo" }), frame_json("72,172,100,30", { "Photo" }),
        frame_json("72,272,100,30", { "Photo" }) }));
    ASSERT_TRUE(document);
    EXPECT_EQ(count(document->pages[0].scene.svg, ">Photo</text>"), 3u);
    EXPECT_EQ(document->pages[0].text, "Photo\n");
}

namespace {

// Pages of frames: each page is a list of frames made by frame_json.
std::string pages_json(const std::vector<std::vector<std::string>>& pages)
{
    std::string json = "[";
    for (const auto& page : pages) {
        json += R"({"e":"startPage","p":{"svg:width":"8.5in","svg:height":"11in"}},)"
                "\n";
        for (const std::string& frame : page)
            json += frame + ",\n";
        json += R"({"e":"endPage"},)";
    }
    json.back() = ']';
    return json;
}

// The text drawn in each band of x (a column), in drawing order, words separated by spaces.
std::vector<std::string> column_texts(const std::string& svg, const std::vector<float>& column_starts)
{
    std::vector<std::string> columns(column_starts.size());
    for (const SceneText& t : scene_texts(svg)) {
        std::size_t column = 0;
        while (column + 1 < column_starts.size() && t.x >= column_starts[column + 1])
            ++column;
        columns[column] += t.text + " ";
    }
    return columns;
}

} // namespace

TEST(TextFrames, ChainFillsItsFramesInReadingOrder)
{
    // The parser gives the frames in drawing order (middle, left, right) and no chain order: the story starts in
    // the left column, goes on in the middle one and ends in the right one.
    auto document = load(page_json({ frame_json("250,72,150,60", { LOREM }), frame_json("72,72,150,60", { LOREM }),
        frame_json("428,72,150,60", { LOREM }) }));
    ASSERT_TRUE(document);
    auto columns = column_texts(document->pages[0].scene.svg, { 0, 240, 420 });
    EXPECT_EQ(columns[0].rfind("Lorem ipsum", 0), 0u) << columns[0];
    EXPECT_EQ(columns[1].find("Lorem"), std::string::npos) << columns[1];
    ASSERT_FALSE(columns[2].empty());
    // Read left, middle, right, the words follow the story without a gap or a repeat.
    std::string read = columns[0] + columns[1] + columns[2];
    EXPECT_EQ(read.find("tempor incididunt"), read.rfind("tempor incididunt"));
    EXPECT_LT(read.find("Lorem"), read.find("laboris"));
    EXPECT_LT(read.find("laboris"), read.find("reprehenderit"));

    // Stacked frames of one column are read from top to bottom, whatever their drawing order.
    auto stacked = load(page_json({ frame_json("72,300,150,60", { LOREM }), frame_json("72,72,150,60", { LOREM }) }));
    ASSERT_TRUE(stacked);
    auto texts = scene_texts(stacked->pages[0].scene.svg);
    ASSERT_FALSE(texts.empty());
    auto top = std::min_element(
        texts.begin(), texts.end(), [](const SceneText& a, const SceneText& b) { return a.y < b.y; });
    EXPECT_EQ(top->text.rfind("Lorem", 0), 0u) << top->text;
    EXPECT_EQ(count(stacked->pages[0].scene.svg, ">Lorem"), 1u);
}

TEST(TextFrames, StoriesWithTheSameTextAreKeptApart)
{
    // A template repeats a placeholder story page after page, in frames of the same sizes: every page shows
    // its own story from the start.
    const std::vector<std::string> layout
        = { frame_json("250,72,150,60", { LOREM }), frame_json("72,72,150,60", { LOREM }) };
    auto copies = load(pages_json({ layout, layout, layout }));
    ASSERT_TRUE(copies);
    ASSERT_EQ(copies->pages.size(), 3u);
    for (const Page& page : copies->pages) {
        auto columns = column_texts(page.scene.svg, { 0, 240 });
        EXPECT_EQ(columns[0].rfind("Lorem ipsum", 0), 0u) << columns[0];
        EXPECT_NE(columns[1].find("laboris"), std::string::npos) << columns[1];
        EXPECT_EQ(page.text, LOREM + "\n");
    }

    // A story finished on one page and met again on a later one is another story with the same text.
    auto again
        = load(pages_json({ { frame_json("72,72,300,600", { LOREM }) }, { frame_json("72,72,300,200", { LOREM }) } }));
    ASSERT_TRUE(again);
    ASSERT_EQ(again->pages.size(), 2u);
    EXPECT_EQ(count(again->pages[1].scene.svg, ">Lorem ipsum"), 1u);
    EXPECT_EQ(again->pages[1].text, LOREM + "\n");

    // A chain that runs from a small frame on one page into a different frame on the next goes on there.
    auto chain
        = load(pages_json({ { frame_json("72,72,150,40", { LOREM }) }, { frame_json("72,72,300,600", { LOREM }) } }));
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->pages.size(), 2u);
    EXPECT_EQ(chain->pages[1].scene.svg.find("Lorem"), std::string::npos);
    EXPECT_NE(chain->pages[1].scene.svg.find("pariatur"), std::string::npos);
    EXPECT_EQ(chain->pages[1].text, "");
}

TEST(TextFrames, MasterStoriesShowOnEveryPageThatUsesTheMaster)
{
    // A master's frames reach every page that uses it, with the same text in frames of the same sizes: a long
    // story that fits, one cut by its frame and a footer. Each of the five pages shows all of them from their
    // start, as the first page does; none is taken for a chain running from page to page. The parser writes
    // the master's content into each page; a stream may also give the master once and name it on each page.
    const std::vector<std::string> master
        = { frame_json("72,72,300,600", { LOREM }), frame_json("400,72,150,30", { "Sidebar " + LOREM }),
              frame_json("400,700,150,14", { "Spring news", "Page #" }) };
    std::vector<std::vector<std::string>> written_into_pages;
    std::string named_master = R"([{"e":"startMasterPage","p":{"librevenge:master-page-name":"M"}},)";
    for (const std::string& frame : master)
        named_master += frame + ",\n";
    named_master += R"({"e":"endMasterPage"},)";
    for (int page = 1; page <= 5; ++page) {
        const std::string own = frame_json("72,690,200,20", { "Story of page " + std::to_string(page) });
        written_into_pages.push_back(master);
        written_into_pages.back().push_back(own);
        named_master
            += R"({"e":"startPage","p":{"librevenge:master-page-name":"M","svg:width":"8.5in","svg:height":"11in"}},)"
            + own + R"(,{"e":"endPage"},)";
    }
    named_master.back() = ']';

    for (const std::string& json : { pages_json(written_into_pages), named_master }) {
        auto document = load(json);
        ASSERT_TRUE(document);
        ASSERT_EQ(document->pages.size(), 5u);
        auto first = column_texts(document->pages[0].scene.svg, { 0, 390 });
        EXPECT_EQ(first[0].rfind("Lorem ipsum", 0), 0u) << first[0];
        EXPECT_NE(first[0].find("pariatur"), std::string::npos) << first[0];
        EXPECT_EQ(first[1].rfind("Sidebar Lorem", 0), 0u) << first[1];
        for (std::size_t i = 1; i < 5; ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const Page& page = document->pages[i];
            EXPECT_EQ(column_texts(page.scene.svg, { 0, 390 })[1], first[1]);
            EXPECT_EQ(count(page.scene.svg, ">Lorem ipsum"), 1u);
            EXPECT_EQ(count(page.text, LOREM), 2u) << page.text;
            EXPECT_NE(page.text.find("Spring news"), std::string::npos) << page.text;
        }
    }
}

TEST(TextFrames, PageNumberFieldShowsTheNumberOfEachPage)
{
    // A master's footer "Page <page number>" over five pages, written into each page as the parser does and given
    // once and named by each page; a page's own frame holds a field too. Each page shows its own number, in the
    // span's style, and its page text says it.
    const std::string field = R"(Page "},{"e":"insertField","p":{"librevenge:field-type":"text:page-number"}},)"
                              R"({"e":"insertText","t":" of five)";
    const std::string footer = frame_json("400,700,150,14", { field });
    std::vector<std::vector<std::string>> written_into_pages;
    std::string named_master = R"([{"e":"startMasterPage","p":{"librevenge:master-page-name":"M"}},)" + footer
        + R"(,{"e":"endMasterPage"},)";
    for (int page = 1; page <= 5; ++page) {
        written_into_pages.push_back({ footer, frame_json("72,72,300,40", { "Story " + std::to_string(page) }) });
        named_master
            += R"({"e":"startPage","p":{"librevenge:master-page-name":"M","svg:width":"8.5in","svg:height":"11in"}},)"
            + frame_json("72,72,300,40", { "Story " + std::to_string(page) }) + R"(,{"e":"endPage"},)";
    }
    named_master.back() = ']';
    written_into_pages[2].push_back(frame_json("72,300,300,40", { "See page " + field }));

    for (const std::string& json : { pages_json(written_into_pages), named_master }) {
        auto document = load(json);
        ASSERT_TRUE(document);
        ASSERT_EQ(document->pages.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const std::string number = std::to_string(i + 1);
            const Page& page = document->pages[i];
            EXPECT_NE(page.text.find("Page " + number + " of five"), std::string::npos) << page.text;
            EXPECT_EQ(column_texts(page.scene.svg, { 0, 390 })[1], "Page " + number + " of five ");
        }
    }
    EXPECT_NE(load(pages_json(written_into_pages))->pages[2].text.find("See page Page 3 of five"), std::string::npos);
}

TEST(TextFrames, ParagraphTabStopsCarryTheirAlignmentAndLeader)
{
    // A contents line with a right stop and a dot leader: the label stays, the dots lead to the number, which
    // ends at the stop (2.5 inches from the frame's left edge). Stops without a position are left out.
    std::string frame
        = frame_json("72,72,300,40", { "Introduction\"},{\"e\":\"insertTab\"},{\"e\":\"insertText\",\"t\":\"7" });
    frame.replace(frame.find(R"("openParagraph","p":{})"), 22,
        R"("openParagraph","p":{"style:tab-stops":[{"style:type":"right"},)"
        R"({"style:position":"2.5in","style:type":"right","style:leader-text":"."}]})");
    auto document = load(page_json({ frame }));
    ASSERT_TRUE(document);
    auto texts = scene_texts(document->pages[0].scene.svg);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "Introduction");
    EXPECT_EQ(texts[1].text.find_first_not_of('.'), std::string::npos);
    EXPECT_GT(texts[1].text.size(), 20u);
    EXPECT_EQ(texts[2].text, "7");
    EXPECT_GT(texts[2].x, 72 + 180 - 10);
    EXPECT_LT(texts[2].x, 72 + 180);
    EXPECT_NE(document->pages[0].text.find("Introduction\t7"), std::string::npos) << document->pages[0].text;
}

TEST(TextFrames, TextWrapsAroundFramesInFront)
{
    // The second frame lies in front of the first one's left part: the first frame's lines start right of it.
    auto document
        = load(page_json({ frame_json("72,72,300,100", { "Behind" }), frame_json("60,60,100,50", { "Front" }) }));
    ASSERT_TRUE(document);
    auto texts = scene_texts(document->pages[0].scene.svg);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "Behind");
    EXPECT_FLOAT_EQ(texts[0].x, 164); // the front frame's right edge plus 4 points

    // Rotated, the front frame pushes nothing aside and is drawn in a rotated group.
    auto rotated = load(page_json({ frame_json("72,72,300,100", { "Behind" }),
        frame_json("60,60,100,50", { "Front" }, R"(,"librevenge:rotate":"30")") }));
    ASSERT_TRUE(rotated);
    auto rotated_texts = scene_texts(rotated->pages[0].scene.svg);
    EXPECT_FLOAT_EQ(rotated_texts[0].x, 72);
    EXPECT_NE(rotated->pages[0].scene.svg.find("<g transform=\"rotate(30 110 85)\">"), std::string::npos);

    // A rotated frame does not wrap around what lies in front of it either.
    auto turned_behind = load(page_json({ frame_json("72,72,300,100", { "Behind" }, R"(,"librevenge:rotate":"30")"),
        frame_json("60,60,100,50", { "Front" }) }));
    ASSERT_TRUE(turned_behind);
    EXPECT_FLOAT_EQ(scene_texts(turned_behind->pages[0].scene.svg)[0].x, 72);
}

TEST(TextFrames, FrameTurnedAQuarterReadsAsItsAngleSays)
{
    // A heading in a frame turned by -90 degrees (the parser's angles turn counter-clockwise on the page) reads
    // upwards, and its right-aligned text ends at the top of the turned frame, as in a margin heading.
    std::string frame = frame_json("-27.6,111.1,187.5,37.2", { "Back Panel Heading" }, R"(,"librevenge:rotate":"-90")");
    frame.replace(frame.find(R"("p":{}})"), 7, R"("p":{"fo:text-align":"right"}})");
    auto document = load(page_json({ frame }));
    ASSERT_TRUE(document);
    const std::string& svg = document->pages[0].scene.svg;
    std::smatch turn;
    ASSERT_TRUE(
        std::regex_search(svg, turn, std::regex(R"re(<g transform="rotate\(([-0-9.]+) ([-0-9.]+) ([-0-9.]+)\)">)re")));
    const float angle = std::stof(turn[1]) * 3.14159265f / 180;
    const float cx = std::stof(turn[2]);
    const float cy = std::stof(turn[3]);
    auto texts = scene_texts(svg);
    ASSERT_EQ(texts.size(), 1u);
    // The direction of writing on the page, and where the text's start lands.
    EXPECT_LT(std::sin(angle), -0.99f) << "reads upwards";
    const float start_y = cy + (texts[0].x - cx) * std::sin(angle) + (texts[0].y - cy) * std::cos(angle);
    const float start_x = cx + (texts[0].x - cx) * std::cos(angle) - (texts[0].y - cy) * std::sin(angle);
    EXPECT_LT(start_x, cx) << "the first line stands at the left of the turned frame";
    EXPECT_LT(start_y, cy + 10) << "right-aligned text ends at the top: it starts above the frame's lower part";
}

TEST(TextFrames, BoldWeights)
{
    auto document = load(
        page_json({ frame_json("72,72,300,100", { "Heavy" }, "", R"("fo:font-size":"10pt","fo:font-weight":"700")"),
            frame_json("72,272,300,100", { "Medium" }, "", R"("fo:font-size":"10pt","fo:font-weight":"550")") }));
    ASSERT_TRUE(document);
    auto texts = scene_texts(document->pages[0].scene.svg);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].attributes.find("font-weight=\"bold\""), std::string::npos);
    EXPECT_EQ(texts[1].attributes.find("font-weight"), std::string::npos);
}

TEST(TextFrames, ReplacedFontsReachThePage)
{
    auto document = load(page_json({ frame_json(
        "72,72,300,100", { "Narrow" }, "", R"("fo:font-size":"10pt","style:font-name":"Gill Sans MT Compact")") }));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pages[0].replaced_fonts, std::vector<std::string> { "Gill Sans MT Compact" });
    EXPECT_NE(document->pages[0].scene.svg.find("matrix(0.82 0 0 1 "), std::string::npos);
}

namespace {

std::string table_json(const std::string& columns, const std::vector<std::string>& cells, const std::string& rows = "")
{
    std::string json
        = R"({"e":"startTableObject","p":{"svg:x":"72pt","svg:y":"72pt","svg:width":"200pt","svg:height":"50pt","librevenge:table-columns":[)"
        + columns + "]}},\n" + rows;
    for (const std::string& cell : cells)
        json += cell + ",\n";
    json += R"({"e":"endTableObject"})";
    return json;
}

std::string cell_json(const std::string& props, const std::string& text)
{
    return R"({"e":"openTableCell","p":{)" + props
        + R"(}},{"e":"openParagraph","p":{}},{"e":"openSpan","p":{"style:font-name":"Liberation Sans","fo:font-size":"10pt"}},{"e":"insertText","t":")"
        + text + R"("},{"e":"closeParagraph"},{"e":"closeTableCell"})";
}

} // namespace

TEST(Tables, SpannedColumnsAndTableText)
{
    // Two columns of 100 points and a cell spanning three: a third column of 66.67 points is added, then all
    // three are scaled to the table's 200 points.
    std::string columns = R"({"style:column-width":"100pt"},{"style:column-width":"100pt"})";
    auto document = load(page_json({ table_json(columns,
        { cell_json(R"("librevenge:column":"0","librevenge:row":"0","table:number-columns-spanned":"3")", "Wide"),
            cell_json(R"("librevenge:column":"0","librevenge:row":"1")", "A"),
            cell_json(R"("librevenge:column":"2","librevenge:row":"1")", "C") }) }));
    ASSERT_TRUE(document);
    const Page& page = document->pages[0];
    EXPECT_EQ(page.text, "Wide\nA\tC\n");
    auto texts = scene_texts(page.scene.svg);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_FLOAT_EQ(texts[0].x, 72 + 2.88f);
    EXPECT_FLOAT_EQ(texts[1].x, 72 + 2.88f);
    const float scaled = 100 * 200 / 266.6667f;
    EXPECT_NEAR(texts[2].x, 72 + 2 * scaled + 2.88f, 0.002);
    // The second row starts below the first row's text and its insets.
    fonts::FontResolver resolver(real_fonts());
    const auto m = fonts::resolve_font(resolver, "Liberation Sans", false, false)->metrics;
    const float line = (m.ascent + m.descent + m.line_gap) * 10;
    EXPECT_NEAR(texts[1].y - texts[0].y, line + 5.76f, 0.002);
}

TEST(Tables, TextFollowedByEmptyLineAndAbsurdSpansIgnored)
{
    std::string rows = R"({"e":"openTableRow","p":{"librevenge:row-height":"0.5in"}},)";
    auto document = load(
        page_json({ table_json("",
                        { cell_json(R"("librevenge:column":"4000000000")", "Lost"),
                            cell_json(R"("table:number-rows-spanned":"1e9")", "Lost too"), cell_json("", "Kept") },
                        rows),
            frame_json("72,400,200,50", { "After" }) }));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pages[0].text, "Kept\n\nAfter\n");
    auto texts = scene_texts(document->pages[0].scene.svg);
    ASSERT_EQ(texts.size(), 2u);
    // One column of the table's width, and the row taken from openTableRow.
    EXPECT_FLOAT_EQ(texts[0].x, 74.88f);
}

TEST(TextFrames, SpanStyleOutlivesItsSpanAndStrayTextIsDropped)
{
    // closeSpan keeps the style for the next frame; text outside frames, a cell without a table and a frame
    // outside any page leave nothing behind.
    std::string json
        = R"([{"e":"startTextObject","p":{"svg:x":"1in","svg:y":"1in","svg:width":"3in","svg:height":"1in"}},
{"e":"openParagraph","p":{}},{"e":"insertText","t":"before any page"},{"e":"endTextObject"},
{"e":"startPage","p":{}},
{"e":"openSpan","p":{"style:font-name":"Liberation Sans","fo:font-weight":"bold","fo:font-size":"12pt"}},
{"e":"insertText","t":"stray"},{"e":"closeParagraph"},{"e":"closeSpan"},
{"e":"openTableCell","p":{}},{"e":"insertText","t":"lonely cell"},{"e":"closeTableCell"},
{"e":"startTextObject","p":{"svg:x":"1in","svg:y":"1in","svg:width":"3in","svg:height":"1in"}},
{"e":"openListElement","p":{}},{"e":"insertText","t":"still bold"},{"e":"insertSpace"},{"e":"insertTab"},
{"e":"insertText","t":"x"},{"e":"closeListElement"},
{"e":"endTextObject"},{"e":"endPage"}])";
    auto document = load(json);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pages.size(), 1u);
    EXPECT_EQ(document->pages[0].text, "still bold \tx\n");
    auto texts = scene_texts(document->pages[0].scene.svg);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "still bold"); // the space before the tab is not written
    EXPECT_NE(texts[0].attributes.find("font-size=\"12\" font-weight=\"bold\""), std::string::npos);
    EXPECT_FLOAT_EQ(texts[1].x, 72 + 72); // "still bold " is 53 points wide: the tab goes to the second stop
}

TEST(TextFrames, WingdingsBulletsBecomeTheCharactersTheyPicture)
{
    // A bullet stored at U+F0A7 and a check mark at U+F0FC; U+F0FF has no counterpart. Letters in Wingdings are
    // pictures too.
    auto document = load(page_json({ frame_json("72,72,300,100", { "\\uf0a7 \\uf0fc\\uf0ffl" }, "",
        R"("fo:font-size":"10pt","style:font-name":"Wingdings")") }));
    ASSERT_TRUE(document);
    const Page& page = document->pages[0];
    EXPECT_NE(page.scene.svg.find("\xE2\x96\xAA \xE2\x9C\x94\xE2\x97\x8F</text>"), std::string::npos) << page.scene.svg;
    EXPECT_EQ(page.text, "\xE2\x96\xAA \xE2\x9C\x94\xE2\x97\x8F\n");
    EXPECT_EQ(
        page.replaced_fonts, (std::vector<std::string> { "Wingdings (some symbols cannot be shown)", "Wingdings" }));
}
