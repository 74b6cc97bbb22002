#pragma once

#include "core/cancel_token.hpp"
#include "core/result.hpp"
#include "fonts/font_context.hpp"
#include "pubdoc/document.hpp"
#include "pubdoc/event.hpp"
#include "pubdoc/load_watch.hpp"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace folio::pubdoc {

using LoadResult = Result<std::shared_ptr<const Document>, LoadError>;

// Loads a Publisher file: reads it, records the parser's drawing calls, reads the event stream back and walks it
// into pages. Returns the document (never without pages) or the one reason it could not be loaded. Holds no
// state between calls; may run on any thread. `fonts` is only handed on to text layout.
//
// A cancelled `stop` ends the load soon: it is polled before and after the parser runs (the parser itself and a
// picture conversion already started are not interrupted), between events of the walk and before each picture.
// A stopped load gives LoadError::Kind::Stopped, a result the user never needs to see; everything it built is
// released before it returns and it leaves no thread behind. `progress`, when given, is called on this thread
// once the pages are counted, after each finished page and after each converted picture.
LoadResult load_publication(const std::filesystem::path& path, fonts::FontContext& fonts, const CancelToken& stop = {},
    const LoadProgressSink& progress = {});

// The steps after the parser: reads a recorded event stream and walks it. A stream that is not well formed gives
// Damaged; one without pages gives NoPages.
LoadResult load_event_stream(std::string_view json, fonts::FontContext& fonts);

// Walks events twice (the scan-only pass, then the drawing pass) and returns the pages. With a `watch`, the drawing
// pass reports to it, and a stop it requests ends the walk early with the pages finished so far.
std::vector<Page> walk_events(const std::vector<Event>& events, fonts::FontContext& fonts, LoadWatch* watch = nullptr);

} // namespace folio::pubdoc
