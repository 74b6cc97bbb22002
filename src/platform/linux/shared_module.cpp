#include "platform/shared_module.hpp"

#include <dlfcn.h>

namespace folio::platform {

Result<void*> load_module_symbol(const std::filesystem::path& path, const std::string& name)
{
    // RTLD_LOCAL: the module's symbols resolve nothing of later loads; RTLD_NOW: a missing library or symbol fails
    // here, not in the middle of a run.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = ::dlerror();
        return fail(std::string(error ? error : path.string() + ": cannot be loaded"));
    }
    ::dlerror();
    void* symbol = ::dlsym(module, name.c_str());
    if (!symbol) {
        const char* error = ::dlerror();
        return fail(std::string(error ? error : path.string() + ": " + name + " is missing"));
    }
    return symbol;
}

} // namespace folio::platform
