#pragma once

#include "app/find_logic.hpp"
#include "app/texture.hpp"
#include "app/viewer_logic.hpp"
#include "pubdoc/document.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace folio::app {

// A page image on screen: the page and pixel width it was drawn for.
struct ShownImage {
    std::size_t page = 0;
    std::uint32_t pixel_width = 0;
    Texture texture;

    ImageKey key() const { return { page, pixel_width }; }
};

// The find field of the viewer bar and what it found.
struct FindState {
    bool open = false;
    bool take_focus = false; // the field takes the keyboard focus, its text selected, when next drawn
    bool caret_to_end = false; // with take_focus: nothing selected, the caret after the text (after Enter)
    int focus_frames = 0; // frames in which the focus asked for is on its way to the field
    bool has_focus = false; // the field had the keyboard focus in the last frame (or is about to get it)
    std::string query; // as typed
    std::vector<pubdoc::TextMatch> matches; // of `query`, in reading order
    std::optional<std::size_t> current; // the match shown; present whenever there are matches
    bool scroll_to_match = false; // the page view scrolls the current match into view and clears this
};

// A main-view render asked for and not yet answered.
using PendingImage = ImageKey;

// The page viewer's state while a document is shown. Made by the window when a document arrives, with page 0.
// Only one full page image is held at a time (the one on screen); the thumbnails are 224 pixels wide, so a document
// of hundreds of pages holds hundreds of small textures and one large one. Textures go with the state.
struct ViewerState {
    std::shared_ptr<const pubdoc::Document> document; // never null
    std::filesystem::path path;
    std::string name; // the display name of the path
    std::uint64_t generation = 0; // the window's document counter when this document was shown
    std::size_t page = 0; // always below the page count
    ZoomMode zoom_mode = ZoomMode::WholePage;
    float zoom = 1; // the factor with ZoomMode::Custom
    std::optional<ShownImage> image;
    std::optional<PendingImage> pending;
    std::vector<Texture> thumbnails; // one per page; empty until it arrives
    bool text_menu_open = false;
    bool scroll_to_current = false; // the thumbnail strip brings the current page into view and clears this
    float pixels_per_point = 1; // of the screen the page view was last drawn on
    FindState find;

    std::size_t page_count() const { return document->pages.size(); }
    const pubdoc::Page& current_page() const { return document->pages[page]; }
};

// Makes `index` the current page (kept within the document) and asks the strip to scroll to it.
void go_to(ViewerState& viewer, std::size_t index);
void next_page(ViewerState& viewer);
void previous_page(ViewerState& viewer);
// The zoom shown in the view tools: the Custom factor, or what the image on screen is drawn at.
float effective_zoom(const ViewerState& viewer);
// One step of ZOOM_STEPS up or down from the effective zoom; the mode becomes Custom.
void zoom_in(ViewerState& viewer);
void zoom_out(ViewerState& viewer);

// Ctrl+F: opens the find field (or takes the focus back to it) with its text selected.
void open_find(ViewerState& viewer);
// Escape: closes the field; the matches are no longer shown, and the query comes back with the field.
void close_find(ViewerState& viewer);
// Finds every occurrence of `query` and shows the first on the current page or after it.
void set_find_query(ViewerState& viewer, std::string query);
// Enter, F3 (forward); Shift+Enter, Shift+F3: shows the next or previous match, turning the page when needed.
void find_next(ViewerState& viewer, bool forward);

} // namespace folio::app
