#pragma once

#include <cstdint>
#include <functional>

// The once-a-day start of a background update run.
namespace folio::update {

inline constexpr std::uint64_t UPDATE_INTERVAL_SECONDS = 86400;

// The two settings the trigger reads; the settings file holds them.
struct UpdateSchedule {
    bool auto_update = true;
    std::uint64_t last_update_check = 0; // seconds since 1970-01-01 UTC
};

// Seconds from `last_check` to `now`; 0 when the clock is earlier than the last check (it was set back), so that
// no check runs until the clock has passed it.
std::uint64_t seconds_since_check(std::uint64_t last_check, std::uint64_t now);

// The trigger, at a start of the window: when automatic updates are on and at least a day has passed since the
// last check, stores `now` as the last check through `save` and only then calls `start`, so that starts in quick
// succession run at most one check even when starting fails. Returns whether it called `start`.
bool run_daily_trigger(UpdateSchedule& schedule, std::uint64_t now,
    const std::function<void(const UpdateSchedule&)>& save, const std::function<void()>& start);

// Starts the running program again with the single argument --auto-update, detached and with no window; a failure
// (the program's path unknown, the start refused) is ignored.
void start_background_update();

} // namespace folio::update
