/*
 * Exercises the background save jobs and the copy-all-text helper on small documents built in
 * memory. Each test makes its own temporary folder, starts a job, and then calls finish, which
 * joins the worker thread before draining the job's result channel, so the result and the done
 * counter are final by the time they are checked. The PDF and pictures tests check the files
 * written, the page counter and the label. The failure test checks that an error comes back as
 * text and that pages finished before the failure stay on disk.
 */
#include "app/clipboard.hpp"
#include "app/save_jobs.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace folio;
using namespace folio::app;

namespace {

// Builds a page whose scene is a white rectangle the size of the page with a red 20 by 20 square
// at (10, 10), so any render has visible content.
pubdoc::Page page_of(int width, int height, const std::string& text = {})
{
    const std::string w = std::to_string(width), h = std::to_string(height);
    pubdoc::Page page;
    page.width = float(width);
    page.height = float(height);
    page.text = text;
    // The viewBox equals width and height, so one SVG unit is one point of the page.
    page.scene.svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 "
        + w + " " + h + "\"><rect width=\"" + w + "\" height=\"" + h
        + "\" fill=\"#ffffff\"/><rect x=\"10\" y=\"10\" width=\"20\" height=\"20\" fill=\"#c03030\"/></svg>";
    return page;
}

std::shared_ptr<const pubdoc::Document> two_pages()
{
    auto document = std::make_shared<pubdoc::Document>();
    // One landscape page (144 by 72) and one portrait page (72 by 144), so the pictures test can
    // tell from each PNG's size that each page kept its own shape.
    document->pages = { page_of(144, 72, "Spring news\n"), page_of(72, 144, "Dates\n") };
    return document;
}

fs::path scratch(const char* name)
{
    // The process id and the test name keep concurrent runs and different tests apart, and
    // remove_all clears what an earlier run left.
    fs::path folder = fs::temp_directory_path() / ("folio-jobs-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Waits for the worker's one result and joins it.
JobResult finish(StartedJob& started)
{
    // Joining first means the worker has posted its result before receive_all reads the channel.
    started.worker.join();
    auto results = started.job.result.receive_all();
    EXPECT_EQ(results.size(), 1u);
    // With nothing received, a failure reading "no result" is returned, so the caller's checks run
    // without touching an empty vector.
    return results.empty() ? JobResult(fail(std::string("no result"))) : results.front();
}

} // namespace

TEST(SaveJobs, PdfJobWritesTheFileCountsThePagesAndWakesTheWindow)
{
    fs::path folder = scratch("pdf");
    std::atomic<int> wakes = 0;
    auto started = start_pdf_job(two_pages(), folder / "flyer.pdf", nullptr, [&] { ++wakes; });
    ASSERT_TRUE(started);
    EXPECT_EQ(started->job.total, 2u);
    // A PDF job has no label, unlike the pictures job, which shows "2 pictures".
    EXPECT_FALSE(started->job.label);
    JobResult result = finish(*started);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, folder / "flyer.pdf");
    EXPECT_EQ(started->job.done->load(), 2u);
    EXPECT_GE(wakes.load(), 1);
    std::ifstream pdf(folder / "flyer.pdf", std::ios::binary);
    std::string head(5, '\0');
    pdf.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
    fs::remove_all(folder);
}

TEST(SaveJobs, FailuresComeBackAsTheNoticeSentence)
{
    fs::path folder = scratch("fail");
    // A folder that does not exist: the writer's sentence, and nothing left behind.
    auto pdf = start_pdf_job(two_pages(), folder / "missing" / "flyer.pdf", nullptr, {});
    ASSERT_TRUE(pdf);
    JobResult result = finish(*pdf);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());

    // A page the renderer rejects stops the pictures job with the reader's text; earlier pages stay saved.
    auto document = std::make_shared<pubdoc::Document>();
    document->pages = { page_of(72, 72), page_of(72, 72) };
    // An unclosed SVG makes the second page fail after the first has been saved, so done stops at
    // 1.
    document->pages[1].scene.svg = "<svg";
    auto job = output::make_picture_job(document, "/x/news.pub", folder, std::nullopt, "png", 72);
    auto pictures = start_pictures_job(std::move(job), "2 pictures", nullptr, {});
    ASSERT_TRUE(pictures);
    result = finish(*pictures);
    EXPECT_FALSE(result);
    EXPECT_TRUE(fs::exists(folder / "news-page-1.png"));
    EXPECT_EQ(pictures->job.done->load(), 1u);
    fs::remove_all(folder);
}

TEST(SaveJobs, PicturesJobSavesEveryPageAtTheResolution)
{
    fs::path folder = scratch("pictures");
    // At 144 dpi each point is two pixels: page 1 (144 by 72 points) becomes 288 by 144 pixels.
    auto job = output::make_picture_job(two_pages(), "/x/news.pub", folder, std::nullopt, "png", 144);
    auto started = start_pictures_job(std::move(job), pictures_label(2), nullptr, {});
    ASSERT_TRUE(started);
    EXPECT_EQ(started->job.label, "2 pictures");
    JobResult result = finish(*started);
    ASSERT_TRUE(result) << result.error();
    // The job's result is the path of the first picture, named from the publication's stem,
    // "-page-", the page number and the format.
    EXPECT_EQ(*result, folder / "news-page-1.png");
    EXPECT_EQ(started->job.done->load(), 2u);
    // PNG width and height sit in the IHDR chunk, bytes 16..23, big-endian.
    auto size_of = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        unsigned char header[24] = {};
        in.read(reinterpret_cast<char*>(header), 24);
        auto be = [&](int at) {
            // Assembles four bytes, most significant first, into one int.
            return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
        };
        return std::pair(be(16), be(20));
    };
    EXPECT_EQ(size_of(folder / "news-page-1.png"), std::pair(288, 144));
    EXPECT_EQ(size_of(folder / "news-page-2.png"), std::pair(144, 288));
    fs::remove_all(folder);
}

TEST(CopyAllText, PutsTheDocumentTextOnTheClipboardOrSaysWhyNot)
{
    auto document = two_pages();
    std::string clipboard;
    auto copied = copy_all_text(*document, [&](const std::string& text) -> Result<void> {
        clipboard = text;
        return {};
    });
    ASSERT_TRUE(copied);
    // Each page's text follows a "--- Page N ---" line and a blank line, and pages are separated
    // by one blank line.
    EXPECT_EQ(clipboard, "--- Page 1 ---\n\nSpring news\n\n--- Page 2 ---\n\nDates\n");

    auto refused = copy_all_text(
        *document, [](const std::string&) -> Result<void> { return fail(std::string("The clipboard is busy.")); });
    ASSERT_FALSE(refused);
    // The clipboard's own error is kept and prefixed with a sentence that says what failed.
    EXPECT_EQ(refused.error(), "The text could not be copied: The clipboard is busy.");
}
