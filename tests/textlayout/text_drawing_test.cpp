/*
 * Checks the SVG markup that draw_text_runs writes for laid-out text runs, comparing whole strings
 * or searching for fragments of them. make_run builds a 10-point Liberation Sans run at (10, 20),
 * 50 points wide, whose decoration metrics are fractions of the size, so every decoration position
 * follows from multiplying by 10. draw passes one such run with the rotation centre (50, 60). Each
 * test sets a few style fields, then checks the attributes, their order, and the extra elements
 * that shadows, reliefs and decorations add.
 */
#include "textlayout/text_drawing.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace folio::textlayout {
namespace {

    TextRun make_run(std::string text, float x = 10, float y = 20)
    {
        TextRun run;
        run.text = std::move(text);
        run.family = "Liberation Sans";
        run.x = x;
        run.y = y;
        run.width = 50;
        run.size = 10;
        // Metrics are per unit of font size. At size 10 the underline top lies 1 point below the
        // baseline, at y 21, and is 0.5 thick. The strikeout top sits 3 points above the baseline,
        // at y 17.
        run.metrics.underline_offset = -0.1f;
        run.metrics.underline_thickness = 0.05f;
        run.metrics.strikeout_offset = 0.3f;
        return run;
    }

    std::string draw(const TextRun& run, float rotation = 0)
    {
        // Wraps the single run in a one-element span. 50 and 60 are the rotation centre that
        // appears in rotate(...).
        return draw_text_runs({ &run, 1 }, rotation, 50, 60);
    }

    TEST(TextDrawing, NoRunsNoMarkup)
    {
        // An empty span yields an empty string even with a rotation, so no empty group is emitted.
        EXPECT_EQ(draw_text_runs({}, 90, 1, 2), "");
    }

    TEST(TextDrawing, PlainRun)
    {
        EXPECT_EQ(draw(make_run("Hello")),
            "<text x=\"10\" y=\"20\" font-family=\"'Liberation Sans'\" font-size=\"10\" fill=\"#000000\" "
            "xml:space=\"preserve\">Hello</text>\n");
    }

    TEST(TextDrawing, RotationGroupOnlyAboveOneHundredthOfADegree)
    {
        // 0.005 degrees is below the one-hundredth threshold, so no group wraps the text. At 90
        // degrees the text sits inside a group rotating about (50, 60).
        EXPECT_EQ(draw(make_run("a"), 0.005f).find("<g"), std::string::npos);
        std::string rotated = draw(make_run("a"), 90);
        EXPECT_EQ(rotated.rfind("<g transform=\"rotate(90 50 60)\">\n<text ", 0), 0u) << rotated;
        EXPECT_TRUE(rotated.ends_with("</text>\n</g>\n")) << rotated;
    }

    TEST(TextDrawing, TrailingSpacesRemovedAndTextEscaped)
    {
        TextRun run = make_run("a & b ");
        run.family = "Tom's \"Font\"";
        std::string out = draw(run);
        // The trailing space is trimmed before escaping. The family is wrapped in single quotes,
        // so both kinds of quote inside it must become entities.
        EXPECT_NE(out.find(">a &amp; b</text>"), std::string::npos) << out;
        EXPECT_NE(out.find("font-family=\"'Tom&apos;s &quot;Font&quot;'\""), std::string::npos) << out;

        // The control character \x01 and the noncharacter encoded as EF BF BE are dropped, the tab
        // is kept and the angle brackets are escaped.
        TextRun controls = make_run("x\x01<y>\tz\xEF\xBF\xBE");
        EXPECT_NE(draw(controls).find(">x&lt;y&gt;\tz</text>"), std::string::npos);
    }

    TEST(TextDrawing, RunOfSpacesDrawsNothingEvenUnderlined)
    {
        TextRun run = make_run("   ");
        run.style.underline = true;
        run.style.shadow = true;
        // A run of only spaces emits nothing at all, not even its shadow copy or underline
        // rectangle.
        EXPECT_EQ(draw(run), "");
    }

    TEST(TextDrawing, AttributeOrderBoldCompressionItalic)
    {
        TextRun run = make_run("Wide", 100, 20);
        run.width_factor = 0.82f;
        run.style.bold = true;
        run.style.italic = true;
        // Compression is a matrix about the run's own x. With x 100 and factor 0.82 the offset is
        // 100 × (1 − 0.82) = 18, which keeps the left edge in place. The attributes come in the
        // order weight, transform, style.
        EXPECT_NE(draw(run).find("font-size=\"10\" font-weight=\"bold\" transform=\"matrix(0.82 0 0 1 18 0)\" "
                                 "font-style=\"italic\" fill="),
            std::string::npos)
            << draw(run);
        run.width_factor = 1.0005f; // within the tolerance: no compression
        EXPECT_EQ(draw(run).find("matrix"), std::string::npos);
    }

    TEST(TextDrawing, ShadowBehindOutlinedText)
    {
        TextRun run = make_run("S");
        run.style.shadow = true;
        run.style.outline = true;
        run.style.colour = "#ff0000";
        const std::string attributes = "x=\"10\" y=\"20\" font-family=\"'Liberation Sans'\" font-size=\"10\"";
        // The shadow is a grey, aria-hidden copy shifted 0.6 points in its own group. It is
        // emitted first, so it is painted beneath the outlined face, which has fill none and a
        // 0.3-point stroke in the run's colour.
        EXPECT_EQ(draw(run),
            "<g transform=\"translate(0.6 0.6)\"><text " + attributes
                + " fill=\"#a0a0a0\" aria-hidden=\"true\" xml:space=\"preserve\">S</text></g>\n<text " + attributes
                + " fill=\"none\" stroke=\"#ff0000\" stroke-width=\"0.3\" xml:space=\"preserve\">S</text>\n");
    }

    TEST(TextDrawing, WeightAndWidthOfTheFontNameReachTheScene)
    {
        // "Arial Black" stands in at 900, "Roboto Condensed" asks for 75 %; bold stays the word bold.
        TextRun run = make_run("W");
        run.weight = 900;
        run.stretch = 75;
        run.italic = true; // from an "Italic" word of the name
        // Numeric weight and stretch are written as given, the stretch as a percentage. run.italic
        // alone also produces font-style italic.
        EXPECT_NE(draw(run).find("font-size=\"10\" font-weight=\"900\" font-stretch=\"75%\" font-style=\"italic\""),
            std::string::npos)
            << draw(run);
        run = make_run("W");
        run.style.bold = true;
        // style.bold is written as the keyword bold. Once it is cleared, a numeric weight of 300
        // is written as a number.
        EXPECT_NE(draw(run).find("font-weight=\"bold\""), std::string::npos);
        run.weight = 300; // "Calibri Light" not bold
        run.style.bold = false;
        EXPECT_NE(draw(run).find("font-weight=\"300\""), std::string::npos);
    }

    TEST(TextDrawing, DecorationsHangBelowTheirPositions)
    {
        TextRun run = make_run("U");
        run.style.underline = true;
        run.style.double_underline = true;
        run.style.strike_through = true;
        run.metrics.underline_thickness = 0.01f; // 0.1 points: raised to the 0.4-point minimum
        std::string out = draw(run);
        // Each rectangle's y is its top: the underline at 21, the second line of the double
        // underline at 21.8 (two thicknesses lower) and the strikeout at 17. ends_with also checks
        // that they come in this order.
        std::string expected = "<rect x=\"10\" y=\"21\" width=\"50\" height=\"0.4\" fill=\"#000000\"/>\n"
                               "<rect x=\"10\" y=\"21.8\" width=\"50\" height=\"0.4\" fill=\"#000000\"/>\n"
                               "<rect x=\"10\" y=\"17\" width=\"50\" height=\"0.4\" fill=\"#000000\"/>\n";
        EXPECT_TRUE(out.ends_with(expected)) << out;

        // A double underline needs the underline; a negative width draws a rectangle of length 0.
        run.style.underline = false;
        run.style.strike_through = false;
        run.width = -3;
        EXPECT_EQ(draw(run).find("<rect"), std::string::npos);
        run.style.strike_through = true;
        EXPECT_NE(draw(run).find("width=\"0\" height=\"0.4\""), std::string::npos);
    }

    TEST(TextDrawing, EachUnderlineStyleIsDrawnAsItsOwnLine)
    {
        // Thickness 0.5 (0.05 of 10 points), top of the line at y 21: solid lines are rectangles, dashed ones
        // strokes through the line's middle with a pattern in multiples of the thickness, waves curves.
        struct Case {
            UnderlineStyle style;
            bool thick;
            bool twice;
            std::string expected;
        };
        // Thickness is 0.5, and thick doubles it to 1. Stroked patterns run through the line's
        // middle: 21 + 0.5 / 2 = 21.25 for dotted, and 21.5 when thick. The dash pattern 4 2 at
        // thickness 1 shows that the pattern scales with the stroke width. A doubled dotted line
        // repeats two thicknesses lower, at 22.25.
        const Case cases[] = {
            { UnderlineStyle::Solid, true, false,
                "<rect x=\"10\" y=\"21\" width=\"50\" height=\"1\" fill=\"#000000\"/>\n" },
            { UnderlineStyle::Dotted, false, false,
                "<path d=\"M10 21.25H60\" fill=\"none\" stroke=\"#000000\" stroke-width=\"0.5\" "
                "stroke-dasharray=\"0.5 0.5\"/>\n" },
            { UnderlineStyle::Dash, true, false,
                "<path d=\"M10 21.5H60\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" "
                "stroke-dasharray=\"4 2\"/>\n" },
            { UnderlineStyle::LongDash, false, false, "stroke-dasharray=\"4 1.5\"" },
            { UnderlineStyle::DotDash, false, false, "stroke-dasharray=\"2 1 0.5 1\"" },
            { UnderlineStyle::DotDotDash, false, false, "stroke-dasharray=\"2 1 0.5 1 0.5 1\"" },
            { UnderlineStyle::Dotted, false, true,
                "stroke-dasharray=\"0.5 0.5\"/>\n<path d=\"M10 22.25H60\" fill=\"none\"" },
        };
        for (const Case& c : cases) {
            TextRun run = make_run("U");
            run.style.underline = true;
            run.style.underline_style = c.style;
            run.style.thick_underline = c.thick;
            run.style.double_underline = c.twice;
            const std::string out = draw(run);
            // Casting the style to int in the failure message identifies which case failed.
            EXPECT_NE(out.find(c.expected), std::string::npos) << static_cast<int>(c.style) << "\n" << out;
        }

        // A wave of height 0.375 whose half waves are at least 2.5 times that long: 53 of them fill the 50 points
        // exactly. A double wave is two of them, one below the other.
        TextRun run = make_run("W");
        run.style.underline = true;
        run.style.underline_style = UnderlineStyle::Wave;
        std::string out = draw(run);
        EXPECT_NE(out.find("<path d=\"M10 21.375Q10.472 20.625 10.943 21.375Q11.415 22.125 11.887 21.375Q"),
            std::string::npos)
            << out;
        EXPECT_NE(out.find("Q59.528 20.625 60 21.375\" fill=\"none\" stroke=\"#000000\" stroke-width=\"0.5\"/>"),
            std::string::npos)
            << out;
        run.style.double_underline = true;
        // The second wave of a double wave has its centre line at 23.125, 1.75 below the first.
        EXPECT_NE(draw(run).find("<path d=\"M10 23.125Q"), std::string::npos) << draw(run);
        // Too short for half a wave: a straight line.
        run.width = 0.5f;
        run.style.double_underline = false;
        EXPECT_NE(draw(run).find("<path d=\"M10 21.375H10.5\""), std::string::npos) << draw(run);
        // A NaN width yields a zero-length straight line ending at x 10 instead of any wave
        // segments.
        run.width = std::numeric_limits<float>::quiet_NaN();
        EXPECT_NE(draw(run).find("<path d=\"M10 21.375H10\""), std::string::npos) << draw(run);
    }

    TEST(TextDrawing, WordsOnlyUnderlinesLeaveSpacesBare)
    {
        // The ideographic space U+3000 and the ASCII space both count as spaces for words-only
        // underlining, so this run gets no rectangle. A run holding a word gets one.
        TextRun run = make_run("\u3000 ");
        run.style.underline = true;
        run.style.underline_words_only = true;
        EXPECT_EQ(draw(run).find("<rect"), std::string::npos) << draw(run);
        run.text = "word";
        EXPECT_NE(draw(run).find("<rect"), std::string::npos);
    }

    TEST(TextDrawing, EmbossedAndEngravedLettersHaveLightAndDarkCopies)
    {
        // Hidden copies 0.5 points off: light above left and dark below right for raised letters, the other way
        // round for engraved ones; the face is the colour three quarters of the way to white.
        TextRun run = make_run("E");
        run.style.colour = "#204080";
        run.style.relief = Relief::Embossed;
        std::string out = draw(run);
        const auto light = out.find("<g transform=\"translate(-0.5 -0.5)\"><text ");
        const auto dark = out.find("<g transform=\"translate(0.5 0.5)\"><text ");
        ASSERT_NE(light, std::string::npos) << out;
        ASSERT_NE(dark, std::string::npos) << out;
        EXPECT_NE(out.find("fill=\"#ffffff\" aria-hidden=\"true\"", light), std::string::npos);
        EXPECT_NE(out.find("fill=\"#404040\" aria-hidden=\"true\"", dark), std::string::npos);
        // The face colour lies three quarters of the way toward white from #204080: 0x20 = 32
        // becomes 32 + 0.75 × 223 ≈ 199 = 0xc7, and likewise 0x40 becomes 0xcf and 0x80 becomes
        // 0xdf. The face is emitted last, so it is painted over both copies.
        EXPECT_TRUE(out.ends_with("fill=\"#c7cfdf\" xml:space=\"preserve\">E</text>\n")) << out;

        run.style.relief = Relief::Engraved;
        out = draw(run);
        // Engraved swaps the offsets of the two copies: the white copy is now at +0.5 and the dark
        // one at −0.5.
        EXPECT_NE(out.find("translate(0.5 0.5)\"><text x=\"10\" y=\"20\" font-family=\"'Liberation Sans'\" "
                           "font-size=\"10\" fill=\"#ffffff\""),
            std::string::npos)
            << out;
        EXPECT_NE(out.find("translate(-0.5 -0.5)\"><text x=\"10\" y=\"20\" font-family=\"'Liberation Sans'\" "
                           "font-size=\"10\" fill=\"#404040\""),
            std::string::npos)
            << out;
    }

} // namespace
} // namespace folio::textlayout
