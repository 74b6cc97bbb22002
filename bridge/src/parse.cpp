#include "parse.hpp"

#include "binary_objects.hpp"
#include "bridge/bridge.h"
#include "quill_text.hpp"
#include "recorder.hpp"
#include "story_fields.hpp"
#include "summary_hiding_stream.hpp"

#include <algorithm>
#include <ctime>
#include <libmspub/libmspub.h>

// libmspub calls localtime once a parse, whose result lives in one buffer of the C library for the whole process:
// two parses at once would write it together (ThreadSanitizer reports the race when four threads parse files). This
// definition in the program comes before the C library's for every library that calls it (the dynamic linker looks in
// the program first) and gives each thread a buffer of its own, so parses need not take turns.
extern "C" struct tm* localtime(const time_t* time) noexcept
{
    thread_local struct tm result;
    return time && localtime_r(time, &result) ? &result : nullptr;
}

namespace folio::bridge {

std::int32_t parse_publication(const std::uint8_t* data, std::uint64_t length,
    librevenge::RVNGDrawingInterface& painter, const ParseOptions& options)
{
    if (!acceptable_input(data, length))
        return BRIDGE_UNSUPPORTED;
    try {
        const auto count = static_cast<unsigned>(length);
        std::unique_ptr<librevenge::RVNGInputStream> file = options.make_stream
            ? options.make_stream(data, count)
            : std::make_unique<librevenge::RVNGStringStream>(data, count);
        if (!file)
            return BRIDGE_FAILED;
        std::unique_ptr<SummaryHidingStream> hiding;
        librevenge::RVNGInputStream* input = file.get();
        if (options.substreams == Substreams::WithoutSummaryInformation) {
            hiding = std::make_unique<SummaryHidingStream>(*file);
            input = hiding.get();
        }
        // The fields libmspub passes on as placeholder text are read from the file beside it.
        const std::vector<Story> stories = read_stories(*input);
        const bool old_format = !has_story_stream(*input);
        input->seek(0, librevenge::RVNG_SEEK_SET);
        StoryFields fields(painter, stories, old_format ? FieldCharacters::PageNumberAsControl : FieldCharacters::None);
        librevenge::RVNGDrawingInterface* target = &painter;
        if (old_format || std::any_of(stories.begin(), stories.end(), [](const Story& s) { return !s.fields.empty(); }))
            target = &fields;
        if (!libmspub::MSPUBDocument::isSupported(input))
            return BRIDGE_UNSUPPORTED;
        // The support test moved the stream.
        input->seek(0, librevenge::RVNG_SEEK_SET);
        if (!libmspub::MSPUBDocument::parse(input, target) || fields.failed())
            return BRIDGE_FAILED;
        return BRIDGE_OK;
    } catch (...) {
        return BRIDGE_FAILED;
    }
}

std::int32_t record_events(const std::uint8_t* data, std::uint64_t length, std::string& out,
    const ParseOptions& options, std::vector<std::vector<std::uint8_t>>* binaries)
{
    out.clear();
    if (binaries)
        binaries->clear();
    if (!acceptable_input(data, length))
        return BRIDGE_UNSUPPORTED;
    try {
        Recorder recorder;
        // Streams of files with pictures run from about the size of the file to a few times it when pictures travel
        // as Base64, so starting there saves most of the copies of a growing stream; kept apart, the pictures leave
        // a stream of a fraction of the file. finish() gives back what a small stream did not use.
        constexpr std::uint64_t LARGEST_RESERVATION = 64u << 20;
        const std::uint64_t expected = binaries ? length / 4 : length;
        recorder.reserve(static_cast<std::size_t>(std::min(expected, LARGEST_RESERVATION)) + 4096);
        BinaryObjects objects;
        std::int32_t code = BRIDGE_OK;
        if (binaries) {
            KeepingBinaryObjects keeping(objects);
            code = parse_publication(data, length, recorder, options);
        } else {
            code = parse_publication(data, length, recorder, options);
        }
        if (code != BRIDGE_OK)
            return code;
        // The parser may have swallowed a recording that ran out of memory and gone on; the stream is torn then.
        if (recorder.failed() || objects.failed())
            return BRIDGE_FAILED;
        out = recorder.finish();
        if (binaries)
            *binaries = objects.take();
        return BRIDGE_OK;
    } catch (...) {
        out.clear();
        if (binaries)
            binaries->clear();
        return BRIDGE_FAILED;
    }
}

} // namespace folio::bridge
