#pragma once

#include "core/cancel_token.hpp"
#include "core/result.hpp"
#include "fonts/font_context.hpp"
#include "pictures/run_pictures.hpp"
#include "pubdoc/document.hpp"
#include "pubdoc/event.hpp"
#include "pubdoc/load_watch.hpp"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace folio::pubdoc {

using LoadResult = Result<std::shared_ptr<const Document>, LoadError>;

// What a load keeps of the pictures it draws (metafiles, bitmaps, recoloured pictures). Png, for a document that
// stays open: each is encoded once as it is drawn and only the PNG is kept. Pixels, for a conversion that draws each
// page once and then lets the document go: they keep their pixels, so that nothing encodes and decodes them again,
// up to KEPT_PICTURE_PIXELS bytes for the load; those drawn later keep only their PNG. That holds the drawn pictures
// of most publications, while a poster's metafile drawn at 300 dpi (up to 64 MB) keeps only its PNG, so that a
// folder's workers do not each hold one for a whole conversion.
enum class PictureKeeping { Png, Pixels };
inline constexpr std::size_t KEPT_PICTURE_PIXELS = std::size_t(16) << 20;

// Loads a Publisher file: reads it, records the parser's drawing calls, reads the event stream back and walks it
// into pages. Returns the document (never without pages) or the one reason it could not be loaded. Holds no
// state between calls; may run on any thread. `fonts` is only handed on to text layout.
//
// A cancelled `stop` ends the load soon: it is polled before and after the parser runs (the parser itself and a
// picture conversion already started are not interrupted), between events of the walk and before each picture.
// A stopped load gives LoadError::Kind::Stopped, a result the user never needs to see; everything it built is
// released before it returns and it leaves no thread behind. `progress`, when given, is called on this thread
// once the pages are counted, after each finished page and after each converted picture.
//
// `run`, for a load with PictureKeeping::Pixels, gives the large drawings that earlier loads of a conversion run
// made from the same bytes at the same size, and keeps this load's for later ones; the document is the same.
LoadResult load_publication(const std::filesystem::path& path, fonts::FontContext& fonts, const CancelToken& stop = {},
    const LoadProgressSink& progress = {}, PictureKeeping keeping = PictureKeeping::Png,
    pictures::RunPictures* run = nullptr);

// The steps after the parser: reads a recorded event stream and walks it. A stream that is not well formed gives
// Damaged; one without pages gives NoPages.
LoadResult load_event_stream(std::string_view json, fonts::FontContext& fonts,
    PictureKeeping keeping = PictureKeeping::Png, pictures::RunPictures* run = nullptr);

// Walks events twice (the scan-only pass, then the drawing pass) and returns the pages. With a `watch`, the drawing
// pass reports to it, and a stop it requests ends the walk early with the pages finished so far. `store` gives the
// pictures the events name (a new one, for events that carry their pictures as Base64 text, when null).
std::vector<Page> walk_events(const std::vector<Event>& events, fonts::FontContext& fonts, LoadWatch* watch = nullptr,
    PictureKeeping keeping = PictureKeeping::Png, std::shared_ptr<pictures::PictureStore> store = nullptr,
    pictures::RunPictures* run = nullptr);

} // namespace folio::pubdoc
