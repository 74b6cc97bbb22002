/*
 * Decides at window start whether a daily update check is due and, when it is, records the time
 * and relaunches the program in update mode.
 */
#include "update/daily_trigger.hpp"

#include "platform/process.hpp"

namespace folio::update {

std::uint64_t seconds_since_check(std::uint64_t last_check, std::uint64_t now)
{
    // Example: last check 1000 and now 500 give 0; now 87400 gives 86400, exactly the interval,
    // which counts as due.
    return now < last_check ? 0 : now - last_check;
}

bool run_daily_trigger(UpdateSchedule& schedule, std::uint64_t now,
    const std::function<void(const UpdateSchedule&)>& save, const std::function<void()>& start)
{
    if (!schedule.auto_update || seconds_since_check(schedule.last_update_check, now) < UPDATE_INTERVAL_SECONDS)
        return false;
    schedule.last_update_check = now;
    save(schedule);
    start();
    return true;
}

void start_background_update()
{
    auto program = platform::executable_path();
    if (!program)
        return;
    (void)platform::spawn_detached(*program, { "--auto-update" });
}

} // namespace folio::update
