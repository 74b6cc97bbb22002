#pragma once

#include "update/installer.hpp"

namespace folio::cli {

// The installation's hooks as the framework of an installed program runs them: after installing or updating, the
// program of the version concerned is run with --after-install or --after-update and that version; before
// uninstalling, the file association is removed.
update::InstallHooks install_hooks();

} // namespace folio::cli
