/*
 * Moves the viewer between pages, zoom steps and find matches by editing ViewerState. Every page
 * change goes through go_to, which clamps the index and raises scroll_to_current for the thumbnail
 * strip. Each new query searches the whole document again. Showing a match turns to its page and
 * raises scroll_to_match for the page view.
 */
#include "app/viewer_state.hpp"

#include "pubdoc/text_find.hpp"

#include <algorithm>

namespace folio::app {

void go_to(ViewerState& viewer, std::size_t index)
{
    // With no pages, last is 0 instead of wrapping below zero. With 5 pages it is 4, so
    // go_to(viewer, 9) lands on page 4.
    std::size_t last = viewer.page_count() == 0 ? 0 : viewer.page_count() - 1;
    index = std::min(index, last);
    // The scroll request is raised only on a real change, so asking for the current page, or past
    // the last one, leaves the strip where the user put it.
    if (index != viewer.page) {
        viewer.page = index;
        viewer.scroll_to_current = true;
    }
}

void next_page(ViewerState& viewer)
{
    go_to(viewer, viewer.page + 1);
}

void previous_page(ViewerState& viewer)
{
    // Guarded because page is unsigned: 0 minus 1 would wrap to the largest value, which go_to
    // would then clamp to the last page.
    if (viewer.page > 0)
        go_to(viewer, viewer.page - 1);
}

float effective_zoom(const ViewerState& viewer)
{
    std::optional<std::uint32_t> width;
    float page_width = viewer.current_page().width;
    // The image on screen may belong to another page than the current one, so its own page's width
    // is paired with its pixel width.
    if (viewer.image) {
        width = viewer.image->pixel_width;
        page_width = viewer.document->pages[viewer.image->page].width;
    }
    return app::effective_zoom(viewer.zoom_mode, viewer.zoom, width, viewer.pixels_per_point, page_width);
}

void zoom_in(ViewerState& viewer)
{
    // Stepping from the effective zoom makes a step out of a fitted mode start from the size
    // actually shown.
    viewer.zoom = zoom_step_in(effective_zoom(viewer));
    viewer.zoom_mode = ZoomMode::Custom;
}

void zoom_out(ViewerState& viewer)
{
    viewer.zoom = zoom_step_out(effective_zoom(viewer));
    viewer.zoom_mode = ZoomMode::Custom;
}

namespace {

    void show_current_match(ViewerState& viewer)
    {
        FindState& find = viewer.find;
        if (!find.current)
            return;
        // current indexes matches, so it has to be recomputed whenever matches is replaced, as
        // set_find_query does.
        go_to(viewer, find.matches[*find.current].page);
        find.scroll_to_match = true;
    }

} // namespace

void open_find(ViewerState& viewer)
{
    viewer.find.open = true;
    viewer.find.take_focus = true;
    viewer.find.caret_to_end = false;
}

void close_find(ViewerState& viewer)
{
    viewer.find.open = false;
    viewer.find.take_focus = false;
    viewer.find.caret_to_end = false;
    viewer.find.focus_frames = 0;
    viewer.find.has_focus = false;
    viewer.find.scroll_to_match = false;
}

void set_find_query(ViewerState& viewer, std::string query)
{
    FindState& find = viewer.find;
    find.query = std::move(query);
    find.matches = pubdoc::find_text(*viewer.document, find.query);
    find.current = first_match_from(find.matches, viewer.page);
    show_current_match(viewer);
}

void find_next(ViewerState& viewer, bool forward)
{
    FindState& find = viewer.find;
    find.current = step_match(find.matches, find.current, viewer.page, forward);
    show_current_match(viewer);
}

} // namespace folio::app
