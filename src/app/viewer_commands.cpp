// Opening and saving from the window: the desktop's dialogs, the save jobs, the text menu and the pictures dialog.
#include "app/viewer_commands.hpp"

#include "app/app.hpp"
#include "app/clipboard.hpp"
#include "app/save_jobs.hpp"
#include "app/viewer_logic.hpp"
#include "export/page_drawing.hpp"
#include "export/text_export.hpp"
#include "theme/controls.hpp"
#include "theme/theme.hpp"

#include <algorithm>
#include <imgui.h>

namespace folio::app {

namespace {

    // Tags each desktop dialog with its reason; the tag comes back with the answer, and
    // poll_dialogs switches on it.
    enum Purpose : int { OpenFile = 1, ConvertFolder, SavePdf, SaveText, PicturesFolder, BatchFolder };

    // While a dialog is open its events do not wake the window: look at it thirty times a second.
    constexpr double DIALOG_BEAT = 1.0 / 30.0;

    // The resolution setting as the pictures dialog and the job take it: within 36..600 (a huge stored value as 600).
    int picture_dpi(const Settings& settings)
    {
        // The min before the int cast keeps a huge stored value from turning negative: 4000000000
        // becomes 600, not a negative int.
        return output::clamp_picture_dpi(int(std::min<std::uint32_t>(settings.picture_dpi, output::MAX_PICTURE_DPI)));
    }

    // Only one desktop dialog can be open at a time: a request made while one is open is dropped
    // and returns false. The purpose data is stored only once the dialog has started, and
    // repaint_within begins the polling beat that poll_dialogs keeps going.
    bool show(App& app, platform::DialogRequest request, DialogPurposeData data)
    {
        Commands& commands = app.commands;
        if (commands.dialogs.is_open())
            return false;
        if (!commands.dialogs.show(request))
            return false;
        commands.waiting = std::move(data);
        app.repaint_within(DIALOG_BEAT);
        return true;
    }

    const ViewerState* viewer_of(const App& app)
    {
        const auto* viewing = std::get_if<Viewing>(&app.state);
        return viewing ? &viewing->viewer : nullptr;
    }

    // Joins the workers whose job has ended; the one of a running job stays.
    void join_finished_workers(App& app)
    {
        // While a job runs, no worker is joined, because the running job's thread is somewhere in
        // the list; once the job ends, all of them are joined together.
        if (app.job)
            return;
        for (auto& worker : app.commands.workers) {
            if (worker.joinable())
                worker.join();
        }
        app.commands.workers.clear();
    }

    void start(App& app, Result<StartedJob> started)
    {
        // A thread that could not start becomes a "not saved" notice, and no job is recorded.
        if (!started) {
            app.toast = Toast { Toast::Kind::NotSaved, started.error(), {} };
            return;
        }
        // The thread is kept so it can be joined later, either in join_finished_workers or in
        // ~Commands.
        app.commands.workers.push_back(std::move(started->worker));
        app.start_job(std::move(started->job));
    }

    void start_pdf(App& app, const DialogPurposeData& data, const std::filesystem::path& target)
    {
        // Only one job runs at a time: an answer that arrives while another job runs, or one whose
        // data has no document, is dropped without a notice.
        if (app.job || !data.document)
            return;
        start(app, start_pdf_job(data.document, target, app.text, app.repaint, app.page_cache));
    }

    void start_pictures(App& app, const DialogPurposeData& data, const std::filesystem::path& folder)
    {
        if (app.job || !data.document)
            return;
        // An empty only_page means every page, and the resolution is clamped the same way the
        // dialog shows it.
        output::PictureJob job = output::make_picture_job(data.document, data.document_path, folder, data.only_page,
            app.settings.picture_format, picture_dpi(app.settings));
        // The label is built from the number of chosen pages, so the notice's wording follows that
        // count.
        auto label = pictures_label(job.page_indices.size());
        start(app, start_pictures_job(std::move(job), std::move(label), app.text, app.repaint, app.page_cache));
    }

    void save_text_to(App& app, const DialogPurposeData& data, const std::filesystem::path& target)
    {
        if (!data.document)
            return;
        // Text is saved here on the GUI thread, unlike PDFs and pictures; no job is started, and
        // the notice comes at once.
        auto saved = output::save_text(*data.document, target);
        if (saved)
            app.toast = Toast { Toast::Kind::Saved, "Saved " + display_name(target), target };
        else
            app.toast = Toast { Toast::Kind::NotSaved, saved.error(), {} };
    }

    DialogPurposeData purpose_of(const ViewerState& viewer, std::optional<std::size_t> only_page = std::nullopt)
    {
        // The shared document is captured when the dialog opens, so the save works on that
        // publication even if another file is opened before the answer comes.
        return { viewer.document, viewer.path, only_page };
    }

} // namespace

// Joins every worker, finished or still running, so destroying Commands waits for any save in
// progress.
Commands::~Commands()
{
    for (auto& worker : workers) {
        if (worker.joinable())
            worker.join();
    }
}

void run_open_dialog(App& app)
{
    show(app,
        { platform::DialogKind::OpenFile, "Open a Publisher file", { { "Publisher files", "pub" } }, {}, {}, OpenFile },
        {});
}

void run_convert_folder(App& app)
{
    show(app,
        { platform::DialogKind::ChooseFolder, "Convert every Publisher file in a folder", {}, {}, {}, ConvertFolder },
        {});
}

bool run_batch_folder_dialog(App& app)
{
    return show(app, { platform::DialogKind::ChooseFolder, "Choose where the PDFs go", {}, {}, {}, BatchFolder }, {});
}

void save_as_pdf(App& app)
{
    const ViewerState* viewer = viewer_of(app);
    // No dialog opens while a job runs, since start_pdf would refuse the answer anyway.
    if (!viewer || app.job)
        return;
    show(app,
        { platform::DialogKind::SaveFile, "Save as PDF", { { "PDF", "pdf" } },
            document_stem(viewer->path, "Publication") + ".pdf", document_folder(viewer->path), SavePdf },
        purpose_of(*viewer));
}

void print_document(App& app)
{
    const ViewerState* viewer = viewer_of(app);
    if (!viewer || app.job)
        return;
    platform::PrintRequest request;
    request.job_name = viewer->name;
    for (const auto& page : viewer->document->pages)
        request.page_sizes.emplace_back(page.width, page.height);
    // The drawing owns what it draws with (the painter keeps a plain pointer to the shaper): the window may open
    // another file while the dialog is up.
    request.draw_page = [document = viewer->document, text = app.text, paint = output::vector_painter(app.text.get())](
                            cairo_t* cr, std::size_t index) -> Result<void> {
        // Refuses a page index beyond the captured document, rather than reading past its list of
        // pages.
        if (index >= document->pages.size())
            return fail(std::string("The page to print is not in the publication."));
        return paint(cr, document->pages[index]);
    };
    auto started = app.commands.printing.start(std::move(request));
    // When the print cannot start, a notice says why, and no job is recorded.
    if (!started) {
        app.toast = Toast { Toast::Kind::NotPrinted, started.error(), {} };
        return;
    }
    // A print job has no worker thread; take_print_result copies its progress in from the printing
    // side and ends it.
    ExportJob job;
    job.kind = ExportJob::Kind::Print;
    app.start_job(std::move(job));
    app.repaint_within(DIALOG_BEAT);
}

void take_print_result(App& app)
{
    if (!app.job || app.job->kind != ExportJob::Kind::Print)
        return;
    auto result = app.commands.printing.take_result();
    platform::PrintProgress progress = app.commands.printing.progress();
    // Progress is copied even before a result exists, so the counts move while printing runs.
    app.job->done->store(progress.pages_drawn);
    app.job->total = progress.pages_to_print;
    if (!result) {
        // The dialog's events do not wake the window: look again soon.
        app.repaint_within(DIALOG_BEAT);
        return;
    }
    switch (result->outcome) {
    case platform::PrintOutcome::Printed:
        app.toast = Toast { Toast::Kind::Printed, {}, {} };
        break;
    case platform::PrintOutcome::Cancelled:
        // A cancelled print ends the job without a notice.
        break;
    case platform::PrintOutcome::Failed:
        app.toast = Toast { Toast::Kind::NotPrinted, result->reason, {} };
        break;
    }
    app.job.reset();
}

void open_pictures_dialog(App& app)
{
    if (viewer_of(app))
        app.pictures_dialog = PicturesDialog { true };
}

void copy_text(App& app, const ViewerState& viewer)
{
    auto copied = copy_all_text(*viewer.document);
    if (copied)
        app.toast = Toast { Toast::Kind::Copied, {}, {} };
    else
        app.toast = Toast { Toast::Kind::NotSaved, copied.error(), {} };
}

void save_text_file(App& app, const ViewerState& viewer)
{
    show(app,
        { platform::DialogKind::SaveFile, "Save the text", { { "Text", "txt" } },
            document_stem(viewer.path, "Publication") + ".txt", document_folder(viewer.path), SaveText },
        purpose_of(viewer));
}

void poll_dialogs(App& app)
{
    // Finished workers are joined first, so a job's thread is reaped even when no dialog is open.
    join_finished_workers(app);
    Commands& commands = app.commands;
    if (!commands.dialogs.is_open())
        return;
    auto answers = commands.dialogs.take_answers();
    if (answers.empty()) {
        app.repaint_within(DIALOG_BEAT);
        return;
    }
    // The purpose data is taken once for all the answers of this poll and the slot is emptied, so
    // a dialog shown later does not see stale data.
    DialogPurposeData data = std::move(commands.waiting);
    commands.waiting = {};
    for (const auto& answer : answers) {
        if (answer.purpose == BatchFolder) {
            // The batch view hears of a cancel too: a run waiting for the folder then does not start.
            batch_folder_chosen(app, answer.path);
            continue;
        }
        if (!answer.path)
            continue; // cancelled
        const auto& path = *answer.path;
        switch (answer.purpose) {
        case OpenFile:
            app.open_file(path);
            break;
        case ConvertFolder:
            app.open_paths({ path });
            break;
        case SavePdf:
            start_pdf(app, data, path);
            break;
        case SaveText:
            save_text_to(app, data, path);
            break;
        case PicturesFolder:
            start_pictures(app, data, path);
            break;
        }
    }
}

void draw_pictures_dialog(App& app)
{
    const ViewerState* viewer = viewer_of(app);
    // The dialog closes itself when the window leaves the viewer, so a later viewer does not find
    // it open.
    if (!viewer || !app.pictures_dialog) {
        app.pictures_dialog.reset();
        return;
    }
    const theme::Palette& p = theme::palette();
    using theme::Family;
    ImGuiIO& io = ImGui::GetIO();

    // The veil over the window; a press on it closes the dialog like "Cancel".
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::to_imgui(0x000000, 90));
    ImGui::Begin("##pictures-veil", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    // The click is read from the veil window; a click on the sheet above it hovers the sheet, not
    // the veil.
    bool veil_pressed = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    ImGui::End();

    constexpr float WIDTH = 400;
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(WIDTH, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 24));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::to_imgui(p.surface));
    ImGui::PushStyleColor(ImGuiCol_Border, theme::to_imgui(p.border));
    ImGui::Begin("Save pages as pictures##sheet", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings
            | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);
    ImGui::SetWindowFocus();

    Settings& settings = app.settings;
    const std::size_t count = viewer->page_count();
    bool cancel = false;
    bool save = false;

    theme::text("Save pages as pictures", Family::Semibold, theme::SIZE_HEADING, p.text);
    ImGui::Dummy(ImVec2(0, 16));

    // Drop-downs in the theme's colours.
    auto begin_combo_style = [&] {
        // The vertical padding centres the text in a 32-pixel field: with a 16-pixel font, that is
        // 8 pixels above and 8 below.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, (32 - ImGui::GetFontSize()) / 2));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, theme::to_imgui(p.control));
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, theme::to_imgui(p.control_hover));
        ImGui::PushStyleColor(ImGuiCol_FrameBgActive, theme::to_imgui(p.accent_soft));
        ImGui::PushStyleColor(ImGuiCol_Button, theme::to_imgui(p.control));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme::to_imgui(p.control_hover));
        ImGui::PushStyleColor(ImGuiCol_PopupBg, theme::to_imgui(p.surface));
        ImGui::PushStyleColor(ImGuiCol_Header, theme::to_imgui(p.accent_soft));
        ImGui::PushStyleColor(ImGuiCol_HeaderHovered, theme::to_imgui(p.control_hover));
        ImGui::PushStyleColor(ImGuiCol_Border, theme::to_imgui(p.border));
        ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(p.text));
    };
    auto end_combo_style = [] {
        // These counts must match begin_combo_style: 10 colours and 3 style variables.
        ImGui::PopStyleColor(10);
        ImGui::PopStyleVar(3);
    };

    theme::section_label("Format", p.text_muted);
    ImGui::Dummy(ImVec2(0, 6));
    bool jpeg = settings.picture_format == "jpg";
    begin_combo_style();
    // 48 is the sheet's padding on both sides (24 + 24), so the field fills the inner width.
    ImGui::SetNextItemWidth(WIDTH - 48);
    if (ImGui::BeginCombo("##format", jpeg ? "JPG" : "PNG")) {
        if (ImGui::Selectable("PNG", !jpeg))
            settings.picture_format = "png";
        if (ImGui::Selectable("JPG", jpeg))
            settings.picture_format = "jpg";
        ImGui::EndCombo();
    }
    end_combo_style();

    ImGui::Dummy(ImVec2(0, 12));
    theme::section_label("Resolution", p.text_muted);
    ImGui::Dummy(ImVec2(0, 6));
    begin_combo_style();
    ImGui::SetNextItemWidth(96);
    // The value shown is clamped, so a stored 10 appears as 36, and any drag writes the clamped
    // value back.
    int dpi = picture_dpi(settings);
    if (ImGui::DragInt("##dpi", &dpi, 1.0f, output::MIN_PICTURE_DPI, output::MAX_PICTURE_DPI, "%d dpi",
            ImGuiSliderFlags_AlwaysClamp))
        settings.picture_dpi = std::uint32_t(output::clamp_picture_dpi(dpi));
    end_combo_style();
    for (int value : DPI_CHIPS) {
        ImGui::SameLine(0, 8);
        std::string label = std::to_string(value);
        // A chip is highlighted only when the stored value equals it exactly.
        if (theme::chip(label.c_str(), settings.picture_dpi == std::uint32_t(value)))
            settings.picture_dpi = std::uint32_t(value);
    }

    ImGui::Dummy(ImVec2(0, 8));
    const pubdoc::Page& page = viewer->current_page();
    theme::wrapped_text(pixel_size_sentence(page.width, page.height, picture_dpi(settings)), Family::Regular,
        theme::SIZE_SECONDARY, p.text_muted);

    // A single-page document shows no page choice; either setting then saves the same page.
    if (count >= 2) {
        ImGui::Dummy(ImVec2(0, 12));
        theme::section_label("Pages", p.text_muted);
        ImGui::Dummy(ImVec2(0, 6));
        std::string all = all_pages_choice(count);
        std::string one = one_page_choice(viewer->page);
        bool& all_pages = app.pictures_dialog->all_pages;
        begin_combo_style();
        ImGui::SetNextItemWidth(WIDTH - 48);
        if (ImGui::BeginCombo("##pages", all_pages ? all.c_str() : one.c_str())) {
            if (ImGui::Selectable(all.c_str(), all_pages))
                all_pages = true;
            if (ImGui::Selectable(one.c_str(), !all_pages))
                all_pages = false;
            ImGui::EndCombo();
        }
        end_combo_style();
    }

    ImGui::Dummy(ImVec2(0, 16));
    if (theme::primary_button("Choose folder and save"))
        save = true;
    ImGui::SameLine(0, 8);
    // Moves Cancel down by (44 - 32) / 2 = 6 pixels.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (44 - 32) / 2);
    if (theme::secondary_button("Cancel"))
        cancel = true;

    // Escape cancels and Enter saves, as in the desktop's own dialogs, unless the resolution field is being edited.
    bool editing = ImGui::IsAnyItemActive();
    // The `false` argument means a held key does not repeat, so a single press acts once.
    bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) && !editing;
    if (!editing
        && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)
            || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)))
        save = true;
    ImGui::End();

    if (veil_pressed || escape)
        cancel = true;
    if (!save && !cancel)
        return;

    // The choice is read before reset, because reset destroys the dialog state.
    bool all_pages = app.pictures_dialog->all_pages;
    app.pictures_dialog.reset();
    // Settings are saved on Cancel too, so a changed format or resolution is kept either way.
    app.save_settings();
    if (!save)
        return;
    std::optional<std::size_t> only_page;
    if (!all_pages)
        only_page = viewer->page;
    // The folder dialog opens in the document's folder and carries the page choice with it.
    show(app,
        { platform::DialogKind::ChooseFolder, "Choose a folder for the pictures", {}, {}, document_folder(viewer->path),
            PicturesFolder },
        purpose_of(*viewer, only_page));
}

} // namespace folio::app
