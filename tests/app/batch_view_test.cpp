#include "app/app.hpp"
#include "app/batch_view.hpp"
#include "pubdoc/document.hpp"
#include "support/corpus.hpp"
#include "support/test_fonts.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace folio;
using namespace folio::app;
namespace fs = std::filesystem;

namespace {

class BatchViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        m_root = fs::temp_directory_path() / ("folio-batch-view-" + std::to_string(random()));
        fs::create_directories(m_root);
    }
    void TearDown() override
    {
        m_app.reset();
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    App& app()
    {
        if (!m_app) {
            AppSetup setup;
            setup.settings_file = m_root / "settings.json";
            setup.version = "test";
            setup.fonts = s_fonts;
            m_app = std::make_unique<App>(std::move(setup));
        }
        return *m_app;
    }

    Batch& batch() { return std::get<Batch>(app().state); }

    // Frames without drawing until the run has ended.
    void run_to_end()
    {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (batch().state.running() && std::chrono::steady_clock::now() < limit) {
            app().take_worker_results();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(batch().state.running()) << "the run did not end";
    }

    output::BatchViewTexts texts()
    {
        return output::batch_view_texts(batch().state, app().settings.batch_to_folder, app().settings.batch_folder);
    }

    // A small readable corpus file, copied to `target`.
    static void copy_corpus_file(const fs::path& target, const char* name = "testset-11.0-tables.pub")
    {
        fs::create_directories(target.parent_path());
        fs::copy_file(*folio::test::corpus_folder() / "fosnola+libmspub-test" / name, target,
            fs::copy_options::overwrite_existing);
    }
    static void write_text(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Every file below `folder`, relative to it, sorted.
    static std::vector<std::string> listing(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                names.push_back(fs::relative(entry.path(), folder).generic_string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static inline std::shared_ptr<fonts::FontContext> s_fonts = folio::test::make_test_font_context();
    fs::path m_root;
    std::unique_ptr<App> m_app;
};

} // namespace

TEST_F(BatchViewTest, DamagedFileThenRetryThenSecondDropGetsFreeNames)
{
    FOLIO_REQUIRE_CORPUS();
    fs::path club = m_root / "Club";
    copy_corpus_file(club / "a.pub");
    copy_corpus_file(club / "Sub" / "b.pub", "testset-8.0-essai97.pub");
    write_text(club / "c.pub", "not a publication");
    write_text(club / "notes.txt", "skipped");

    app().open_paths({ club });
    ASSERT_EQ(batch().state.files.size(), 3u);
    EXPECT_EQ(texts().main_button, "Convert 3 files to PDF");
    start_batch(app(), batch());
    EXPECT_TRUE(app().batch_running());
    EXPECT_EQ(texts().main_button, "Stop");
    run_to_end();

    auto shown = texts();
    EXPECT_EQ(shown.progress_text, "2 of 3 converted");
    EXPECT_EQ(shown.failures, "1 file could not be read");
    EXPECT_EQ(shown.main_button, "Open the folder");
    EXPECT_EQ(shown.retry_button, "Try the remaining file again");
    EXPECT_EQ(batch().state.files[2].status.reason, pubdoc::LoadError::not_publisher().message());
    EXPECT_EQ(batch().state.files[0].name, "Sub/b.pub"); // sorted by path, capitals first
    EXPECT_EQ(batch().state.files[0].status, output::FileStatus::done(5));
    EXPECT_EQ(batch().state.output_folder, club);
    EXPECT_EQ(
        listing(club), (std::vector<std::string> { "Sub/b.pdf", "Sub/b.pub", "a.pdf", "a.pub", "c.pub", "notes.txt" }));

    // The retry converts only the file that failed (mended meanwhile); the others are not written again.
    copy_corpus_file(club / "c.pub");
    start_batch(app(), batch());
    run_to_end();
    EXPECT_EQ(texts().progress_text, "3 of 3 converted");
    EXPECT_EQ(texts().retry_button, "");
    EXPECT_EQ(listing(club),
        (std::vector<std::string> { "Sub/b.pdf", "Sub/b.pub", "a.pdf", "a.pub", "c.pdf", "c.pub", "notes.txt" }));

    // The same folder again: new PDFs take free names beside the old ones.
    app().open_paths({ club });
    EXPECT_EQ(texts().progress_text, "Not started yet");
    start_batch(app(), batch());
    run_to_end();
    EXPECT_EQ(texts().progress_text, "3 of 3 converted");
    EXPECT_EQ(listing(club),
        (std::vector<std::string> { "Sub/b (2).pdf", "Sub/b.pdf", "Sub/b.pub", "a (2).pdf", "a.pdf", "a.pub",
            "c (2).pdf", "c.pdf", "c.pub", "notes.txt" }));
}

TEST_F(BatchViewTest, OneFolderMirrorsSubfoldersAndAsksWhenTheFolderIsGone)
{
    FOLIO_REQUIRE_CORPUS();
    fs::path club = m_root / "Club";
    fs::path out = m_root / "Out";
    copy_corpus_file(club / "a.pub");
    copy_corpus_file(club / "Sub" / "b.pub");

    // The saved folder no longer exists: the folder is asked for, and nothing starts until it is chosen.
    app().settings.batch_to_folder = true;
    app().settings.batch_folder = (m_root / "Gone").string();
    app().open_paths({ club });
    EXPECT_EQ(output_choice(true, app().settings.batch_folder).kind, OutputChoice::Kind::Ask);
    start_batch(app(), batch());
    EXPECT_FALSE(app().batch_running());

    // Cancelling the dialog starts nothing and keeps the setting.
    batch().view.start_when_chosen = true;
    batch_folder_chosen(app(), std::nullopt);
    EXPECT_FALSE(app().batch_running());
    EXPECT_EQ(app().settings.batch_folder, (m_root / "Gone").string());

    // Choosing one saves it and starts the run that waited for it.
    fs::create_directories(out);
    batch().view.start_when_chosen = true;
    batch_folder_chosen(app(), out);
    EXPECT_TRUE(app().batch_running());
    EXPECT_EQ(app().settings.batch_folder, out.string());
    EXPECT_EQ(load_settings(m_root / "settings.json").batch_folder, out.string());
    run_to_end();
    EXPECT_EQ(listing(out), (std::vector<std::string> { "Sub/b.pdf", "a.pdf" }));
    EXPECT_EQ(batch().state.output_folder, out);
    EXPECT_EQ(texts().output_note, out.string());

    // Files from two folders go straight into the chosen one.
    fs::path other = m_root / "Other";
    copy_corpus_file(other / "c.pub");
    app().open_paths({ club / "Sub" / "b.pub", other / "c.pub" });
    EXPECT_EQ(texts().title, "Files to convert");
    start_batch(app(), batch()); // the saved folder exists now: no dialog
    run_to_end();
    EXPECT_EQ(listing(out), (std::vector<std::string> { "Sub/b.pdf", "a.pdf", "b.pdf", "c.pdf" }));
}

TEST_F(BatchViewTest, ClosingTheWindowStopsTheRunAndLeavesNoHalfFiles)
{
    FOLIO_REQUIRE_CORPUS();
    fs::path many = m_root / "Many";
    for (int i = 0; i < 30; ++i)
        copy_corpus_file(many / ("f" + std::to_string(i) + ".pub"), "testset-8.0-essai97.pub");
    app().open_paths({ many });
    start_batch(app(), batch());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = std::chrono::steady_clock::now();
    m_app.reset(); // waits for the files being converted, and no more
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    std::size_t pdfs = 0;
    for (const auto& name : listing(many)) {
        bool pub = name.ends_with(".pub"), pdf = name.ends_with(".pdf");
        EXPECT_TRUE(pub || pdf) << name << " was left behind";
        pdfs += pdf;
    }
    EXPECT_LT(pdfs, 30u);
}

TEST_F(BatchViewTest, StopLetsTheFilesBeingConvertedFinish)
{
    FOLIO_REQUIRE_CORPUS();
    fs::path many = m_root / "Many";
    for (int i = 0; i < 30; ++i)
        copy_corpus_file(many / ("f" + std::to_string(100 + i) + ".pub"), "testset-8.0-essai97.pub");
    app().open_paths({ many });
    start_batch(app(), batch());
    // Stop once the first file is done.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (batch().state.files[0].status.kind != output::FileStatus::Kind::Done
        && std::chrono::steady_clock::now() < limit) {
        app().take_worker_results();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop_batch(batch());
    run_to_end();

    std::size_t done = 0, waiting = 0;
    for (const auto& file : batch().state.files) {
        done += file.status.kind == output::FileStatus::Kind::Done;
        waiting += file.status.kind == output::FileStatus::Kind::Waiting;
    }
    EXPECT_GE(done, 1u);
    EXPECT_EQ(done + waiting, 30u); // nothing failed, nothing left Converting
    EXPECT_GT(waiting, 0u);
    auto shown = texts();
    EXPECT_EQ(shown.progress_text, std::to_string(done) + " of 30 converted");
    EXPECT_EQ(shown.main_button, "Open the folder");
    EXPECT_EQ(shown.retry_button, ""); // the retry counts failed files only
    // Every file reported Done has its PDF; no other PDF was written.
    std::size_t pdfs = 0;
    for (const auto& name : listing(many))
        pdfs += name.ends_with(".pdf");
    EXPECT_EQ(pdfs, done);
}

TEST(BatchViewRows, OnlyTheRowsInViewAreDrawn)
{
    // Rows of 36 with a failed (taller) one at index 2: tops 0, 36, 72, 126, 162; total 198.
    std::vector<float> tops { 0, 36, 72, 126, 162 };
    struct Case {
        float top, bottom;
        std::size_t first, end;
    };
    for (Case c : {
             Case { 0, 50, 0, 2 }, // a row cut at the bottom is drawn
             Case { 40, 100, 1, 3 }, // as is one cut at the top
             Case { 72, 126, 2, 3 }, // exact edges take no neighbour
             Case { 150, 400, 3, 5 }, Case { 198, 300, 0, 0 }, // scrolled past the end
             Case { 10, 10, 0, 0 }, // an empty band
         }) {
        RowRange rows = visible_rows(tops, 198, c.top, c.bottom);
        EXPECT_EQ(rows.first, c.first) << c.top << ".." << c.bottom;
        EXPECT_EQ(rows.end, c.end) << c.top << ".." << c.bottom;
    }
    EXPECT_EQ(visible_rows({}, 0, 0, 100).end, 0u);
    // Ten thousand rows: a band in the middle takes a handful.
    std::vector<float> big;
    for (int i = 0; i < 10000; ++i)
        big.push_back(float(i) * 36);
    RowRange middle = visible_rows(big, 360000, 180000, 180600);
    EXPECT_EQ(middle.first, 5000u);
    EXPECT_EQ(middle.end, 5017u);
}

TEST(BatchViewOutput, ChoiceFromTheSettings)
{
    EXPECT_EQ(output_choice(false, "/anything").kind, OutputChoice::Kind::Beside);
    EXPECT_EQ(output_choice(true, "").kind, OutputChoice::Kind::Ask);
    EXPECT_EQ(output_choice(true, "/no/such/folder/here").kind, OutputChoice::Kind::Ask);
    auto temp = output_choice(true, fs::temp_directory_path().string());
    EXPECT_EQ(temp.kind, OutputChoice::Kind::Folder);
    EXPECT_EQ(temp.folder, fs::temp_directory_path());
}
