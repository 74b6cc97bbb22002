#include "fixtures.hpp"
#include "pubdoc/event_stream.hpp"
#include "scene_check.hpp"
#include "support/corpus.hpp"

#include <bridge/bridge.h>
#include <chrono>
#include <gtest/gtest.h>
#include <set>

using namespace folio::pubdoc;
using namespace folio::pubdoc::test;

namespace {

std::filesystem::path scratch_file(const std::string& name, const std::string& content)
{
    auto path = std::filesystem::temp_directory_path() / ("folio-pubdoc-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

} // namespace

TEST(LoadPublication, ErrorSentences)
{
    EXPECT_EQ(LoadError::not_publisher().message(),
        "This is not a Publisher file, or it is from a version this app cannot read.");
    EXPECT_EQ(LoadError::damaged().message(), "This Publisher file could not be read. It may be damaged.");
    EXPECT_EQ(LoadError::no_pages().message(), "This Publisher file has no pages.");

    auto missing = load_publication("/nonexistent/folder/file.pub", test_fonts());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, LoadError::Kind::Unreadable);
    EXPECT_EQ(missing.error().message(), "The file could not be read: No such file or directory");

    auto folder = load_publication(std::filesystem::temp_directory_path(), test_fonts());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "The file could not be read: Is a directory");

    for (const char* content : { "", "Spring news, plain text.\n" }) {
        auto path = scratch_file("not-publisher.pub", content);
        auto loaded = load_publication(path, test_fonts());
        std::filesystem::remove(path);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), LoadError::not_publisher()) << "'" << content << "'";
    }
}

TEST(LoadPublication, FileTooLargeForTheParserIsNotRead)
{
    // A sparse file of 2 GiB: the parser would refuse it, so it is refused before its bytes are read.
    auto path = scratch_file("large.pub", "");
    std::filesystem::resize_file(path, 2147483648u);
    auto loaded = load_publication(path, test_fonts());
    std::filesystem::remove(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), LoadError::not_publisher());
}

TEST(LoadPublication, Corpus)
{
    // Every file loads without a crash; its page count is the number of startPage events of its stream, and
    // every scene is XML whose url(#...) references point back to elements already written, with finite numbers.
    // Written out for other programs, its scenes are those of its stream with every picture as Base64 text: the
    // pictures the load keeps beside the events are the same.
    FOLIO_REQUIRE_CORPUS();
    auto files = folio::test::corpus_files();
    ASSERT_FALSE(files.empty());
    std::size_t loaded_files = 0, pages = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        std::string bytes = read_data(file);
        EventBuffer* buffer = nullptr;
        std::int32_t code
            = bridge_record_events(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &buffer);
        std::size_t start_pages = 0;
        std::string stream;
        if (code == BRIDGE_OK) {
            std::uint64_t length = 0;
            const std::uint8_t* data = bridge_events_bytes(buffer, &length);
            stream.assign(reinterpret_cast<const char*>(data), length);
            auto events = read_event_stream(stream);
            bridge_events_free(buffer);
            ASSERT_TRUE(events) << events.error();
            for (const Event& event : *events)
                start_pages += event.e == "startPage";
        }

        auto document = load_publication(file, test_fonts());
        if (code == BRIDGE_UNSUPPORTED) {
            ASSERT_FALSE(document);
            EXPECT_EQ(document.error(), LoadError::not_publisher());
            continue;
        }
        if (code != BRIDGE_OK) {
            ASSERT_FALSE(document);
            EXPECT_EQ(document.error(), LoadError::damaged());
            continue;
        }
        if (start_pages == 0) {
            ASSERT_FALSE(document);
            EXPECT_EQ(document.error(), LoadError::no_pages());
            continue;
        }
        ASSERT_TRUE(document) << document.error().message();
        ++loaded_files;
        ASSERT_EQ((*document)->pages.size(), start_pages);
        auto from_text = load_event_stream(stream, test_fonts());
        ASSERT_TRUE(from_text);
        ASSERT_EQ((*from_text)->pages.size(), start_pages);
        for (std::size_t i = 0; i < (*document)->pages.size(); ++i) {
            const Page& page = (*document)->pages[i];
            pages += 1;
            EXPECT_EQ(scene_problem(page.scene.svg), "") << "page " << i + 1;
            EXPECT_TRUE(standalone_svg(page.scene) == standalone_svg((*from_text)->pages[i].scene)) << "page " << i + 1;
        }
    }
    std::printf("corpus: %zu files, %zu loaded, %zu pages\n", files.size(), loaded_files, pages);
}

TEST(LoadPublication, SceneCheckCatchesUndrawableScenes)
{
    // The checks the corpus test relies on do find what they look for.
    EXPECT_NE(scene_problem("<svg><path d=\"M0 0\"></svg>"), "");
    EXPECT_NE(scene_problem("<svg><path fill=\"url(#g1)\"/><linearGradient id=\"g1\"/></svg>"), "");
    EXPECT_NE(scene_problem("<svg><rect width=\"nan\"/></svg>"), "");
    EXPECT_EQ(scene_problem("<svg><image xlink:href=\"data:image/png;base64,nanInf\"/><text>banana</text></svg>"), "");
}

TEST(LoadPublication, StopsSoonAndReportsProgress)
{
    FOLIO_REQUIRE_CORPUS();
    // Three pages with metafiles on them, so that both pages and pictures are reported.
    auto path = *folio::test::corpus_folder() / "fosnola+libmspub-test" / "testset-2.0-origami.pub";
    ASSERT_TRUE(std::filesystem::exists(path));

    std::vector<LoadProgress> reports;
    auto full = load_publication(path, test_fonts(), {}, [&](const LoadProgress& p) { reports.push_back(p); });
    ASSERT_TRUE(full);
    const std::uint64_t pages = (*full)->pages.size();
    ASSERT_GE(pages, 2u);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().pages_found, pages) << "pages are counted before the walk reports any";
    EXPECT_EQ(reports.back().pages_walked, pages);
    EXPECT_GT(reports.back().pictures_met, 0u);
    EXPECT_EQ(reports.back().pictures_converted, reports.back().pictures_met);

    // Stopped once the first page is walked: no document, and nothing more walked or converted after the stop.
    auto stop = folio::CancelToken::make();
    std::optional<LoadProgress> at_stop;
    LoadProgress last;
    auto stopped = load_publication(path, test_fonts(), stop, [&](const LoadProgress& p) {
        last = p;
        if (p.pages_walked == 1 && !at_stop) {
            at_stop = p;
            stop.cancel();
        }
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, LoadError::Kind::Stopped);
    ASSERT_TRUE(at_stop);
    EXPECT_EQ(last, *at_stop);

    // A load asked to stop before it starts reads nothing.
    bool reported = false;
    auto early = load_publication(path, test_fonts(), stop, [&](const LoadProgress&) { reported = true; });
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().kind, LoadError::Kind::Stopped);
    EXPECT_FALSE(reported);
}
