// Runs on a virtual display (ctest starts it through xvfb-run): prints to a PDF file through GTK's export action and
// reads the file back with poppler's tools, as a user's "Print to File" would be read.
#include "platform/printing.hpp"

#include <cairo.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace folio;
using namespace folio::platform;

namespace {

// Runs a shell command and returns everything it wrote to standard output. If popen fails the
// result is empty, and the command's exit status is never looked at.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // fread returns 0 at the end of the output, which ends the loop; each chunk of up to 4096
        // bytes is appended as it arrives.
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Polls the job every 5 ms until take_result hands over a result or 20 seconds pass. An empty
// answer means the job did not end in time.
std::optional<PrintResult> wait_for(Printing& printing)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto result = printing.take_result())
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

// Pages of three shapes, each with its name written at its centre.
PrintRequest three_pages(std::vector<std::string>* drawn_names)
{
    // The three sizes are in points: US Letter upright (612 × 792), the same turned (792 × 612)
    // and a 252 × 144 card.
    PrintRequest request;
    request.job_name = "three pages";
    request.page_sizes = { { 612, 792 }, { 792, 612 }, { 252, 144 } };
    // The lambda holds its own copy of the page sizes, so it does not depend on the request it is
    // stored in. It records each name as it is drawn, which gives both the count and the order of
    // the drawn pages.
    request.draw_page = [drawn_names, sizes = request.page_sizes](cairo_t* cr, std::size_t index) -> Result<void> {
        static const char* NAMES[] = { "Portrait", "Landscape", "Card" };
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 12);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, NAMES[index], &extents);
        // Centres the name across by half its advance, for example 612 / 2 − advance / 2 on the
        // first page. The baseline, not the middle of the text, sits at half the height: 396 on
        // the portrait page.
        cairo_move_to(cr, sizes[index].first / 2 - extents.x_advance / 2, sizes[index].second / 2);
        cairo_show_text(cr, NAMES[index]);
        drawn_names->push_back(NAMES[index]);
        return {};
    };
    return request;
}

// Each page's size in points, from pdfinfo.
std::vector<std::pair<double, double>> page_sizes(const fs::path& pdf)
{
    std::vector<std::pair<double, double>> sizes;
    // The -f 1 -l 100 options make pdfinfo print one size line per page instead of only the first
    // page's size.
    const std::string info = run("pdfinfo -f 1 -l 100 '" + pdf.string() + "'");
    // Matches lines such as "Page    1 size: 612 x 792 pts"; the two groups are the width and the
    // height in points.
    static const std::regex size(R"(Page +\d+ size: +([0-9.]+) x ([0-9.]+) pts)");
    for (auto it = std::sregex_iterator(info.begin(), info.end(), size); it != std::sregex_iterator(); ++it)
        sizes.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    return sizes;
}

} // namespace

TEST(Printing, PagesAreCentredScaledToFitAndKeepTheirText)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    const fs::path pdf = fs::temp_directory_path() / ("folio-print-" + std::to_string(::getpid()) + ".pdf");
    std::vector<std::string> drawn;
    Printing printing;
    PrintRequest request = three_pages(&drawn);
    request.export_to = pdf;
    // start takes the request. While this job runs, a second start must be refused.
    ASSERT_TRUE(printing.start(std::move(request)));
    EXPECT_TRUE(printing.is_running());
    EXPECT_FALSE(printing.start(three_pages(&drawn))) << "a second job while one runs";
    auto result = wait_for(printing);
    ASSERT_TRUE(result) << "the job did not end";
    EXPECT_EQ(result->outcome, PrintOutcome::Printed) << result->reason;
    EXPECT_FALSE(printing.is_running());
    // All three pages must have been drawn, in order, and the file must hold exactly three pages.
    EXPECT_EQ(printing.progress().pages_drawn, 3u);
    EXPECT_EQ(drawn, (std::vector<std::string> { "Portrait", "Landscape", "Card" }));

    const auto sizes = page_sizes(pdf);
    ASSERT_EQ(sizes.size(), 3u);
    // Each page goes on paper turned its way: the portrait page upright, the landscape page and the card turned.
    EXPECT_LT(sizes[0].first, sizes[0].second);
    EXPECT_GT(sizes[1].first, sizes[1].second);
    EXPECT_GT(sizes[2].first, sizes[2].second);

    // Text stays text, and each page's centre lands at the paper's centre (the small card scaled up to fit).
    for (std::size_t page = 0; page < 3; ++page) {
        // With -bbox, pdftotext writes each word and its box in points. Each page holds one word,
        // so the first match is that page's name.
        const std::string bbox = run("pdftotext -bbox -f " + std::to_string(page + 1) + " -l "
            + std::to_string(page + 1) + " '" + pdf.string() + "' -");
        static const std::regex word(
            R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
        std::smatch found;
        ASSERT_TRUE(std::regex_search(bbox, found, word)) << bbox;
        EXPECT_EQ(found[5], drawn[page]);
        // The word's centre must match the paper's centre within 1 pt. yMax, the lower edge of the
        // word's box, is checked within 12 pt of the middle to leave room for the font's descent
        // and for scaling.
        const double centre_x = (std::stod(found[1]) + std::stod(found[3])) / 2;
        const double baseline = std::stod(found[4]);
        EXPECT_NEAR(centre_x, sizes[page].first / 2, 1) << drawn[page];
        EXPECT_NEAR(baseline, sizes[page].second / 2, 12) << drawn[page];
        if (page == 2) { // a 252 pt card filling a page of paper: its 12 pt word is drawn far larger
            EXPECT_GT(std::stod(found[3]) - std::stod(found[1]), 60) << bbox;
        }
    }
    fs::remove(pdf);
}

TEST(Printing, AFailedPageStopsTheJobWithItsReason)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    const fs::path pdf = fs::temp_directory_path() / ("folio-print-fail-" + std::to_string(::getpid()) + ".pdf");
    Printing printing;
    PrintRequest request;
    request.page_sizes = { { 612, 792 }, { 612, 792 } };
    // The second page (index 1) fails, so the job must end as Failed and pass on this exact
    // reason.
    request.draw_page = [](cairo_t*, std::size_t index) -> Result<void> {
        if (index == 1)
            return fail(std::string("Page 2 could not be drawn."));
        return {};
    };
    request.export_to = pdf;
    ASSERT_TRUE(printing.start(std::move(request)));
    auto result = wait_for(printing);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, PrintOutcome::Failed);
    EXPECT_EQ(result->reason, "Page 2 could not be drawn.");
    fs::remove(pdf);

    // A request with no page sizes is refused before any job starts.
    EXPECT_FALSE(printing.start(PrintRequest {})) << "a request without pages";
}

TEST(Printing, TheDialogClosedIsCancelled)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    std::vector<std::string> drawn;
    Printing printing;
    ASSERT_TRUE(printing.start(three_pages(&drawn)));
    // This job has no export_to, so it waits on its print dialog. The anchored name '^Print$'
    // finds only that window, and Escape closes it.
    auto typist = std::async(std::launch::async, [] {
        return std::system("(xdotool search --sync --onlyvisible --name '^Print$' windowfocus && sleep 0.5 && "
                           "xdotool key Escape) >/dev/null 2>&1");
    });
    auto result = wait_for(printing);
    typist.wait();
    ASSERT_TRUE(result) << "the dialog did not close";
    EXPECT_EQ(result->outcome, PrintOutcome::Cancelled);
    // A cancelled job never calls draw_page.
    EXPECT_TRUE(drawn.empty());
}
