#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The window lives in a shared module beside the program: lib/folioscope/ of an installed copy, or the program's
// own folder in the build tree.
namespace folio::cli {

inline constexpr const char* WINDOW_MODULE_FILE = "libfolioscope-window.so";

// The function the module exports: runs the window with the arguments after the program name and returns the exit
// status. Exceptions stay inside the module.
using RunWindowFunction = int (*)(int count, const char* const* arguments);
inline constexpr const char* RUN_WINDOW_SYMBOL = "folioscope_run_window";

// Where the module of `program` (the running executable, links resolved) is looked for, in order.
std::vector<std::filesystem::path> window_module_candidates(const std::filesystem::path& program);

// Loads the window module and runs the window in this process. Returns the window's exit status, or 1 after
// saying why on standard error when the module cannot be found or loaded.
int run_window(const std::vector<std::string>& arguments);

} // namespace folio::cli
