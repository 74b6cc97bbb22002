#include "platform/linux/gtk_setup.hpp"
#include "platform/printing.hpp"

#include <algorithm>
#include <cmath>
#include <gtk/gtk.h>

namespace folio::platform {

namespace {

    // How long one call of take_result may spend drawing pages, so that the window keeps drawing between them.
    constexpr int PUMP_BUDGET_MS = 30;

} // namespace

struct Printing::Impl {
    GtkPrintOperation* operation = nullptr;
    PrintRequest request;
    bool running = false;
    PrintProgress progress;
    std::optional<PrintResult> result;
    std::string draw_failure;

    // Each page is printed the way up it is: a landscape page on landscape paper.
    static void on_request_page_setup(
        GtkPrintOperation*, GtkPrintContext*, gint page, GtkPageSetup* setup, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        if (page < 0 || std::size_t(page) >= self->request.page_sizes.size())
            return;
        const auto [width, height] = self->request.page_sizes[std::size_t(page)];
        gtk_page_setup_set_orientation(
            setup, width > height ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
    }

    static void on_begin_print(GtkPrintOperation* operation, GtkPrintContext*, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        self->progress.pages_to_print = std::size_t(std::max(gtk_print_operation_get_n_pages_to_print(operation), 0));
    }

    // Centres the page on the paper and scales it to fit, larger or smaller, inside the printer's margins (the
    // wider of each pair on both sides, so that the page stays centred), never cropped.
    static void on_draw_page(GtkPrintOperation* operation, GtkPrintContext* context, gint page, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        ++self->progress.pages_drawn;
        if (page < 0 || std::size_t(page) >= self->request.page_sizes.size() || !self->draw_failure.empty())
            return;
        const auto [width, height] = self->request.page_sizes[std::size_t(page)];
        const double paper_width = gtk_print_context_get_width(context);
        const double paper_height = gtk_print_context_get_height(context);
        double margin_x = 0;
        double margin_y = 0;
        if (GtkPageSetup* setup = gtk_print_context_get_page_setup(context)) {
            margin_x = std::max(gtk_page_setup_get_left_margin(setup, GTK_UNIT_POINTS),
                gtk_page_setup_get_right_margin(setup, GTK_UNIT_POINTS));
            margin_y = std::max(gtk_page_setup_get_top_margin(setup, GTK_UNIT_POINTS),
                gtk_page_setup_get_bottom_margin(setup, GTK_UNIT_POINTS));
        }
        const double area_width = paper_width - 2 * std::max(margin_x, 0.0);
        const double area_height = paper_height - 2 * std::max(margin_y, 0.0);
        if (!(width > 0 && height > 0 && area_width > 0 && area_height > 0))
            return;
        const double scale = std::min(area_width / width, area_height / height);
        if (!std::isfinite(scale) || scale <= 0)
            return;
        cairo_t* cr = gtk_print_context_get_cairo_context(context);
        cairo_save(cr);
        cairo_translate(cr, (paper_width - width * scale) / 2, (paper_height - height * scale) / 2);
        cairo_scale(cr, scale, scale);
        cairo_rectangle(cr, 0, 0, width, height);
        cairo_clip(cr);
        auto drawn = self->request.draw_page(cr, std::size_t(page));
        cairo_restore(cr);
        if (!drawn) {
            self->draw_failure = drawn.error();
            gtk_print_operation_cancel(operation);
        }
    }

    static void on_done(GtkPrintOperation* operation, GtkPrintOperationResult outcome, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        PrintResult result;
        if (!self->draw_failure.empty()) {
            result = { PrintOutcome::Failed, self->draw_failure };
        } else if (outcome == GTK_PRINT_OPERATION_RESULT_ERROR) {
            GError* error = nullptr;
            gtk_print_operation_get_error(operation, &error);
            result = { PrintOutcome::Failed,
                error && error->message ? error->message : "The printing system reported an error." };
        } else if (outcome == GTK_PRINT_OPERATION_RESULT_CANCEL) {
            result = { PrintOutcome::Cancelled, {} };
        }
        // The operation is let go in take_result: GTK may still use it after "done" returns.
        self->result = std::move(result);
    }

    void release()
    {
        if (!operation)
            return;
        g_signal_handlers_disconnect_by_data(operation, this);
        g_object_unref(operation);
        operation = nullptr;
    }
};

Printing::Printing()
    : m_impl(std::make_unique<Impl>())
{
}

Printing::~Printing()
{
    if (m_impl->operation) {
        gtk_print_operation_cancel(m_impl->operation);
        m_impl->release();
        pump_gtk_events();
    }
}

Result<void> Printing::start(PrintRequest request)
{
    if (m_impl->running)
        return fail(std::string("Another print job is running."));
    if (request.page_sizes.empty() || !request.draw_page)
        return fail(std::string("There are no pages to print."));
    if (!gtk_ready())
        return fail(std::string("The desktop's printing cannot be used."));

    GtkPrintOperation* operation = gtk_print_operation_new();
    gtk_print_operation_set_job_name(operation, request.job_name.c_str());
    gtk_print_operation_set_n_pages(operation, gint(std::min<std::size_t>(request.page_sizes.size(), G_MAXINT)));
    gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
    // The context covers the whole paper; drawing keeps to the margins itself.
    gtk_print_operation_set_use_full_page(operation, TRUE);
    gtk_print_operation_set_allow_async(operation, TRUE);
    gtk_print_operation_set_show_progress(operation, FALSE);
    gtk_print_operation_set_embed_page_setup(operation, TRUE);
    const bool export_file = !request.export_to.empty();
    if (export_file)
        gtk_print_operation_set_export_filename(operation, request.export_to.c_str());

    Impl& impl = *m_impl;
    impl.request = std::move(request);
    impl.operation = operation;
    impl.progress = {};
    impl.result.reset();
    impl.draw_failure.clear();
    g_signal_connect(operation, "begin-print", G_CALLBACK(Impl::on_begin_print), &impl);
    g_signal_connect(operation, "request-page-setup", G_CALLBACK(Impl::on_request_page_setup), &impl);
    g_signal_connect(operation, "draw-page", G_CALLBACK(Impl::on_draw_page), &impl);
    g_signal_connect(operation, "done", G_CALLBACK(Impl::on_done), &impl);
    impl.running = true;

    GError* error = nullptr;
    const GtkPrintOperationResult started = gtk_print_operation_run(operation,
        export_file ? GTK_PRINT_OPERATION_ACTION_EXPORT : GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, nullptr, &error);
    // A run that ends at once reports through "done" as well, except when it could not start at all.
    if (started == GTK_PRINT_OPERATION_RESULT_ERROR && !impl.result) {
        impl.result = PrintResult { PrintOutcome::Failed,
            error && error->message ? error->message : "The printing system reported an error." };
    }
    if (error)
        g_error_free(error);
    return {};
}

bool Printing::is_running() const
{
    return m_impl->running;
}

PrintProgress Printing::progress() const
{
    return m_impl->progress;
}

std::optional<PrintResult> Printing::take_result()
{
    if (m_impl->running && m_impl->operation)
        pump_gtk_events(PUMP_BUDGET_MS);
    if (!m_impl->result)
        return std::nullopt;
    // "done" comes once the pages are drawn; the printer's data (or the file of "Print to File") is then still being
    // sent by the event loop, which only runs while this is called, until the operation reports it finished.
    // (An export writes its file itself and never reports that.)
    if (m_impl->result->outcome == PrintOutcome::Printed && m_impl->operation && m_impl->request.export_to.empty()
        && !gtk_print_operation_is_finished(m_impl->operation))
        return std::nullopt;
    m_impl->release();
    std::optional<PrintResult> taken = std::move(m_impl->result);
    m_impl->result.reset();
    m_impl->running = false;
    return taken;
}

} // namespace folio::platform
