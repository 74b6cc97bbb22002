// The four panels of the page viewer: the viewer bar, the thumbnail strip, the page view and the view tools.
#include "app/viewer_panels.hpp"

#include "app/app.hpp"
#include "app/viewer_commands.hpp"
#include "platform/desktop.hpp"
#include "theme/controls.hpp"
#include "theme/theme.hpp"

#include <algorithm>
#include <cmath>
#include <imgui.h>
#include <imgui_stdlib.h>

namespace folio::app {

namespace {

    using theme::Enabled;
    using theme::Family;
    using theme::Symbol;

    // Panels are fixed children without title, moving, saved settings or scrolling; begin_panel
    // and the page view strip the last two flags where a panel must scroll.
    constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
        | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar
        | ImGuiWindowFlags_NoScrollWithMouse;

    constexpr float BAR_HEIGHT = 60;
    constexpr float STRIP_WIDTH = 168;
    constexpr float THUMB_WIDTH = 112;
    constexpr float TOOLS_ROW = 28;
    // 44: a 28-point row with 8 points of margin above and below.
    constexpr float TOOLS_HEIGHT = 8 + TOOLS_ROW + 8;
    constexpr float SCROLLBAR = 12; // the page view's scroll bars
    constexpr float FIND_FIELD_WIDTH = 220;
    constexpr float FIND_COUNT_WIDTH = 84; // room for "No matches" and "999 of 999"
    // The found words over the page, which is white in both schemes: a highlighter's yellow, and orange for the
    // match shown.
    constexpr std::uint32_t MATCH_FILL = 0xffd21f;
    constexpr std::uint32_t CURRENT_MATCH_FILL = 0xff8a00;
    constexpr std::uint32_t CURRENT_MATCH_OUTLINE = 0xd65f00;

    // A 0xRRGGBB colour and an alpha turned into ImGui's packed colour through the theme.
    ImU32 col(std::uint32_t rgb, std::uint8_t alpha = 255)
    {
        return theme::to_imgui(rgb, alpha);
    }

    // A child region at the cursor, filled with `fill`, with inner margins.
    // `scrolling` lets the panel scroll vertically with the wheel and shows its scroll bar.
    bool begin_panel(const char* id, ImVec2 size, std::uint32_t fill, ImVec2 margins, bool scrolling = false)
    {
        // A child without a border ignores WindowPadding unless AlwaysUseWindowPadding is set, so
        // the margins pushed below need this flag.
        ImGuiWindowFlags flags = PANEL_FLAGS | ImGuiWindowFlags_AlwaysUseWindowPadding;
        if (scrolling)
            flags &= ~(ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, col(fill));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margins);
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0);
        bool open = ImGui::BeginChild(id, size, false, flags);
        // The style is popped right after BeginChild because the child reads it when it begins.
        // The caller must still call EndChild whatever BeginChild returns, as every caller here
        // does.
        ImGui::PopStyleVar(3);
        ImGui::PopStyleColor();
        return open;
    }

    // What the toolbar and the text menu asked for this frame; handled after the bar is drawn.
    enum class Action { None, Pdf, Txt, Open, Copy, Pictures, Print, TextMenu };

    // ---- viewer bar ----------------------------------------------------------------------------------------

    // The dismiss control after a saved or not-saved notice.
    void dismiss_button(App& app)
    {
        ImGui::SameLine(0, 4);
        if (theme::icon_button("##dismiss", Symbol::Cross, "Dismiss"))
            app.toast.reset();
    }

    // The busy pill and its progress while a job runs, else the notice. `space` is the width up to the toolbar.
    void draw_status(App& app, float space)
    {
        const theme::Palette& p = theme::palette();
        float row_top = ImGui::GetCursorPosY();
        // The row is BAR_HEIGHT less the 16 of vertical margins, which is 44. An item h high is
        // placed (44 − h) / 2 below the row top, so a 24-high pill sits 10 down.
        auto centre_on_row = [&](float height) { ImGui::SetCursorPosY(row_top + (BAR_HEIGHT - 16 - height) / 2); };
        if (app.job) {
            // The counter is read once, so the text and the bar show the same count this frame.
            std::uint64_t done = app.job->done->load();
            centre_on_row(24);
            const char* doing = app.job->kind == ExportJob::Kind::Print ? "Printing" : "Saving";
            std::string busy = busy_text(done, app.job->total, doing);
            // Where the bar has no room beside the whole pill (the find field is open), the pill goes first.
            float pill = theme::text_width(busy, Family::Semibold, theme::SIZE_PILL) + 34;
            // The pill is its text plus 34. When the space holds the pill plus 132 (a 12 gap and
            // the 120 bar), the pill is limited to space − 132. Example: space 400 and pill 150
            // give a limit of 268. Otherwise the pill may use the whole space.
            float used = theme::status_pill(theme::PillKind::Busy, busy, space >= pill + 132 ? space - 132 : space);
            ImGui::SameLine(0, 12);
            centre_on_row(6);
            // The bar is drawn only when 120 points remain after the pill and its 12-point gap.
            if (space - used - 12 >= 120)
                theme::progress_bar(120, 6, busy_fraction(done, app.job->total));
            return;
        }
        if (!app.toast)
            return;
        const Toast& toast = *app.toast;
        switch (toast.kind) {
        case Toast::Kind::Saved: {
            float link = theme::text_width("Show in folder", Family::Regular, theme::SIZE_SECONDARY);
            centre_on_row(24);
            // The pill leaves room for the link, the 12-point gap and about 32 for the dismiss
            // button, but is never narrower than 60.
            theme::status_pill(theme::PillKind::Success, toast.text, std::max(space - link - 12 - 32, 60.f));
            ImGui::SameLine(0, 12);
            centre_on_row(theme::SIZE_SECONDARY * 1.2f);
            ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::InvisibleButton("##show-in-folder", ImVec2(link, theme::SIZE_SECONDARY * 1.2f));
            if (ImGui::IsItemHovered())
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            if (ImGui::IsItemClicked())
                (void)platform::show_in_folder(toast.path); // not awaited; a failure leaves the notice as it is
            // The invisible button takes the clicks, and the link text is drawn over it from the
            // same place. The cursor then moves past the link so that the dismiss button follows
            // it.
            ImGui::SetCursorScreenPos(at);
            theme::text("Show in folder", Family::Regular, theme::SIZE_SECONDARY, p.accent_strong);
            ImGui::SameLine(0, 0);
            ImGui::SetCursorScreenPos(ImVec2(at.x + link, at.y));
            centre_on_row(28);
            dismiss_button(app);
            break;
        }
        case Toast::Kind::Copied:
            // The copied notice has no dismiss button.
            centre_on_row(24);
            theme::status_pill(theme::PillKind::Success, "All the text is on the clipboard", space);
            break;
        case Toast::Kind::Printed:
            centre_on_row(24);
            theme::status_pill(theme::PillKind::Success, "Printed", std::max(space - 32, 60.f));
            centre_on_row(28);
            dismiss_button(app);
            break;
        case Toast::Kind::NotSaved:
        case Toast::Kind::NotPrinted: {
            centre_on_row(24);
            float used = theme::status_pill(
                theme::PillKind::Error, toast.kind == Toast::Kind::NotSaved ? "Not saved" : "Not printed", space);
            ImGui::SameLine(0, 8);
            centre_on_row(theme::SIZE_SECONDARY * 1.2f);
            // The reason is cut to the room left after the pill, the gap and the dismiss button,
            // clamped to 1..260.
            theme::cut_label(toast.text, std::clamp(space - used - 8 - 32, 1.f, 260.f), Family::Regular,
                theme::SIZE_SECONDARY, p.danger);
            centre_on_row(28);
            dismiss_button(app);
            break;
        }
        }
    }

    // The toolbar from the right edge leftwards; returns the action and where the "Text" button is.
    Action draw_toolbar(App& app, float right, float row_top, ImVec2& text_min, ImVec2& text_max)
    {
        Action action = Action::None;
        // While a job runs, every button but Open is disabled.
        Enabled idle = app.job ? Enabled::No : Enabled::Yes;
        // Each button's x is the previous x less the button's width and a 4-point gap, starting
        // from the right edge.
        float x = right - theme::primary_button_width("Save as PDF", 150);
        ImGui::SetCursorPos(ImVec2(x, row_top));
        if (theme::primary_button("Save as PDF", 150, idle))
            action = Action::Pdf;
        theme::hover_text("Ctrl+S");

        // The 32-high secondary buttons are centred in the 44 row, 6 points down.
        float secondary_top = row_top + (44 - 32) / 2;
        x -= 4 + theme::secondary_button_width("Text", Symbol::Text);
        ImGui::SetCursorPos(ImVec2(x, secondary_top));
        if (theme::secondary_button("Text", Symbol::Text, idle))
            action = Action::TextMenu;
        // The Text button's rectangle places the menu below it and is excluded from the menu's
        // outside-press test.
        text_min = ImGui::GetItemRectMin();
        text_max = ImGui::GetItemRectMax();

        x -= 4 + theme::secondary_button_width("Pictures", Symbol::Picture);
        ImGui::SetCursorPos(ImVec2(x, secondary_top));
        if (theme::secondary_button("Pictures", Symbol::Picture, idle))
            action = Action::Pictures;

        x -= 4 + theme::secondary_button_width("Print", Symbol::Printer);
        ImGui::SetCursorPos(ImVec2(x, secondary_top));
        if (theme::secondary_button("Print", Symbol::Printer, idle))
            action = Action::Print;
        theme::hover_text("Ctrl+P");

        x -= 4 + theme::secondary_button_width("Open", Symbol::Folder);
        ImGui::SetCursorPos(ImVec2(x, secondary_top));
        // Open gets no enabled state, unlike the buttons above.
        if (theme::secondary_button("Open", Symbol::Folder))
            action = Action::Open;
        theme::hover_text("Ctrl+O");
        return action;
    }

    // One row of the text menu: a symbol and a label, highlighted while hovered. True when clicked.
    bool menu_row(const char* label, Symbol symbol)
    {
        const theme::Palette& p = theme::palette();
        ImVec2 min = ImGui::GetCursorScreenPos();
        // Each row is 198 wide; with the menu's 6-point padding on each side the menu is 210 wide,
        // which draw_text_menu uses to align the menu's right edge with the button's.
        ImVec2 size(198, 34);
        bool clicked = ImGui::InvisibleButton(label, size);
        ImDrawList& list = *ImGui::GetWindowDrawList();
        ImVec2 max(min.x + size.x, min.y + size.y);
        if (ImGui::IsItemHovered())
            list.AddRectFilled(min, max, col(p.surface_alt), 8);
        theme::draw_symbol(list, symbol, ImVec2(min.x + 18, min.y + size.y / 2), col(p.text_muted));
        // Text lines are taken as 1.2 times the font size, so the label is centred at (34 − 1.2 ×
        // size) / 2.
        ImGui::SetCursorScreenPos(ImVec2(min.x + 36, min.y + (size.y - theme::SIZE_BODY * 1.2f) / 2));
        theme::text(label, Family::Regular, theme::SIZE_BODY, p.text);
        // The cursor moves to the start of the next row; with ItemSpacing pushed to 0, the rows
        // stack without gaps.
        ImGui::SetCursorScreenPos(ImVec2(min.x, max.y));
        return clicked;
    }

    // The text menu under the "Text" button. Escape or a press outside it and its button closes it.
    Action draw_text_menu(ViewerState& viewer, ImVec2 button_min, ImVec2 button_max)
    {
        const theme::Palette& p = theme::palette();
        Action action = Action::None;
        ImGui::SetNextWindowPos(ImVec2(button_max.x - 210, button_max.y + 6));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, col(p.surface));
        ImGui::PushStyleColor(ImGuiCol_Border, col(p.border));
        ImGui::Begin("##text-menu", nullptr,
            ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings
                | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
        ImGui::PopStyleColor(2);
        // The style is popped after Begin, which has already read it. End is called whatever Begin
        // returns.
        ImGui::PopStyleVar(4);
        if (menu_row("Copy all text", Symbol::Copy))
            action = Action::Copy;
        if (menu_row("Save as a .txt file", Symbol::Text))
            action = Action::Txt;
        ImVec2 min = ImGui::GetWindowPos();
        ImVec2 max(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight());
        ImGui::End();

        // Closing is tested only when no row was chosen. The button is excluded so that its own
        // press toggles the menu in draw_viewer_bar, instead of closing it here only to have the
        // toggle open it again.
        if (action == Action::None) {
            ImVec2 mouse = ImGui::GetIO().MousePos;
            auto inside = [&](ImVec2 a, ImVec2 b) {
                return mouse.x >= a.x && mouse.x < b.x && mouse.y >= a.y && mouse.y < b.y;
            };
            bool pressed
                = ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right);
            if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)
                || (pressed && !inside(min, max) && !inside(button_min, button_max)))
                viewer.text_menu_open = false;
        }
        return action;
    }

    // Keeps the caret after the text when the find field takes the focus back after Enter (ImGui selects all of a
    // field that is given the focus).
    int keep_find_caret(ImGuiInputTextCallbackData* data)
    {
        // With CallbackAlways this runs every frame while the field is active. The caret and the
        // selection collapse to the end once, then the request is cleared.
        auto* find = static_cast<FindState*>(data->UserData);
        if (find->caret_to_end) {
            data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
            find->caret_to_end = false;
        }
        return 0;
    }

    // The width of the find field with its count and buttons.
    float find_group_width()
    {
        // 220 field + 8 gap + 84 count + 28 previous + 28 next + 4 gap + 28 close = 400.
        return FIND_FIELD_WIDTH + 8 + FIND_COUNT_WIDTH + 28 + 28 + 4 + 28;
    }

    // The find field from `left` in the viewer bar's row: the field, the count ("3 of 12"), the previous and next
    // buttons and the close button. Typing finds at once; Enter and Shift+Enter go to the next and previous match.
    void draw_find_field(ViewerState& viewer, float left, float row_top)
    {
        const theme::Palette& p = theme::palette();
        FindState& find = viewer.find;
        const ImGuiIO& io = ImGui::GetIO();
        const float field_top = row_top + (44 - 32) / 2;
        ImGui::SetCursorPos(ImVec2(left, field_top));
        // take_focus focuses the field this frame. focus_frames then keeps has_focus true for up
        // to three frames before the field reports itself active, and is cleared once it does.
        if (find.take_focus) {
            ImGui::SetKeyboardFocusHere();
            find.take_focus = false;
            find.focus_frames = 3;
        } else if (find.focus_frames > 0) {
            --find.focus_frames;
        }
        theme::current().fonts().need_text(find.query);
        // 32 points of horizontal padding leave room for the search symbol drawn at min.x + 17.
        // The vertical padding makes the frame 32 high whatever the font size.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(32, (32 - ImGui::GetFontSize()) / 2));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, col(p.control));
        ImGui::PushStyleColor(ImGuiCol_Border, col(find.has_focus ? p.accent : p.border));
        ImGui::PushStyleColor(ImGuiCol_Text, col(p.text));
        ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, col(p.accent, 90));
        ImGui::SetNextItemWidth(FIND_FIELD_WIDTH);
        // The field edits a copy; a change reaches the find state only through set_find_query.
        std::string typed = find.query;
        bool changed = ImGui::InputText("##find", &typed, ImGuiInputTextFlags_CallbackAlways, keep_find_caret, &find);
        const bool active = ImGui::IsItemActive();
        if (active)
            find.focus_frames = 0;
        const bool left_field = ImGui::IsItemDeactivated();
        ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        ImGui::PopStyleColor(4);
        ImGui::PopStyleVar(3);
        ImDrawList& list = *ImGui::GetWindowDrawList();
        theme::draw_symbol(list, Symbol::Search, ImVec2(min.x + 17, (min.y + max.y) / 2), col(p.text_muted));
        // The placeholder is drawn over the empty field, past the symbol.
        if (typed.empty()) {
            ImGui::SetCursorScreenPos(ImVec2(min.x + 32, (min.y + max.y - theme::SIZE_BODY * 1.2f) / 2));
            theme::text("Find in the document", Family::Regular, theme::SIZE_BODY, p.text_muted);
        }
        if (changed)
            set_find_query(viewer, std::move(typed));
        // A one-line field lets go of the focus on Enter: that Enter goes to a match, and the focus comes back.
        bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)
            || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
        if (left_field && enter) {
            // Enter alone goes forward and Shift+Enter goes back. take_focus and caret_to_end give
            // the focus back next frame with the caret at the end instead of the whole text
            // selected.
            find_next(viewer, !io.KeyShift);
            find.take_focus = true;
            find.caret_to_end = true;
        }
        // Also true in the frames between Enter and the field becoming active again, which keeps
        // the accent border.
        find.has_focus = active || find.take_focus || find.focus_frames > 0;

        float x = left + FIND_FIELD_WIDTH + 8;
        // The count appears only while there is a query, and is shown in the danger colour when
        // nothing matches.
        if (!find.query.empty()) {
            std::string count = match_count_text(find.current, find.matches.size());
            float width = std::min(theme::text_width(count, Family::Regular, theme::SIZE_SECONDARY), FIND_COUNT_WIDTH);
            ImGui::SetCursorPos(
                ImVec2(x + (FIND_COUNT_WIDTH - width) / 2, row_top + (44 - theme::SIZE_SECONDARY * 1.2f) / 2));
            theme::cut_label(count, FIND_COUNT_WIDTH, Family::Regular, theme::SIZE_SECONDARY,
                find.matches.empty() ? p.danger : p.text_muted);
        }
        x += FIND_COUNT_WIDTH;
        // Previous and next are disabled when there are no matches; close is always enabled.
        Enabled any = find.matches.empty() ? Enabled::No : Enabled::Yes;
        ImGui::SetCursorPos(ImVec2(x, row_top + 8));
        if (theme::icon_button("##find-previous", Symbol::ArrowUp, "Previous match (Shift+Enter)", any))
            find_next(viewer, false);
        ImGui::SetCursorPos(ImVec2(x + 28, row_top + 8));
        if (theme::icon_button("##find-next", Symbol::ArrowDown, "Next match (Enter)", any))
            find_next(viewer, true);
        ImGui::SetCursorPos(ImVec2(x + 28 + 28 + 4, row_top + 8));
        if (theme::icon_button("##find-close", Symbol::Cross, "Close (Escape)"))
            close_find(viewer);
    }

    void draw_viewer_bar(App& app, ViewerState& viewer)
    {
        const theme::Palette& p = theme::palette();
        Action action = Action::None;
        ImVec2 text_min, text_max;
        // The bar spans the available width at 60 high with 16 × 8 margins. EndChild below runs
        // whatever begin_panel returns.
        if (begin_panel("viewer-bar", ImVec2(ImGui::GetContentRegionAvail().x, BAR_HEIGHT), p.surface, ImVec2(16, 8))) {
            ImDrawList& list = *ImGui::GetWindowDrawList();
            float row_top = ImGui::GetCursorPosY();
            ImVec2 origin = ImGui::GetCursorScreenPos();
            float right = ImGui::GetWindowWidth() - 16;

            // Toolbar first, so that the title and the status know how much room is left.
            action = draw_toolbar(app, right, row_top, text_min, text_max);
            // The left edge of the last item drawn by draw_toolbar, made relative to the window.
            // This relies on that item being the leftmost button, Open, with its hover text adding
            // no item.
            float toolbar_left = ImGui::GetItemRectMin().x - ImGui::GetWindowPos().x;
            if (viewer.find.open) {
                // The find group goes left of the toolbar with a 16 gap, and the title and status
                // must fit left of it.
                toolbar_left -= 16 + find_group_width();
                draw_find_field(viewer, toolbar_left, row_top);
            } else {
                // Cleared while find is closed, so that no stale focus remains from when it was
                // open.
                viewer.find.has_focus = false;
            }

            theme::draw_symbol(list, Symbol::Document, ImVec2(origin.x + 10, origin.y + 22), col(p.accent), 1.3f);
            // 16 margin + 20 for the symbol + 10 gap = 46.
            float title_x = 16 + 20 + 10;
            ImGui::SetCursorPos(ImVec2(title_x, row_top + 2));
            float title_room = std::clamp(toolbar_left - title_x - 16, 1.f, 300.f);
            float title_width = theme::cut_label(viewer.name, title_room, Family::Semibold, theme::SIZE_TITLE, p.text);
            std::string facts = document_facts(viewer.document->pages);
            ImGui::SetCursorPos(ImVec2(title_x, row_top + 22));
            float facts_width = theme::cut_label(facts, std::max(toolbar_left - title_x - 16, 1.f), Family::Regular,
                theme::SIZE_SECONDARY, p.text_muted);

            // The status starts 16 points after the wider of the title and the facts, and is drawn
            // only when more than 60 points remain before the toolbar.
            float status_x = title_x + std::max(title_width, facts_width) + 16;
            float space = toolbar_left - status_x - 16;
            if (space > 60) {
                ImGui::SetCursorPos(ImVec2(status_x, row_top));
                draw_status(app, space);
            }
        }
        ImGui::EndChild();

        // The menu is its own window, drawn after the bar's child has ended, so it lies over the
        // panels below. It is drawn before the actions run so that a row chosen this frame
        // replaces the bar's action.
        if (viewer.text_menu_open) {
            Action chosen = draw_text_menu(viewer, text_min, text_max);
            if (chosen != Action::None)
                action = chosen;
        }

        // Commands run after all of the bar is drawn, so a dialog or a job started here first
        // shows in the next frame's bar.
        switch (action) {
        case Action::None:
            break;
        case Action::Pdf:
            save_as_pdf(app);
            break;
        case Action::Open:
            run_open_dialog(app);
            break;
        case Action::Pictures:
            open_pictures_dialog(app);
            break;
        case Action::Print:
            print_document(app);
            break;
        case Action::TextMenu:
            viewer.text_menu_open = !viewer.text_menu_open;
            break;
        case Action::Copy:
            // The menu closes before the command runs.
            viewer.text_menu_open = false;
            copy_text(app, viewer);
            break;
        case Action::Txt:
            viewer.text_menu_open = false;
            save_text_file(app, viewer);
            break;
        }
    }

    // ---- thumbnail strip -----------------------------------------------------------------------------------

    void draw_thumbnails(ViewerState& viewer, float height)
    {
        const theme::Palette& p = theme::palette();
        // The 8-point scroll bar size is read when the child begins, so it is popped right after.
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 8);
        bool open = begin_panel("thumbs", ImVec2(STRIP_WIDTH, height), p.surface, ImVec2(0, 12), true);
        ImGui::PopStyleVar();
        if (open) {
            ImDrawList& list = *ImGui::GetWindowDrawList();
            const float view_top = ImGui::GetScrollY();
            const float view_bottom = view_top + ImGui::GetWindowHeight();
            const auto& pages = viewer.document->pages;
            const float strip = ImGui::GetContentRegionAvail().x; // less the scroll bar when there is one
            // Thumbnails are centred in the strip's width, never starting left of 0.
            float x = std::max((strip - THUMB_WIDTH) / 2, 0.f);
            for (std::size_t i = 0; i < pages.size(); ++i) {
                const auto& page = pages[i];
                // Example: a 612 × 792 page gives 112 × 792 / 612 ≈ 145. The height is kept within
                // 8..896.
                float h = std::round(THUMB_WIDTH * page.height / std::max(page.width, 1.f));
                h = std::clamp(h, 8.f, THUMB_WIDTH * 8);
                float top = ImGui::GetCursorPosY();
                // The image, a 4 gap, one line for the number, and 8 before the next page.
                float item = h + 4 + theme::SIZE_SECONDARY * 1.2f + 8;
                bool current = i == viewer.page;
                // The current page is scrolled into view with a 12-point margin when first
                // reached, and the request is cleared so that the user can scroll freely
                // afterwards.
                if (current && viewer.scroll_to_current) {
                    if (top < view_top + 12)
                        ImGui::SetScrollY(top - 12);
                    else if (top + h > view_bottom - 12)
                        ImGui::SetScrollY(top + h - ImGui::GetWindowHeight() + 12);
                    viewer.scroll_to_current = false;
                }
                // Pages far outside the strip's view take their room without being drawn.
                if (top + item < view_top - 200 || top > view_bottom + 200) {
                    // The Dummy keeps the full content height, so the scroll range and the
                    // positions of later pages stay right.
                    ImGui::Dummy(ImVec2(strip, item));
                    continue;
                }
                ImGui::SetCursorPosX(x);
                // The index as ID gives each invisible button of the loop its own identity.
                ImGui::PushID(int(i));
                if (ImGui::InvisibleButton("##thumb", ImVec2(THUMB_WIDTH, h)))
                    go_to(viewer, i);
                bool hovered = ImGui::IsItemHovered();
                ImGui::PopID();
                ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
                theme::page_card(list, min, max, p.page_outline);
                // A missing or empty thumbnail leaves only the blank card.
                if (i < viewer.thumbnails.size() && viewer.thumbnails[i])
                    list.AddImage(viewer.thumbnails[i].imgui_id(), min, max);
                // The outline is 2.5 for the current page, 1.5 when hovered and 1 otherwise.
                if (current)
                    list.AddRect(min, max, col(p.accent), 0, 0, 2.5f);
                else if (hovered)
                    list.AddRect(min, max, col(p.text_muted), 0, 0, 1.5f);
                else
                    list.AddRect(min, max, col(p.page_outline), 0, 0, 1);
                // A warning badge in the top right corner of pages with pictures that cannot be
                // drawn.
                if (page.unshown_pictures > 0) {
                    ImVec2 centre(max.x - 12, min.y + 12);
                    list.AddCircleFilled(centre, 10, col(p.warning_soft));
                    theme::draw_symbol(list, Symbol::Warning, centre, col(p.warning), 0.8f);
                }
                std::string number = std::to_string(i + 1);
                float w = theme::text_width(number, Family::Regular, theme::SIZE_SECONDARY);
                ImGui::SetCursorPos(ImVec2((strip - w) / 2, top + h + 4));
                theme::text(number, Family::Regular, theme::SIZE_SECONDARY, current ? p.accent_strong : p.text_muted);
                // The cursor goes to the end of the item, and a zero-high Dummy records that
                // place, so that the next page and the content height follow it.
                ImGui::SetCursorPosY(top + item);
                ImGui::Dummy(ImVec2(strip, 0));
            }
        }
        ImGui::EndChild();
    }

    // ---- page view -----------------------------------------------------------------------------------------

    // The matches on the page shown from `page_min` at `scale` interface points per page point, the current one
    // on top.
    void draw_matches(ImDrawList& list, const ViewerState& viewer, ImVec2 page_min, float scale)
    {
        const FindState& find = viewer.find;
        // This relies on matches being ordered by page: the two binary searches bound the run of
        // matches on the shown page.
        auto first = std::partition_point(
            find.matches.begin(), find.matches.end(), [&](const pubdoc::TextMatch& m) { return m.page < viewer.page; });
        auto last = std::partition_point(
            first, find.matches.end(), [&](const pubdoc::TextMatch& m) { return m.page == viewer.page; });
        auto draw = [&](const pubdoc::TextMatch& match, bool current) {
            for (const auto& box : match.boxes) {
                auto corners = box_corners(box, scale);
                ImVec2 points[4];
                for (int i = 0; i < 4; ++i)
                    points[i] = ImVec2(page_min.x + corners[i].x, page_min.y + corners[i].y);
                // Matches are filled at alpha 100 and the current one at 130, with an outline as
                // well.
                list.AddConvexPolyFilled(
                    points, 4, col(current ? CURRENT_MATCH_FILL : MATCH_FILL, current ? 130 : 100));
                if (current)
                    list.AddPolyline(points, 4, col(CURRENT_MATCH_OUTLINE), ImDrawFlags_Closed, 1.5f);
            }
        };
        // The other matches go first, so that the current one, drawn last, lies on top.
        for (auto it = first; it != last; ++it) {
            if (!find.current || std::size_t(it - find.matches.begin()) != *find.current)
                draw(*it, false);
        }
        if (find.current && find.matches[*find.current].page == viewer.page)
            draw(find.matches[*find.current], true);
    }

    void draw_page_view(App& app, ViewerState& viewer, ImVec2 size)
    {
        const theme::Palette& p = theme::palette();
        const pubdoc::Page& page = viewer.current_page();
        const Size page_size { page.width, page.height };
        const Size view { size.x, size.y };
        // At least 0.5. The value is kept on the viewer for the zoom shown and the render widths.
        float pixels_per_point = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 0.5f);
        viewer.pixels_per_point = pixels_per_point;

        float scale = page_scale(viewer.zoom_mode, viewer.zoom, view, page_size);
        ImVec2 shown(std::max(page_size.width, 1.f) * scale, std::max(page_size.height, 1.f) * scale);
        // Scroll bars take room from the view: a page taller than the view leaves less width, and at the page's
        // width the page is fitted to what is left beside the bar (else a horizontal bar would appear too).
        bool vertical_bar = shown.y + PAGE_MARGIN > size.y;
        // At page width, a page tall enough for a vertical bar is fitted again to the view less
        // the bar's 12 points. Otherwise its full width would overflow and bring in a horizontal
        // bar too.
        if (vertical_bar && viewer.zoom_mode == ZoomMode::PageWidth) {
            scale = page_scale(viewer.zoom_mode, viewer.zoom, { view.width - SCROLLBAR, view.height }, page_size);
            shown = ImVec2(std::max(page_size.width, 1.f) * scale, std::max(page_size.height, 1.f) * scale);
        }
        // A horizontal bar takes 12 points of height, which can make the page overflow vertically
        // after all, so the vertical test is repeated with that height.
        bool horizontal_bar = shown.x + PAGE_MARGIN > size.x - (vertical_bar ? SCROLLBAR : 0);
        if (horizontal_bar && !vertical_bar)
            vertical_bar = shown.y + PAGE_MARGIN > size.y - SCROLLBAR;
        const ImVec2 inner(size.x - (vertical_bar ? SCROLLBAR : 0), size.y - (horizontal_bar ? SCROLLBAR : 0));
        // Example: a page shown 800 wide at 1.25 pixels per point asks for 992 pixels.
        ImageKey wanted { viewer.page, wanted_pixel_width(shown.x, pixels_per_point) };
        std::optional<ImageKey> on_screen;
        if (viewer.image)
            on_screen = viewer.image->key();
        // pending is set at once, so later frames do not send the same request again while the
        // answer is on its way.
        if (needs_request(on_screen, viewer.pending, wanted)) {
            app.render_queue->submit(
                { renderer::page_list(viewer.document), viewer.generation, wanted.page, wanted.pixel_width, false });
            viewer.pending = wanted;
        }

        // The content is at least the inner view, so a small page is centred by page_origin
        // instead of sticking to a corner.
        ImVec2 content(std::max(shown.x + PAGE_MARGIN, inner.x), std::max(shown.y + PAGE_MARGIN, inner.y));
        ImGui::SetNextWindowContentSize(content);
        ImGuiIO& io = ImGui::GetIO();
        ImGuiWindowFlags flags = ImGuiWindowFlags_HorizontalScrollbar;
        // Ctrl+wheel zooms (below) instead of scrolling.
        bool ctrl = io.KeyCtrl;
        // Holding Ctrl stops ImGui from scrolling with the wheel, leaving the wheel to the zoom
        // below.
        if (ctrl)
            flags |= ImGuiWindowFlags_NoScrollWithMouse;
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, SCROLLBAR);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, col(p.page_backdrop));
        ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, col(p.page_backdrop));
        bool open = ImGui::BeginChild("page-view", size, false,
            (PANEL_FLAGS & ~(ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) | flags);
        ImGui::PopStyleColor(2);
        ImGui::PopStyleVar(2);
        if (open) {
            // Offsets of the page inside the scrolled content, centred along each axis.
            ImVec2 origin(page_origin(shown.x, inner.x), page_origin(shown.y, inner.y));
            ImVec2 window = ImGui::GetWindowPos();
            ImVec2 scroll(ImGui::GetScrollX(), ImGui::GetScrollY());
            // Rounded so that the page starts on a whole point.
            ImVec2 min(std::round(window.x + origin.x - scroll.x), std::round(window.y + origin.y - scroll.y));
            ImVec2 max(min.x + shown.x, min.y + shown.y);
            ImDrawList& list = *ImGui::GetWindowDrawList();
            theme::page_card(list, min, max, p.page_outline);
            // The image is used only when it is for the page shown. While it is on its way the
            // page's thumbnail is stretched in its place, and when there is none, only the card
            // shows.
            if (viewer.image && viewer.image->page == viewer.page)
                list.AddImage(viewer.image->texture.imgui_id(), min, max);
            else if (viewer.page < viewer.thumbnails.size() && viewer.thumbnails[viewer.page])
                list.AddImage(viewer.thumbnails[viewer.page].imgui_id(), min, max);
            FindState& find = viewer.find;
            if (find.open)
                draw_matches(list, viewer, min, scale);
            // The request is taken once, even when the current match is on another page.
            if (find.scroll_to_match) {
                find.scroll_to_match = false;
                if (find.current && find.matches[*find.current].page == viewer.page) {
                    ViewRect bounds = match_bounds(find.matches[*find.current], scale);
                    ImGui::SetScrollX(scroll_to_show(
                        scroll.x, inner.x, origin.x + bounds.min.x, origin.x + bounds.max.x, PAGE_MARGIN / 2));
                    ImGui::SetScrollY(scroll_to_show(
                        scroll.y, inner.y, origin.y + bounds.min.y, origin.y + bounds.max.y, PAGE_MARGIN / 2));
                    app.repaint_within(0); // the scroll takes effect in the next frame
                }
            }
            // A Dummy of the content size gives ImGui the scroll range that was set with
            // SetNextWindowContentSize.
            ImGui::SetCursorPos(ImVec2(0, 0));
            ImGui::Dummy(content);

            bool hovered = ImGui::IsWindowHovered();
            if (hovered && ctrl && io.MouseWheel != 0) {
                float current = effective_zoom(viewer);
                float next = wheel_zoom(current, io.MouseWheel);
                // The scale at the new factor in Custom mode: zoom × 4/3.
                float next_scale = page_scale(ZoomMode::Custom, next, view, page_size);
                ImVec2 next_shown(
                    std::max(page_size.width, 1.f) * next_scale, std::max(page_size.height, 1.f) * next_scale);
                ImVec2 pointer(io.MousePos.x - window.x, io.MousePos.y - window.y);
                // The new origin uses this frame's inner size; scroll bars that appear or go at
                // the new scale are taken into account next frame.
                ImGui::SetScrollX(scroll_keeping_point(
                    scroll.x, pointer.x, origin.x, scale, page_origin(next_shown.x, inner.x), next_scale));
                ImGui::SetScrollY(scroll_keeping_point(
                    scroll.y, pointer.y, origin.y, scale, page_origin(next_shown.y, inner.y), next_scale));
                // A wheel zoom always leaves the fitted modes for Custom.
                viewer.zoom = next;
                viewer.zoom_mode = ZoomMode::Custom;
            }
            // Dragging with the middle button pans.
            if (ImGui::IsMouseDragging(ImGuiMouseButton_Middle, 0) && (hovered || ImGui::IsWindowFocused())) {
                ImGui::SetScrollX(scroll.x - io.MouseDelta.x);
                ImGui::SetScrollY(scroll.y - io.MouseDelta.y);
            }
            // A middle press focuses the view, which lets the drag go on outside it.
            if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Middle))
                ImGui::SetWindowFocus();
        }
        ImGui::EndChild();
    }

    // ---- view tools ----------------------------------------------------------------------------------------

    // The fonts chip: `text_muted` on `control_strong`, 24 high, 20 wider than its text. Returns its width.
    float font_chip(const std::string& text, float max_width)
    {
        const theme::Palette& p = theme::palette();
        // The text is cut to the width less the chip's 20 points of padding, with at least 20
        // points for text.
        std::string shown = theme::cut_text(text, std::max(max_width, 40.f) - 20,
            [](std::string_view t) { return theme::text_width(t, Family::Semibold, theme::SIZE_PILL); });
        float width = theme::text_width(shown, Family::Semibold, theme::SIZE_PILL) + 20;
        ImVec2 min = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(width, 24));
        ImGui::GetWindowDrawList()->AddRectFilled(min, ImVec2(min.x + width, min.y + 24), col(p.control_strong), 12);
        // The text is drawn over the reserved rectangle, then the cursor goes back to the end of
        // the Dummy.
        ImVec2 after = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(min.x + 10, min.y + (24 - theme::SIZE_PILL * 1.2f) / 2));
        theme::text(shown, Family::Semibold, theme::SIZE_PILL, p.text_muted);
        ImGui::SetCursorScreenPos(after);
        return width;
    }

    void draw_view_tools(App& app, ViewerState& viewer)
    {
        const theme::Palette& p = theme::palette();
        bool fit_changed = false;
        if (begin_panel(
                "view-tools", ImVec2(ImGui::GetContentRegionAvail().x, TOOLS_HEIGHT), p.surface, ImVec2(16, 8))) {
            float row_top = ImGui::GetCursorPosY();
            auto centre = [&](float height) { ImGui::SetCursorPosY(row_top + (TOOLS_ROW - height) / 2); };
            const std::size_t count = viewer.page_count();

            if (theme::icon_button("##previous", Symbol::ArrowLeft, "Previous page (Left arrow)",
                    viewer.page > 0 ? Enabled::Yes : Enabled::No))
                previous_page(viewer);
            ImGui::SameLine(0, 0);
            std::string label = page_label(viewer.page, count);
            float label_width = theme::text_width(label, Family::Regular, theme::SIZE_BODY);
            // The label is centred in a box at least 84 wide, so the next button moves little as
            // the numbers change.
            float box = std::max(84.f, label_width + 16);
            float box_x = ImGui::GetCursorPosX();
            ImGui::SetCursorPosX(box_x + (box - label_width) / 2);
            centre(theme::SIZE_BODY * 1.2f);
            theme::text(label, Family::Regular, theme::SIZE_BODY, p.text);
            ImGui::SameLine(0, 0);
            ImGui::SetCursorPos(ImVec2(box_x + box, row_top));
            if (theme::icon_button("##next", Symbol::ArrowRight, "Next page (Right arrow)",
                    viewer.page + 1 < count ? Enabled::Yes : Enabled::No))
                next_page(viewer);

            ImGui::SameLine(0, 16);
            ImGui::SetNextItemWidth(220);
            const char* fits[] = { "Whole page", "Page width" };
            // The combo shows nothing in Custom mode. fits is indexed by the mode's value: 0 is
            // whole page and 1 is page width.
            const char* preview = viewer.zoom_mode == ZoomMode::Custom ? "" : fits[int(viewer.zoom_mode)];
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, (TOOLS_ROW - ImGui::GetFontSize()) / 2));
            ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8);
            ImGui::PushStyleColor(ImGuiCol_FrameBg, col(p.control));
            ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, col(p.control_hover));
            ImGui::PushStyleColor(ImGuiCol_Button, col(p.control));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(p.control_hover));
            ImGui::PushStyleColor(ImGuiCol_PopupBg, col(p.surface));
            ImGui::PushStyleColor(ImGuiCol_Header, col(p.accent_soft));
            ImGui::PushStyleColor(ImGuiCol_HeaderHovered, col(p.control_hover));
            ImGui::PushStyleColor(ImGuiCol_Text, col(p.text));
            ImGui::SetCursorPosY(row_top);
            if (ImGui::BeginCombo("##fit", preview)) {
                for (int i = 0; i < 2; ++i) {
                    bool selected = viewer.zoom_mode == ZoomMode(i);
                    if (ImGui::Selectable(fits[i], selected)) {
                        viewer.zoom_mode = ZoomMode(i);
                        // The settings keep only whether page width was chosen.
                        app.settings.fit_width = i == 1;
                        fit_changed = true;
                    }
                }
                ImGui::EndCombo();
            }
            // Matches the eight colours and two variables pushed before the combo.
            ImGui::PopStyleColor(8);
            ImGui::PopStyleVar(2);

            ImGui::SameLine(0, 8);
            ImGui::SetCursorPosY(row_top);
            if (theme::icon_button("##zoom-out", Symbol::Minus, "Zoom out (Ctrl+minus)"))
                zoom_out(viewer);
            ImGui::SameLine(0, 0);
            std::string percent = zoom_percent_text(effective_zoom(viewer));
            float percent_width = theme::text_width(percent, Family::Regular, theme::SIZE_BODY);
            float percent_x = ImGui::GetCursorPosX();
            // The percentage is centred in a fixed 48-point slot between the zoom buttons.
            ImGui::SetCursorPosX(percent_x + (48 - percent_width) / 2);
            centre(theme::SIZE_BODY * 1.2f);
            theme::text(percent, Family::Regular, theme::SIZE_BODY, p.text);
            ImGui::SameLine(0, 0);
            ImGui::SetCursorPos(ImVec2(percent_x + 48, row_top));
            if (theme::icon_button("##zoom-in", Symbol::Plus, "Zoom in (Ctrl+plus)"))
                zoom_in(viewer);
            float tools_right = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;

            // The notices, from the right edge leftwards.
            float right = ImGui::GetWindowWidth() - 16;
            // The notices never reach left of the zoom buttons plus 16.
            float left_limit = tools_right + 16;
            const pubdoc::Page& page = viewer.current_page();
            if (page.unshown_pictures > 0) {
                std::string text = unshown_pictures_text(page.unshown_pictures);
                // The pill is its text plus 34, cut to the room left but never below 60. It is for
                // the current page only.
                float width = std::min(theme::text_width(text, Family::Semibold, theme::SIZE_PILL) + 34,
                    std::max(right - left_limit, 60.f));
                ImGui::SetCursorPos(ImVec2(right - width, row_top + 2));
                theme::status_pill(theme::PillKind::Warning, text, width);
                theme::hover_text(UNSHOWN_PICTURES_HOVER);
                right -= width + 8;
            }
            // Taken over all pages each frame, so the chip does not change with the page shown.
            auto names = replaced_font_names(viewer.document->pages);
            if (!names.empty()) {
                std::string text = fonts_replaced_text(names.size());
                float room = right - left_limit;
                float width
                    = std::min(theme::text_width(text, Family::Semibold, theme::SIZE_PILL) + 20, std::max(room, 40.f));
                ImGui::SetCursorPos(ImVec2(right - width, row_top + 2));
                // The same maximum as above, so the chip draws exactly as wide as the width
                // reserved for it.
                font_chip(text, std::max(room, 40.f));
                std::string hover = fonts_replaced_hover(names);
                theme::hover_text(hover.c_str());
                right -= width + 8;
            }
            float room = right - left_limit;
            // The notice is drawn only when more than 24 points remain, and is cut to fit them.
            if (room > 24) {
                float width = std::min(theme::text_width(REDRAWN_NOTICE, Family::Regular, theme::SIZE_SECONDARY), room);
                ImGui::SetCursorPos(ImVec2(right - width, row_top + (TOOLS_ROW - theme::SIZE_SECONDARY * 1.2f) / 2));
                theme::cut_label(REDRAWN_NOTICE, room, Family::Regular, theme::SIZE_SECONDARY, p.text_muted);
            }
        }
        ImGui::EndChild();
        // The choice reaches the settings file with the window's next save of the settings.
        (void)fit_changed;
    }

} // namespace

void draw_viewer(App& app, ViewerState& viewer)
{
    // The bar takes the top 60, the view tools the bottom 44, and the strip the left 168 of the
    // middle. Example: an area of 1000 × 700 leaves a middle 596 high and a page view of 832 ×
    // 596.
    ImVec2 area = ImGui::GetContentRegionAvail();
    ImVec2 top = ImGui::GetCursorPos();
    draw_viewer_bar(app, viewer);

    // Kept at least 1 because a child size of 0 makes ImGui fill the remaining space instead.
    float middle = std::max(area.y - BAR_HEIGHT - TOOLS_HEIGHT, 1.f);
    ImGui::SetCursorPos(ImVec2(top.x, top.y + BAR_HEIGHT));
    draw_thumbnails(viewer, middle);
    ImGui::SetCursorPos(ImVec2(top.x + STRIP_WIDTH, top.y + BAR_HEIGHT));
    draw_page_view(app, viewer, ImVec2(std::max(area.x - STRIP_WIDTH, 1.f), middle));
    ImGui::SetCursorPos(ImVec2(top.x, top.y + BAR_HEIGHT + middle));
    draw_view_tools(app, viewer);
}

void take_response(ViewerState& viewer, renderer::RenderResponse response)
{
    // response_use has already checked the thumbnail's index against the page count.
    switch (response_use(response, viewer.page_count(), viewer.pending)) {
    case ResponseUse::Drop:
        break;
    case ResponseUse::Thumbnail:
        viewer.thumbnails[response.page_index] = Texture::from_page_image(*response.image);
        break;
    case ResponseUse::PageImage:
        // The old texture is released as the new one takes its place.
        viewer.image = ShownImage { response.page_index, viewer.pending->pixel_width,
            Texture::from_page_image(*response.image) };
        break;
    }
    // The texture holds the pixels now: the renderer draws the next page into the same memory.
    if (response.image)
        renderer::recycle_pixels(std::move(response.image->pixels));
}

} // namespace folio::app
