// The flat interface of the bridge: only pointers and integers cross it, and no exception leaves it.
#include "bridge/bridge.h"

#include "parse.hpp"

#include <new>
#include <string>
#include <utility>
#include <vector>

// Owns the stream and the binary objects; binaries stays empty when the buffer comes from
// bridge_record_events.
struct EventBuffer {
    std::string bytes;
    std::vector<std::vector<uint8_t>> binaries;
};

namespace {

// Shared body of both entry points: apart passes a vector so that record_events keeps the binary
// objects and names them in the stream instead of giving their Base64 text.
int32_t record(const uint8_t* data, uint64_t length, EventBuffer** out, bool apart)
{
    if (!out)
        return BRIDGE_FAILED;
    *out = nullptr;
    // *out is nulled before parsing so that every failure below leaves it null.
    std::string stream;
    std::vector<std::vector<uint8_t>> binaries;
    const int32_t code = folio::bridge::record_events(data, length, stream, {}, apart ? &binaries : nullptr);
    if (code != BRIDGE_OK)
        return code;
    // nothrow new turns running out of memory into BRIDGE_FAILED instead of an exception crossing
    // the C interface; the moves hand over the stream without copying it.
    auto* buffer = new (std::nothrow) EventBuffer { std::move(stream), std::move(binaries) };
    if (!buffer)
        return BRIDGE_FAILED;
    *out = buffer;
    return BRIDGE_OK;
}

} // namespace

extern "C" int32_t bridge_record_events(const uint8_t* data, uint64_t length, EventBuffer** out)
{
    return record(data, length, out, false);
}

extern "C" int32_t bridge_record_events_apart(const uint8_t* data, uint64_t length, EventBuffer** out)
{
    return record(data, length, out, true);
}

extern "C" uint64_t bridge_events_binary_count(const EventBuffer* buffer)
{
    return buffer ? buffer->binaries.size() : 0;
}

extern "C" const uint8_t* bridge_events_binary(const EventBuffer* buffer, uint64_t index, uint64_t* out_length)
{
    if (!buffer || index >= buffer->binaries.size()) {
        if (out_length)
            *out_length = 0;
        return nullptr;
    }
    const std::vector<uint8_t>& object = buffer->binaries[index];
    if (out_length)
        *out_length = object.size();
    // For an empty object data() may be null, paired with a length of 0.
    return object.data();
}

extern "C" const uint8_t* bridge_events_bytes(const EventBuffer* buffer, uint64_t* out_length)
{
    if (!buffer) {
        if (out_length)
            *out_length = 0;
        return nullptr;
    }
    if (out_length)
        *out_length = buffer->bytes.size();
    return reinterpret_cast<const uint8_t*>(buffer->bytes.data());
}

extern "C" void bridge_events_free(EventBuffer* buffer)
{
    // delete on null does nothing, so a null buffer is ignored.
    delete buffer;
}
