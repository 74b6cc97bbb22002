// Folioscope's one executable. Commands that never open a window come first and start no display connection
// (no GLFW, no GTK), so they work on a machine without a desktop; everything else opens the window, whose code and
// libraries are loaded only then (modules.hpp).
#include "convert.hpp"
#include "modules.hpp"
#include "one_shot.hpp"
#include "options.hpp"
#include "platform/memory.hpp"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

// The one-shot commands, recognised only as the whole first argument. Returns the exit status when the arguments
// name one, nothing when the window should open.
std::optional<int> run_one_shot(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return std::nullopt;
    // The installation's hooks, the file association, updates, installing and file-manager previews.
    if (auto status = folio::cli::run_one_shot_command(arguments))
        return status;
    const std::string& command = arguments.front();
    if (command != "--convert" && command != "--info")
        return std::nullopt;

    auto options = folio::cli::parse_options(arguments);
    if (!options) {
        std::fprintf(stderr, "folioscope: %s\n\n%s", options.error().c_str(), folio::cli::usage_text());
        return 2;
    }
    try {
        folio::platform::set_heap_for_conversions();
        auto fonts = folio::cli::make_font_context();
        if (options->command == folio::cli::Command::Convert)
            return folio::cli::run_convert(*options, fonts);
        return folio::cli::run_info(*options, *fonts);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "folioscope: %s\n", error.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (auto status = run_one_shot(arguments))
        return *status;
    folio::cli::tidy_installation();
    folio::cli::run_daily_update_check();
    try {
        return folio::cli::run_window(arguments);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "folioscope: %s\n", error.what());
        return 1;
    }
}
