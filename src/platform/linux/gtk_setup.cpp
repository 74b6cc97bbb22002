#include "platform/linux/gtk_setup.hpp"

#include <cstdlib>
#include <gtk/gtk.h>

namespace folio::platform {

bool gtk_ready()
{
    static const bool ready = [] {
        // Without a session bus GSettings falls back to dconf and floods stderr with warnings on every dialog.
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            ::setenv("GSETTINGS_BACKEND", "memory", 0);
        // The process keeps the C locale: numbers in page scenes, PDFs and labels are written with a dot. (When
        // another part of the window has set GTK up already, that part has made the choice.)
        if (!gdk_display_get_default())
            gtk_disable_setlocale();
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return ready;
}

void pump_gtk_events(int budget_ms)
{
    const gint64 deadline = g_get_monotonic_time() + gint64(budget_ms) * 1000;
    while (gtk_events_pending()) {
        gtk_main_iteration_do(FALSE);
        if (budget_ms > 0 && g_get_monotonic_time() >= deadline)
            break;
    }
}

} // namespace folio::platform
