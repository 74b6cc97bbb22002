// Every corpus file that loads is exported as a PDF and as pictures, and the outputs are checked with standard tools.
#include "export/page_drawing.hpp"
#include "export/pdf_export.hpp"
#include "export/picture_export.hpp"
#include "pubdoc/loader.hpp"
#include "renderer/glyph_shaper.hpp"
#include "renderer/rasterizer.hpp"
#include "scratch_folder.hpp"
#include "support/corpus.hpp"
#include "support/run_command.hpp"
#include "support/test_fonts.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <regex>
#include <set>
#include <sstream>

using namespace folio::output;
namespace fs = std::filesystem;

namespace {

std::pair<std::string, int> run(const std::string& command)
{
    // Returns the command's printed output and its exit status.
    return folio::test::run_command(command);
}

std::vector<std::string> words_of(const std::string& text)
{
    // Splits on any whitespace, so an empty or blank text gives no words.
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& path)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    // A missing or non-PNG file reports 0 by 0, which never equals a real expected size.
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return { 0, 0 };
    // PNG_IMAGE_SIZE derives bytes per pixel from the format, so the format must be set before the
    // buffer is sized.
    image.format = PNG_FORMAT_RGBA; // before the size, which depends on it
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // The whole image is decoded, not only the header, so a truncated file also gives 0 by 0.
    bool decoded = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    return decoded ? std::pair { image.width, image.height } : std::pair<std::uint32_t, std::uint32_t> { 0, 0 };
}

std::pair<std::uint32_t, std::uint32_t> jpeg_size(const fs::path& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return { 0, 0 };
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // One row buffer is reused for every scanline; reading every row checks that the whole body
    // decodes, not only the header.
    std::vector<unsigned char> row(std::size_t(info.output_width) * info.output_components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[] = { row.data() };
        jpeg_read_scanlines(&info, rows, 1);
    }
    std::pair size { info.output_width, info.output_height };
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return size;
}

} // namespace

TEST(CorpusExport, PdfAndPicturesOfEveryReadableFile)
{
    FOLIO_REQUIRE_CORPUS();
    auto fonts = folio::test::make_test_font_context();
    folio::renderer::GlyphShaper text(fonts);
    folio::test::ScratchFolder scratch;
    std::size_t documents = 0, words = 0, found_words = 0;
    std::vector<std::string> missing_examples;

    for (const fs::path& file : folio::test::corpus_files()) {
        auto loaded = folio::pubdoc::load_publication(file, *fonts);
        // Files the loader rejects are skipped and are not counted as documents.
        if (!loaded)
            continue;
        ++documents;
        const auto& document = **loaded;
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);

        fs::path pdf = scratch / (file.stem().string() + ".pdf");
        auto exported = export_pdf(document.pages, pdf, vector_painter(&text));
        ASSERT_TRUE(exported) << exported.error();
        // qpdf --check exits with 0 only when it finds no structural errors in the PDF.
        auto [check, check_status] = run("qpdf --check '" + pdf.string() + "'");
        EXPECT_EQ(check_status, 0) << check;

        // The page range 1 to 100000 makes pdfinfo print the size of every page, not only the
        // first.
        auto [info, info_status] = run("pdfinfo -f 1 -l 100000 '" + pdf.string() + "'");
        std::smatch pages;
        ASSERT_TRUE(std::regex_search(info, pages, std::regex(R"(Pages:\s+(\d+))")));
        EXPECT_EQ(std::stoul(pages[1]), document.pages.size());
        std::regex size_pattern(R"(Page\s+(\d+) size:\s+([0-9.]+) x ([0-9.]+) pts)");
        for (std::sregex_iterator it(info.begin(), info.end(), size_pattern), end; it != end; ++it) {
            // pdfinfo numbers pages from 1, so one is subtracted to index document.pages.
            std::size_t index = std::stoul((*it)[1]) - 1;
            ASSERT_LT(index, document.pages.size());
            EXPECT_NEAR(std::stod((*it)[2]), document.pages[index].width, 0.01);
            EXPECT_NEAR(std::stod((*it)[3]), document.pages[index].height, 0.01);
        }

        auto [extracted, text_status] = run("pdftotext -enc UTF-8 '" + pdf.string() + "' -");
        auto extracted_words = words_of(extracted);
        // A set is used, so a word counts as found if it appears anywhere in the PDF's text,
        // whatever its order or repeats.
        std::set<std::string> present(extracted_words.begin(), extracted_words.end());
        for (const auto& page : document.pages) {
            for (const auto& word : words_of(page.text)) {
                ++words;
                if (present.count(word))
                    ++found_words;
                else if (missing_examples.size() < 12)
                    missing_examples.push_back(name + ": " + word);
            }
        }

        // The first page as pictures at a small resolution, in both formats (every page would double the time).
        for (auto format : { PictureFormat::Png, PictureFormat::Jpeg }) {
            auto job = make_picture_job(
                *loaded, file, scratch.path(), std::size_t(0), format == PictureFormat::Jpeg ? "jpg" : "png", 36);
            auto saved = export_pictures(job, pixel_rasteriser(&text));
            ASSERT_TRUE(saved) << saved.error();
            for (std::size_t i = 0; i < job.targets.size(); ++i) {
                const auto& page = document.pages[job.page_indices[i]];
                // The expected size uses the resolution that effective_dpi gives for this page,
                // not necessarily 36. Page sizes are in points, so they are scaled by dpi/72
                // pixels per point.
                float dpi = effective_dpi(36, page.width, page.height);
                std::pair expected { folio::renderer::raster_side(page.width, dpi / 72),
                    folio::renderer::raster_side(page.height, dpi / 72) };
                auto size = format == PictureFormat::Png ? png_size(job.targets[i]) : jpeg_size(job.targets[i]);
                EXPECT_EQ(size, expected) << job.targets[i];
                // Each picture is removed once checked, so the scratch folder does not grow across
                // the whole corpus.
                fs::remove(job.targets[i]);
            }
        }
        fs::remove(pdf);
    }

    // A corpus with no words counts as fully found, so the 95 % check does not divide by zero.
    double fraction = words ? double(found_words) / double(words) : 1.0;
    std::printf("corpus export: %zu documents, %zu of %zu words of the text found in the PDFs (%.2f %%)\n", documents,
        found_words, words, 100.0 * fraction);
    for (const auto& example : missing_examples)
        std::printf("  not found: %s\n", example.c_str());
    EXPECT_GT(documents, 0u);
    EXPECT_GE(fraction, 0.95);
}

TEST(CorpusExport, FolderConversionWritesPdfsBesideTheFiles)
{
    FOLIO_REQUIRE_CORPUS();
    folio::test::ScratchFolder scratch;
    fs::path source = *folio::test::corpus_folder() / "apache+poi";
    fs::create_directories(scratch / "Club" / "Sub");
    fs::copy_file(source / "test-data-publisher-Sample.pub", scratch / "Club" / "a.pub");
    fs::copy_file(source / "test-data-publisher-Simple.pub", scratch / "Club" / "Sub" / "b.pub");
    std::ofstream(scratch / "Club" / "damaged.pub") << "damaged";

    auto collected = collect_publisher_files({ scratch / "Club" });
    std::vector<BatchItem> items;
    for (std::size_t i = 0; i < collected.files.size(); ++i)
        items.push_back(
            { i, collected.files[i], output_target(collected.files[i], "pdf", std::nullopt, scratch / "Club") });
    auto fonts = folio::test::make_test_font_context();
    auto loader = pdf_file_loader(fonts, std::make_shared<folio::renderer::GlyphShaper>(fonts));
    std::vector<FileStatus> statuses(items.size());
    std::atomic<bool> stop = false;
    // The batch runs on this thread, and the stop flag is never set. The callback stores each
    // status by the file's index and returns true to keep going.
    run_batch(
        items, loader,
        [&](BatchMessage m) {
            statuses[m.index] = m.status;
            return true;
        },
        stop);

    // The files come back in this order: Sub/b.pub, then a.pub, then damaged.pub.
    ASSERT_EQ(collected.files.size(), 3u); // Sub/b.pub, a.pub, damaged.pub
    // The simple sample has one page and the other sample has two.
    EXPECT_EQ(statuses[0], FileStatus::done(1));
    EXPECT_EQ(statuses[1], FileStatus::done(2));
    EXPECT_EQ(statuses[2].kind, FileStatus::Kind::Failed);
    EXPECT_TRUE(fs::exists(scratch / "Club" / "Sub" / "b.pdf"));
    EXPECT_TRUE(fs::exists(scratch / "Club" / "a.pdf"));
    // The failed file leaves no output behind.
    EXPECT_FALSE(fs::exists(scratch / "Club" / "damaged.pdf"));
}
