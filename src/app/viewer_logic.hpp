#pragma once

// The page viewer's arithmetic and texts, without a window: scales, zoom steps, the pixel widths it asks the
// renderer for, and the words of its labels, pills and chips.

#include "pubdoc/document.hpp"
#include "renderer/page_renderer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folio::app {

enum class ZoomMode { WholePage = 0, PageWidth = 1, Custom = 2 };

// The factors the zoom buttons step through.
inline constexpr std::array<float, 11> ZOOM_STEPS { 0.25f, 0.33f, 0.5f, 0.67f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 3.0f,
    4.0f };
inline constexpr float MIN_ZOOM = 0.25f;
inline constexpr float MAX_ZOOM = 4.0f;
// A factor of 1 shows a page at 96 interface points per inch: its printed size on a 96-dpi screen.
inline constexpr float POINTS_PER_PAGE_POINT = 4.0f / 3.0f;
// The space kept around the page in the page view, in interface points.
inline constexpr float PAGE_MARGIN = 48;
inline constexpr std::uint32_t THUMBNAIL_PIXEL_WIDTH = 224;

// A page image by the page and the pixel width it was drawn for.
struct ImageKey {
    std::size_t page = 0;
    std::uint32_t pixel_width = 0;
    friend bool operator==(const ImageKey&, const ImageKey&) = default;
};

// The zoom factor the viewer shows: `zoom` in Custom mode; otherwise the factor at which the shown image's pixels
// cover the page (1 when no image is shown).
float effective_zoom(ZoomMode mode, float zoom, std::optional<std::uint32_t> image_pixel_width, float pixels_per_point,
    float page_width);

// The next step above (below) `current`; values within 0.01 of a step count as that step. Stays at 4 (0.25) at the
// ends.
float zoom_step_in(float current);
float zoom_step_out(float current);

struct Size {
    float width = 0;
    float height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Interface points per page point for a page of `page` points in a view of `view` interface points.
float page_scale(ZoomMode mode, float zoom, Size view, Size page);

// The pixel width to draw a page shown `displayed_width` interface points wide: the nearest multiple of 32, within
// 64..8000, so that small changes of the window do not ask for new images.
std::uint32_t wanted_pixel_width(float displayed_width, float pixels_per_point);

// True when neither the image on screen nor the request waiting for an answer is `wanted`, that is when a new
// main-view request must be sent.
bool needs_request(std::optional<ImageKey> shown, std::optional<ImageKey> pending, ImageKey wanted);

// What the viewer does with a renderer's answer.
enum class ResponseUse {
    Drop,
    Thumbnail, // fills the thumbnail slot of its page
    PageImage, // becomes the image on screen, recorded with the pending width
};
ResponseUse response_use(
    const renderer::RenderResponse& response, std::size_t page_count, std::optional<ImageKey> pending);

// Ctrl+wheel: the factor after `notches` of the wheel (positive zooms in), within 25..400 %.
float wheel_zoom(float current, float notches);

// The scroll offset (along one axis) that keeps the page point under the pointer in place when the page's scale
// changes from `old_scale` to `new_scale` and its offset inside the scrolled content from `old_origin` to
// `new_origin`; `pointer` is the pointer's offset from the view's edge. Never below 0.
float scroll_keeping_point(
    float scroll, float pointer, float old_origin, float old_scale, float new_origin, float new_scale);

// Where the page starts inside the scrolled content along one axis: centred in max(page + 48, view).
float page_origin(float page_extent, float view_extent);

// ---- texts ----

// "Page 3 of 12".
std::string page_label(std::size_t page, std::size_t page_count);
// "125%".
std::string zoom_percent_text(float zoom);
// "Saving", or "Saving 3 of 12" once a page of a job of two or more is done (`done` capped at `total`); "Printing"
// and "Printing 3 of 12" for printing.
std::string busy_text(std::uint64_t done, std::uint64_t total, std::string_view doing = "Saving");
// How full the busy pill's progress bar is, or nothing when it has no fixed fill.
std::optional<float> busy_fraction(std::uint64_t done, std::uint64_t total);
// "1 picture can't be shown", "3 pictures can't be shown".
std::string unshown_pictures_text(std::uint64_t count);
inline constexpr const char* UNSHOWN_PICTURES_HOVER
    = "These pictures are in a format this app cannot draw, so they are left out here and in the PDF.";
// The names of the replaced fonts over all pages, each once (compared exactly), in the order first met.
std::vector<std::string> replaced_font_names(std::span<const pubdoc::Page> pages);
// "1 font replaced", "4 fonts replaced".
std::string fonts_replaced_text(std::size_t count);
// "Not installed on this computer, so a similar font is used: Bodoni, Futura".
std::string fonts_replaced_hover(const std::vector<std::string>& names);
inline constexpr const char* REDRAWN_NOTICE
    = "Pages are redrawn from the file. WordArt and some effects can look different from Publisher.";
// The page count and paper size under the document's name: "4 pages  ·  Letter".
std::string document_facts(std::span<const pubdoc::Page> pages);

// ---- saving ----

// The file name without its extension, or `fallback` when the path has no file name.
std::string document_stem(const std::filesystem::path& path, const std::string& fallback);
// The folder that holds the document, if any.
std::filesystem::path document_folder(const std::filesystem::path& path);
// "Each page is 1275 × 1650 pixels. 300 dpi suits printing; 150 suits the screen and email." for a page of
// `width` × `height` points at `dpi` (each side at least 1 pixel).
std::string pixel_size_sentence(float width, float height, int dpi);
// "All 12 pages" and "Page 3 only" (page from 0).
std::string all_pages_choice(std::size_t page_count);
std::string one_page_choice(std::size_t page);
// The label of a pictures job: "12 pictures", nothing for one picture.
std::optional<std::string> pictures_label(std::size_t count);
// The resolutions offered as chips beside the field.
inline constexpr std::array<int, 3> DPI_CHIPS { 96, 150, 300 };

} // namespace folio::app
