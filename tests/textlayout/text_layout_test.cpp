#include "support/test_fonts.hpp"
#include "textlayout/text_layout.hpp"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

namespace folio::textlayout {
namespace {

    constexpr const char* FONT = "Liberation Sans";

    fonts::FontContext& context()
    {
        static const std::shared_ptr<fonts::FontContext> shared = folio::test::make_test_font_context();
        return *shared;
    }

    SpanStyle style(float size = 10)
    {
        SpanStyle s;
        s.font_name = FONT;
        s.size = size;
        return s;
    }

    ParagraphRun text_run(std::string text, SpanStyle s = style())
    {
        return { ParagraphRun::Kind::Text, std::move(text), std::move(s) };
    }
    ParagraphRun tab_run()
    {
        return { ParagraphRun::Kind::Tab, {}, style() };
    }
    ParagraphRun break_run()
    {
        return { ParagraphRun::Kind::LineBreak, {}, style() };
    }

    Paragraph paragraph(std::string text, Align align = Align::Left)
    {
        Paragraph p;
        p.runs.push_back(text_run(std::move(text)));
        p.align = align;
        return p;
    }

    LayoutOptions box(float width, float height = 1000)
    {
        LayoutOptions o;
        o.box_x = 100;
        o.box_y = 200;
        o.box_width = width;
        o.box_height = height;
        return o;
    }

    float width_of(std::string_view text, float size = 10)
    {
        fonts::FontResolver resolver(context());
        auto font = fonts::resolve_font(resolver, FONT, false, false);
        return fonts::measure_text(context(), font->face_id, text, size) * font->width_factor;
    }

    fonts::FontMetrics metrics()
    {
        fonts::FontResolver resolver(context());
        return fonts::resolve_font(resolver, FONT, false, false)->metrics;
    }

    float natural(float size = 10)
    {
        auto m = metrics();
        return (m.ascent + m.descent + m.line_gap) * size;
    }

    LayoutResult lay_out(const std::vector<Paragraph>& paragraphs, const LayoutOptions& options)
    {
        return layout_text(paragraphs, options, context());
    }

    // The text of each line, runs of one baseline joined by "|".
    std::vector<std::string> lines(const LayoutResult& result)
    {
        std::vector<std::pair<float, std::string>> out;
        for (const TextRun& run : result.runs) {
            if (!out.empty() && std::abs(out.back().first - run.y) < 0.01f)
                out.back().second += "|" + run.text;
            else
                out.emplace_back(run.y, run.text);
        }
        std::vector<std::string> texts;
        for (auto& [y, text] : out)
            texts.push_back(text);
        return texts;
    }

    using Lines = std::vector<std::string>;

    TEST(TextLayout, BreakOpportunities)
    {
        struct Case {
            const char* name;
            std::string text;
            std::string fits; // the longest text that must fit on the first line
            Lines expected;
        };
        const Case cases[] = {
            { "after hyphen", "a well-known", "a well-", { "a well-", "known" } },
            { "no-break space", "a well\u00A0known", "well\u00A0known", { "a", "well\u00A0known" } },
            { "slash stays", "a either/or", "either/or", { "a", "either/or" } },
            { "ideographic space", "ab\u3000cd", "ab\u3000", { "ab", "cd" } },
            { "CJK", "\u4E2D\u6587\u6587\u672C\u6D4B\u8BD5", "\u4E2D\u6587\u6587",
                { "\u4E2D\u6587\u6587", "\u672C\u6D4B\u8BD5" } },
        };
        for (const Case& c : cases) {
            auto result = lay_out({ paragraph(c.text) }, box(width_of(c.fits) + 0.5f));
            EXPECT_EQ(lines(result), c.expected) << c.name;
        }
    }

    TEST(TextLayout, LongWordSplitIntoPartsThatFit)
    {
        // Digits all have the same advance, so every part holds four of them.
        const float width = width_of("1234") + 0.1f;
        auto result = lay_out({ paragraph("123456789012") }, box(width));
        EXPECT_EQ(lines(result), (Lines { "1234", "5678", "9012" }));
        for (const TextRun& run : result.runs)
            EXPECT_LE(run.width, width + 0.01f);

        // A single character wider than the column stays whole and overruns it.
        auto narrow = lay_out({ paragraph("W") }, box(2));
        ASSERT_EQ(lines(narrow), (Lines { "W" }));
        EXPECT_GT(narrow.runs[0].width, 2.0f);
    }

    TEST(TextLayout, SplitWordResumesWhole)
    {
        const float lh = natural();
        LayoutOptions options = box(width_of("1234") + 0.1f, lh * 2);
        options.bottom_slack = 0.5f;
        auto first = lay_out({ paragraph("xy 123456789012") }, options);
        ASSERT_TRUE(first.stopped);
        EXPECT_EQ(first.resume_paragraph, 0u);
        EXPECT_EQ(first.resume_piece, 2u); // the long word, piece 2 after "xy" and the space
        options.resume_piece = first.resume_piece;
        options.box_height = 1000;
        auto next = lay_out({ paragraph("xy 123456789012") }, options);
        EXPECT_EQ(lines(next), (Lines { "1234", "5678", "9012" }));
    }

    TEST(TextLayout, HangingFirstLineTabJumpsToTheMargin)
    {
        Paragraph p;
        p.margin_left = 18;
        p.text_indent = -18;
        p.runs = { tab_run(), text_run("Item") };
        auto result = lay_out({ p }, box(300));
        ASSERT_EQ(result.runs.size(), 1u);
        EXPECT_FLOAT_EQ(result.runs[0].x, 118);

        // Without the hanging indent the tab goes to the next stop, 36 points from the margin.
        p.text_indent = 0;
        result = lay_out({ p }, box(300));
        EXPECT_FLOAT_EQ(result.runs[0].x, 100 + 18 + 36);
    }

    TEST(TextLayout, DotLeaderAfterATabKeepsItsLineTogether)
    {
        // A menu line typed as label, tab, a leader of dots too long for our wider font, tab, price: the leader is
        // shortened so that the label, the leader and the price stay on one line, the price inside the box.
        for (Align align : { Align::Left, Align::Right, Align::Justify }) {
            Paragraph p;
            p.runs = { text_run("Coffee"), tab_run(), text_run(std::string(60, '.')), tab_run(), text_run("2.50") };
            p.align = align;
            auto result = lay_out({ p }, box(200));
            ASSERT_EQ(lines(result).size(), 1u) << static_cast<int>(align);
            ASSERT_EQ(result.runs.size(), 3u);
            EXPECT_EQ(result.runs[0].text, "Coffee");
            EXPECT_EQ(result.runs[1].text.find_first_not_of('.'), std::string::npos);
            EXPECT_EQ(result.runs[2].text, "2.50");
            EXPECT_LE(result.runs[2].x + result.runs[2].width, 300.01f);
        }
        // Dots that are text of their own, not after a tab, wrap as any word does and keep every dot.
        Paragraph plain;
        plain.runs = { text_run("Coffee " + std::string(80, '.')) };
        auto wrapped = lay_out({ plain }, box(200));
        EXPECT_GE(lines(wrapped).size(), 2u);
        std::size_t dots = 0;
        for (const TextRun& run : wrapped.runs)
            dots += static_cast<std::size_t>(std::count(run.text.begin(), run.text.end(), '.'));
        EXPECT_EQ(dots, 80u);
    }

    TEST(TextLayout, TabStopsAlignTheTextAfterThemAndFillWithTheirLeader)
    {
        // A menu line: label, tab to a right stop at 250 points with a dot leader, price. The label stays at the
        // start, the dots run between label and price without touching either, the price ends at the stop.
        Paragraph menu;
        menu.runs = { text_run("Coffee"), tab_run(), text_run("2.50") };
        menu.tab_stops = { { 250, TabAlign::Right, U'.' } };
        auto result = lay_out({ menu }, box(300));
        ASSERT_EQ(result.runs.size(), 3u);
        EXPECT_EQ(result.runs[0].text, "Coffee");
        EXPECT_FLOAT_EQ(result.runs[0].x, 100);
        EXPECT_EQ(result.runs[1].text.find_first_not_of('.'), std::string::npos);
        EXPECT_GE(result.runs[1].text.size(), 40u);
        EXPECT_GT(result.runs[1].x, result.runs[0].x + result.runs[0].width);
        EXPECT_LT(result.runs[1].x + result.runs[1].width, result.runs[2].x);
        EXPECT_EQ(result.runs[2].text, "2.50");
        EXPECT_NEAR(result.runs[2].x + result.runs[2].width, 350, 0.01);

        // Where the text after the tab lands for each kind of stop at 150 points (the box starts at 100), and
        // that a stop behind the text is passed over for the next one. Dashes and rules fill like dots.
        struct Case {
            TabAlign align;
            std::string after;
            float expected_x; // from the box's left edge
        };
        const float price = width_of("12.50");
        const float units = width_of("12");
        for (const Case& c : std::vector<Case> { { TabAlign::Left, "12.50", 150 },
                 { TabAlign::Center, "12.50", 150 - price / 2 }, { TabAlign::Right, "12.50", 150 - price },
                 { TabAlign::Decimal, "12.50", 150 - units }, { TabAlign::Decimal, "1250", 150 - width_of("1250") } }) {
            Paragraph p;
            p.runs = { text_run("Tea"), tab_run(), text_run(c.after) };
            p.tab_stops = { { 10, TabAlign::Left, U'-' }, { 150, c.align, U'_' } };
            auto laid = lay_out({ p }, box(300));
            ASSERT_EQ(laid.runs.size(), 3u) << static_cast<int>(c.align);
            EXPECT_NEAR(laid.runs[2].x, 100 + c.expected_x, 0.01) << static_cast<int>(c.align) << " " << c.after;
            EXPECT_EQ(laid.runs[1].text.find_first_not_of('_'), std::string::npos);
        }

        // A right stop beyond the line (the box is 200 points wide here) aligns at the line's end: the price stays
        // on the label's line.
        auto narrow = lay_out({ menu }, box(200));
        ASSERT_EQ(narrow.runs.size(), 3u);
        EXPECT_EQ(lines(narrow).size(), 1u);
        EXPECT_NEAR(narrow.runs[2].x + narrow.runs[2].width, 300, 0.01);

        // Past the last stop, tabs follow the default grid again, with no leader.
        Paragraph past;
        past.runs = { text_run("a"), tab_run(), text_run("b"), tab_run(), text_run("c") };
        past.tab_stops = { { 20, TabAlign::Left, 0 } };
        auto grid = lay_out({ past }, box(300));
        ASSERT_EQ(grid.runs.size(), 3u);
        EXPECT_FLOAT_EQ(grid.runs[1].x, 120);
        EXPECT_FLOAT_EQ(grid.runs[2].x, 136);
    }

    TEST(TextLayout, TabThatDoesNotFitEndsTheLine)
    {
        Paragraph p;
        p.runs = { text_run("abcdefgh"), tab_run(), text_run("b") };
        auto result = lay_out({ p }, box(50));
        EXPECT_EQ(lines(result), (Lines { "abcdefgh", "b" }));
        EXPECT_FLOAT_EQ(result.runs[1].x, 100 + 36); // a tab on a new line still goes to the 36-point stop
    }

    TEST(TextLayout, JustifiedLinesFillTheWidthExceptTheLastAndBrokenOnes)
    {
        Paragraph p;
        p.align = Align::Justify;
        p.runs = { text_run("one two three four five six seven eight nine ten eleven twelve"), break_run(),
            text_run("after the break comes more text and then the last line") };
        const float width = 120;
        auto result = lay_out({ p }, box(width));
        std::map<float, std::pair<float, float>> extent; // baseline → leftmost x, rightmost end
        for (const TextRun& run : result.runs) {
            auto [it, inserted] = extent.try_emplace(run.y, run.x, run.x + run.width);
            it->second.first = std::min(it->second.first, run.x);
            it->second.second = std::max(it->second.second, run.x + run.width);
            (void)inserted;
        }
        // Every line but the one before the break and the last one ends exactly at the right edge.
        ASSERT_GE(extent.size(), 5u);
        int full = 0;
        for (const auto& [y, span] : extent) {
            EXPECT_FLOAT_EQ(span.first, 100);
            if (std::abs(span.second - (100 + width)) < 0.01f)
                ++full;
            else
                EXPECT_LT(span.second, 100 + width - 1);
        }
        EXPECT_EQ(full, static_cast<int>(extent.size()) - 2);
    }

    TEST(TextLayout, AlignmentIgnoresTrailingSpaces)
    {
        auto right = lay_out({ paragraph("Right   ", Align::Right) }, box(200));
        ASSERT_EQ(right.runs.size(), 1u);
        EXPECT_NEAR(right.runs[0].x + right.runs[0].width, 300, 0.01);
        EXPECT_EQ(right.runs[0].text, "Right");

        auto centre = lay_out({ paragraph("Mid ", Align::Center) }, box(200));
        EXPECT_NEAR(centre.runs[0].x, 100 + (200 - width_of("Mid")) / 2, 0.01);
    }

    TEST(TextLayout, LineHeights)
    {
        const auto m = metrics();
        const float n24 = natural(24);
        Paragraph p = paragraph("Big");
        p.runs[0].style.size = 24;

        p.line_height = { LineHeight::Kind::Exact, 12 };
        auto exact = lay_out({ p }, box(300));
        EXPECT_NEAR(exact.used_height, 12, 0.001);
        // The line is lower than its text: the ascent is scaled down with it.
        EXPECT_NEAR(exact.runs[0].y - 200, m.ascent * 24 * 12 / n24, 0.001);

        p.line_height = { LineHeight::Kind::Exact, 40 };
        auto tall = lay_out({ p }, box(300));
        // All extra space goes above the text.
        EXPECT_NEAR(tall.runs[0].y - 200, m.ascent * 24 + (40 - n24), 0.001);

        struct Case {
            float factor;
            float expected;
        };
        for (Case c : { Case { 0.01f, 0.1f }, Case { 50, 10 }, Case { 1.5f, 1.5f } }) {
            p.line_height = { LineHeight::Kind::Proportional, c.factor };
            EXPECT_NEAR(lay_out({ p }, box(300)).used_height, n24 * c.expected, 0.01) << c.factor;
        }
    }

    TEST(TextLayout, FitLimitAndBottomSlack)
    {
        const float lh = natural();
        Paragraph p;
        p.runs = { text_run("one"), break_run(), text_run("two") };
        // How far the second line reaches: to its descenders (the line gap below them holds no ink), less the
        // tolerance of 15 % of the font size for our stand-in fonts.
        const float reach = 2 * lh - metrics().line_gap * 10 - 1.5f;

        // A box 0.4 points too short still holds the second line, without overflow.
        LayoutOptions options = box(200, reach - 0.4f);
        options.bottom_slack = 0.5f;
        auto snug = lay_out({ p }, options);
        EXPECT_EQ(lines(snug), (Lines { "one", "two" }));
        EXPECT_FALSE(snug.overflow);
        EXPECT_FALSE(snug.stopped);

        // Within the slack: shown, but overflowing.
        options.box_height = reach - 1.9f;
        options.bottom_slack = 2;
        auto slack = lay_out({ p }, options);
        EXPECT_EQ(lines(slack), (Lines { "one", "two" }));
        EXPECT_TRUE(slack.overflow);
        EXPECT_FALSE(slack.stopped);

        // Beyond it: stopped at the first piece of the line that did not fit.
        options.box_height = reach - 2.1f;
        auto stopped = lay_out({ p }, options);
        EXPECT_EQ(lines(stopped), (Lines { "one" }));
        EXPECT_TRUE(stopped.overflow);
        EXPECT_TRUE(stopped.stopped);
        EXPECT_TRUE(stopped.text_left);
        EXPECT_EQ(stopped.resume_paragraph, 0u);
        EXPECT_EQ(stopped.resume_piece, 2u);

        // Without a bottom limit nothing stops.
        options.bottom_slack.reset();
        auto unlimited = lay_out({ p }, options);
        EXPECT_EQ(lines(unlimited), (Lines { "one", "two" }));
        EXPECT_FALSE(unlimited.stopped);
    }

    TEST(TextLayout, LastLineSlightlyTallerThanTheBoxIsKept)
    {
        // Two lines in a box 2 % too short, as our stand-in fonts make a line that fitted in the publication:
        // both are shown at every size. Half a line too short is real overflow, and the second line is hidden.
        for (float size : { 10.0f, 48.0f, 144.0f }) {
            Paragraph p;
            p.runs = { text_run("one", style(size)), break_run(), text_run("two", style(size)) };
            LayoutOptions options = box(2000, 2 * natural(size) / 1.02f);
            options.bottom_slack = 0.5f;
            auto kept = lay_out({ p }, options);
            EXPECT_EQ(lines(kept), (Lines { "one", "two" })) << size;
            EXPECT_FALSE(kept.stopped) << size;

            options.box_height = 1.5f * natural(size);
            auto hidden = lay_out({ p }, options);
            EXPECT_EQ(lines(hidden), (Lines { "one" })) << size;
            EXPECT_TRUE(hidden.stopped) << size;
        }
        // An empty paragraph left over is no lost text.
        Paragraph empty;
        empty.mark_style = style();
        LayoutOptions options = box(200, natural());
        options.bottom_slack = 0.5f;
        auto trailing = lay_out({ paragraph("one"), empty }, options);
        EXPECT_TRUE(trailing.stopped);
        EXPECT_FALSE(trailing.text_left);
    }

    TEST(TextLayout, FirstLineTallerThanTheBoxIsShown)
    {
        Paragraph p = paragraph("Huge");
        p.runs[0].style.size = 48;
        LayoutOptions options = box(300, 10);
        options.bottom_slack = 2;
        auto result = lay_out({ p }, options);
        EXPECT_EQ(lines(result), (Lines { "Huge" }));
        EXPECT_FALSE(result.stopped);
        EXPECT_TRUE(result.overflow);
    }

    TEST(TextLayout, ParagraphSpacingAndEmptyLines)
    {
        const float lh = natural();
        Paragraph first = paragraph("a");
        first.space_before = 50; // nothing placed yet: not applied
        first.space_after = 5;
        Paragraph empty;
        empty.mark_style = style(20);
        Paragraph last = paragraph("b");
        last.space_before = 7;
        last.runs.push_back(break_run());
        auto result = lay_out({ first, empty, last }, box(300));
        ASSERT_EQ(result.runs.size(), 2u);
        EXPECT_NEAR(result.used_height, lh + 5 + natural(20) + 7 + lh + lh, 0.01);
        EXPECT_NEAR(result.runs[1].y - result.runs[0].y, lh + 5 + natural(20) + 7, 0.01);
    }

    TEST(TextLayout, VerticalAlignment)
    {
        const float lh = natural();
        LayoutOptions options = box(200, 100);
        options.valign = VerticalAlign::Middle;
        const float top_baseline = 200 + metrics().ascent * 10;
        auto middle = lay_out({ paragraph("x") }, options);
        EXPECT_NEAR(middle.runs[0].y, top_baseline + (100 - lh) / 2, 0.01);

        options.valign = VerticalAlign::Bottom;
        EXPECT_NEAR(lay_out({ paragraph("x") }, options).runs[0].y, top_baseline + 100 - lh, 0.01);

        // Ignored with two columns and with text shaped by an obstacle.
        options.valign = VerticalAlign::Middle;
        options.columns = 2;
        EXPECT_NEAR(lay_out({ paragraph("x") }, options).runs[0].y, top_baseline, 0.01);
        options.columns = 1;
        options.obstacles = { { 250, 150, 400, 220 } };
        auto shaped = lay_out({ paragraph("x") }, options);
        EXPECT_NEAR(shaped.runs[0].y, top_baseline, 0.01);
    }

    TEST(TextLayout, SuperscriptSizeAndBaseline)
    {
        SpanStyle sup = style(12);
        sup.baseline_shift = 0.33f;
        sup.relative_size = 0.58f;
        Paragraph p;
        p.runs = { text_run("x", style(12)), text_run("2", sup) };
        auto result = lay_out({ p }, box(300));
        ASSERT_EQ(result.runs.size(), 2u);
        EXPECT_NEAR(result.runs[1].size, 6.96, 0.001);
        EXPECT_NEAR(result.runs[0].y - result.runs[1].y, 3.96, 0.001);
        EXPECT_NEAR(result.used_height, natural(12), 0.001);
        EXPECT_NEAR(result.runs[1].x, 100 + width_of("x", 12), 0.001);
    }

    TEST(TextLayout, RaisedAndLoweredTextKeepsItsLineApart)
    {
        // A line of lowered text (half its size below the baseline) reaches into the next line unless the line
        // grows to hold it; raised text likewise pushes its line down from the one above.
        SpanStyle lowered = style();
        lowered.baseline_shift = -0.5f;
        lowered.relative_size = 0.67f;
        SpanStyle raised = lowered;
        raised.baseline_shift = 0.5f;
        const auto m = metrics();
        for (const SpanStyle& shifted : { lowered, raised }) {
            Paragraph p;
            p.runs = { text_run("top"), break_run(), text_run("shifted", shifted), break_run(), text_run("bottom") };
            auto result = lay_out({ p }, box(300));
            ASSERT_EQ(result.runs.size(), 3u);
            const TextRun& middle = result.runs[1];
            // Ink of the shifted run against the ink of the lines around it.
            EXPECT_GE(result.runs[2].y - m.ascent * 10, middle.y + m.descent * middle.size - 0.01f)
                << shifted.baseline_shift;
            EXPECT_LE(result.runs[0].y + m.descent * 10, middle.y - m.ascent * middle.size + 0.01f)
                << shifted.baseline_shift;
        }
    }

    TEST(TextLayout, ColumnsFlowLeftToRight)
    {
        const float lh = natural();
        LayoutOptions options = box(210, 2 * lh);
        options.columns = 2;
        options.column_gap = 10;
        options.bottom_slack = 0.5f;
        Paragraph p;
        for (const char* word : { "one", "two", "three", "four", "five" }) {
            p.runs.push_back(text_run(word));
            p.runs.push_back(break_run());
        }
        auto result = lay_out({ p }, options);
        EXPECT_EQ(lines(result), (Lines { "one", "two", "three", "four" }));
        ASSERT_EQ(result.runs.size(), 4u);
        EXPECT_FLOAT_EQ(result.runs[2].x, 100 + 100 + 10);
        EXPECT_FLOAT_EQ(result.runs[2].y, result.runs[0].y);
        EXPECT_TRUE(result.stopped);
        EXPECT_EQ(result.resume_piece, 8u);
    }

    TEST(TextLayout, ObstaclesNarrowOrPushDownTheLine)
    {
        const float lh = natural();
        // A picture at the left of the first line: the line starts right of it.
        LayoutOptions options = box(200);
        options.obstacles = { { 90, 190, 150, 200 + lh / 2 } };
        auto beside = lay_out({ paragraph("text") }, options);
        EXPECT_FLOAT_EQ(beside.runs[0].x, 150);

        // One across the whole width: the line moves below it.
        options.obstacles = { { 50, 190, 400, 230 } };
        auto below = lay_out({ paragraph("text") }, options);
        EXPECT_NEAR(below.runs[0].y, 230 + metrics().ascent * 10, 0.01);

        // One in the middle: the wider side is kept.
        options.obstacles = { { 170, 190, 200, 260 } };
        auto middle = lay_out({ paragraph("text") }, options);
        EXPECT_FLOAT_EQ(middle.runs[0].x, 200);

        // A picture whose margin only grazes the top of the line leaves it alone.
        options.obstacles = { { 90, 150, 150, 200 + lh * 0.15f } };
        auto grazed = lay_out({ paragraph("text") }, options);
        EXPECT_FLOAT_EQ(grazed.runs[0].x, 100);
    }

    TEST(TextLayout, NoSliversBesideObstacles)
    {
        // A gap beside an obstacle narrower than three times the font size holds no text: the line moves below
        // the obstacle instead of drawing a column of one or two letters.
        for (float size : { 10.0f, 40.0f }) {
            LayoutOptions options = box(300);
            const float gap = 2.5f * size;
            options.obstacles = { { 100 + gap, 150, 500, 200 + natural(size) } };
            Paragraph p = paragraph("a b c d e f");
            p.runs[0].style.size = size;
            auto result = lay_out({ p }, options);
            ASSERT_FALSE(result.runs.empty());
            EXPECT_GE(result.runs[0].y, 200 + natural(size)) << size;
        }
        // A gap wide enough for some text but not for the next word: the word goes below, unbroken.
        LayoutOptions options = box(200);
        const float word = width_of("extraordinarily");
        options.obstacles = { { 100 + word * 0.8f, 150, 400, 200 + natural() } };
        auto below = lay_out({ paragraph("extraordinarily long") }, options);
        EXPECT_EQ(lines(below), (Lines { "extraordinarily long" }));
        EXPECT_FALSE(below.words_broken);
        EXPECT_GE(below.runs[0].y, 200 + natural());
    }

    TEST(TextLayout, ContinuedParagraphDropsIndentAndLeadingSpaces)
    {
        const float lh = natural();
        Paragraph p = paragraph("alpha beta gamma delta");
        p.text_indent = 20;
        p.space_before = 30;
        LayoutOptions options = box(width_of("alpha beta") + 25, lh + 0.2f);
        options.bottom_slack = 0.5f;
        auto first = lay_out({ paragraph("x"), p }, options);
        // "x" fills the first line; the second paragraph cannot start below it.
        ASSERT_TRUE(first.stopped);
        EXPECT_EQ(first.resume_paragraph, 1u);
        EXPECT_EQ(first.resume_piece, 0u);

        options.resume_paragraph = 1;
        options.box_height = lh * 1.2f;
        auto second = lay_out({ paragraph("x"), p }, options);
        EXPECT_EQ(lines(second), (Lines { "alpha beta" }));
        EXPECT_FLOAT_EQ(second.runs[0].x, 120); // the first line keeps its indent
        EXPECT_EQ(second.resume_piece, 4u);

        options.resume_piece = second.resume_piece;
        auto third = lay_out({ paragraph("x"), p }, options);
        EXPECT_EQ(lines(third), (Lines { "gamma delta" }));
        EXPECT_FLOAT_EQ(third.runs[0].x, 100);
        EXPECT_NEAR(third.runs[0].y, 200 + metrics().ascent * 10, 0.01); // no space before
    }

    TEST(TextLayout, CapitalsAndRuns)
    {
        SpanStyle caps = style();
        caps.caps = Caps::SmallCaps;
        SpanStyle bold = style();
        bold.bold = true;
        Paragraph p;
        p.runs = { text_run("stra\u00DFe "), text_run("und ", caps), text_run("weg", caps), text_run(" fett", bold) };
        auto result = lay_out({ p }, box(400));
        ASSERT_EQ(result.runs.size(), 3u);
        EXPECT_EQ(result.runs[0].text, "stra\u00DFe ");
        EXPECT_EQ(result.runs[1].text, "UND WEG");
        EXPECT_EQ(result.runs[2].text, " fett");
        EXPECT_NEAR(result.runs[1].width, width_of("UND WEG"), 0.01);
        EXPECT_EQ(result.runs[0].family, FONT);
        EXPECT_TRUE(result.replaced_fonts.empty());
    }

    TEST(TextLayout, WordsUnderlinedOneByOneKeepTheirSpacesApart)
    {
        // Underlined word by word, each word and each space is a run of its own, so that drawing underlines only
        // the words; underlined throughout, they stay one run. A lowered word after them takes its own advance,
        // measured at its smaller size, and the word after it follows that advance.
        SpanStyle words = style();
        words.underline = true;
        words.underline_words_only = true;
        SpanStyle whole = words;
        whole.underline_words_only = false;
        SpanStyle lowered = style();
        lowered.baseline_shift = -0.5f;
        lowered.relative_size = 0.67f;
        Paragraph p;
        p.runs = { text_run("one two\u3000", words), text_run("three four ", whole), text_run("H", style()),
            text_run("2", lowered), text_run("O", style()) };
        auto result = lay_out({ p }, box(400));
        std::vector<std::string> texts;
        for (const TextRun& run : result.runs)
            texts.push_back(run.text);
        EXPECT_EQ(texts, (std::vector<std::string> { "one", " ", "two", "\u3000", "three four ", "H", "2", "O" }));
        ASSERT_EQ(result.runs.size(), 8u);
        EXPECT_NEAR(result.runs[0].width, width_of("one"), 0.01);
        EXPECT_NEAR(result.runs[2].x, result.runs[1].x + width_of(" "), 0.01);
        EXPECT_NEAR(result.runs[6].width, width_of("2", 6.7f), 0.01);
        EXPECT_NEAR(result.runs[7].x, result.runs[6].x + result.runs[6].width, 0.01);
    }

    TEST(TextLayout, ReplacedFontsReported)
    {
        Paragraph p = paragraph("x");
        p.runs[0].style.font_name = "Gill Sans MT Compact"; // no compact face: the stand-in is compressed
        auto result = lay_out({ p }, box(300));
        EXPECT_EQ(result.replaced_fonts, (std::vector<std::string> { "Gill Sans MT Compact" }));
        ASSERT_EQ(result.runs.size(), 1u);
        EXPECT_FLOAT_EQ(result.runs[0].width_factor, 0.82f);
        EXPECT_TRUE(result.runs[0].substituted);
    }

    TEST(TextLayout, FontScaleAppliesToSizesAndExactHeights)
    {
        Paragraph p = paragraph("scaled");
        p.line_height = { LineHeight::Kind::Exact, 20 };
        LayoutOptions options = box(300);
        options.font_scale = 0.5f;
        auto result = lay_out({ p }, options);
        EXPECT_FLOAT_EQ(result.runs[0].size, 5);
        EXPECT_NEAR(result.used_height, 10, 0.001);
        options.font_scale = 0.001f; // clamped to 0.05
        EXPECT_FLOAT_EQ(lay_out({ p }, options).runs[0].size, 0.5f);
    }

} // namespace
} // namespace folio::textlayout

namespace folio::textlayout {
namespace {

    TEST(TextLayout, AttemptLimitEndsAParagraphThatNeverFinishes)
    {
        // One character per line in a 1-point column: 150000 lines are more than a paragraph may try.
        std::string digits;
        for (int i = 0; i < 15000; ++i)
            digits += "0123456789";
        LayoutOptions options = box(1, 1e9f);
        auto result = lay_out({ paragraph(digits), paragraph("after") }, options);
        EXPECT_EQ(result.runs.size(), 100000u);
        EXPECT_FALSE(result.stopped);
        EXPECT_FALSE(result.overflow);
    }

} // namespace
} // namespace folio::textlayout
