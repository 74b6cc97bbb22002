#pragma once

#include "core/result.hpp"
#include "platform/file_system.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Processes: this program's own file, starting programs, and the clock the daily update check reads.
namespace folio::platform {

// The full path of the running executable, with every link resolved. Fails when the system cannot say.
Result<std::filesystem::path, IoError> executable_path();

// Starts `program` (a full path, not looked up) with `arguments` in a session of its own, its standard streams on
// /dev/null, and returns without waiting for it; it outlives this process. A thread of this process collects its
// exit status so that it never lingers as a zombie. Fails when it cannot be started.
Result<void, IoError> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// Runs `program` (a full path) with `arguments`, its standard streams on /dev/null, and waits for it. Returns its
// exit status (128 + the signal number when a signal ended it), or fails when it cannot be started.
Result<int, IoError> run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// Like run_and_wait, with the program's standard output collected (at most `max_bytes` of it are kept).
struct ProgramOutput {
    int status = 0;
    std::string output;
};
Result<ProgramOutput, IoError> run_and_capture(
    const std::filesystem::path& program, const std::vector<std::string>& arguments, std::size_t max_bytes = 1 << 20);

// The first executable file named `name` in the folders of PATH, or nothing.
std::optional<std::filesystem::path> find_program(std::string_view name);

// Whole seconds since 1970-01-01 UTC on the system clock; 0 for a clock set before 1970.
std::uint64_t seconds_since_1970();

} // namespace folio::platform
