/*
 * Checks document_text, which joins page texts with "--- Page N ---" headings only when there are
 * several pages, using a chosen line ending. It also checks save_text, which writes that text as
 * UTF-8 with line feeds and no byte order mark, and gives the same folder-missing text as
 * save_file.
 */
#include "export/text_export.hpp"
#include "scratch_folder.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace folio::output;
using folio::pubdoc::Document;
using folio::pubdoc::Page;

namespace {

// Only the text matters to these tests; the size is fixed at 612 by 792.
Page page_with(std::string text)
{
    Page page;
    page.text = std::move(text);
    page.width = 612;
    page.height = 792;
    return page;
}

} // namespace

TEST(DocumentText, HeadingsOnlyForSeveralPages)
{
    std::vector<Page> one { page_with("Spring news\n\n") };
    EXPECT_EQ(document_text(one), "Spring news\n\n");

    std::vector<Page> two { page_with("Spring news\n\n"), page_with("Dates\n\n") };
    // Every line feed becomes "\r\n", those inside page text included. Page 1's text ends in two
    // line endings and one more separates it from the next heading, which gives the three before
    // "--- Page 2 ---".
    EXPECT_EQ(
        document_text(two, "\r\n"), "--- Page 1 ---\r\n\r\nSpring news\r\n\r\n\r\n--- Page 2 ---\r\n\r\nDates\r\n\r\n");

    // A page without text gives only its heading; a tab between table cells stays.
    std::vector<Page> three { page_with("A\tB\n\n"), page_with(""), page_with("C\n") };
    EXPECT_EQ(document_text(three), "--- Page 1 ---\n\nA\tB\n\n\n--- Page 2 ---\n\n\n--- Page 3 ---\n\nC\n");
}

TEST(SaveText, WritesUtf8WithLineFeedsAndNoByteOrderMark)
{
    folio::test::ScratchFolder folder;
    // "\xc3\xa9" is "é" in UTF-8 and must come out byte for byte unchanged.
    Document document { { page_with("Caf\xc3\xa9\n\n"), page_with("Dates\n") } };
    ASSERT_TRUE(save_text(document, folder / "news.txt"));
    std::ifstream in(folder / "news.txt", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "--- Page 1 ---\n\nCaf\xc3\xa9\n\n\n--- Page 2 ---\n\nDates\n");

    auto failed = save_text(document, folder / "gone" / "news.txt");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "The folder no longer exists.");
}
