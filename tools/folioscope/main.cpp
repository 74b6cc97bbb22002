// The command-line entry of Folioscope until the window exists: converts Publisher files and folders, and
// describes what a file holds.
#include "convert.hpp"
#include "one_shot.hpp"
#include "options.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (auto status = folio::cli::run_one_shot_command(arguments))
        return *status;
    folio::cli::tidy_installation();
    auto options = folio::cli::parse_options(arguments);
    if (!options) {
        std::fprintf(stderr, "folioscope: %s\n\n%s", options.error().c_str(), folio::cli::usage_text());
        return 2;
    }
    try {
        auto fonts = folio::cli::make_font_context();
        if (options->command == folio::cli::Command::Convert)
            return folio::cli::run_convert(*options, fonts);
        return folio::cli::run_info(*options, *fonts);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "folioscope: %s\n", error.what());
        return 1;
    }
}
