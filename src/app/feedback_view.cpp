// The feedback link in the footer and the sheet it opens.
#include "app/feedback_view.hpp"

#include "app/app.hpp"
#include "feedback/feedback_request.hpp"
#include "theme/controls.hpp"
#include "theme/theme.hpp"

#include <algorithm>
#include <imgui.h>
#include <imgui_stdlib.h>

namespace folio::app {

using feedback::FeedbackText;
using feedback::FormStage;
using theme::Family;

namespace {

    // This one ID must be shared by OpenPopup, IsPopupOpen and BeginPopupModal, or the modal never
    // appears.
    constexpr const char* SHEET_ID = "feedback";

    ImU32 col(std::uint32_t rgb, std::uint8_t alpha = 255)
    {
        return theme::to_imgui(rgb, alpha);
    }

    // The sheet sets vertical item spacing to zero, so these dummies alone decide the gaps between
    // rows.
    void gap(float height)
    {
        ImGui::Dummy(ImVec2(0, height));
    }

    std::string text_of(FeedbackText which)
    {
        return std::string(feedback::feedback_text(which));
    }

    // Keeps the note within its limit: typed characters are refused once it is full, and a paste that would go
    // beyond it is cut.
    int limit_note(ImGuiInputTextCallbackData* data)
    {
        // ImGui discards a typed character when this event returns nonzero. UserData is &form.note
        // as it was before the character, counted by feedback::character_count rather than in
        // bytes.
        if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
            std::string_view text(data->UserData ? static_cast<std::string*>(data->UserData)->c_str() : "");
            return feedback::character_count(text) >= feedback::NOTE_LIMIT ? 1 : 0;
        }
        // The edit event fires after a change such as a paste. When the text is over the limit,
        // everything past the byte length that feedback::limit_note keeps is deleted from the
        // buffer.
        if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
            std::string_view text(data->Buf, std::size_t(data->BufTextLen));
            if (feedback::character_count(text) > feedback::NOTE_LIMIT) {
                std::size_t keep = feedback::limit_note(std::string(text)).size();
                data->DeleteChars(int(keep), data->BufTextLen - int(keep));
            }
        }
        return 0;
    }

} // namespace

// When feedback::feedback_service gives nothing, the sender stays empty and neither the link nor
// the sheet is drawn.
std::optional<feedback::SenderOptions> FeedbackView::default_sender()
{
    auto service = feedback::feedback_service();
    if (!service)
        return std::nullopt;
    feedback::SenderOptions options;
    options.service = *service;
    return options;
}

void poll_feedback(App& app)
{
    feedback::poll_form(app.feedback.form);
}

void draw_feedback_link(App& app, float right_edge)
{
    if (!app.feedback.sender)
        return;
    const theme::Palette& p = theme::palette();
    std::string link = text_of(FeedbackText::Link);
    float width = theme::text_width(link, Family::Regular, theme::SIZE_SECONDARY);
    // The link is placed at right_edge minus its width, on the line where the cursor stands.
    ImVec2 at(right_edge - width, ImGui::GetCursorScreenPos().y);
    ImGui::SetCursorScreenPos(at);
    ImGui::PushFont(theme::font(Family::Regular, theme::SIZE_SECONDARY));
    // The invisible button supplies hover and click, and its height is 1.3 times the text size.
    ImGui::InvisibleButton("feedback-link", ImVec2(width, theme::SIZE_SECONDARY * 1.3f));
    bool hovered = ImGui::IsItemHovered();
    bool clicked = ImGui::IsItemClicked();
    ImGui::PopFont();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    std::uint32_t ink = hovered ? p.accent_strong : p.accent;
    list.AddText(theme::font(Family::Regular, theme::SIZE_SECONDARY), theme::SIZE_SECONDARY, at, col(ink), link.data(),
        link.data() + link.size());
    if (hovered) {
        // The underline and the hand cursor appear only while hovered.
        float base = at.y + theme::SIZE_SECONDARY * 1.15f;
        list.AddLine(ImVec2(at.x, base), ImVec2(at.x + width, base), col(ink));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (clicked) {
        feedback::open_form(app.feedback.form);
        // A repaint is asked for at once, so the sheet opened here is drawn without waiting for
        // input.
        app.repaint_within(0);
    }
}

void draw_feedback_sheet(App& app)
{
    feedback::FeedbackForm& form = app.feedback.form;
    if (form.stage == FormStage::Closed || !app.feedback.sender)
        return;
    const theme::Palette& p = theme::palette();
    ImGuiIO& io = ImGui::GetIO();
    // For example, a 1000-point display gives 380, and a 250-point display still gives 240. The
    // window adds 40 for the 20-point padding on each side.
    float content = std::clamp(io.DisplaySize.x - 80, 240.f, 380.f);

    // The popup is opened only when it is not open already, so it is not reopened every frame.
    if (!ImGui::IsPopupOpen(SHEET_ID))
        ImGui::OpenPopup(SHEET_ID);
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // A height of 0 lets AlwaysAutoResize fit the height to the contents.
    ImGui::SetNextWindowSize(ImVec2(content + 40, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 20));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, col(p.surface));
    ImGui::PushStyleColor(ImGuiCol_Border, col(p.border));
    bool shown = ImGui::BeginPopupModal(SHEET_ID, nullptr,
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove
            | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
    // The window takes these styles at Begin, so they are popped before the contents. The counts
    // must match the two colours and three variables pushed above.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    // ImGui allows EndPopup only after BeginPopupModal returned true.
    if (!shown)
        return;
    // Gaps in the sheet are exact: no spacing is added between items.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));

    // Buttons only set these flags. They are acted on after drawing, so every path reaches the
    // style pops and EndPopup.
    bool close = false;
    bool send = false;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + content);
    theme::text(text_of(FeedbackText::Title), Family::Semibold, theme::SIZE_HEADING, p.text);
    gap(4);
    if (form.stage == FormStage::Sent) {
        theme::wrapped_text(text_of(FeedbackText::Thanks), Family::Regular, theme::SIZE_BODY, p.text_muted);
        gap(16);
        if (theme::primary_button(text_of(FeedbackText::Close).c_str(), 120))
            close = true;
    } else {
        // While sending, the note is read-only and Cancel is disabled.
        bool sending = form.stage == FormStage::Sending;
        theme::wrapped_text(text_of(FeedbackText::Introduction), Family::Regular, theme::SIZE_BODY, p.text_muted);
        gap(12);
        // The box is four text lines plus 16, which is the 8-point vertical frame padding on each
        // side.
        float line = ImGui::GetTextLineHeight();
        ImVec2 box_at = ImGui::GetCursorScreenPos();
        ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackCharFilter | ImGuiInputTextFlags_CallbackEdit;
        if (sending)
            flags |= ImGuiInputTextFlags_ReadOnly;
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 8));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, col(p.control));
        if (ImGui::IsWindowAppearing())
            ImGui::SetKeyboardFocusHere();
        // imgui_stdlib passes the last argument to limit_note as UserData, and the character
        // filter reads it there.
        ImGui::InputTextMultiline("##note", &form.note, ImVec2(content, line * 4 + 16), flags, limit_note, &form.note);
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        // The hint is offset by the frame padding (10, 8) so it sits where typed text would start.
        if (form.note.empty()) {
            std::string hint = text_of(FeedbackText::Hint);
            ImGui::GetWindowDrawList()->AddText(
                ImVec2(box_at.x + 10, box_at.y + 8), col(p.text_muted), hint.data(), hint.data() + hint.size());
        }
        if (form.error) {
            gap(6);
            theme::wrapped_text(*form.error, Family::Regular, theme::SIZE_SECONDARY, p.danger);
        }
        gap(14);
        // The "##send" suffix keeps the button's ID fixed while its label changes between Send and
        // Sending.
        std::string send_label = text_of(sending ? FeedbackText::Sending : FeedbackText::Send) + "##send";
        if (theme::primary_button(
                send_label.c_str(), 120, feedback::can_send(form) ? theme::Enabled::Yes : theme::Enabled::No))
            send = true;
        ImGui::SameLine(0, 8);
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6);
        if (theme::secondary_button(text_of(FeedbackText::Cancel).c_str(), theme::Symbol::None,
                sending ? theme::Enabled::No : theme::Enabled::Yes))
            close = true;
    }
    ImGui::PopTextWrapPos();
    ImGui::PopStyleVar();

    // Escape, or a click outside the sheet, closes it as Cancel does.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
        close = true;
    // (Not on the frame the sheet appears: the click that opened it is still the frame's click.)
    if (!ImGui::IsWindowAppearing() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)
        && !ImGui::IsMouseHoveringRect(ImGui::GetWindowPos(),
            ImVec2(
                ImGui::GetWindowPos().x + ImGui::GetWindowWidth(), ImGui::GetWindowPos().y + ImGui::GetWindowHeight()),
            false))
        close = true;

    if (send || close)
        app.repaint_within(0);
    if (send) {
        auto options = *app.feedback.sender;
        feedback::send_note(form, app.version,
            [&](std::string body) { return feedback::start_sender(std::move(body), options, app.repaint); });
    }
    // The ImGui popup closes only when feedback::close_form returns true; otherwise the sheet
    // stays.
    if (close && feedback::close_form(form))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

} // namespace folio::app
