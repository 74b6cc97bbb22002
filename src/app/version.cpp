/*
 * Forwards to update::program_version_text with nothing added.
 */
#include "app/version.hpp"

#include "update/installer.hpp"

namespace folio::app {

std::string version_text()
{
    return update::program_version_text();
}

} // namespace folio::app
