#include "textlayout/text_drawing.hpp"

#include <gtest/gtest.h>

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
        run.metrics.underline_offset = -0.1f;
        run.metrics.underline_thickness = 0.05f;
        run.metrics.strikeout_offset = 0.3f;
        return run;
    }

    std::string draw(const TextRun& run, float rotation = 0)
    {
        return draw_text_runs({ &run, 1 }, rotation, 50, 60);
    }

    TEST(TextDrawing, NoRunsNoMarkup)
    {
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
        EXPECT_NE(out.find(">a &amp; b</text>"), std::string::npos) << out;
        EXPECT_NE(out.find("font-family=\"'Tom&apos;s &quot;Font&quot;'\""), std::string::npos) << out;

        TextRun controls = make_run("x\x01<y>\tz\xEF\xBF\xBE");
        EXPECT_NE(draw(controls).find(">x&lt;y&gt;\tz</text>"), std::string::npos);
    }

    TEST(TextDrawing, RunOfSpacesDrawsNothingEvenUnderlined)
    {
        TextRun run = make_run("   ");
        run.style.underline = true;
        run.style.shadow = true;
        EXPECT_EQ(draw(run), "");
    }

    TEST(TextDrawing, AttributeOrderBoldCompressionItalic)
    {
        TextRun run = make_run("Wide", 100, 20);
        run.width_factor = 0.82f;
        run.style.bold = true;
        run.style.italic = true;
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
        EXPECT_EQ(draw(run),
            "<g transform=\"translate(0.6 0.6)\"><text " + attributes
                + " fill=\"#a0a0a0\" xml:space=\"preserve\">S</text></g>\n<text " + attributes
                + " fill=\"none\" stroke=\"#ff0000\" stroke-width=\"0.3\" xml:space=\"preserve\">S</text>\n");
    }

    TEST(TextDrawing, WeightAndWidthOfTheFontNameReachTheScene)
    {
        // "Arial Black" stands in at 900, "Roboto Condensed" asks for 75 %; bold stays the word bold.
        TextRun run = make_run("W");
        run.weight = 900;
        run.stretch = 75;
        run.italic = true; // from an "Italic" word of the name
        EXPECT_NE(draw(run).find("font-size=\"10\" font-weight=\"900\" font-stretch=\"75%\" font-style=\"italic\""),
            std::string::npos)
            << draw(run);
        run = make_run("W");
        run.style.bold = true;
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

} // namespace
} // namespace folio::textlayout
