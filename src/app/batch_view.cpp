// Until the batch view exists, `Batch` shows its file count and takes the statuses of a run.
#include "app/batch_view.hpp"

#include "app/app.hpp"
#include "theme/controls.hpp"
#include "theme/theme.hpp"

#include <imgui.h>

namespace folio::app {

void poll_batch_view(App&, Batch& batch)
{
    output::poll_batch(batch.state);
}

void draw_batch(App&, Batch& batch)
{
    const theme::Palette& p = theme::palette();
    auto texts = output::batch_view_texts(batch.state, false, {});
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 16, ImGui::GetCursorPosY() + 16));
    theme::text(texts.title, theme::Family::Semibold, theme::SIZE_HEADING, p.text);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 16);
    theme::text(texts.subtitle, theme::Family::Regular, theme::SIZE_BODY, p.text_muted);
}

} // namespace folio::app
