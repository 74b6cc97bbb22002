#pragma once

namespace folio::platform {

// Sets GTK up once per process, the first time a dialog is wanted, so that a window that never shows one never pays
// for it. False when GTK cannot be used (no display).
bool gtk_ready();

// Lets GTK handle its pending events without waiting: all of them, or as many as fit in `budget_ms` when it is
// above zero.
void pump_gtk_events(int budget_ms = 0);

} // namespace folio::platform
