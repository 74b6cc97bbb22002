/*
 * Builds the hooks: after installing or updating, the named program is run with the matching flag
 * and version and waited for, its result ignored; before uninstalling, the file association is
 * removed within this process.
 */
#include "install_hooks.hpp"

#include "platform/process.hpp"
#include "platform/shell_integration.hpp"

namespace folio::cli {

namespace fs = std::filesystem;

update::InstallHooks install_hooks()
{
    update::InstallHooks hooks;
    hooks.after_install = [](const fs::path& program, const std::string& version) {
        (void)platform::run_and_wait(program, { "--after-install", version });
    };
    hooks.after_update = [](const fs::path& program, const std::string& version) {
        (void)platform::run_and_wait(program, { "--after-update", version });
    };
    hooks.before_uninstall = [] { platform::unregister_shell(); };
    return hooks;
}

} // namespace folio::cli
