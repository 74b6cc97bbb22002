#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

// The file association with the desktop: Folioscope offered for Publisher files in the file manager, with their
// previews drawn by it. Written per user, never system-wide, and never taking another program's default.
namespace folio::platform {

struct ShellProgram {
    std::filesystem::path executable; // what the desktop starts, with the files as arguments
    std::string_view icon_png; // the 64 x 64 application icon
};

// Registers `program` for Publisher files and as their thumbnailer; registering again overwrites the same entries.
// Stops at the first failure with the text: the file's path, ": ", and the system's description of the error.
// What was written before a failure stays.
Result<void> register_shell(const ShellProgram& program);

// Removes exactly what register_shell wrote (other programs' associations stay). Silent and best-effort.
void unregister_shell();

// Removes `folder` when it is empty, then each folder above it that is left empty, up to but not including `stop`.
void remove_empty_folders(std::filesystem::path folder, const std::filesystem::path& stop);

} // namespace folio::platform
