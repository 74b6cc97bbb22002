#pragma once

#include "core/result.hpp"
#include "fonts/font_context.hpp"
#include "pubdoc/document.hpp"
#include "pubdoc/event.hpp"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace folio::pubdoc {

using LoadResult = Result<std::shared_ptr<const Document>, LoadError>;

// Loads a Publisher file: reads it, records the parser's drawing calls, reads the event stream back and walks it
// into pages. Returns the document (never without pages) or the one reason it could not be loaded. Holds no
// state between calls; may run on any thread. `fonts` is only handed on to text layout.
LoadResult load_publication(const std::filesystem::path& path, fonts::FontContext& fonts);

// The steps after the parser: reads a recorded event stream and walks it. A stream that is not well formed gives
// Damaged; one without pages gives NoPages.
LoadResult load_event_stream(std::string_view json, fonts::FontContext& fonts);

// Walks events twice (the scan-only pass, then the drawing pass) and returns the pages.
std::vector<Page> walk_events(const std::vector<Event>& events, fonts::FontContext& fonts);

} // namespace folio::pubdoc
