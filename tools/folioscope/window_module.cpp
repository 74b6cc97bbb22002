// The window's part of the program: a shared module that `folioscope` loads only when it shows a window, so that
// conversions, previews and the other one-shot commands never load GTK, GL or GLFW. It exports one function, and
// parses publications through the program's bridge (program_bridge.hpp).
#include "app/start_up.hpp"
#include "modules.hpp"
#include "program_bridge.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

extern "C" __attribute__((visibility("default"))) int folioscope_run_window(
    int count, const char* const* arguments, const folio::cli::ProgramBridge* bridge)
{
    if (!bridge) {
        std::fprintf(stderr, "folioscope: the window was started without the program's parser\n");
        return 1;
    }
    folio::cli::parse_through(*bridge);
    try {
        std::vector<std::string> list(arguments, arguments + count);
        return folio::app::run_window(list);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "folioscope: %s\n", error.what());
        return 1;
    }
}

static_assert(std::is_same_v<decltype(&folioscope_run_window), folio::cli::RunWindowFunction>);
