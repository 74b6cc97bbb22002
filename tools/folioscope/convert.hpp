#pragma once

#include "options.hpp"

namespace folio::cli {

// Converts every file the options name; progress and a summary go to the standard error stream. Returns the exit
// status: 0 when every file converted, 1 when any failed.
int run_convert(const Options& options);

// Prints, per file, its pages with their paper sizes, its fonts and the pictures that cannot be shown. Returns 0
// when every file could be read, 1 otherwise.
int run_info(const Options& options);

} // namespace folio::cli
