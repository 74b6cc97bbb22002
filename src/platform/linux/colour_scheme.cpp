/*
 * Reports whether the desktop prefers a dark colour scheme, kept in an atomic flag. When a session
 * bus is known and the desktop settings portal answers a Read of the appearance color-scheme key,
 * that answer is used, and a watch thread running its own GLib loop updates the flag and calls the
 * `changed` callback on each SettingChanged signal. Otherwise the value comes from GTK's settings,
 * re-read on each refresh call. Once the portal has answered, refresh does nothing, so the GTK
 * reading never overwrites the portal's value.
 */
#include "platform/colour_scheme.hpp"

#include <cstdlib>
#include <filesystem>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <optional>
#include <string_view>
#include <thread>

namespace folio::platform {

namespace {

    constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
    constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
    constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";

    // A session bus is only asked for when one is known to run: GIO would otherwise try to launch one.
    bool session_bus_known()
    {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (address && *address)
            return true;
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code error;
        // The error_code overload keeps a failed check from throwing; it simply counts as no bus.
        return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
    }

    // The portal's value: 1 prefers dark, 2 prefers light, 0 has no preference (light).
    std::optional<bool> dark_from_value(GVariant* value)
    {
        // Read answers a variant inside a variant; the signal gives one level.
        GVariant* inner = g_variant_ref(value);
        // Unwraps any depth of nesting. A Read reply's child is a variant holding a variant
        // holding u 1, so this loop runs twice; a signal's value takes one step.
        while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
            GVariant* next = g_variant_get_variant(inner);
            g_variant_unref(inner);
            inner = next;
        }
        std::optional<bool> dark;
        // Any type other than uint32 gives no answer. Values 0 and 2 both give light.
        if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
            dark = g_variant_get_uint32(inner) == 1;
        if (inner)
            g_variant_unref(inner);
        return dark;
    }

    std::optional<bool> read_portal(GDBusConnection* bus)
    {
        GError* error = nullptr;
        // The call waits at most 1000 ms, so a missing or hung portal delays startup by no more
        // than a second and gives no answer.
        GVariant* reply = g_dbus_connection_call_sync(bus, PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, "Read",
            g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
        if (!reply) {
            g_clear_error(&error);
            return std::nullopt;
        }
        // The reply has type (v). Child 0 is the outer variant that dark_from_value unwraps.
        GVariant* value = g_variant_get_child_value(reply, 0);
        auto dark = dark_from_value(value);
        g_variant_unref(value);
        g_variant_unref(reply);
        return dark;
    }

    bool read_gtk()
    {
        // Without a usable display GTK cannot start, and the scheme counts as light.
        if (!gtk_init_check(nullptr, nullptr))
            return false;
        // Settings changed since the last look arrive as events.
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        GtkSettings* settings = gtk_settings_get_default();
        if (!settings)
            return false;
        gboolean prefer_dark = FALSE;
        gchar* theme = nullptr;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
        bool dark = prefer_dark;
        if (theme) {
            std::string_view name(theme);
            // Dark when the theme name ends in "-dark": "Adwaita-dark" (12 characters, last five
            // "-dark") counts, and "Adwaita" does not.
            dark = dark || (name.size() >= 5 && name.substr(name.size() - 5) == "-dark");
            g_free(theme);
        }
        return dark;
    }

} // namespace

// The portal's signal arrives on a thread of our own that runs a GLib loop, so that the window's loop needs no
// GLib part.
struct ColourSchemeWatch::Portal {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    std::thread thread;
    std::atomic<bool>* dark = nullptr;
    std::function<void()> changed;

    // Runs on the watch thread, so both `dark` and `changed` are reached from that thread, not the
    // window's.
    static void on_signal(
        GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data)
    {
        auto* portal = static_cast<Portal*>(data);
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // Anything but (ssv) is ignored before `value` is filled, so there is nothing to release.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
            return;
        // The &s strings borrow from `parameters`. `value` is a new reference, released at the
        // end.
        g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
        if (std::string_view(space) == "org.freedesktop.appearance" && std::string_view(key) == "color-scheme") {
            if (auto dark = dark_from_value(value)) {
                portal->dark->store(*dark);
                if (portal->changed)
                    portal->changed();
            }
        }
        g_variant_unref(value);
    }

    ~Portal()
    {
        if (loop) {
            // The loop runs on the watch thread, so quitting is queued into its context instead of
            // being called from here.
            g_main_context_invoke(
                context,
                [](gpointer data) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(data));
                    return G_SOURCE_REMOVE;
                },
                loop);
        }
        if (thread.joinable())
            thread.join();
        // Unsubscribing after the join means no callback can still be running against this Portal.
        if (bus && subscription)
            g_dbus_connection_signal_unsubscribe(bus, subscription);
        if (bus)
            g_object_unref(bus);
        if (loop)
            g_main_loop_unref(loop);
        if (context)
            g_main_context_unref(context);
    }
};

ColourSchemeWatch::ColourSchemeWatch(std::function<void()> changed)
{
    if (session_bus_known()) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        g_clear_error(&error);
        if (bus) {
            // Watching is set up only when the portal answers a first read. A bus with no portal
            // is released, and GTK is read instead.
            if (auto dark = read_portal(bus)) {
                m_dark.store(*dark);
                m_portal_answers = true;
                m_portal = std::make_unique<Portal>();
                m_portal->bus = bus;
                m_portal->dark = &m_dark;
                m_portal->changed = std::move(changed);
                m_portal->context = g_main_context_new();
                m_portal->loop = g_main_loop_new(m_portal->context, FALSE);
                // The Portal stays at this address because the unique_ptr owns it, so the raw
                // pointer handed to the signal and to the thread stays valid until the destructor
                // joins.
                Portal* portal = m_portal.get();
                // Signals are delivered in the context that is the thread's default when subscribing.
                g_main_context_push_thread_default(portal->context);
                portal->subscription
                    = g_dbus_connection_signal_subscribe(bus, PORTAL_NAME, SETTINGS_INTERFACE, "SettingChanged",
                        PORTAL_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Portal::on_signal, portal, nullptr);
                g_main_context_pop_thread_default(portal->context);
                portal->thread = std::thread([portal] {
                    g_main_context_push_thread_default(portal->context);
                    g_main_loop_run(portal->loop);
                    g_main_context_pop_thread_default(portal->context);
                });
                return;
            }
            g_object_unref(bus);
        }
    }
    // Only reached without a portal answer. `changed` is dropped here and is never called.
    refresh();
}

ColourSchemeWatch::~ColourSchemeWatch() = default;

void ColourSchemeWatch::refresh()
{
    if (m_portal_answers)
        return;
    m_dark.store(read_gtk());
}

} // namespace folio::platform
