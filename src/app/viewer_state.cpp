#include "app/viewer_state.hpp"

#include <algorithm>

namespace folio::app {

void go_to(ViewerState& viewer, std::size_t index)
{
    std::size_t last = viewer.page_count() == 0 ? 0 : viewer.page_count() - 1;
    index = std::min(index, last);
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
    if (viewer.page > 0)
        go_to(viewer, viewer.page - 1);
}

// FIXME: the zoom steps come with the page viewer.
void zoom_in(ViewerState& viewer)
{
    viewer.zoom_mode = ZoomMode::Custom;
    viewer.zoom = std::min(viewer.zoom * 1.25f, 4.f);
}

void zoom_out(ViewerState& viewer)
{
    viewer.zoom_mode = ZoomMode::Custom;
    viewer.zoom = std::max(viewer.zoom / 1.25f, 0.25f);
}

} // namespace folio::app
