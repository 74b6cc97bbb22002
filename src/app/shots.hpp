#pragma once

#include <filesystem>

namespace folio::app {

// The screenshot mode: builds the window in each state with publications made up in code and writes one PNG per
// state and scheme into `folder` ("welcome-light.png", "viewing-dark.png", ...), drawn at `pixels_per_point`.
// Returns the exit status: 0 when every picture was written.
int run_shots(const std::filesystem::path& folder, float pixels_per_point);

} // namespace folio::app
