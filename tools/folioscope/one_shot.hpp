#pragma once

#include <optional>
#include <string>
#include <vector>

namespace folio::cli {

// Runs the command the first argument names when it is one that runs once and ends without a window: the file
// association (--register-shell, --unregister-shell), updates (--auto-update), installing (--install,
// --uninstall), the installation's hooks (--after-install, --after-update, --before-uninstall followed by a
// version) and file-manager previews (--thumbnail SIZE INPUT OUTPUT). Returns the exit status, or nothing when the
// first argument names none of them.
std::optional<int> run_one_shot_command(const std::vector<std::string>& arguments);

// What a start that goes on to the window does for the installation first: removing versions older than the
// previous one. Does nothing for a copy that is not installed.
void tidy_installation();

// The daily trigger of a window run: when automatic updates are on and a day has passed since the last check, stores
// the time in the settings and starts this program again with --auto-update, detached. Never fails.
void run_daily_update_check();

} // namespace folio::cli
