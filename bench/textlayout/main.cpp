// Benchmark: what laying out and drawing text adds to loading a publication, over the corpus, in one run.
//
//   bench_textlayout [ROUNDS]
//
// For every corpus file and round it times the loader's steps (read the file, record the events, read the
// stream, both walker passes) twice: with text frames and tables laid out and drawn, and with their layout
// skipped. It keeps each file's fastest time of each and also times the bridge alone (the parse). Text is
// measured with the fixed test font set so that the figures do not depend on the machine's fonts.
#include "pubdoc/event_stream.hpp"
#include "pubdoc/loader.hpp"
#include "pubdoc/page_walker.hpp"
#include "support/corpus.hpp"
#include "support/test_fonts.hpp"

#include <algorithm>
#include <bridge/bridge.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using folio::pubdoc::TextLayoutMode;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::vector<std::uint8_t> read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The loader's steps, as load_publication takes them, with the text layout mode of the drawing pass.
std::size_t load(const std::filesystem::path& path, folio::fonts::FontContext& fonts, TextLayoutMode mode)
{
    auto bytes = read_file(path);
    EventBuffer* buffer = nullptr;
    std::int32_t code = bridge_record_events(bytes.data(), bytes.size(), &buffer);
    bytes.clear();
    bytes.shrink_to_fit();
    if (code != BRIDGE_OK) {
        bridge_events_free(buffer);
        return 0;
    }
    std::uint64_t length = 0;
    const std::uint8_t* data = bridge_events_bytes(buffer, &length);
    auto events = folio::pubdoc::read_event_stream(std::string_view(reinterpret_cast<const char*>(data), length));
    bridge_events_free(buffer);
    if (!events)
        return 0;
    folio::pubdoc::StoryCounts counts;
    {
        folio::pubdoc::PageWalker scan(fonts, folio::pubdoc::ScanOnly::Yes);
        for (const auto& event : *events)
            scan.feed(event);
        scan.finish_page();
        counts = scan.take_story_counts();
    }
    folio::pubdoc::PageWalker walker(fonts, folio::pubdoc::ScanOnly::No);
    walker.set_story_counts(std::move(counts));
    walker.text_state().set_layout_mode(mode);
    for (const auto& event : *events)
        walker.feed(event);
    walker.finish_page();
    return walker.take_pages().size();
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    auto files = folio::test::corpus_files();
    if (files.empty()) {
        std::fprintf(stderr, "bench_textlayout: no corpus (set FOLIOSCOPE_CORPUS)\n");
        return 1;
    }
    auto fonts = folio::test::make_test_font_context();
    // Warm the font caches once, as a running application has them after its first document.
    for (const auto& file : files)
        load(file, *fonts, TextLayoutMode::Full);

    constexpr double NONE = std::numeric_limits<double>::infinity();
    std::vector<double> bridge_best(files.size(), NONE), with_best(files.size(), NONE),
        without_best(files.size(), NONE);
    std::size_t pages = 0;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            auto start = Clock::now();
            auto bytes = read_file(files[i]);
            EventBuffer* buffer = nullptr;
            bridge_record_events(bytes.data(), bytes.size(), &buffer);
            bridge_events_free(buffer);
            bridge_best[i] = std::min(bridge_best[i], seconds_since(start));

            start = Clock::now();
            std::size_t n = load(files[i], *fonts, TextLayoutMode::Full);
            with_best[i] = std::min(with_best[i], seconds_since(start));
            if (round == 0)
                pages += n;

            start = Clock::now();
            load(files[i], *fonts, TextLayoutMode::Skip);
            without_best[i] = std::min(without_best[i], seconds_since(start));
        }
    }
    double bridge = 0, with = 0, without = 0;
    std::size_t slowest = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        bridge += bridge_best[i];
        with += with_best[i];
        without += without_best[i];
        if (with_best[i] - without_best[i] > with_best[slowest] - without_best[slowest])
            slowest = i;
    }
    std::printf("files %zu, pages %zu, rounds %d (fastest of each file)\n", files.size(), pages, rounds);
    std::printf("bridge alone (the parse):     %8.1f ms\n", bridge * 1e3);
    std::printf("load, text layout skipped:    %8.1f ms\n", without * 1e3);
    std::printf("load with text:               %8.1f ms\n", with * 1e3);
    std::printf("ratio with text / skipped:    %8.3f\n", with / without);
    std::printf("text cost / parse:            %8.3f\n", (with - without) / bridge);
    std::printf("slowest text: %s, %.2f ms with text, %.2f ms without (parse %.2f ms)\n",
        files[slowest].filename().c_str(), with_best[slowest] * 1e3, without_best[slowest] * 1e3,
        bridge_best[slowest] * 1e3);
    return 0;
}
