// Until the page viewer's panels exist, `Viewing` shows the current page alone, fitted into the window.
#include "app/viewer_panels.hpp"

#include "app/app.hpp"
#include "theme/controls.hpp"
#include "theme/theme.hpp"

#include <algorithm>
#include <cmath>
#include <imgui.h>

namespace folio::app {

void draw_viewer(App& app, ViewerState& viewer)
{
    const theme::Palette& p = theme::palette();
    ImVec2 origin = ImGui::GetCursorScreenPos();
    ImVec2 area = ImGui::GetContentRegionAvail();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled(origin, ImVec2(origin.x + area.x, origin.y + area.y), theme::to_imgui(p.page_backdrop));

    const pubdoc::Page& page = viewer.document->pages[viewer.page];
    float pw = std::max(page.width, 1.f), ph = std::max(page.height, 1.f);
    float uw = std::max(area.x - 48, 40.f), uh = std::max(area.y - 48, 40.f);
    float scale = std::min(uw / pw, uh / ph);
    ImVec2 size(pw * scale, ph * scale);
    float pixels_per_point = ImGui::GetIO().DisplayFramebufferScale.x;
    float wanted = std::round(size.x * pixels_per_point / 32) * 32;
    auto pixel_width = std::uint32_t(std::clamp(wanted, 64.f, 8000.f));
    bool shown = viewer.image && viewer.image->page == viewer.page && viewer.image->pixel_width == pixel_width;
    bool asked = viewer.pending && viewer.pending->page == viewer.page && viewer.pending->pixel_width == pixel_width;
    if (!shown && !asked) {
        app.render_queue->submit(
            { renderer::page_list(viewer.document), viewer.generation, viewer.page, pixel_width, false });
        viewer.pending = PendingImage { viewer.page, pixel_width };
    }

    ImVec2 min(std::round(origin.x + (area.x - size.x) / 2), std::round(origin.y + (area.y - size.y) / 2));
    ImVec2 max(min.x + size.x, min.y + size.y);
    theme::page_card(list, min, max, p.page_outline);
    if (viewer.image && viewer.image->page == viewer.page)
        list.AddImage(viewer.image->texture.imgui_id(), min, max);
    else if (viewer.page < viewer.thumbnails.size() && viewer.thumbnails[viewer.page])
        list.AddImage(viewer.thumbnails[viewer.page].imgui_id(), min, max);
    ImGui::Dummy(area);
}

void take_response(ViewerState& viewer, renderer::RenderResponse response)
{
    if (!response.image)
        return;
    if (response.thumbnail) {
        if (response.page_index < viewer.thumbnails.size())
            viewer.thumbnails[response.page_index] = Texture::from_page_image(*response.image);
        return;
    }
    if (!viewer.pending || viewer.pending->page != response.page_index)
        return;
    viewer.image
        = ShownImage { response.page_index, viewer.pending->pixel_width, Texture::from_page_image(*response.image) };
}

} // namespace folio::app
