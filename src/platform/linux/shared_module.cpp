#include "platform/shared_module.hpp"

#include <dlfcn.h>

namespace folio::platform {

namespace {

    // `file` is a path, or a bare file name that the dynamic linker looks up.
    Result<void*> load_symbol(const char* file, const std::string& name)
    {
        // RTLD_LOCAL: the library's symbols resolve nothing of later loads; RTLD_NOW: a missing library or symbol
        // fails here, not in the middle of a run.
        void* module = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* error = ::dlerror();
            return fail(std::string(error ? error : std::string(file) + ": cannot be loaded"));
        }
        ::dlerror();
        void* symbol = ::dlsym(module, name.c_str());
        if (!symbol) {
            const char* error = ::dlerror();
            return fail(std::string(error ? error : std::string(file) + ": " + name + " is missing"));
        }
        return symbol;
    }

} // namespace

Result<void*> load_module_symbol(const std::filesystem::path& path, const std::string& name)
{
    return load_symbol(path.c_str(), name);
}

Result<void*> load_system_library_symbol(const std::string& library, const std::string& name)
{
    return load_symbol(library.c_str(), name);
}

} // namespace folio::platform
