// Feeds arbitrary bytes to the flat interface. Besides crashes, hangs and memory errors it stops on a broken
// promise of the interface: a stream on any code but success, or a success whose stream does not have the format.
#include "bridge/bridge.h"
#include "stream_check.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EventBuffer* events = nullptr;
    const int32_t code = bridge_record_events(data, size, &events);
    if (code != BRIDGE_OK) {
        if (events != nullptr || (code != BRIDGE_UNSUPPORTED && code != BRIDGE_FAILED))
            std::abort();
        return 0;
    }
    std::uint64_t length = 0;
    const auto* bytes = reinterpret_cast<const char*>(bridge_events_bytes(events, &length));
    const auto checked = folio::bridge::test::check_stream(std::string_view(bytes, length));
    if (!checked.error.empty()) {
        std::fprintf(stderr, "malformed stream: %s\n", checked.error.c_str());
        std::abort();
    }
    bridge_events_free(events);
    return 0;
}
