/*
 * Shows the desktop's native open, save and folder choosers without blocking. A call to show
 * creates the dialog and returns at once. The response handler records an answer carrying the
 * request's purpose and destroys the dialog. take_answers pumps GTK events, hands over the
 * recorded answers and clears the open flag once one has arrived. Only one dialog can be open at a
 * time.
 */
#include "platform/file_dialogs.hpp"
#include "platform/linux/gtk_setup.hpp"

#include <cstdlib>
#include <gtk/gtk.h>

namespace folio::platform {

namespace {

    // "pub" → "*.[pP][uU][bB]", so that FLYER.PUB is offered as well as flyer.pub.
    std::string any_case_pattern(const std::string& extension)
    {
        std::string pattern = "*.";
        // Characters without case go in as they are: "p1" gives "*.[pP]1".
        for (char c : extension) {
            char lower = char(std::tolower(static_cast<unsigned char>(c)));
            char upper = char(std::toupper(static_cast<unsigned char>(c)));
            if (lower == upper) {
                pattern += c;
            } else {
                pattern += '[';
                pattern += lower;
                pattern += upper;
                pattern += ']';
            }
        }
        return pattern;
    }

    std::optional<std::filesystem::path> chosen_path(GtkFileChooser* chooser)
    {
        gchar* name = gtk_file_chooser_get_filename(chooser);
        // No file name, as for a chosen location without a local path, gives no answer.
        if (!name)
            return std::nullopt;
        std::filesystem::path path(name);
        g_free(name);
        return path;
    }

} // namespace

struct FileDialogs::Impl {
    GtkFileChooserNative* dialog = nullptr;
    // The caller's tag from the request, echoed in the answer so it can tell which dialog replied.
    int purpose = 0;
    // Stays true from show until take_answers hands out an answer, not just until the response
    // arrives.
    bool open = false;
    std::vector<DialogAnswer> answers;

    static void on_response(GtkNativeDialog* native, gint response, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        DialogAnswer answer { self->purpose, std::nullopt };
        // Cancelling or closing gives an answer whose path is empty.
        if (response == GTK_RESPONSE_ACCEPT)
            answer.path = chosen_path(GTK_FILE_CHOOSER(native));
        self->answers.push_back(std::move(answer));
        self->release();
    }

    void release()
    {
        if (!dialog)
            return;
        // Disconnecting first keeps a late response from reaching this Impl after the dialog is
        // gone.
        g_signal_handlers_disconnect_by_data(dialog, this);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
        g_object_unref(dialog);
        dialog = nullptr;
    }

    static void pump() { pump_gtk_events(); }
};

FileDialogs::FileDialogs()
    : m_impl(std::make_unique<Impl>())
{
}

FileDialogs::~FileDialogs()
{
    if (m_impl->dialog) {
        m_impl->release();
        // The events are pumped so the destroyed dialog actually leaves the screen.
        Impl::pump();
    }
}

Result<void> FileDialogs::show(const DialogRequest& request)
{
    if (m_impl->open)
        return fail(std::string("Another dialog is open."));
    if (!gtk_ready())
        return fail(std::string("The desktop's file dialogs cannot be shown."));

    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* accept = "_Open";
    if (request.kind == DialogKind::SaveFile) {
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
        accept = "_Save";
    } else if (request.kind == DialogKind::ChooseFolder) {
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        accept = "_Select";
    }
    GtkFileChooserNative* dialog
        = gtk_file_chooser_native_new(request.title.c_str(), nullptr, action, accept, "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // A folder chooser gets no file filters.
    if (request.kind != DialogKind::ChooseFolder) {
        for (const auto& wanted : request.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, wanted.name.c_str());
            gtk_file_filter_add_pattern(filter, any_case_pattern(wanted.extension).c_str());
            gtk_file_chooser_add_filter(chooser, filter); // the chooser takes the floating reference
        }
    }
    if (request.kind == DialogKind::SaveFile) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!request.file_name.empty())
            gtk_file_chooser_set_current_name(chooser, request.file_name.c_str());
    }
    // A start folder that does not exist is ignored, leaving GTK's default.
    if (!request.start_folder.empty() && std::filesystem::is_directory(request.start_folder))
        gtk_file_chooser_set_current_folder(chooser, request.start_folder.c_str());

    m_impl->dialog = dialog;
    m_impl->purpose = request.purpose;
    m_impl->open = true;
    // The Impl is owned through a unique_ptr, so its address stays valid for the dialog's
    // lifetime.
    g_signal_connect(dialog, "response", G_CALLBACK(Impl::on_response), m_impl.get());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    // One pump lets the dialog appear at once instead of on the next take_answers.
    Impl::pump();
    return {};
}

bool FileDialogs::is_open() const
{
    return m_impl->open;
}

std::vector<DialogAnswer> FileDialogs::take_answers()
{
    if (m_impl->open)
        Impl::pump();
    std::vector<DialogAnswer> taken;
    taken.swap(m_impl->answers);
    // With no answer yet, the dialog counts as open and another show is refused.
    if (!taken.empty())
        m_impl->open = false;
    return taken;
}

} // namespace folio::platform
