#pragma once

#include "app/texture.hpp"
#include "pubdoc/document.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace folio::app {

enum class ZoomMode { WholePage = 0, PageWidth = 1, Custom = 2 };

// A page image on screen: the page and pixel width it was drawn for.
struct ShownImage {
    std::size_t page = 0;
    std::uint32_t pixel_width = 0;
    Texture texture;
};

// A main-view render asked for and not yet answered.
struct PendingImage {
    std::size_t page = 0;
    std::uint32_t pixel_width = 0;
};

// The page viewer's state while a document is shown. Made by the window when a document arrives, with page 0.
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

    std::size_t page_count() const { return document->pages.size(); }
};

// Makes `index` the current page (kept within the document) and asks the strip to scroll to it.
void go_to(ViewerState& viewer, std::size_t index);
void next_page(ViewerState& viewer);
void previous_page(ViewerState& viewer);
void zoom_in(ViewerState& viewer);
void zoom_out(ViewerState& viewer);

} // namespace folio::app
