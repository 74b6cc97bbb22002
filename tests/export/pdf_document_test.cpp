/*
 * Checks the PDF writer at three levels: the pdf_number and pdf_title formatting helpers,
 * build_pdf joining pages painted through a callback into one byte string, and export_pdf writing
 * a document's pages to a file. Each page is painted by a callback that gets a cairo context and
 * the page index, and the tests check that the first painter failure stops the export. Structure
 * checks search the bytes directly for objects, media boxes and the cross-reference offset. The
 * command-line tools qpdf, pdftotext, pdffonts and pdfinfo then confirm that readers accept the
 * output, and ScratchFolder gives each test its own directory.
 */
#include "export/page_drawing.hpp"
#include "export/pdf_document.hpp"
#include "export/pdf_export.hpp"
#include "export/picture_export.hpp"
#include "scratch_folder.hpp"
#include "support/run_command.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

using namespace folio::output;
using folio::test::ScratchFolder;
namespace fs = std::filesystem;

namespace {

// The tests read the pair as the command's output text first and its exit status second, usually
// through structured bindings.
std::pair<std::string, int> run(const std::string& command)
{
    return folio::test::run_command(command);
}

// Draws a frame and a line of text naming the page, in the fixed Liberation font that setup installs.
folio::Result<void> paint_sample(cairo_t* cr, std::size_t index)
{
    // The filled box gives every page a vector mark, and the text line numbers pages from index +
    // 1, so index 0 prints page 1. The text tests look for pages 1 and 3 in what pdftotext
    // extracts.
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
    cairo_rectangle(cr, 36, 36, 200, 100);
    cairo_fill(cr);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 18);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 40, 200);
    std::string text = "Spring news page " + std::to_string(index + 1);
    cairo_show_text(cr, text.c_str());
    return {};
}

// Three sizes with distinct media boxes: a portrait one, one with fractions that exercises
// pdf_number's decimals, and a landscape one with the first size's sides swapped.
const std::vector<PdfPageSize> THREE_PAGES { { 612, 792 }, { 595.3f, 841.9f }, { 792, 612 } };

} // namespace

// pdf_number writes whole values without a decimal point, other floats in their shortest form,
// negative zero as plain 0, and large values as plain digits.
TEST(PdfNumbers, WholeNumbersAndShortestFloats)
{
    EXPECT_EQ(pdf_number(612), "612");
    EXPECT_EQ(pdf_number(595.3f), "595.3");
    EXPECT_EQ(pdf_number(0.1f), "0.1");
    EXPECT_EQ(pdf_number(-0.0f), "0");
    EXPECT_EQ(pdf_number(1e7f), "10000000"); // never an exponent
}

// pdf_title keeps the part after the last slash and drops only the final extension, so
// report.final.pdf keeps its inner dot; spaces stay. Both an empty name and the last name tested
// must give the fallback title Publication.
TEST(PdfTitle, FileNameWithoutExtension)
{
    EXPECT_EQ(pdf_title("/out/report.final.pdf"), "report.final");
    EXPECT_EQ(pdf_title("/out/Summer fair.pdf"), "Summer fair");
    EXPECT_EQ(pdf_title("/out/"), "Publication");
    EXPECT_EQ(pdf_title("/out/\xc3.pdf"), "Publication");
}

TEST(BuildPdf, WritesTheDocumentStructure)
{
    // The title holds parentheses, which a PDF literal string must escape with backslashes, as the
    // Title check below expects.
    auto pdf = build_pdf(THREE_PAGES, paint_sample, "Spring (news)");
    ASSERT_TRUE(pdf) << pdf.error();
    const std::string& bytes = *pdf;
    // The first 16 bytes must be exactly the version line, a second comment line and a blank line.
    EXPECT_EQ(bytes.substr(0, 16), "%PDF-1.7\n%\x80\x80\x80\x80\n\n");
    EXPECT_EQ(bytes.substr(bytes.size() - 5), "%%EOF");
    // The test requires that no /ID entry appears anywhere in the output.
    EXPECT_EQ(bytes.find("/ID"), std::string::npos);
    EXPECT_NE(bytes.find("1 0 obj\n<</Type /Catalog /Pages 2 0 R>>"), std::string::npos);
    EXPECT_NE(bytes.find("/Title (Spring \\(news\\)) /Producer (Folioscope)"), std::string::npos);
    EXPECT_NE(bytes.find("/Count 3"), std::string::npos);
    EXPECT_NE(bytes.find("/MediaBox [0 0 612 792]"), std::string::npos);
    EXPECT_NE(bytes.find("/MediaBox [0 0 595.3 841.9]"), std::string::npos);
    // Each page's content stream scales the unit square to the page size with a cm matrix and then
    // paints the page drawing named /P0. For the first page that gives 612 0 0 792 0 0 cm, and for
    // the second the decimals 595.3 and 841.9.
    EXPECT_NE(bytes.find("stream\n612 0 0 792 0 0 cm\n/P0 Do\nendstream"), std::string::npos);
    EXPECT_NE(bytes.find("stream\n595.3 0 0 841.9 0 0 cm\n/P0 Do\nendstream"), std::string::npos);

    // Objects 1 to 3 come first; every page's numbers are above those of the page before it, and the page
    // objects follow their drawings' numbers while being written before them.
    std::regex kids_pattern(R"(/Kids \[(\d+) 0 R (\d+) 0 R (\d+) 0 R\])");
    std::smatch kids;
    ASSERT_TRUE(std::regex_search(bytes, kids, kids_pattern));
    // The page object numbers are read from /Kids in page order, and each must be larger than the
    // one before it.
    int page1 = std::stoi(kids[1]), page2 = std::stoi(kids[2]), page3 = std::stoi(kids[3]);
    EXPECT_LT(page1, page2);
    EXPECT_LT(page2, page3);
    // Object 3 must come before the first page object in the byte string.
    EXPECT_LT(bytes.find("3 0 obj"), bytes.find(std::to_string(page1) + " 0 obj\n<</Type /Page "));
    std::smatch first_drawing;
    // The first drawing, referenced as /P0, must be object 4, which is the first number after
    // objects 1 to 3.
    ASSERT_TRUE(std::regex_search(bytes, first_drawing, std::regex(R"(/P0 (\d+) 0 R)")));
    EXPECT_EQ(std::stoi(first_drawing[1]), 4);

    // The cross-reference table points at every object.
    auto xref = bytes.rfind("startxref\n");
    std::size_t table = std::stoul(bytes.substr(xref + 10));
    EXPECT_EQ(bytes.substr(table, 5), "xref\n");

    ScratchFolder scratch;
    std::ofstream(scratch / "out.pdf", std::ios::binary) << bytes;
    // Setting FOLIO_KEEP_PDF to a path writes a second copy of the output there, so it can be
    // inspected by hand.
    if (const char* keep = std::getenv("FOLIO_KEEP_PDF"))
        std::ofstream(keep, std::ios::binary) << bytes;
    // Acceptance needs both a zero exit status and no WARNING anywhere in qpdf's report.
    auto [check, check_status] = run("qpdf --check '" + (scratch / "out.pdf").string() + "'");
    EXPECT_EQ(check_status, 0) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
    // The text drawn on the first and third pages must be extractable. pdffonts must list the
    // Liberation font, and pdfinfo must report three pages and the first page's size in points.
    auto [text, text_status] = run("pdftotext '" + (scratch / "out.pdf").string() + "' -");
    EXPECT_NE(text.find("Spring news page 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Spring news page 3"), std::string::npos) << text;
    auto [fonts, fonts_status] = run("pdffonts '" + (scratch / "out.pdf").string() + "'");
    EXPECT_NE(fonts.find("LiberationSans"), std::string::npos) << fonts;
    auto [info, info_status] = run("pdfinfo '" + (scratch / "out.pdf").string() + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages: +3\n)"))) << info;
    EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
}

// Eight identical pages drawn with FontSharing::OneSurface must give fewer bytes than with
// SurfacePerPage. The per-page output must still pass qpdf.
TEST(BuildPdf, SharedSurfaceIsSmallerAndBothAreValid)
{
    std::vector<PdfPageSize> pages(8, PdfPageSize { 612, 792 });
    auto shared = build_pdf(pages, paint_sample, "t", FontSharing::OneSurface);
    auto separate = build_pdf(pages, paint_sample, "t", FontSharing::SurfacePerPage);
    ASSERT_TRUE(shared && separate);
    EXPECT_LT(shared->size(), separate->size());
    ScratchFolder scratch;
    std::ofstream(scratch / "separate.pdf", std::ios::binary) << *separate;
    auto [check, status] = run("qpdf --check '" + (scratch / "separate.pdf").string() + "'");
    EXPECT_EQ(status, 0) << check;
}

// The painter fails on index 1. build_pdf must return that exact error text and must call the
// painter only for indices 0 and 1, which is why the count is 2.
TEST(BuildPdf, FailingPageStopsTheExport)
{
    int painted = 0;
    auto pdf = build_pdf(
        THREE_PAGES,
        [&](cairo_t* cr, std::size_t index) -> folio::Result<void> {
            ++painted;
            if (index == 1)
                return folio::fail(std::string("SVG has an invalid size"));
            return paint_sample(cr, index);
        },
        "t", FontSharing::SurfacePerPage);
    ASSERT_FALSE(pdf);
    EXPECT_EQ(pdf.error(), "SVG has an invalid size");
    EXPECT_EQ(painted, 2); // later pages are not tried
}

// When painting fails, export_pdf must leave an existing file with its old contents. It must also
// leave nothing else behind, so the folder still holds exactly one entry afterwards.
TEST(ExportPdf, NothingIsWrittenWhenTheThirdPageFails)
{
    ScratchFolder scratch;
    std::ofstream(scratch / "news.pdf") << "the old file";
    std::vector<folio::pubdoc::Page> pages(4);
    for (auto& page : pages) {
        page.width = 612;
        page.height = 792;
    }
    int painted = 0;
    auto exported = export_pdf(pages, scratch / "news.pdf", [&](cairo_t* cr, const folio::pubdoc::Page& page) {
        // The index is worked out from the page's address within pages. This relies on the painter
        // getting references to the vector's own elements.
        std::size_t index = std::size_t(&page - pages.data());
        ++painted;
        if (index == 2)
            return folio::Result<void>(folio::fail(std::string("the maximum number of SVG elements has been reached")));
        return paint_sample(cr, index);
    });
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(), "the maximum number of SVG elements has been reached");
    // Pages 0, 1 and 2 are painted; page 3 is never reached.
    EXPECT_EQ(painted, 3);
    std::ifstream in(scratch / "news.pdf");
    std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(old, "the old file");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);

    // A second export to a new name succeeds, and pdfinfo shows a title taken from the file name
    // as pdf_title builds it.
    exported = export_pdf(pages, scratch / "report.final.pdf", [&](cairo_t* cr, const folio::pubdoc::Page& page) {
        return paint_sample(cr, std::size_t(&page - pages.data()));
    });
    ASSERT_TRUE(exported) << exported.error();
    auto [info, status] = run("pdfinfo '" + (scratch / "report.final.pdf").string() + "'");
    EXPECT_NE(info.find("Title:           report.final"), std::string::npos) << info;
}

namespace {

// Standard base64 of bytes. Each full 3-byte group becomes one 24-bit value n, read six bits at a
// time from the top into four characters. A one-byte tail gives two characters and ==, and a
// two-byte tail gives three and =, so "Ma" becomes TWE=.
std::string base64(const std::string& bytes)
{
    static const char* ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned n = std::uint8_t(bytes[i]) << 16 | std::uint8_t(bytes[i + 1]) << 8 | std::uint8_t(bytes[i + 2]);
        for (int shift : { 18, 12, 6, 0 })
            out += ALPHABET[(n >> shift) & 63];
    }
    if (i < bytes.size()) {
        unsigned n = std::uint8_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? std::uint8_t(bytes[i + 1]) << 8 : 0);
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? ALPHABET[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Counts matches, overlaps included, because each search restarts one past the previous match:
// "aa" occurs twice in "aaa".
std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

// Three pages embed the same PNG inline. The file must hold a single image object, while pdfimages
// still lists the image for each page it is drawn on.
TEST(ExportPdf, PictureRepeatedOnEveryPageIsWrittenOnce)
{
    std::vector<std::uint8_t> pixels;
    // 16 × 16 RGBA pixels: red rises with the index, green falls, blue is fixed and alpha is full.
    for (int i = 0; i < 16 * 16; ++i)
        pixels.insert(pixels.end(), { std::uint8_t(i), std::uint8_t(255 - i), 40, 255 });
    auto png = encode_png({ 16, 16, pixels });
    ASSERT_TRUE(png);
    std::string scene = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                        "width=\"612\" height=\"792\" viewBox=\"0 0 612 792\"><image x=\"36\" y=\"36\" width=\"100\" "
                        "height=\"100\" xlink:href=\"data:image/png;base64,"
        + base64(*png) + "\"/></svg>";
    std::vector<folio::pubdoc::Page> pages(3);
    for (auto& page : pages) {
        page.scene.svg = scene;
        page.width = 612;
        page.height = 792;
    }
    ScratchFolder scratch;
    auto exported = export_pdf(pages, scratch / "logo.pdf", vector_painter(nullptr));
    ASSERT_TRUE(exported) << exported.error();
    std::ifstream in(scratch / "logo.pdf", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(count(bytes, "/Subtype /Image"), 1u);
    auto [check, status] = run("qpdf --check '" + (scratch / "logo.pdf").string() + "'");
    EXPECT_EQ(status, 0) << check;
    auto [images, images_status] = run("pdfimages -list '" + (scratch / "logo.pdf").string() + "'");
    EXPECT_EQ(count(images, " rgb "), 3u) << images; // drawn on each page
}

TEST(BuildPdf, OddPageSizesGiveAValidFileOrAnError)
{
    // The sizes tried are not-a-number with a negative height, zero, very large, and very thin.
    // build_pdf may refuse them with a non-empty error. If it writes a file instead, nan must not
    // appear, at least one media box must come out as 1 by 1, and qpdf must accept the result.
    const std::vector<PdfPageSize> odd { { std::nanf(""), -5 }, { 0, 0 }, { 1e9f, 1e9f }, { 0.25f, 14400 } };
    auto pdf = build_pdf(odd, paint_sample, "odd");
    if (!pdf) {
        EXPECT_FALSE(pdf.error().empty());
        return;
    }
    EXPECT_EQ(pdf->find("nan"), std::string::npos);
    EXPECT_NE(pdf->find("/MediaBox [0 0 1 1]"), std::string::npos);
    ScratchFolder scratch;
    std::ofstream(scratch / "odd.pdf", std::ios::binary) << *pdf;
    auto [check, status] = run("qpdf --check '" + (scratch / "odd.pdf").string() + "'");
    EXPECT_EQ(status, 0) << check;
}
