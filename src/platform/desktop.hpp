#pragma once

#include "core/result.hpp"
#include "platform/file_system.hpp"

#include <filesystem>
#include <string>
#include <vector>

// Handing things over to the desktop: the file manager.
namespace folio::platform {

// Starts `program` (looked up in PATH) with `arguments` as a detached process that outlives this one and is never
// waited for. Fails when the program cannot be started (not found, not executable).
Result<void, IoError> start_detached(const std::string& program, const std::vector<std::string>& arguments);

// Opens a folder in the desktop's file manager (xdg-open). Fails when the opener cannot be started.
Result<void, IoError> open_folder(const std::filesystem::path& folder);

// Shows the folder that holds `file` in the file manager.
Result<void, IoError> show_in_folder(const std::filesystem::path& file);

} // namespace folio::platform
