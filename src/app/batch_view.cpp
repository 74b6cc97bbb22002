// The folder conversion's view: the "batch-bar" with the title, the file count and the main button, and below it the
// output choice, the progress and the list of files.
#include "app/batch_view.hpp"

#include "app/app.hpp"
#include "export/conversion.hpp"
#include "platform/desktop.hpp"
#include "renderer/glyph_shaper.hpp"
#include "theme/controls.hpp"
#include "theme/theme.hpp"

#include <algorithm>
#include <cmath>
#include <imgui.h>
#include <system_error>

namespace folio::app {

namespace fs = std::filesystem;
using output::BatchAction;
using output::FileStatus;
using theme::Family;

// ---- running ---------------------------------------------------------------------------------------------------

BatchWorkers::~BatchWorkers()
{
    // Every stop flag is raised first and the threads are joined afterwards, so all running
    // conversions stop together when the window closes.
    for (auto& worker : m_workers)
        worker.stop->store(true);
    for (auto& worker : m_workers)
        if (worker.thread.joinable())
            worker.thread.join();
}

void BatchWorkers::add(std::thread thread, std::shared_ptr<std::atomic<bool>> stop)
{
    m_workers.push_back({ std::move(thread), std::move(stop) });
}

// A saved folder is used only while it still names an existing directory. A deleted or unreachable
// one turns into Ask, and the error_code overload keeps that check from throwing.
OutputChoice output_choice(bool to_one_folder, const std::string& batch_folder)
{
    // When saving beside each file is chosen, the saved folder is not looked at.
    if (!to_one_folder)
        return {};
    std::error_code error;
    if (!batch_folder.empty() && fs::is_directory(fs::path(batch_folder), error))
        return { OutputChoice::Kind::Folder, fs::path(batch_folder) };
    return { OutputChoice::Kind::Ask, {} };
}

namespace {

    // Builds a run from the batch state and hands it to a worker thread. The stop flag is copied
    // before `run` is moved into the worker, so `app.batch_workers` can still stop that worker
    // when the window closes. Each run gets its own GlyphShaper over the shared fonts.
    void begin(App& app, Batch& batch, const std::optional<fs::path>& folder)
    {
        output::BatchRun run = output::begin_run(batch.state, folder);
        auto stop = run.stop_flag;
        // The one batch runner, as the command line uses it: several files at once, free names held while written.
        auto text = std::make_shared<const renderer::GlyphShaper>(app.fonts);
        auto load = output::conversion_loader({}, app.fonts, std::move(text));
        std::thread thread = output::start_batch_worker(std::move(run), std::move(load), app.repaint);
        app.batch_workers.add(std::move(thread), std::move(stop));
    }

} // namespace

// Does nothing while a run is active.
void start_batch(App& app, Batch& batch)
{
    if (batch.state.running())
        return;
    OutputChoice choice = output_choice(app.settings.batch_to_folder, app.settings.batch_folder);
    switch (choice.kind) {
    case OutputChoice::Kind::Beside:
        begin(app, batch, std::nullopt);
        return;
    case OutputChoice::Kind::Folder:
        begin(app, batch, choice.folder);
        return;
    case OutputChoice::Kind::Ask:
        // `start_when_chosen` is set only when the dialog actually opened. `batch_folder_chosen`
        // then starts the run with the folder the user picks.
        if (show_batch_folder_dialog(app, batch))
            batch.view.start_when_chosen = true;
        return;
    }
}

void stop_batch(Batch& batch)
{
    output::stop_run(batch.state);
}

void open_output_folder(const Batch& batch)
{
    // A file manager that cannot be started leaves nothing to report: the PDFs are where the list says.
    if (batch.state.output_folder)
        (void)platform::open_folder(*batch.state.output_folder);
}

void choose_batch_folder(App& app, Batch& batch)
{
    show_batch_folder_dialog(app, batch);
}

// The batch argument is unused here; the dialog's answer comes back through `batch_folder_chosen`.
bool show_batch_folder_dialog(App& app, Batch&)
{
    // The window's one set of desktop dialogs, shared with opening and saving.
    return run_batch_folder_dialog(app);
}
// The pending start is taken and cleared before the folder is checked. A cancelled dialog
// therefore cannot make a later, unrelated folder choice start a run. A chosen folder is saved to
// the settings even when no batch view is showing.
void batch_folder_chosen(App& app, const std::optional<fs::path>& folder)
{
    auto* batch = std::get_if<Batch>(&app.state);
    bool start = batch && batch->view.start_when_chosen;
    if (batch)
        batch->view.start_when_chosen = false;
    if (!folder)
        return;
    app.settings.batch_folder = folder->string();
    app.save_settings();
    // `start` can only be true when `batch` is non-null, so the dereference is covered. The
    // running check stops a second run if one began meanwhile.
    if (start && !batch->state.running())
        begin(app, *batch, *folder);
}

void poll_batch_view(App& app, Batch& batch)
{
    output::poll_batch(batch.state);
    // The progress stays current even when a status message's repaint is missed.
    if (batch.state.running())
        app.repaint_within(0.25);
}

// Finds the rows that overlap the band from `top` to `bottom`, given ascending row tops that start
// at 0. For example, tops {0, 36, 72, 126}, total 162, top 40 and bottom 100 work out as follows.
// upper_bound(40) lands on 72 at index 2, so the first row is 1. lower_bound(100) lands on 126 at
// index 3, so the end is 3. Rows 1 and 2 are drawn.
RowRange visible_rows(const std::vector<float>& row_tops, float total_height, float top, float bottom)
{
    // An empty list, an empty or inverted band, a band wholly above 0 or one starting past the
    // last row all give the default RowRange.
    if (row_tops.empty() || bottom <= top || bottom <= 0 || top >= total_height)
        return {};
    auto first = std::upper_bound(row_tops.begin(), row_tops.end(), top);
    auto end = std::lower_bound(row_tops.begin(), row_tops.end(), bottom);
    // The row before the first top above `top` is the one that contains `top`. A negative `top`
    // gives begin(), which maps to row 0.
    std::size_t first_index = first == row_tops.begin() ? 0 : std::size_t(first - row_tops.begin()) - 1;
    return { first_index, std::size_t(end - row_tops.begin()) };
}

// ---- drawing ---------------------------------------------------------------------------------------------------

namespace {

    // Panels are fixed in place and do not scroll; the files list scrolls in its own child window.
    constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
        | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar
        | ImGuiWindowFlags_NoScrollWithMouse;
    constexpr float BAR_HEIGHT = 60;
    constexpr float COLUMN_WIDTH = 760;
    constexpr float ROW_HEIGHT = 36;
    // Gives a failed row room for its reason line, which `draw_file_row` draws below the name.
    constexpr float FAILED_ROW_HEIGHT = 54;

    ImU32 col(std::uint32_t rgb, std::uint8_t alpha = 255)
    {
        return theme::to_imgui(rgb, alpha);
    }

    void gap(float height)
    {
        ImGui::Dummy(ImVec2(0, height));
    }

    // The colour and style values are pushed only around BeginChild and popped right after it. The
    // child reads them when it is created, so they do not leak into its contents. By ImGui's rule
    // the caller must call EndChild whatever this returns.
    bool begin_panel(const char* id, ImVec2 size, std::uint32_t fill, ImVec2 margins, ImGuiWindowFlags extra = 0)
    {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, col(fill));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margins);
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0);
        bool open = ImGui::BeginChild(id, size, false, PANEL_FLAGS | ImGuiWindowFlags_AlwaysUseWindowPadding | extra);
        ImGui::PopStyleVar(3);
        ImGui::PopStyleColor();
        return open;
    }

    // What the user asked for this frame; acted on after drawing.
    enum class Request { None, Start, Stop, OpenFolder, ChooseFolder, Beside, OneFolder };

    Request draw_bar(const output::BatchViewTexts& texts)
    {
        const theme::Palette& p = theme::palette();
        Request request = Request::None;
        float width = ImGui::GetContentRegionAvail().x;
        // With no main action the button width is 0, so the title and subtitle get the whole row.
        float button
            = texts.main_action == BatchAction::None ? 0 : theme::primary_button_width(texts.main_button.c_str(), 120);
        // As in the viewer bar: a symbol, the title, and a line of facts under it.
        ImVec2 origin = ImGui::GetCursorPos();
        ImVec2 screen = ImGui::GetCursorScreenPos();
        theme::draw_symbol(*ImGui::GetWindowDrawList(), theme::Symbol::Folder, ImVec2(screen.x + 10, screen.y + 22),
            col(p.accent), 1.3f);
        float title_x = origin.x + 20 + 10;
        // For example, a width of 800 with a 120-pixel button leaves 800 - 30 - 120 - 16 = 634 for
        // the text. `std::max` keeps the room at least 1.
        float text_room = std::max(1.f, width - (title_x - origin.x) - button - (button > 0 ? 16 : 0));
        ImGui::SetCursorPos(ImVec2(title_x, origin.y + 2));
        theme::cut_label(texts.title, text_room, Family::Semibold, theme::SIZE_TITLE, p.text);
        ImGui::SetCursorPos(ImVec2(title_x, origin.y + 22));
        theme::cut_label(texts.subtitle, text_room, Family::Regular, theme::SIZE_SECONDARY, p.text_muted);
        if (texts.main_action != BatchAction::None) {
            ImGui::SetCursorPos(ImVec2(origin.x + width - button, origin.y));
            // The "##main" suffix keeps the button's ImGui id fixed while its visible label
            // changes between Stop, Convert and Open folder.
            std::string label = texts.main_button + "##main";
            if (theme::primary_button(label.c_str(), 120)) {
                switch (texts.main_action) {
                case BatchAction::Stop:
                    request = Request::Stop;
                    break;
                case BatchAction::OpenFolder:
                    request = Request::OpenFolder;
                    break;
                case BatchAction::Convert:
                    request = Request::Start;
                    break;
                case BatchAction::None:
                    break;
                }
            }
        }
        return request;
    }

    // A card frame of the column's width at the cursor, drawn behind its content once the content's height is
    // known (ImGui's channels put the frame under what follows).
    struct CardScope {
        ImVec2 min;
        float width;
        ImDrawList& list;

        CardScope(float card_width)
            : min(ImGui::GetCursorScreenPos())
            , width(card_width)
            , list(*ImGui::GetWindowDrawList())
        {
            list.ChannelsSplit(2);
            list.ChannelsSetCurrent(1);
            ImGui::SetCursorScreenPos(ImVec2(min.x + 16, min.y + 14));
            ImGui::BeginGroup();
            // The wrap width leaves the 16-pixel inset on both sides of the card.
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 32);
        }
        ~CardScope()
        {
            ImGui::PopTextWrapPos();
            ImGui::EndGroup();
            // The card's bottom is the content group's bottom plus the same 14-pixel inset used at
            // the top.
            float bottom = ImGui::GetItemRectMax().y + 14;
            list.ChannelsSetCurrent(0);
            theme::surface_card(list, min, ImVec2(min.x + width, bottom));
            list.ChannelsMerge();
            ImGui::SetCursorScreenPos(ImVec2(min.x, bottom));
            // The Dummy item registers the card's extent, so the following layout continues below
            // it.
            ImGui::Dummy(ImVec2(width, 0));
        }
    };

    Request draw_output_card(App& app, const output::BatchViewTexts& texts, bool running, float width)
    {
        const theme::Palette& p = theme::palette();
        Request request = Request::None;
        CardScope card(width);
        theme::section_label("Save the PDFs", p.text_muted);
        gap(8);
        ImGui::BeginDisabled(running);
        // A request is made only when the user clicks the chip that is not already selected.
        // Clicking the current choice changes nothing.
        if (theme::chip("Beside each file", !app.settings.batch_to_folder) && app.settings.batch_to_folder)
            request = Request::Beside;
        ImGui::SameLine(0, 8);
        if (theme::chip("In one folder", app.settings.batch_to_folder) && !app.settings.batch_to_folder)
            request = Request::OneFolder;
        ImGui::EndDisabled();
        gap(10);
        if (!texts.choose_folder_button) {
            theme::wrapped_text(texts.output_note, Family::Regular, theme::SIZE_SECONDARY, p.text_muted);
        } else {
            // The folder (or the note that it is asked for) on the left, "Choose folder" at the card's right edge.
            float button = theme::secondary_button_width("Choose folder", theme::Symbol::Folder);
            // The room left for the note is the card width minus both insets, the button, and a
            // 12-pixel gap.
            float room = std::max(1.f, width - 32 - button - 12);
            ImVec2 row = ImGui::GetCursorScreenPos();
            // Moves the note down so it is centred against the 32-pixel height of the button row.
            ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + (32 - theme::SIZE_SECONDARY * 1.3f) / 2));
            theme::cut_label(texts.output_note, room, Family::Regular, theme::SIZE_SECONDARY, p.text_muted);
            ImGui::SetCursorScreenPos(ImVec2(row.x + width - 32 - button, row.y));
            ImGui::BeginDisabled(running);
            if (theme::secondary_button("Choose folder", theme::Symbol::Folder))
                request = Request::ChooseFolder;
            ImGui::EndDisabled();
        }
        return request;
    }

    Request draw_progress_card(const output::BatchViewTexts& texts, float width)
    {
        const theme::Palette& p = theme::palette();
        Request request = Request::None;
        CardScope card(width);
        theme::section_label("Progress", p.text_muted);
        gap(10);
        theme::progress_bar(width - 32, 6, texts.progress);
        gap(10);
        theme::text(texts.progress_text, Family::Regular, theme::SIZE_BODY, p.text);
        if (!texts.failures.empty()) {
            gap(4);
            theme::text(texts.failures, Family::Regular, theme::SIZE_SECONDARY, p.danger);
        }
        if (!texts.retry_button.empty()) {
            gap(10);
            // The retry button asks for the same Start as the bar's Convert button.
            if (theme::secondary_button(texts.retry_button.c_str()))
                request = Request::Start;
        }
        return request;
    }

    void draw_file_row(const output::BatchFile& file, ImVec2 min, float width, float height)
    {
        const theme::Palette& p = theme::palette();
        ImDrawList& list = *ImGui::GetWindowDrawList();
        std::string status = output::status_text(file.status);
        // The status on the right, as a pill while converting, once done and after a failure.
        float status_width;
        ImVec2 status_at(0, min.y + 6);
        switch (file.status.kind) {
        case FileStatus::Kind::Waiting:
            status_width = theme::text_width(status, Family::Regular, theme::SIZE_SECONDARY);
            ImGui::SetCursorScreenPos(
                ImVec2(min.x + width - status_width, min.y + (ROW_HEIGHT - theme::SIZE_SECONDARY * 1.3f) / 2));
            theme::text(status, Family::Regular, theme::SIZE_SECONDARY, p.text_muted);
            break;
        default: {
            theme::PillKind kind = file.status.kind == FileStatus::Kind::Converting ? theme::PillKind::Busy
                : file.status.kind == FileStatus::Kind::Done                        ? theme::PillKind::Success
                                                                                    : theme::PillKind::Error;
            status_width = theme::text_width(status, Family::Semibold, theme::SIZE_PILL) + 34;
            ImGui::SetCursorScreenPos(ImVec2(min.x + width - status_width, status_at.y));
            theme::status_pill(kind, status);
        }
        }
        // The name is cut to fit between the 28-pixel icon column and the status, with a 16-pixel
        // gap.
        float name_room = std::max(1.f, width - status_width - 16 - 28);
        theme::draw_symbol(
            list, theme::Symbol::Document, ImVec2(min.x + 10, min.y + ROW_HEIGHT / 2), col(p.text_muted), 0.9f);
        ImGui::SetCursorScreenPos(ImVec2(min.x + 28, min.y + (ROW_HEIGHT - theme::SIZE_BODY * 1.3f) / 2));
        theme::cut_label(file.name, name_room, Family::Regular, theme::SIZE_BODY, p.text);
        // The reason is drawn under the name, inside the extra height that FAILED_ROW_HEIGHT adds.
        // It is cut to the row width, and hovering shows the reason in full.
        if (file.status.kind == FileStatus::Kind::Failed) {
            ImGui::SetCursorScreenPos(ImVec2(min.x + 28, min.y + ROW_HEIGHT - 4));
            theme::cut_label(
                file.status.reason, std::max(1.f, width - 28), Family::Regular, theme::SIZE_SECONDARY, p.danger);
            theme::hover_text(file.status.reason.c_str());
        }
        (void)height;
    }

    // The card is drawn at a fixed height, not with CardScope, because it fills the rest of the
    // view and its list scrolls inside it.
    void draw_files_card(
        const output::BatchState& state, const output::BatchViewTexts& texts, float width, float height)
    {
        const theme::Palette& p = theme::palette();
        ImVec2 min = ImGui::GetCursorScreenPos();
        ImVec2 max(min.x + width, min.y + height);
        ImDrawList& list = *ImGui::GetWindowDrawList();
        theme::surface_card(list, min, max);
        ImGui::SetCursorScreenPos(ImVec2(min.x + 16, min.y + 14));
        theme::section_label("Files", p.text_muted);
        float list_top = min.y + 14 + 24;
        ImGui::SetCursorScreenPos(ImVec2(min.x + 8, list_top));
        ImVec2 list_size(width - 16, std::max(1.f, max.y - 8 - list_top));
        // With no files, a note is shown and the function returns before BeginChild. No EndChild
        // is owed in that case.
        if (state.files.empty()) {
            ImGui::SetCursorScreenPos(ImVec2(min.x + 16, list_top + 4));
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 32);
            theme::wrapped_text(texts.empty_list, Family::Regular, theme::SIZE_BODY, p.text_muted);
            ImGui::PopTextWrapPos();
            return;
        }
        ImGui::PushStyleColor(ImGuiCol_ChildBg, col(p.surface));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 0));
        bool open = ImGui::BeginChild("files", list_size, false, ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
        if (open) {
            // Row tops are summed each frame (cheap even for many thousands); only the rows in view are drawn.
            std::vector<float> tops;
            tops.reserve(state.files.size());
            float total = 0;
            for (const auto& file : state.files) {
                tops.push_back(total);
                total += file.status.kind == FileStatus::Kind::Failed ? FAILED_ROW_HEIGHT : ROW_HEIGHT;
            }
            float scroll = ImGui::GetScrollY();
            float view = ImGui::GetWindowHeight();
            ImVec2 origin = ImGui::GetCursorScreenPos();
            float row_width = ImGui::GetContentRegionAvail().x;
            RowRange rows = visible_rows(tops, total, scroll, scroll + view);
            ImDrawList& rows_list = *ImGui::GetWindowDrawList();
            for (std::size_t i = rows.first; i < rows.end; ++i) {
                float top = tops[i];
                float bottom = i + 1 < tops.size() ? tops[i + 1] : total;
                // PushID with the row index keeps the widget ids of rows with the same name apart.
                ImGui::PushID(int(i));
                draw_file_row(state.files[i], ImVec2(origin.x, origin.y + top), row_width, bottom - top);
                ImGui::PopID();
                // A separator is drawn at the bottom of every row except the last, half a pixel up
                // so it stays inside the row.
                if (i + 1 < tops.size())
                    rows_list.AddLine(ImVec2(origin.x, origin.y + bottom - 0.5f),
                        ImVec2(origin.x + row_width, origin.y + bottom - 0.5f), col(p.border));
            }
            // The list's full height, so the scroll bar matches every row, drawn or not.
            ImGui::SetCursorScreenPos(origin);
            ImGui::Dummy(ImVec2(row_width, total));
        }
        ImGui::EndChild();
    }

} // namespace

// Clicks are collected as requests while the view is drawn and acted on only after every child
// window and style push is closed. State therefore never changes in the middle of drawing. When
// several requests come in one frame, `take` keeps the last one.
void draw_batch(App& app, Batch& batch)
{
    const theme::Palette& p = theme::palette();
    auto texts = output::batch_view_texts(batch.state, app.settings.batch_to_folder, app.settings.batch_folder);
    bool running = batch.state.running();
    Request request = Request::None;
    auto take = [&](Request r) {
        if (r != Request::None)
            request = r;
    };

    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 top = ImGui::GetCursorPos();
    // EndChild follows whatever begin_panel returns, as ImGui requires.
    if (begin_panel("batch-bar", ImVec2(avail.x, BAR_HEIGHT), p.surface, ImVec2(16, 8)))
        take(draw_bar(texts));
    ImGui::EndChild();
    // The view starts right under the bar, with no spacing between them.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + BAR_HEIGHT));

    // Gaps in the view are exact: no spacing is added between items.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    if (begin_panel("batch-view", ImGui::GetContentRegionAvail(), p.background, ImVec2(16, 16))) {
        ImVec2 room = ImGui::GetContentRegionAvail();
        float width = std::min(room.x, COLUMN_WIDTH);
        float left = ImGui::GetCursorPosX() + (room.x - width) / 2;
        ImGui::SetCursorPosX(left);
        take(draw_output_card(app, texts, running, width));
        gap(12);
        ImGui::SetCursorPosX(left);
        take(draw_progress_card(texts, width));
        gap(12);
        ImGui::SetCursorPosX(left);
        float rest = ImGui::GetContentRegionAvail().y;
        // The files card gets the height that is left, but at least 120 pixels, even in a short
        // window.
        draw_files_card(batch.state, texts, width, std::max(rest, 120.f));
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();

    // What a click changed is drawn at once, not at the next input.
    if (request != Request::None)
        app.repaint_within(0);
    switch (request) {
    case Request::None:
        break;
    case Request::Start:
        start_batch(app, batch);
        break;
    case Request::Stop:
        stop_batch(batch);
        break;
    case Request::OpenFolder:
        open_output_folder(batch);
        break;
    case Request::ChooseFolder:
        choose_batch_folder(app, batch);
        break;
    case Request::Beside:
    case Request::OneFolder:
        // The output choice cannot change during a run. The chips are disabled then as well, and
        // this check covers a request made in the frame the run started.
        if (!running) {
            app.settings.batch_to_folder = request == Request::OneFolder;
            app.save_settings();
        }
        break;
    }
}

} // namespace folio::app
