#pragma once

#include <string>

namespace folio::app {

// The version shown in the footer and sent with feedback: the installed package's version, or the build's version
// followed by " (dev)" when the program does not run from an installed package.
std::string version_text();

} // namespace folio::app
