// bridge/bridge.h's functions in the window module: each calls the program's own (program_bridge.hpp), so that a
// window load keeps its pictures apart as bytes just as a conversion does, and one bridge serves the whole process.
// Linked into the module ahead of the static libraries, these definitions keep the bridge's own objects, and with
// them libmspub, out of the module.
#include "program_bridge.hpp"

namespace {

// Set once, before the module starts its threads (which then see it through their creation), and never changed.
folio::cli::ProgramBridge s_program {};

} // namespace

namespace folio::cli {

void parse_through(const ProgramBridge& bridge)
{
    s_program = bridge;
}

} // namespace folio::cli

extern "C" {

int32_t bridge_record_events(const uint8_t* data, uint64_t length, EventBuffer** out)
{
    if (out)
        *out = nullptr;
    return s_program.record_events ? s_program.record_events(data, length, out) : BRIDGE_FAILED;
}

int32_t bridge_record_events_apart(const uint8_t* data, uint64_t length, EventBuffer** out)
{
    if (out)
        *out = nullptr;
    return s_program.record_events_apart ? s_program.record_events_apart(data, length, out) : BRIDGE_FAILED;
}

uint64_t bridge_events_binary_count(const EventBuffer* buffer)
{
    return s_program.binary_count ? s_program.binary_count(buffer) : 0;
}

const uint8_t* bridge_events_binary(const EventBuffer* buffer, uint64_t index, uint64_t* out_length)
{
    if (s_program.binary)
        return s_program.binary(buffer, index, out_length);
    if (out_length)
        *out_length = 0;
    return nullptr;
}

const uint8_t* bridge_events_bytes(const EventBuffer* buffer, uint64_t* out_length)
{
    if (s_program.bytes)
        return s_program.bytes(buffer, out_length);
    if (out_length)
        *out_length = 0;
    return nullptr;
}

void bridge_events_free(EventBuffer* buffer)
{
    if (s_program.free)
        s_program.free(buffer);
}

} // extern "C"
