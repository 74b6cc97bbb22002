#include "platform/shared_module.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace folio::platform {

namespace {

    // The addresses one loaded library spans, from its first loaded segment to the end of its last.
    struct Span {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
    };

    // Every library loaded in the process, by where it begins.
    std::map<std::uintptr_t, Span> loaded_libraries()
    {
        std::map<std::uintptr_t, Span> spans;
        ::dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* data) {
                Span span { UINTPTR_MAX, 0 };
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const auto& header = info->dlpi_phdr[i];
                    if (header.p_type != PT_LOAD)
                        continue;
                    span.begin = std::min<std::uintptr_t>(span.begin, info->dlpi_addr + header.p_vaddr);
                    span.end = std::max<std::uintptr_t>(span.end, info->dlpi_addr + header.p_vaddr + header.p_memsz);
                }
                // Mappings are whole pages.
                static const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
                span.begin = span.begin / page * page;
                span.end = (span.end + page - 1) / page * page;
                if (span.begin < span.end)
                    (*static_cast<std::map<std::uintptr_t, Span>*>(data))[span.begin] = span;
                return 0;
            },
            &spans);
        return spans;
    }

    // What each module brought in, by the path it was loaded from. Modules are never unloaded, so the spans stay
    // valid.
    std::mutex s_loads_mutex;
    std::map<std::string, std::vector<Span>> s_brought_in;

    // `file` is a path, or a bare file name that the dynamic linker looks up.
    Result<void*> load_symbol(const char* file, const std::string& name)
    {
        void* module = nullptr;
        {
            // A load elsewhere in the process between the two lists only adds libraries whose pages are let go
            // with this one's: never unsafe, at most a page read again.
            std::lock_guard lock(s_loads_mutex);
            auto before = loaded_libraries();
            // RTLD_LOCAL: the library's symbols resolve nothing of later loads; RTLD_NOW: a missing library or
            // symbol fails here, not in the middle of a run.
            module = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
            if (module) {
                auto& brought = s_brought_in[file];
                for (const auto& [begin, span] : loaded_libraries())
                    if (!before.contains(begin))
                        brought.push_back(span);
            }
        }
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

    // One mapping of /proc/self/smaps, with what decides whether its pages may be let go.
    struct Mapping {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        bool file_read_only = false; // private, not writable, backed by a file
        long long resident_kb = 0;
        long long written_kb = -1; // "Anonymous": pages copied from the file because they were written
    };

    std::string read_whole(const char* path)
    {
        std::string text;
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return text;
        char buffer[65536];
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            text.append(buffer, std::size_t(got));
        }
        ::close(fd);
        return text;
    }

    std::vector<Mapping> mappings()
    {
        std::vector<Mapping> list;
        const std::string text = read_whole("/proc/self/smaps");
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(at, end - at);
            at = end + 1;
            unsigned long long begin = 0, finish = 0, offset = 0, inode = 0;
            char perms[8] = {};
            unsigned major = 0, minor = 0;
            long long kb = 0;
            if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %x:%x %llu", &begin, &finish, perms, &offset, &major,
                    &minor, &inode)
                == 7) {
                Mapping mapping;
                mapping.begin = begin;
                mapping.end = finish;
                mapping.file_read_only = inode != 0 && perms[1] != 'w' && perms[3] == 'p';
                list.push_back(mapping);
            } else if (!list.empty() && std::sscanf(line.c_str(), "Rss: %lld kB", &kb) == 1) {
                list.back().resident_kb = kb;
            } else if (!list.empty() && std::sscanf(line.c_str(), "Anonymous: %lld kB", &kb) == 1) {
                list.back().written_kb = kb;
            }
        }
        return list;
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

void release_module_pages(const std::filesystem::path& path)
{
    std::vector<Span> spans;
    {
        std::lock_guard lock(s_loads_mutex);
        auto found = s_brought_in.find(path.string());
        if (found == s_brought_in.end())
            return;
        spans = found->second;
    }
    if (spans.empty())
        return;
    // Only mappings that show no written page are let go: their pages are the file's bytes, and reading them again
    // gives the same. A mapping that cannot be written now cannot gain written pages between the reading of the list
    // and the release.
    for (const Mapping& mapping : mappings()) {
        if (!mapping.file_read_only || mapping.written_kb != 0 || mapping.resident_kb == 0)
            continue;
        bool brought = std::any_of(spans.begin(), spans.end(),
            [&](const Span& span) { return mapping.begin >= span.begin && mapping.end <= span.end; });
        if (brought)
            ::madvise(reinterpret_cast<void*>(mapping.begin), mapping.end - mapping.begin, MADV_DONTNEED);
    }
}

} // namespace folio::platform
