#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <string>

// Parts of the program kept in shared libraries of their own, loaded only by the runs that use them, so that the
// runs that do not (a conversion, a file-manager preview) never load what those parts link.
namespace folio::platform {

// Loads the shared library at `path` (a full path; nothing is looked up) with every reference resolved at once, and
// returns the address of its exported function or object `name`. The library stays loaded until the process ends:
// its threads and static objects may outlive any one call. Fails with the system's description when the file is
// missing, does not load, or does not export `name`.
Result<void*> load_module_symbol(const std::filesystem::path& path, const std::string& name);

// Loads an installed system library by its file name (`libexample.so.1`), found where the system's dynamic linker
// finds libraries, and returns the address of its function or object `name`; the same contract otherwise.
Result<void*> load_system_library_symbol(const std::string& library, const std::string& name);

} // namespace folio::platform
