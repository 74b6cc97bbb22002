#pragma once

#include "core/result.hpp"
#include "pubdoc/event.hpp"

#include <string_view>
#include <vector>

namespace folio::pubdoc {

// Reads a recorded event stream (a JSON array of {"e", "p", "t"} objects) into events. Fails, with the JSON
// reader's message, when the text is not JSON, is nested deeper than 128 levels, is not an array of objects, or
// when an event lacks "e", repeats "e", "p" or "t", or gives one of them a value of the wrong kind. Members other
// than these three are skipped; inside "p" a repeated name keeps its later value.
Result<std::vector<Event>> read_event_stream(std::string_view json);

} // namespace folio::pubdoc
