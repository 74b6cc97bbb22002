// The unattended update, a shared module that `folioscope --auto-update` loads, so that every other run leaves the
// network, signature and archive libraries unloaded. It exports one function.
#include "install_hooks.hpp"
#include "modules.hpp"
#include "platform/process.hpp"

#include <exception>
#include <type_traits>

// Every failure of the background run is silent: nothing is shown, logged or stored.
extern "C" __attribute__((visibility("default"))) int folioscope_auto_update()
{
    try {
        auto source = folio::update::built_in_update_source();
        auto program = folio::platform::executable_path();
        if (source && program)
            (void)folio::update::update_installation(
                folio::platform::default_install_location(), *program, *source, folio::cli::install_hooks());
    } catch (const std::exception&) {
    }
    return 0;
}

static_assert(std::is_same_v<decltype(&folioscope_auto_update), folio::cli::AutoUpdateFunction>);
