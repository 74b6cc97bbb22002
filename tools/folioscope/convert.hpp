#pragma once

#include "fonts/font_context.hpp"
#include "options.hpp"

#include <memory>

namespace folio::cli {

// Converts every file the options name; progress and a summary go to the standard error stream. Returns the exit
// status: 0 when every file converted, 1 when any failed.
int run_convert(const Options& options, const std::shared_ptr<fonts::FontContext>& fonts);

// Prints, per file, its pages with their paper sizes, its fonts and the pictures that cannot be shown. Returns 0
// when every file could be read, 1 otherwise.
int run_info(const Options& options, fonts::FontContext& fonts);

// The font context of this run: the machine's installed fonts.
std::shared_ptr<fonts::FontContext> make_font_context();

} // namespace folio::cli
