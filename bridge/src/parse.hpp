#pragma once

#include <cstdint>
#include <functional>
#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>
#include <memory>
#include <string>
#include <vector>

namespace folio::bridge {

// The longest input handed to the parser: librevenge's in-memory stream counts bytes in 32 bits and its offsets
// are signed.
constexpr std::uint64_t MAX_INPUT_LENGTH = 2147483647;

// False for null data and for lengths the parser is never given: 0 and anything above MAX_INPUT_LENGTH.
inline bool acceptable_input(const std::uint8_t* data, std::uint64_t length)
{
    // Written as length - 1 so that 0 wraps round and is refused by the same test as the lengths that are too long.
    return data && length - 1 <= MAX_INPUT_LENGTH - 1;
}

// Which sub-streams of the compound file the parser is offered.
enum class Substreams {
    All, // everything librevenge finds in the file
    WithoutSummaryInformation, // all but the two metadata property sets, which can make libmspub give up
};

// Builds the structured input stream over `length` bytes at `data`.
using StreamFactory
    = std::function<std::unique_ptr<librevenge::RVNGInputStream>(const unsigned char* data, unsigned length)>;

struct ParseOptions {
    Substreams substreams = Substreams::WithoutSummaryInformation;
    // Null means librevenge's in-memory stream (which copies the bytes).
    StreamFactory make_stream;
};

// Runs libmspub over the bytes with `painter` as its drawing interface. Returns BRIDGE_OK when the parser reported
// success, BRIDGE_UNSUPPORTED for null data, a length of 0 or above MAX_INPUT_LENGTH, or bytes libmspub does not
// recognise, and BRIDGE_FAILED when the parser gave up or any exception escaped. Never throws.
std::int32_t parse_publication(const std::uint8_t* data, std::uint64_t length,
    librevenge::RVNGDrawingInterface& painter, const ParseOptions& options = {});

// Records the event stream of the bytes into `out`, which is left empty unless the result is BRIDGE_OK.
// The result codes are those of parse_publication; a recording that ran out of memory gives BRIDGE_FAILED. Never
// throws. With `binaries`, the binary objects the parser hands over are kept there, each once, and the stream names
// them ("binary:N" for object N) instead of giving their Base64 text; it is left empty unless the result is
// BRIDGE_OK.
std::int32_t record_events(const std::uint8_t* data, std::uint64_t length, std::string& out,
    const ParseOptions& options = {}, std::vector<std::vector<std::uint8_t>>* binaries = nullptr);

} // namespace folio::bridge
