#pragma once

#include "theme/palette.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace folio::app {

// What the argument list asks of the window.
struct WindowArguments {
    std::optional<theme::Scheme> scheme; // `--theme light|dark`, the first occurrence; else the desktop's
    std::optional<std::filesystem::path> shots; // `--shots FOLDER`: screenshot mode
    float shots_scale = 1; // `--scale=N` with --shots: pixels per point of the pictures (1 to 4)
    std::vector<std::filesystem::path> paths; // files and folders to open, in order
};

// Reads the arguments after the program name. Paths are the arguments that are not empty, do not begin with "--"
// and do not follow `--theme` or `--shots`; other "--" words are ignored.
WindowArguments parse_window_arguments(const std::vector<std::string>& arguments);

class App;

// Lets a benchmark watch a window run from the inside: called on the GUI thread after each frame is on screen.
// Returning false closes the window.
struct WindowProbe {
    std::function<bool(App& app)> after_frame;
};

// Runs the window until it is closed (or, with `--shots`, until the pictures are written). Returns the exit status.
int run_window(const std::vector<std::string>& arguments, WindowProbe* probe = nullptr);

} // namespace folio::app
