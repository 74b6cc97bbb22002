// Benchmark: what laying out and drawing text adds to loading a publication, over the corpus, in one run.
//
//   bench_textlayout [ROUNDS]
//
// For every corpus file and round it times the loader's steps as load_publication takes them (read the file,
// record the events, read the stream, both walker passes), with the walks run twice: with text frames and tables
// laid out and drawn, and with their layout skipped. Picture conversion inside the walks costs far more than text
// and varies between runs, so the cost of text alone is also measured on the same events without pictures and
// fills. Each file keeps its fastest time of each step. Text is measured with the fixed test font set so that the
// figures do not depend on the machine's fonts; the font caches warm up in the first round, as they do in a
// running application.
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

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Both walker passes over recorded events, as load_publication runs them, with the text layout mode of the
// drawing pass. Returns the number of pages.
std::size_t walk(const std::vector<folio::pubdoc::Event>& events, folio::fonts::FontContext& fonts, TextLayoutMode mode)
{
    folio::pubdoc::StoryCounts counts;
    {
        folio::pubdoc::PageWalker scan(fonts, folio::pubdoc::ScanOnly::Yes);
        for (const auto& event : events)
            scan.feed(event);
        scan.finish_page();
        counts = scan.take_story_counts();
    }
    folio::pubdoc::PageWalker walker(fonts, folio::pubdoc::ScanOnly::No);
    walker.set_story_counts(std::move(counts));
    walker.text_state().set_layout_mode(mode);
    for (const auto& event : events)
        walker.feed(event);
    walker.finish_page();
    return walker.take_pages().size();
}

// The events that text layout depends on: everything but pictures and fills (drawGraphicObject, setStyle), whose
// conversion costs far more than text and varies from run to run. Shapes stay, drawn in the default style.
std::vector<folio::pubdoc::Event> without_pictures(const std::vector<folio::pubdoc::Event>& events)
{
    std::vector<folio::pubdoc::Event> kept;
    kept.reserve(events.size());
    for (const auto& event : events)
        if (event.e != "drawGraphicObject" && event.e != "setStyle")
            kept.push_back(event);
    return kept;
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

    // The parse (reading the file and recording its events) and the stream reading are timed once per round;
    // the walks are timed over the same events, several times each. The cost of text alone is measured on the
    // events without pictures, where it is not lost in the noise of picture conversion.
    constexpr int WALKS = 3;
    constexpr double NONE = std::numeric_limits<double>::infinity();
    std::vector<double> bridge_best(files.size(), NONE), read_best(files.size(), NONE), with_best(files.size(), NONE),
        without_best(files.size(), NONE), text_with_best(files.size(), NONE), text_without_best(files.size(), NONE);
    std::size_t pages = 0;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            auto start = Clock::now();
            auto bytes = read_file(files[i]);
            EventBuffer* buffer = nullptr;
            std::int32_t code = bridge_record_events(bytes.data(), bytes.size(), &buffer);
            bridge_best[i] = std::min(bridge_best[i], seconds_since(start));
            if (code != BRIDGE_OK) {
                bridge_events_free(buffer);
                read_best[i] = with_best[i] = without_best[i] = text_with_best[i] = text_without_best[i] = 0;
                continue;
            }
            std::uint64_t length = 0;
            const std::uint8_t* data = bridge_events_bytes(buffer, &length);
            start = Clock::now();
            auto events
                = folio::pubdoc::read_event_stream(std::string_view(reinterpret_cast<const char*>(data), length));
            read_best[i] = std::min(read_best[i], seconds_since(start));
            bridge_events_free(buffer);
            if (!events) {
                with_best[i] = without_best[i] = text_with_best[i] = text_without_best[i] = 0;
                continue;
            }
            const auto text_events = without_pictures(*events);
            for (int w = 0; w < WALKS; ++w) {
                start = Clock::now();
                std::size_t n = walk(*events, *fonts, TextLayoutMode::Full);
                with_best[i] = std::min(with_best[i], seconds_since(start));
                if (round == 0 && w == 0)
                    pages += n;
                start = Clock::now();
                walk(*events, *fonts, TextLayoutMode::Skip);
                without_best[i] = std::min(without_best[i], seconds_since(start));
                for (int t = 0; t < 3; ++t) {
                    start = Clock::now();
                    walk(text_events, *fonts, TextLayoutMode::Full);
                    text_with_best[i] = std::min(text_with_best[i], seconds_since(start));
                    start = Clock::now();
                    walk(text_events, *fonts, TextLayoutMode::Skip);
                    text_without_best[i] = std::min(text_without_best[i], seconds_since(start));
                }
            }
        }
    }
    double bridge = 0, read = 0, with = 0, without = 0, text = 0;
    std::size_t slowest = 0;
    auto text_of = [&](std::size_t i) { return std::max(text_with_best[i] - text_without_best[i], 0.0); };
    for (std::size_t i = 0; i < files.size(); ++i) {
        bridge += bridge_best[i];
        read += read_best[i];
        with += with_best[i];
        without += without_best[i];
        text += text_of(i);
        if (text_of(i) > text_of(slowest))
            slowest = i;
    }
    const double load_with = bridge + read + with;
    const double load_without = bridge + read + without;
    std::printf("files %zu, pages %zu, rounds %d (fastest of each file)\n", files.size(), pages, rounds);
    std::printf("parse (file read + bridge):       %8.1f ms\n", bridge * 1e3);
    std::printf("stream read:                      %8.1f ms\n", read * 1e3);
    std::printf("walks, text layout skipped:       %8.1f ms\n", without * 1e3);
    std::printf("walks with text:                  %8.1f ms\n", with * 1e3);
    std::printf("load, text layout skipped:        %8.1f ms\n", load_without * 1e3);
    std::printf("load with text:                   %8.1f ms\n", load_with * 1e3);
    std::printf("ratio load with text / skipped:   %8.3f\n", load_with / load_without);
    std::printf("text alone (walks without pictures, with text minus skipped): %.1f ms\n", text * 1e3);
    std::printf("text alone / load with text:      %8.3f\n", text / load_with);
    std::printf("text alone / parse:               %8.3f\n", text / bridge);
    std::printf("slowest text: %s, text %.2f ms (parse %.2f ms, load %.2f ms)\n", files[slowest].filename().c_str(),
        text_of(slowest) * 1e3, bridge_best[slowest] * 1e3,
        (bridge_best[slowest] + read_best[slowest] + with_best[slowest]) * 1e3);
    return 0;
}
