/*
 * Finds the window module beside the running program and calls its exported function with the
 * arguments as C strings. The first candidate that is a regular file is loaded, otherwise the
 * first candidate is tried anyway.
 */
#include "platform/process.hpp"
#include "platform/shared_module.hpp"
#include "window_module.hpp"

#include <cstdio>
#include <system_error>

namespace folio::cli {

namespace fs = std::filesystem;

std::vector<fs::path> window_module_candidates(const fs::path& program)
{
    // For a program at /usr/bin/folioscope this gives /usr/lib/folioscope/libfolioscope-window.so,
    // then /usr/bin/libfolioscope-window.so.
    fs::path folder = program.parent_path();
    return { folder.parent_path() / "lib" / "folioscope" / WINDOW_MODULE_FILE, folder / WINDOW_MODULE_FILE };
}

int run_window(const std::vector<std::string>& arguments)
{
    auto program = platform::executable_path();
    if (!program) {
        std::fprintf(stderr, "folioscope: The path of the program cannot be found.\n");
        return 1;
    }
    auto candidates = window_module_candidates(*program);
    // When no candidate exists, the installed location is loaded, so its name is the one the error
    // reports.
    fs::path module = candidates.front();
    for (const fs::path& candidate : candidates) {
        // The error_code form does not throw, so an unreadable candidate counts as absent.
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) {
            module = candidate;
            break;
        }
    }
    auto symbol = platform::load_module_symbol(module, RUN_WINDOW_SYMBOL);
    if (!symbol) {
        std::fprintf(stderr, "folioscope: The window cannot be opened: %s\n", symbol.error().c_str());
        return 1;
    }
    // The pointers point into `arguments`, which outlives the call.
    std::vector<const char*> list;
    list.reserve(arguments.size());
    for (const std::string& argument : arguments)
        list.push_back(argument.c_str());
    auto run = reinterpret_cast<RunWindowFunction>(*symbol);
    return run(static_cast<int>(list.size()), list.data());
}

} // namespace folio::cli
