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

// Lets go of this process's resident pages of the code and constant data that the library at `path` brought in when
// load_module_symbol loaded it: its own and those of the libraries loaded with it, not those the process had
// already. A module used now and then (the drawing of a kind of picture few files have) then keeps its libraries in
// the system's file cache between uses, not in this process. Pages the process has written (data, relocated tables)
// stay. Safe at any time, on any thread, even while the module runs: a page let go is read again from the file
// cache when it is next used, at the cost of a page fault. Does nothing for a path that was not loaded.
void release_module_pages(const std::filesystem::path& path);

// Loads an installed system library by its file name (`libexample.so.1`), found where the system's dynamic linker
// finds libraries, and returns the address of its function or object `name`; the same contract otherwise.
Result<void*> load_system_library_symbol(const std::string& library, const std::string& name);

} // namespace folio::platform
