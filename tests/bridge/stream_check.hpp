#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folio::bridge::test {

// What a strict reading of an event stream found.
struct CheckedStream {
    std::string error; // empty when the stream has exactly the bridge's format
    std::vector<std::string> names; // the event names in order, as far as the stream could be read
};

// Reads `stream` by the bridge's grammar: "[", events separated by ",\n", "]", no other white space; every event
// carries "p" or "t" exactly when its name calls for it; strings use only the escapes the recorder writes.
CheckedStream check_stream(std::string_view stream);

} // namespace folio::bridge::test
