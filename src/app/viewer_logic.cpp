/*
 * Pure functions that the page viewer calls each frame. They turn a zoom mode, a view size and a
 * page size into a scale. They choose the pixel width to ask the renderer for and decide whether a
 * new request is needed or an arriving answer is kept. They also build the words of the labels,
 * pills and chips. None of them keeps state, so each result follows from its arguments alone and
 * the panels may call them in any order.
 */
#include "app/viewer_logic.hpp"

#include "export/page_facts.hpp"

#include <algorithm>
#include <cmath>

namespace folio::app {

float effective_zoom(
    ZoomMode mode, float zoom, std::optional<std::uint32_t> image_pixel_width, float pixels_per_point, float page_width)
{
    if (mode == ZoomMode::Custom)
        return zoom;
    if (!image_pixel_width || pixels_per_point <= 0)
        return 1.0f;
    // The shown image's pixels, turned into interface points and then page points, divided by the
    // page's width. Example: 1632 pixels at 2 pixels per point is 816 interface points, 816 /
    // (4/3) is 612, and 612 / 612 gives a factor of 1.0.
    return float(*image_pixel_width) / pixels_per_point / POINTS_PER_PAGE_POINT / std::max(page_width, 1.0f);
}

float zoom_step_in(float current)
{
    for (float step : ZOOM_STEPS) {
        // The 0.01 margin stops a value sitting on a step from returning that same step. For 0.995
        // the step 1.0 is not above 1.005, so the answer is 1.25. Above 4, no step qualifies and
        // MAX_ZOOM is returned.
        if (step > current + 0.01f)
            return step;
    }
    return MAX_ZOOM;
}

float zoom_step_out(float current)
{
    for (auto it = ZOOM_STEPS.rbegin(); it != ZOOM_STEPS.rend(); ++it) {
        if (*it < current - 0.01f)
            return *it;
    }
    return MIN_ZOOM;
}

float page_scale(ZoomMode mode, float zoom, Size view, Size page)
{
    // Sides below 1 point count as 1, so a page of zero size never divides by zero.
    float pw = std::max(page.width, 1.0f);
    float ph = std::max(page.height, 1.0f);
    // The usable view is the view less the margin, never below 40. Example: a view 848 wide leaves
    // 800, so a 612-point page at page width gets about 1.307.
    float uw = std::max(view.width - PAGE_MARGIN, 40.0f);
    float uh = std::max(view.height - PAGE_MARGIN, 40.0f);
    switch (mode) {
    case ZoomMode::WholePage:
        return std::min(uw / pw, uh / ph);
    case ZoomMode::PageWidth:
        return uw / pw;
    case ZoomMode::Custom:
        break;
    }
    // Custom mode: a zoom of 1.5 gives 2.0 interface points per page point.
    return zoom * POINTS_PER_PAGE_POINT;
}

std::uint32_t wanted_pixel_width(float displayed_width, float pixels_per_point)
{
    double pixels = double(displayed_width) * double(pixels_per_point);
    // Example: a page shown 800 points wide at 1.25 pixels per point is 1000 pixels; 1000 / 32 =
    // 31.25 rounds to 31, giving 992.
    double rounded = std::round(pixels / 32.0) * 32.0;
    if (!(rounded >= 64.0)) // also catches not-a-number
        return 64;
    return std::uint32_t(std::min(rounded, 8000.0));
}

bool needs_request(std::optional<ImageKey> shown, std::optional<ImageKey> pending, ImageKey wanted)
{
    return shown != wanted && pending != wanted;
}

ResponseUse response_use(
    const renderer::RenderResponse& response, std::size_t page_count, std::optional<ImageKey> pending)
{
    // A thumbnail is kept for any page still within the document. A page image is kept only when
    // it is for the page of the pending request; its width is not compared.
    if (!response.image)
        return ResponseUse::Drop;
    if (response.thumbnail)
        return response.page_index < page_count ? ResponseUse::Thumbnail : ResponseUse::Drop;
    if (pending && pending->page == response.page_index)
        return ResponseUse::PageImage;
    return ResponseUse::Drop;
}

float wheel_zoom(float current, float notches)
{
    // Each notch multiplies by 1.1. Two notches from 1.0 give 1.21, and one notch back gives about
    // 0.909. A NaN result, such as from a NaN notch count, keeps the current factor.
    float zoomed = current * std::pow(1.1f, notches);
    if (std::isnan(zoomed))
        return current;
    return std::clamp(zoomed, MIN_ZOOM, MAX_ZOOM);
}

float scroll_keeping_point(
    float scroll, float pointer, float old_origin, float old_scale, float new_origin, float new_scale)
{
    if (!(old_scale > 0))
        return scroll;
    // Maps the pointer into page points at the old scale and back at the new one. Example: scroll
    // 100, pointer 200, origin 24 and scale 1 give page point 276. At scale 2 with origin 24 the
    // new scroll is 276 × 2 + 24 − 200 = 376.
    float page_point = (scroll + pointer - old_origin) / old_scale;
    return std::max(page_point * new_scale + new_origin - pointer, 0.0f);
}

float page_origin(float page_extent, float view_extent)
{
    // Example: a page 500 wide in an 800 view gets content 800 and origin 150. A page 1000 wide
    // gets content 1048 and origin 24, which is half the margin.
    float content = std::max(page_extent + PAGE_MARGIN, view_extent);
    return (content - page_extent) / 2;
}

std::string page_label(std::size_t page, std::size_t page_count)
{
    return "Page " + std::to_string(page + 1) + " of " + std::to_string(page_count);
}

std::string zoom_percent_text(float zoom)
{
    return std::to_string(std::lround(double(zoom) * 100.0)) + "%";
}

std::string busy_text(std::uint64_t done, std::uint64_t total, std::string_view doing)
{
    // Before the first page is done, or for a job of one, only the word is shown.
    if (total < 2 || done < 1)
        return std::string(doing);
    return std::string(doing) + " " + std::to_string(std::min(done, total)) + " of " + std::to_string(total);
}

std::optional<float> busy_fraction(std::uint64_t done, std::uint64_t total)
{
    if (total < 2 || done < 1)
        return std::nullopt;
    return float(std::min(done, total)) / float(total);
}

std::string unshown_pictures_text(std::uint64_t count)
{
    return count == 1 ? std::string("1 picture can't be shown") : std::to_string(count) + " pictures can't be shown";
}

std::vector<std::string> replaced_font_names(std::span<const pubdoc::Page> pages)
{
    std::vector<std::string> names;
    for (const auto& page : pages) {
        // A linear search over the names kept so far keeps each name once and in first-met order.
        for (const auto& name : page.replaced_fonts) {
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
    }
    return names;
}

std::string fonts_replaced_text(std::size_t count)
{
    return count == 1 ? std::string("1 font replaced") : std::to_string(count) + " fonts replaced";
}

std::string fonts_replaced_hover(const std::vector<std::string>& names)
{
    std::string text = "Not installed on this computer, so a similar font is used: ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += names[i];
    }
    return text;
}

std::string document_facts(std::span<const pubdoc::Page> pages)
{
    std::string text = output::page_count_text(pages.size());
    if (!pages.empty())
        text += "  \u00b7  " + output::paper_size_text(pages.front().width, pages.front().height);
    return text;
}

std::string document_stem(const std::filesystem::path& path, const std::string& fallback)
{
    // An empty stem also falls back, below.
    if (!path.has_filename())
        return fallback;
    std::string stem = path.stem().string();
    return stem.empty() ? fallback : stem;
}

std::filesystem::path document_folder(const std::filesystem::path& path)
{
    return path.parent_path();
}

std::string pixel_size_sentence(float width, float height, int dpi)
{
    auto side = [dpi](float points) {
        // Example: 612 points at 150 dpi gives 612 × 150 / 72 = 1275 pixels. The cap of 1e15 keeps
        // the cast to long long within range.
        double pixels = std::round(double(points) * dpi / 72.0); // halves away from zero
        if (!(pixels >= 1.0)) // also catches not-a-number
            pixels = 1.0;
        return std::to_string((long long)std::min(pixels, 1e15));
    };
    return "Each page is " + side(width) + " \u00d7 " + side(height)
        + " pixels. 300 dpi suits printing; 150 suits the screen and email.";
}

std::string all_pages_choice(std::size_t page_count)
{
    return "All " + std::to_string(page_count) + " pages";
}

std::string one_page_choice(std::size_t page)
{
    return "Page " + std::to_string(page + 1) + " only";
}

std::optional<std::string> pictures_label(std::size_t count)
{
    if (count == 1)
        return std::nullopt;
    return std::to_string(count) + " pictures";
}

} // namespace folio::app
