// folioscope-events: the stream on standard output, the bridge's code as exit code, one line on standard error.
#include "bridge/bridge.h"
#include "run_program.hpp"
#include "stream_check.hpp"
#include "support/corpus.hpp"
#include "test_files.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace folio::bridge;

using test::run_program;

// Counts newline characters only, so "one line" means exactly one '\n'. A message without a
// trailing newline counts as zero lines.
std::size_t line_count(const std::string& text)
{
    return std::count(text.begin(), text.end(), '\n');
}

// Text that is not a publication must exit with BRIDGE_UNSUPPORTED, and a path that does not exist
// with BRIDGE_FAILED. Each writes nothing to standard output and one line to standard error.
TEST(EventsTool, ExitsWithTheCodeAndOneLineWhy)
{
    const auto scratch = std::filesystem::temp_directory_path() / ("folio-events-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    const auto noise = scratch / "noise.pub";
    std::ofstream(noise) << "not a publication at all";

    const auto unsupported = run_program({ FOLIO_EVENTS_TOOL, noise.string() });
    EXPECT_EQ(unsupported.exit_code, BRIDGE_UNSUPPORTED);
    EXPECT_EQ(unsupported.out, "");
    EXPECT_EQ(line_count(unsupported.err), 1u) << unsupported.err;

    const auto missing = run_program({ FOLIO_EVENTS_TOOL, (scratch / "missing.pub").string() });
    EXPECT_EQ(missing.exit_code, BRIDGE_FAILED);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(line_count(missing.err), 1u) << missing.err;

    // Every check above is an EXPECT, so this cleanup is reached even when they fail.
    std::filesystem::remove_all(scratch);
}

TEST(EventsTool, WritesTheStreamOfAPublication)
{
    FOLIO_REQUIRE_CORPUS();
    const auto path = *folio::test::corpus_folder() / "apache+poi" / "test-data-publisher-Simple.pub";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "corpus file " << path << " absent";
    // Even a successful run writes exactly one line to standard error.
    const auto run = run_program({ FOLIO_EVENTS_TOOL, path.string() });
    EXPECT_EQ(run.exit_code, BRIDGE_OK);
    EXPECT_EQ(line_count(run.err), 1u) << run.err;
    const auto bytes = test::read_file_bytes(path);
    EventBuffer* events = nullptr;
    ASSERT_EQ(bridge_record_events(bytes.data(), bytes.size(), &events), BRIDGE_OK);
    std::uint64_t length = 0;
    const auto* stream = reinterpret_cast<const char*>(bridge_events_bytes(events, &length));
    // The tool's output is compared with the flat function's own recording. EXPECT_TRUE is used
    // here, so a mismatch does not print both streams in full.
    EXPECT_TRUE(run.out == std::string(stream, length));
    bridge_events_free(events);
}

} // namespace
