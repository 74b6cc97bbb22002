/*
 * Carries out the commands that run once without a window, chosen by the exact first argument, and
 * the two steps a window start takes first. Registering the file association names the
 * installation's current program when this executable belongs to an installed version, and passes
 * the application icon encoded as PNG. Installing and uninstalling pass install_hooks() to the
 * update code and print the outcome. The hook commands run their handler only after a readable
 * version. The daily check hands the saved schedule to the trigger and writes back only the time
 * of the last check.
 */
#include "one_shot.hpp"

#include "app/icon.hpp"
#include "app/settings.hpp"
#include "export/picture_export.hpp"
#include "install_hooks.hpp"
#include "modules.hpp"
#include "platform/installation.hpp"
#include "platform/process.hpp"
#include "platform/shell_integration.hpp"
#include "thumbnail.hpp"
#include "update/daily_trigger.hpp"
#include "update/installer.hpp"

#include <cstdio>
#include <map>

namespace folio::cli {

namespace fs = std::filesystem;

namespace {

    // The program the desktop should start: the installation's `current` one when this copy is installed, so that
    // the association survives updates, otherwise this very program.
    fs::path program_to_register()
    {
        auto program = platform::executable_path();
        // An unknown executable path gives an empty path, which register_shell turns into a
        // failure.
        if (!program)
            return {};
        auto location = platform::default_install_location();
        if (platform::installed_version_of(location, *program))
            return location.current_program();
        return *program;
    }

    Result<void> register_shell()
    {
        fs::path program = program_to_register();
        if (program.empty())
            return fail(std::string("The path of the program cannot be found."));
        const auto& pixels = app::app_icon_pixels();
        auto icon = output::encode_png({ app::ICON_SIZE, app::ICON_SIZE, pixels });
        // When encoding fails, the icon is an empty view and registration goes ahead without it.
        return platform::register_shell({ program, icon ? std::string_view(*icon) : std::string_view() });
    }

    int install()
    {
        auto program = platform::executable_path();
        if (!program) {
            std::fprintf(stderr, "folioscope: The path of the program cannot be found.\n");
            return 1;
        }
        auto location = platform::default_install_location();
        // Installs the package folder this program comes from; on success the result holds the
        // text printed below as the installed version.
        auto installed = update::install_package(location, platform::package_folder_of(*program), install_hooks());
        if (!installed) {
            std::fprintf(stderr, "folioscope: %s\n", installed.error().c_str());
            return 1;
        }
        std::printf(
            "Folioscope %s is installed; start it with %s.\n", installed->c_str(), location.command_link.c_str());
        return 0;
    }

    int uninstall()
    {
        auto removed = update::uninstall(platform::default_install_location(), install_hooks());
        if (!removed) {
            std::fprintf(stderr, "folioscope: %s\n", removed.error().c_str());
            return 1;
        }
        std::printf("Folioscope is uninstalled.\n");
        return 0;
    }

    // A hook runs its handler only when the version after it reads; the process then ends.
    int hook(const std::vector<std::string>& arguments, void (*handler)())
    {
        // Without a second argument that parses as a version, the handler is skipped; the status
        // is 0 either way.
        if (arguments.size() >= 2 && update::Version::parse(arguments[1]))
            handler();
        return 0;
    }

} // namespace

std::optional<int> run_one_shot_command(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return std::nullopt;
    const std::string& first = arguments.front();
    if (first == "--unregister-shell") {
        platform::unregister_shell();
        return 0;
    }
    if (first == "--register-shell") {
        // A failed registration is printed, but the status stays 0.
        if (auto registered = register_shell(); !registered)
            std::fprintf(stderr, "%s\n", registered.error().c_str());
        return 0;
    }
    if (first == "--auto-update")
        return run_auto_update();
    if (first == "--after-install" || first == "--after-update")
        return hook(arguments, [] { (void)register_shell(); });
    if (first == "--before-uninstall")
        return hook(arguments, [] { platform::unregister_shell(); });
    if (first == "--install")
        return install();
    if (first == "--uninstall")
        return uninstall();
    // The preview gets only the arguments after --thumbnail.
    if (first == "--thumbnail")
        return run_thumbnail({ arguments.begin() + 1, arguments.end() });
    return std::nullopt;
}

void run_daily_update_check()
{
    app::Settings settings = app::load_settings();
    update::UpdateSchedule schedule { settings.auto_update, settings.last_update_check };
    update::run_daily_trigger(
        schedule, platform::seconds_since_1970(),
        [&](const update::UpdateSchedule& saved) {
            // The settings are captured by reference, so when the trigger calls back, only
            // last_update_check changes before the whole settings are saved.
            settings.last_update_check = saved.last_update_check;
            app::save_settings(settings);
        },
        [] { update::start_background_update(); });
}

void tidy_installation()
{
    auto program = platform::executable_path();
    auto location = platform::default_install_location();
    // A copy whose path is unknown, or that is not an installed version, leaves old versions
    // alone.
    if (program && platform::installed_version_of(location, *program))
        platform::remove_old_versions(location);
}

} // namespace folio::cli
