// The flat interface of the bridge: only pointers and integers cross it, and no exception leaves it.
#include "bridge/bridge.h"

#include "parse.hpp"

#include <new>
#include <string>
#include <utility>

struct EventBuffer {
    std::string bytes;
};

extern "C" int32_t bridge_record_events(const uint8_t* data, uint64_t length, EventBuffer** out)
{
    if (!out)
        return BRIDGE_FAILED;
    *out = nullptr;
    std::string stream;
    const int32_t code = folio::bridge::record_events(data, length, stream);
    if (code != BRIDGE_OK)
        return code;
    auto* buffer = new (std::nothrow) EventBuffer { std::move(stream) };
    if (!buffer)
        return BRIDGE_FAILED;
    *out = buffer;
    return BRIDGE_OK;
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
    delete buffer;
}
