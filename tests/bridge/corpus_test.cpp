// The bridge over the real Publisher files: every file ends in a well-formed stream or a code, and hiding the
// summary-information streams changes no stream except those of files the parser could not read with them.
#include "bridge/bridge.h"
#include "parse.hpp"
#include "stream_check.hpp"
#include "support/corpus.hpp"
#include "test_files.hpp"

#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <vector>

namespace {

using namespace folio::bridge;

using test::check_stream;
using test::corpus_name;
using test::count_events;
using test::read_file_bytes;

TEST(BridgeCorpus, EveryFileGivesAWellFormedStreamOrACode)
{
    FOLIO_REQUIRE_CORPUS();
    std::map<int, int> codes;
    for (const auto& path : folio::test::corpus_files()) {
        const auto bytes = read_file_bytes(path);
        EventBuffer* events = nullptr;
        const int32_t code = bridge_record_events(bytes.data(), bytes.size(), &events);
        ++codes[code];
        if (code != BRIDGE_OK) {
            EXPECT_EQ(events, nullptr) << corpus_name(path);
            continue;
        }
        std::uint64_t length = 0;
        const auto* data = reinterpret_cast<const char*>(bridge_events_bytes(events, &length));
        const auto checked = check_stream({ data, length });
        EXPECT_EQ(checked.error, "") << corpus_name(path);
        EXPECT_EQ(count_events(checked.names, "startPage"), count_events(checked.names, "endPage"))
            << corpus_name(path);
        bridge_events_free(events);
    }
    std::printf("corpus: %d recorded, %d unsupported, %d failed\n", codes[BRIDGE_OK], codes[BRIDGE_UNSUPPORTED],
        codes[BRIDGE_FAILED]);
}

TEST(BridgeCorpus, HidingSummaryStreamsChangesOnlyFilesThatFailedWithThem)
{
    FOLIO_REQUIRE_CORPUS();
    int identical = 0;
    std::map<std::string, std::size_t> rescued_pages;
    for (const auto& path : folio::test::corpus_files()) {
        const auto bytes = read_file_bytes(path);
        std::string with_summary;
        std::string without_summary;
        const auto code_with = record_events(bytes.data(), bytes.size(), with_summary, { Substreams::All, {} });
        const auto code_without
            = record_events(bytes.data(), bytes.size(), without_summary, { Substreams::WithoutSummaryInformation, {} });
        if (code_with == BRIDGE_FAILED && code_without == BRIDGE_OK) {
            rescued_pages[path.filename().string()] = count_events(check_stream(without_summary).names, "startPage");
            continue;
        }
        EXPECT_EQ(code_with, code_without) << corpus_name(path);
        EXPECT_TRUE(with_summary == without_summary) << corpus_name(path);
        identical += with_summary == without_summary;
    }
    std::printf("corpus: %d streams identical, %zu rescued\n", identical, rescued_pages.size());
    // Two Publisher 2003 files whose DocumentSummaryInformation libmspub cannot read; LibreOffice shows 2 and 4
    // pages for them.
    const std::map<std::string, std::size_t> known = {
        { "test-data-publisher-SampleBrochure.pub", 2 },
        { "test-data-publisher-SampleNewsletter.pub", 4 },
    };
    for (const auto& [name, pages] : known) {
        if (!std::filesystem::exists(*folio::test::corpus_folder() / "apache+poi" / name))
            continue;
        ASSERT_TRUE(rescued_pages.count(name)) << name;
        EXPECT_EQ(rescued_pages[name], pages) << name;
    }
}

// Cut files end in a code or a well-formed stream, never in a crash, a hang or a torn stream.
TEST(BridgeCorpus, TruncatedFilesEndInACodeOrAWellFormedStream)
{
    FOLIO_REQUIRE_CORPUS();
    int runs = 0;
    for (const auto& path : folio::test::corpus_files()) {
        const auto bytes = read_file_bytes(path);
        for (const std::size_t cut : { std::size_t(8), std::size_t(512), bytes.size() / 4, bytes.size() / 2,
                 bytes.size() * 3 / 4, bytes.size() - 1 }) {
            if (cut == 0 || cut >= bytes.size())
                continue;
            std::string stream;
            const auto code = record_events(bytes.data(), cut, stream);
            ++runs;
            if (code == BRIDGE_OK)
                EXPECT_EQ(check_stream(stream).error, "") << corpus_name(path) << " cut at " << cut;
            else
                EXPECT_TRUE(stream.empty()) << corpus_name(path) << " cut at " << cut;
        }
    }
    std::printf("corpus: %d truncated runs\n", runs);
}

// Parses run at once, and the parser calls localtime: each thread keeps its own result, so one thread's call never
// changes what another's points at.
TEST(BridgeThreads, LocaltimeKeepsAResultPerThread)
{
    const std::time_t early = 0; // 1970
    const std::time_t late = 2000000000; // 2033
    const std::tm* mine = std::localtime(&early);
    ASSERT_NE(mine, nullptr);
    int other_year = 0;
    std::thread([&] {
        const std::tm* theirs = std::localtime(&late);
        other_year = theirs ? theirs->tm_year : -1;
    }).join();
    EXPECT_EQ(other_year + 1900, 2033);
    EXPECT_EQ(mine->tm_year + 1900, 1970);
}

// Loaders run the bridge on several threads at once; the streams must not depend on that.
TEST(BridgeCorpus, ThreadsRecordTheSameStreams)
{
    FOLIO_REQUIRE_CORPUS();
    const auto files = folio::test::corpus_files();
    std::vector<std::vector<std::uint8_t>> inputs;
    std::vector<std::string> alone;
    for (const auto& path : files) {
        inputs.push_back(read_file_bytes(path));
        alone.emplace_back();
        record_events(inputs.back().data(), inputs.back().size(), alone.back());
    }
    constexpr int THREADS = 4;
    std::vector<std::vector<std::string>> together(THREADS, std::vector<std::string>(files.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            // Each thread walks the files from a different start, so that different files overlap.
            for (std::size_t n = 0; n < files.size(); ++n) {
                const std::size_t i = (n + t * files.size() / THREADS) % files.size();
                record_events(inputs[i].data(), inputs[i].size(), together[t][i]);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < THREADS; ++t) {
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_TRUE(together[t][i] == alone[i]) << corpus_name(files[i]) << " on thread " << t;
    }
}

} // namespace
