// Benchmark: what loading a publication costs on top of the parser bridge, over the corpus, in one run.
//
//   bench_pubdoc [ROUNDS] [--no-fonts]
//
// For every corpus file and round it times the bridge alone (read the file, record the events, free the stream)
// and load_publication (the same plus reading the stream and both walker passes), and keeps each file's fastest
// time of each. The ratio printed is loader time / bridge time; the target is at most 1.30.
#include "fonts/font_context.hpp"
#include "fonts/system_fonts.hpp"
#include "pubdoc/event_stream.hpp"
#include "pubdoc/loader.hpp"
#include "pubdoc/text_frames.hpp"
#include "support/corpus.hpp"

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

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path)
{
    // Opening at the end makes tellg return the file's size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // tellg gives -1 when the file could not be opened; clamping it to 0 yields an empty vector
    // and an empty read instead of a huge allocation.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

bool is_text_event(std::string_view name)
{
    // This is a linear scan over TEXT_EVENTS, run once for each event when text is stripped.
    for (std::string_view text_event : folio::pubdoc::TEXT_EVENTS) {
        if (name == text_event)
            return true;
    }
    return false;
}

// The events with the picture bytes of fills and image objects removed.
std::vector<folio::pubdoc::Event> without_pictures(const std::vector<folio::pubdoc::Event>& events)
{
    std::vector<folio::pubdoc::Event> stripped;
    stripped.reserve(events.size());
    for (const auto& event : events) {
        // The copy keeps the event's e and t, while its properties are rebuilt below from the
        // entries that are kept.
        folio::pubdoc::Event copy { event.e, {}, event.t };
        std::vector<folio::pubdoc::PropMap::Entry> entries;
        for (const auto& entry : event.p.entries()) {
            // Only these two keys are dropped; the other entries keep their order.
            if (entry.first != "draw:fill-image" && entry.first != "office:binary-data")
                entries.push_back(entry);
        }
        copy.p = folio::pubdoc::PropMap::from_entries(std::move(entries));
        stripped.push_back(std::move(copy));
    }
    return stripped;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    bool system_fonts = true;
    // Any argument other than --no-fonts is read as the round count. atoi gives 0 for text that is
    // not a number and max raises that to 1, so "abc" runs one round and "3 --no-fonts" runs
    // three.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--no-fonts")
            system_fonts = false;
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    auto files = folio::test::corpus_files();
    if (files.empty()) {
        std::fprintf(stderr, "bench_pubdoc: no corpus (set FOLIOSCOPE_CORPUS)\n");
        return 1;
    }
    // Text is laid out with the machine's fonts, as the program does; --no-fonts measures with none at all.
    folio::fonts::FontContext fonts(system_fonts
            ? folio::fonts::build_system_font_database()
            : std::make_shared<const folio::fonts::FontDatabase>(std::vector<folio::fonts::FaceInfo> {}));

    // Infinity marks a time never measured: the first min replaces it, and the sums below skip it
    // where a step may not have run.
    constexpr double NONE = std::numeric_limits<double>::infinity();
    std::vector<double> bridge_best(files.size(), NONE), load_best(files.size(), NONE), read_best(files.size(), NONE),
        walk_best(files.size(), NONE), no_pictures_best(files.size(), NONE), shapes_only_best(files.size(), NONE);
    std::size_t pages = 0;
    std::uint64_t stream_bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            // The bridge time spans the file read, the recording, and releasing the input bytes;
            // shrink_to_fit hands back their capacity inside the timed span.
            auto start = Clock::now();
            auto bytes = read_file(files[i]);
            EventBuffer* buffer = nullptr;
            std::int32_t code = bridge_record_events(bytes.data(), bytes.size(), &buffer);
            bytes.clear();
            bytes.shrink_to_fit();
            // The bridge time is kept even when recording failed, so bridge_best is always finite.
            bridge_best[i] = std::min(bridge_best[i], seconds_since(start));
            if (code == BRIDGE_OK) {
                std::uint64_t length = 0;
                const std::uint8_t* data = bridge_events_bytes(buffer, &length);
                // The stream size is added only in round 0, so it totals the corpus once rather
                // than once per round.
                if (round == 0)
                    stream_bytes += length;
                auto read_start = Clock::now();
                auto events
                    = folio::pubdoc::read_event_stream(std::string_view(reinterpret_cast<const char*>(data), length));
                read_best[i] = std::min(read_best[i], seconds_since(read_start));
                if (events) {
                    auto walk_start = Clock::now();
                    auto walked = folio::pubdoc::walk_events(*events, fonts);
                    walk_best[i] = std::min(walk_best[i], seconds_since(walk_start));

                    // The same walks without picture data (pictures vanish unconverted), then also without text.
                    auto stripped = without_pictures(*events);
                    // The same timer variable is reused for each of the three walks, which are
                    // measured one after another on the same fonts.
                    walk_start = Clock::now();
                    walked = folio::pubdoc::walk_events(stripped, fonts);
                    no_pictures_best[i] = std::min(no_pictures_best[i], seconds_since(walk_start));
                    // Text events are removed only after the no-pictures walk, so the third walk
                    // sees neither picture data nor text.
                    std::erase_if(stripped, [](const folio::pubdoc::Event& e) { return is_text_event(e.e); });
                    walk_start = Clock::now();
                    walked = folio::pubdoc::walk_events(stripped, fonts);
                    shapes_only_best[i] = std::min(shapes_only_best[i], seconds_since(walk_start));
                }
            }
            // This is called whatever the bridge returned, including when recording failed.
            bridge_events_free(buffer);

            start = Clock::now();
            // load_publication is timed as one whole, separately from the stages measured above,
            // and gives the numerator of the target ratio.
            auto document = folio::pubdoc::load_publication(files[i], fonts);
            load_best[i] = std::min(load_best[i], seconds_since(start));
            // Pages are counted in round 0 only.
            if (round == 0 && document)
                pages += (*document)->pages.size();
        }
    }
    double bridge = 0, load = 0, read = 0, walk = 0, no_pictures = 0, shapes_only = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        bridge += bridge_best[i];
        load += load_best[i];
        // Read and walk sums skip files whose stream was never read or walked. The two stripped
        // walks run in the same branch as the full walk, so they are finite exactly when it is.
        if (read_best[i] != NONE)
            read += read_best[i];
        if (walk_best[i] != NONE) {
            walk += walk_best[i];
            no_pictures += no_pictures_best[i];
            shapes_only += shapes_only_best[i];
        }
    }
    std::printf("fonts: %s\n", system_fonts ? "the machine's" : "none");
    std::printf("files %zu, pages %zu, stream %.1f MB, rounds %d (fastest of each file)\n", files.size(), pages,
        static_cast<double>(stream_bytes) / 1e6, rounds);
    std::printf("bridge alone:      %8.1f ms\n", bridge * 1e3);
    std::printf("stream read alone (JSON to events, measured apart): %.1f ms\n", read * 1e3);
    std::printf("both walker passes alone: %.1f ms\n", walk * 1e3);
    std::printf("  without picture data:        %.1f ms\n", no_pictures * 1e3);
    std::printf("  without pictures and text:   %.1f ms\n", shapes_only * 1e3);
    // For example, a 20 ms read plus 30 ms of walks over a 100 ms bridge prints 0.500.
    std::printf("(stream read + walks) / bridge: %.3f\n", (read + walk) / bridge);
    std::printf("(stream read + walks without pictures and text) / bridge: %.3f\n", (read + shapes_only) / bridge);
    std::printf("load_publication:  %8.1f ms\n", load * 1e3);
    // For example, a load of 120 ms against a bridge of 100 ms prints 1.200 and "adds 20.0 %".
    std::printf("ratio load/bridge: %8.3f  (loader adds %.1f %%; target at most 30 %%)\n", load / bridge,
        (load / bridge - 1) * 100);
    return 0;
}
