/*
 * Draws one ImGui window over the whole display each frame. A footer strip runs along the bottom,
 * and above it the App's state is shown as the viewer, a batch run or the welcome screen; overlay
 * dialogs follow. The welcome screen is a card with a drawn page symbol and a text block that
 * follows the App's state (loading, a failed open, or the idle prompt). Below it a second card
 * lists recent files that still exist on disk. Welcome buttons only record a WelcomeAction; the
 * dialogs they lead to run after the child region is closed.
 */
#include "app/main_window.hpp"

#include "app/app.hpp"
#include "app/viewer_panels.hpp"
#include "theme/controls.hpp"
#include "theme/theme.hpp"

#include <algorithm>
#include <cmath>
#include <imgui.h>
#include <system_error>

namespace folio::app {

namespace fs = std::filesystem;
using theme::Family;

namespace {

    // Panels are fixed layout regions: no title bar, moving, saved position, raising on focus or
    // scrolling.
    constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
        | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar
        | ImGuiWindowFlags_NoScrollWithMouse;

    constexpr float FOOTER_ROW = 24;
    // The 24-point row plus the 8-point top and bottom margins that draw_footer passes to
    // begin_panel: 40 in all.
    constexpr float FOOTER_HEIGHT = 8 + FOOTER_ROW + 8;

    ImU32 col(std::uint32_t rgb, std::uint8_t alpha = 255)
    {
        return theme::to_imgui(rgb, alpha);
    }

    // A child region at the cursor, filled with `fill`, with inner margins.
    bool begin_panel(const char* id, ImVec2 size, std::uint32_t fill, ImVec2 margins)
    {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, col(fill));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margins);
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0);
        // The pushed styles apply while BeginChild sets up the child and are popped straight
        // after, so widgets inside get the normal style. Callers must call EndChild whatever this
        // returns, as ImGui requires.
        bool open = ImGui::BeginChild(id, size, false, PANEL_FLAGS | ImGuiWindowFlags_AlwaysUseWindowPadding);
        ImGui::PopStyleVar(3);
        ImGui::PopStyleColor();
        return open;
    }

    // ---- footer ----------------------------------------------------------------------------------------------

    void draw_footer(App& app)
    {
        const theme::Palette& p = theme::palette();
        ImVec2 size(ImGui::GetContentRegionAvail().x, FOOTER_HEIGHT);
        if (begin_panel("footer", size, p.background, ImVec2(16, 8))) {
            float row_top = ImGui::GetCursorPosY();
            ImGui::PushFont(theme::font(Family::Regular, theme::SIZE_SECONDARY));
            // Vertical frame padding centres the checkbox in the 24-point row: a 13-point font
            // gives (24 - 13) / 2 = 5.5 on each side.
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, (FOOTER_ROW - ImGui::GetFontSize()) / 2));
            ImGui::PushStyleColor(ImGuiCol_FrameBg, col(p.control_strong));
            ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, col(p.control_hover));
            ImGui::PushStyleColor(ImGuiCol_FrameBgActive, col(p.accent_soft));
            // Settings are written as soon as the box changes.
            if (ImGui::Checkbox("Automatically update", &app.settings.auto_update))
                app.save_settings();
            theme::hover_text("Checks for new versions about once a day and installs them in the background.");
            ImGui::PopStyleColor(3);
            ImGui::PopStyleVar();
            ImGui::PopFont();

            std::string version = "v" + app.version;
            float width = theme::text_width(version, Family::Regular, theme::SIZE_SECONDARY);
            float right = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - 16;
            // The version is right-aligned 16 points from the panel's right edge. It is centred in
            // the row taking a line as 1.2 times the font size.
            float text_top = row_top + (FOOTER_ROW - theme::SIZE_SECONDARY * 1.2f) / 2;
            ImGui::SetCursorScreenPos(ImVec2(right - width, ImGui::GetWindowPos().y + text_top));
            theme::text(version, Family::Regular, theme::SIZE_SECONDARY, p.text_muted);
            ImGui::SetCursorScreenPos(ImVec2(right - width - 8, ImGui::GetWindowPos().y + text_top));
            // The feedback link's right edge is passed in as 8 points left of the version text.
            draw_feedback_link(app, right - width - 8);
        }
        ImGui::EndChild();
    }

    // ---- welcome screen --------------------------------------------------------------------------------------

    // A sheet of paper with a folded corner and lines of text, centred in `min`..`max`.
    void draw_page_symbol(ImDrawList& list, ImVec2 min, ImVec2 max)
    {
        const theme::Palette& p = theme::palette();
        // The symbol is 24 points shorter than the area, capped at 170, and 0.77 as wide as it is
        // tall. Its left and top edges are rounded to whole units.
        float h = std::min(max.y - min.y - 24, 170.f);
        float w = h * 0.77f;
        ImVec2 c((min.x + max.x) / 2, (min.y + max.y) / 2);
        float l = std::round(c.x - w / 2), t = std::round(c.y - h / 2), r = l + w, b = t + h;
        float fold = w * 0.24f;
        ImVec2 outline[] = { { l, t }, { r - fold, t }, { r, t + fold }, { r, b }, { l, b } };
        list.AddConvexPolyFilled(outline, 5, col(p.surface));
        // The surface fill lies under the accent_soft fill, so if accent_soft has any transparency
        // it blends with the surface rather than with the card.
        list.AddConvexPolyFilled(outline, 5, col(p.accent_soft));
        list.AddPolyline(outline, 5, col(p.accent), ImDrawFlags_Closed, 2);
        ImVec2 corner[] = { { r - fold, t }, { r - fold, t + fold }, { r, t + fold } };
        list.AddPolyline(corner, 3, col(p.accent), ImDrawFlags_None, 2);
        float x0 = l + w * 0.16f, x1 = r - w * 0.16f;
        float y = t + fold + h * 0.1f;
        // One heading bar 60% of the text width, then four thinner lines, the last 55% wide.
        list.AddRectFilled(ImVec2(x0, y), ImVec2(x0 + (x1 - x0) * 0.6f, y + 6), col(p.accent), 3);
        for (int i = 0; i < 4; ++i) {
            y += h * 0.11f;
            float end = i == 3 ? x0 + (x1 - x0) * 0.55f : x1;
            list.AddRectFilled(ImVec2(x0, y), ImVec2(end, y + 3), col(p.accent, 140), 1.5f);
        }
    }

    struct Card {
        ImVec2 min;
        ImVec2 max;
    };

    Card draw_card_frame(float width, float height)
    {
        // The frame is drawn at the cursor; callers place its content from the returned min and
        // max.
        ImVec2 min = ImGui::GetCursorScreenPos();
        ImVec2 max(min.x + width, min.y + height);
        theme::surface_card(*ImGui::GetWindowDrawList(), min, max);
        return { min, max };
    }

    void gap(float height)
    {
        // Callers pass the wanted gap less ItemSpacing.y, because ImGui adds the spacing after the
        // Dummy; the visible gap is then exactly the amount.
        ImGui::Dummy(ImVec2(0, height));
    }

    // The text block of the main card; `width` is the room it has. Returns what the user asked for.
    enum class WelcomeAction { None, Open, ConvertFolder };

    // Picks its content by the App's state. Loading shows the name and an unfilled bar. OpenFailed
    // shows the error with two buttons. Any other state shows the prompt.
    WelcomeAction draw_card_text(App& app, float width)
    {
        const theme::Palette& p = theme::palette();
        WelcomeAction action = WelcomeAction::None;
        // Wrapping ends `width` points right of the current x, so wrapped text stays inside the
        // card.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        if (auto* loading = std::get_if<Loading>(&app.state)) {
            theme::cut_label("Opening " + loading->name, width, Family::Semibold, theme::SIZE_HEADING, p.text);
            gap(8 - ImGui::GetStyle().ItemSpacing.y);
            theme::wrapped_text(
                "Reading the pages and the pictures on them.", Family::Regular, theme::SIZE_BODY, p.text_muted);
            gap(16 - ImGui::GetStyle().ItemSpacing.y);
            // The bar is at most 320 points wide and gets no fraction.
            theme::progress_bar(std::min(320.f, width), 6, std::nullopt);
        } else if (auto* failed = std::get_if<OpenFailed>(&app.state)) {
            ImVec2 at = ImGui::GetCursorScreenPos();
            theme::draw_symbol(
                *ImGui::GetWindowDrawList(), theme::Symbol::Error, ImVec2(at.x + 10, at.y + 14), col(p.danger));
            // The Dummy reserves a 20 × 28 box for the symbol centred at x + 10. The title then
            // goes on the same line, moved back up to 2 points below the box's top.
            ImGui::Dummy(ImVec2(20, 28));
            ImGui::SameLine(0, 8);
            ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y + 2));
            // A long name is cut, never the words after it.
            const std::string suffix = " could not be opened";
            // The room for the title is the width less 28 (the 20-point symbol and an 8-point gap)
            // and less the suffix's width. For example, width 400 with a 180-point suffix leaves
            // 192 for the title.
            float room = width - 28 - theme::text_width(suffix, Family::Semibold, theme::SIZE_HEADING);
            theme::current().fonts().need_text(failed->title);
            std::string title = theme::cut_text(failed->title, room,
                [](std::string_view t) { return theme::text_width(t, Family::Semibold, theme::SIZE_HEADING); });
            theme::text(title + suffix, Family::Semibold, theme::SIZE_HEADING, p.text);
            gap(8 - ImGui::GetStyle().ItemSpacing.y);
            theme::wrapped_text(failed->message, Family::Regular, theme::SIZE_BODY, p.text_muted);
            gap(20 - ImGui::GetStyle().ItemSpacing.y);
            if (theme::primary_button("Open another file"))
                action = WelcomeAction::Open;
            ImGui::SameLine(0, 8);
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 6);
            if (theme::secondary_button("Convert a folder"))
                action = WelcomeAction::ConvertFolder;
        } else {
            theme::text("Open a Publisher file", Family::Semibold, theme::SIZE_HEADING, p.text);
            gap(8 - ImGui::GetStyle().ItemSpacing.y);
            theme::wrapped_text("Drag a .pub file here to see its pages and save them as PDF or pictures. Drop a "
                                "folder to turn every Publisher file in it into a PDF.",
                Family::Regular, theme::SIZE_BODY, p.text_muted);
            gap(20 - ImGui::GetStyle().ItemSpacing.y);
            // The row's y is kept so the secondary button can sit 6 points lower than the primary
            // one. The note below goes 58 points under the row: a 44-point row plus 14.
            float row = ImGui::GetCursorPosY();
            if (theme::primary_button("Open a Publisher file##welcome"))
                action = WelcomeAction::Open;
            ImGui::SameLine(0, 8);
            ImGui::SetCursorPosY(row + 6);
            if (theme::secondary_button("Convert a folder"))
                action = WelcomeAction::ConvertFolder;
            ImGui::SetCursorPosY(row + 44 + 14);
            theme::text("Reads files from Publisher 98 to 2021. Nothing is uploaded.", Family::Regular,
                theme::SIZE_SECONDARY, p.text_muted);
        }
        ImGui::PopTextWrapPos();
        return action;
    }

    struct RecentEntry {
        fs::path path;
        std::string name;
        std::string folder;
    };

    // Only paths that are regular files at this moment are listed. A failed check, such as a
    // missing file, skips the entry rather than throwing. Settings are not changed.
    std::vector<RecentEntry> existing_recent(const Settings& settings)
    {
        std::vector<RecentEntry> entries;
        for (const std::string& text : settings.recent) {
            std::error_code error;
            fs::path path(text);
            if (!fs::is_regular_file(path, error))
                continue;
            entries.push_back({ path, display_name(path), path.parent_path().string() });
        }
        return entries;
    }

    void draw_recent_card(App& app, const std::vector<RecentEntry>& entries, float width)
    {
        const theme::Palette& p = theme::palette();
        // 32 points per row plus 48 for the label and the margins: three entries give 144.
        float height = float(entries.size()) * 32 + 48;
        Card card = draw_card_frame(width, height);
        ImGui::SetCursorScreenPos(ImVec2(card.min.x + 16, card.min.y + 12));
        theme::section_label("Recent files", p.text_muted);
        float top = card.min.y + 12 + 24;
        float row_width = width - 32;
        std::optional<fs::path> chosen;
        ImDrawList& list = *ImGui::GetWindowDrawList();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const RecentEntry& entry = entries[i];
            ImVec2 min(card.min.x + 16, top + float(i) * 32);
            ImGui::SetCursorScreenPos(min);
            ImGui::PushID(int(i));
            // The invisible button takes clicks and hover for the whole row. PushID(i) keeps each
            // row's id distinct, since all rows share the label.
            bool clicked = ImGui::InvisibleButton("recent", ImVec2(row_width, 32));
            bool hovered = ImGui::IsItemHovered();
            ImGui::PopID();
            if (hovered) {
                list.AddRectFilled(min, ImVec2(min.x + row_width, min.y + 32), col(p.surface_alt), 8);
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            }
            if (clicked)
                chosen = entry.path;
            theme::draw_symbol(list, theme::Symbol::Document, ImVec2(min.x + 14, min.y + 16), col(p.text_muted), 0.9f);
            float name_top = min.y + 16 - theme::SIZE_BODY * 0.62f;
            ImGui::SetCursorScreenPos(ImVec2(min.x + 32, name_top));
            // The name gets at most 45% of the row. The folder takes what is left after a 12-point
            // gap and a 16-point right margin, and is skipped when no more than 1 point remains.
            float name_width
                = theme::cut_label(entry.name, row_width * 0.45f, Family::Regular, theme::SIZE_BODY, p.text);
            float folder_x = min.x + 32 + name_width + 12;
            float room = min.x + row_width - folder_x - 16;
            if (room > 1) {
                ImGui::SetCursorScreenPos(ImVec2(folder_x, min.y + 16 - theme::SIZE_SECONDARY * 0.6f));
                theme::cut_label(entry.folder, room, Family::Regular, theme::SIZE_SECONDARY, p.text_muted);
            }
        }
        ImGui::SetCursorScreenPos(ImVec2(card.min.x, card.max.y));
        // The cursor moves below the card, and a zero-height Dummy records the card's extent in
        // the child's layout.
        ImGui::Dummy(ImVec2(width, 0));
        // The chosen file opens after every row has been drawn from the list.
        if (chosen)
            app.open_file(*chosen);
    }

    void draw_welcome(App& app)
    {
        const theme::Palette& p = theme::palette();
        if (!begin_panel("welcome", ImGui::GetContentRegionAvail(), p.background, ImVec2(16, 16))) {
            // EndChild is needed even when BeginChild returns false.
            ImGui::EndChild();
            return;
        }
        ImVec2 avail = ImGui::GetContentRegionAvail();
        float width = std::min(avail.x, 760.f);
        // The cards are at most 760 points wide and centred in the available width.
        float left = ImGui::GetCursorPosX() + (avail.x - width) / 2;
        auto recent = existing_recent(app.settings);
        float card_height = std::min(avail.y, 280.f);
        ImGui::SetCursorPos(ImVec2(left, ImGui::GetCursorPosY() + welcome_top_space(avail.y, recent.size())));

        Card card = draw_card_frame(width, card_height);
        draw_page_symbol(*ImGui::GetWindowDrawList(), ImVec2(card.min.x + 16, card.min.y + 12),
            ImVec2(card.min.x + 16 + 240, card.max.y - 12));
        // The text block is centred in the card by its height in the frame before.
        ImGuiID height_id = ImGui::GetID("card-text-height");
        // The measured height lives in ImGui's state storage, so it lasts across frames. On the
        // first frame it is 0, and the block starts at the card's vertical middle.
        float& text_height = *ImGui::GetStateStorage()->GetFloatRef(height_id, 0);
        float text_left = card.min.x + 16 + 240 + 40;
        float text_width = card.max.x - 16 - text_left;
        // The block never starts above the card's 12-point top margin, even if it is taller than
        // the card.
        float text_top = std::max(card.min.y + 12, (card.min.y + card.max.y - text_height) / 2);
        ImGui::SetCursorScreenPos(ImVec2(text_left, text_top));
        ImGui::BeginGroup();
        WelcomeAction action = draw_card_text(app, std::max(text_width, 1.f));
        ImGui::EndGroup();
        float measured = ImGui::GetItemRectSize().y;
        // When the height changes by more than half a point, it is stored and a repaint is
        // requested at once. The next frame then places the block at the corrected centre without
        // waiting for input.
        if (std::fabs(measured - text_height) > 0.5f) {
            text_height = measured;
            app.repaint_within(0);
        }

        if (!recent.empty()) {
            ImGui::SetCursorScreenPos(ImVec2(card.min.x, card.max.y + 12));
            draw_recent_card(app, recent, width);
        }
        ImGui::EndChild();

        // The dialogs run after EndChild, so they start outside the welcome panel.
        if (action == WelcomeAction::Open)
            run_open_dialog(app);
        else if (action == WelcomeAction::ConvertFolder)
            run_convert_folder(app);
    }

} // namespace

// Centres the main card and the recent list in h. The card is min(h, 280) tall; the list is 32 per
// entry plus 60 (48 of card and a 12-point gap). The space is half of what remains, less 16, and
// not below 0. With h 700 and two recent files: (700 - 280 - 124) / 2 - 16 = 132.
float welcome_top_space(float h, std::size_t recent)
{
    float card = std::min(h, 280.f);
    float list = recent > 0 ? float(recent) * 32 + 60 : 0;
    float space = std::max(0.f, (h - card - list) / 2 - 16);
    // Rounding to 1/32 keeps the same inputs giving the same position from frame to frame.
    return std::round(space * 32) / 32;
}

void draw_main_window(App& app)
{
    const theme::Palette& p = theme::palette();
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    // The window covers the whole display. Its padding and spacing styles are popped after Begin,
    // so the content inside gets ImGui's usual item spacing.
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(p.background));
    ImGui::Begin("Folioscope", nullptr, PANEL_FLAGS);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);

    // The footer strip comes first; the state's content takes the rest above it.
    float content_height = std::max(0.f, io.DisplaySize.y - FOOTER_HEIGHT);
    ImGui::SetCursorPos(ImVec2(0, content_height));
    draw_footer(app);
    // The cursor goes back to the top for the content child, which ends where the footer begins.
    ImGui::SetCursorPos(ImVec2(0, 0));

    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    bool open = ImGui::BeginChild("content", ImVec2(io.DisplaySize.x, content_height), false, PANEL_FLAGS);
    ImGui::PopStyleVar();
    if (open) {
        ImGui::PushFont(theme::font(Family::Regular, theme::SIZE_BODY));
        // Exactly one of the three views is drawn, chosen by the alternative App::state holds.
        if (auto* viewing = std::get_if<Viewing>(&app.state))
            draw_viewer(app, viewing->viewer);
        else if (auto* batch = std::get_if<Batch>(&app.state))
            draw_batch(app, *batch);
        else
            draw_welcome(app);
        ImGui::PopFont();
    }
    ImGui::EndChild();
    ImGui::End();

    // The pictures dialog is drawn only while viewing, even if its flag is still set in another
    // state. Both overlays are drawn after the main window has ended.
    if (app.pictures_dialog && std::holds_alternative<Viewing>(app.state))
        draw_pictures_dialog(app);
    if (app.feedback.open())
        draw_feedback_sheet(app);
}

} // namespace folio::app
