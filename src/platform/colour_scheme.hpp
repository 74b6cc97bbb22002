#pragma once

#include <atomic>
#include <functional>
#include <memory>

// The desktop's light or dark preference.
namespace folio::platform {

enum class ColourScheme { Light, Dark };

// Reads the desktop's preference and follows its changes while it exists. The desktop portal's
// org.freedesktop.appearance color-scheme is asked over D-Bus; without an answer, GTK's settings decide (a
// preference for dark, or a theme whose name ends in "-dark"). Must be made and destroyed on the main thread.
class ColourSchemeWatch {
public:
    // `changed` is called on another thread after the portal reports a change.
    explicit ColourSchemeWatch(std::function<void()> changed);
    ~ColourSchemeWatch();
    ColourSchemeWatch(const ColourSchemeWatch&) = delete;
    ColourSchemeWatch& operator=(const ColourSchemeWatch&) = delete;

    ColourScheme scheme() const { return m_dark.load() ? ColourScheme::Dark : ColourScheme::Light; }

    // Reads GTK's settings again when the portal gave no answer (the window calls this when it gains the focus,
    // since GTK reports its own changes only to a running GTK loop). Main thread only.
    void refresh();

private:
    struct Portal;
    std::atomic<bool> m_dark { false };
    bool m_portal_answers = false;
    std::unique_ptr<Portal> m_portal;
};

} // namespace folio::platform
