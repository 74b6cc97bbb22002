/*
 * Locates and loads the program's shared modules. Every lookup goes through program_module, which
 * tries the candidates from module_candidates in order and takes the first regular file.
 * run_window and run_auto_update load their module's symbol through load_program_module and call
 * it.
 */
#include "modules.hpp"

#include "platform/process.hpp"
#include "platform/shared_module.hpp"
#include "program_bridge.hpp"

#include <cstdio>
#include <optional>
#include <system_error>

namespace folio::cli {

namespace fs = std::filesystem;

std::vector<fs::path> module_candidates(const fs::path& program, const std::string& file)
{
    fs::path folder = program.parent_path();
    // For /opt/f/bin/folioscope and libx.so: /opt/f/lib/folioscope/libx.so, then
    // /opt/f/bin/libx.so.
    return { folder.parent_path() / "lib" / "folioscope" / file, folder / file };
}

namespace {

    std::optional<fs::path> program_module(const std::string& file)
    {
        auto program = platform::executable_path();
        if (!program)
            return std::nullopt;
        auto candidates = module_candidates(*program, file);
        for (const fs::path& candidate : candidates) {
            std::error_code error;
            if (fs::is_regular_file(candidate, error))
                return candidate;
        }
        // With neither present, the installed-layout path is returned, so the load fails naming
        // that path.
        return candidates.front();
    }

} // namespace

Result<void*> load_program_module(const std::string& file, const std::string& symbol)
{
    auto module = program_module(file);
    if (!module)
        return fail(std::string("The path of the program cannot be found."));
    return platform::load_module_symbol(*module, symbol);
}

void release_program_module_pages(const std::string& file)
{
    if (auto module = program_module(file))
        platform::release_module_pages(*module);
}

int run_window(const std::vector<std::string>& arguments)
{
    auto symbol = load_program_module(WINDOW_MODULE_FILE, RUN_WINDOW_SYMBOL);
    if (!symbol) {
        std::fprintf(stderr, "folioscope: The window cannot be opened: %s\n", symbol.error().c_str());
        return 1;
    }
    // The pointers point into the strings of `arguments`, which outlives the window's run.
    std::vector<const char*> list;
    list.reserve(arguments.size());
    for (const std::string& argument : arguments)
        list.push_back(argument.c_str());
    // Built once per process; being static, its address stays valid for as long as the window may
    // use it.
    static const ProgramBridge bridge = linked_bridge();
    auto run = reinterpret_cast<RunWindowFunction>(*symbol);
    return run(static_cast<int>(list.size()), list.data(), &bridge);
}

int run_auto_update()
{
    auto symbol = load_program_module(UPDATE_MODULE_FILE, AUTO_UPDATE_SYMBOL);
    if (!symbol)
        return 0;
    return reinterpret_cast<AutoUpdateFunction>(*symbol)();
}

} // namespace folio::cli
