#pragma once

#include "bridge/bridge.h"

// The parser bridge is the program's alone, and the window module parses through it.
//
// libmspub hands every picture over through librevenge's RVNGBinaryData::getBase64Data, and the dynamic linker binds
// that call to the program's own definition of the function (bridge/src/recorder.cpp), which looks first in the
// program, whatever library or module asked for the parse. A recording keeps pictures apart as bytes only when that
// definition sees it, so a second copy of the bridge inside a module would get every picture as Base64 text (encoded,
// copied and decoded again). The window module therefore links no bridge of its own: the program hands it this table
// of its bridge's functions when it runs the window, and the module's definitions of bridge/bridge.h's functions
// (window_bridge.cpp) call them.
namespace folio::cli {

struct ProgramBridge {
    decltype(&bridge_record_events) record_events;
    decltype(&bridge_record_events_apart) record_events_apart;
    decltype(&bridge_events_binary_count) binary_count;
    decltype(&bridge_events_binary) binary;
    decltype(&bridge_events_bytes) bytes;
    decltype(&bridge_events_free) free;
};

// The bridge linked into the calling program or module. Called in the program, it is the one handed over.
inline ProgramBridge linked_bridge()
{
    return { bridge_record_events, bridge_record_events_apart, bridge_events_binary_count, bridge_events_binary,
        bridge_events_bytes, bridge_events_free };
}

// In a module that parses through the program (window_bridge.cpp): from now on bridge/bridge.h's functions in this
// module call `bridge`'s, which must stay valid for as long as the module is used. Called once, before any thread of
// the module parses. Until then every recording fails with BRIDGE_FAILED and the readers give nothing.
void parse_through(const ProgramBridge& bridge);

} // namespace folio::cli
