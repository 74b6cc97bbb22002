#include "platform/shared_module.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using SumFunction = unsigned long (*)(unsigned long* calls);

// What of the file whose path ends with `name` is resident, in KB: pages as the file has them in mappings that cannot
// be written, and pages the process has written (its relocated tables, its data).
struct Resident {
    long long file_kb = 0;
    long long written_kb = 0;
};

Resident resident_kb(const std::string& name)
{
    Resident resident;
    std::ifstream smaps("/proc/self/smaps");
    bool ours = false, writable = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long begin = 0, end = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %7s", &begin, &end, perms) == 3) {
            ours = line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0;
            writable = perms[1] == 'w';
            continue;
        }
        long long kb = 0;
        if (ours && !writable && std::sscanf(line.c_str(), "Rss: %lld kB", &kb) == 1)
            resident.file_kb += kb;
        if (ours && std::sscanf(line.c_str(), "Anonymous: %lld kB", &kb) == 1) {
            resident.written_kb += kb;
            if (!writable)
                resident.file_kb -= kb;
        }
    }
    return resident;
}

} // namespace

TEST(SharedModule, PagesLetGoLeaveTheProcessAndTheModuleRunsOnAsBefore)
{
    const std::string module_path = FOLIO_TEST_MODULE;
    const std::string module_name = module_path.substr(module_path.rfind('/') + 1);
    const std::string dependency_name = FOLIO_TEST_MODULE_DEPENDENCY;

    auto symbol = folio::platform::load_module_symbol(module_path, "folio_test_module_sum");
    ASSERT_TRUE(symbol) << symbol.error();
    auto sum = reinterpret_cast<SumFunction>(*symbol);
    unsigned long calls = 0;
    const unsigned long first = sum(&calls);
    EXPECT_EQ(calls, 1u);
    // Both tables were read: the module's and the library it brought in.
    EXPECT_GE(resident_kb(module_name).file_kb, 128);
    EXPECT_GE(resident_kb(dependency_name).file_kb, 128);
    const long long module_written = resident_kb(module_name).written_kb;

    folio::platform::release_module_pages(module_path);
    EXPECT_EQ(resident_kb(module_name).file_kb, 0);
    EXPECT_EQ(resident_kb(dependency_name).file_kb, 0);
    // What the module wrote (its count, its relocated tables) stays.
    EXPECT_EQ(resident_kb(module_name).written_kb, module_written);

    // The pages read again are the same bytes, and the count goes on.
    EXPECT_EQ(sum(&calls), first);
    EXPECT_EQ(calls, 2u);

    // The same module loaded again brings nothing new; letting go of it again is as safe.
    EXPECT_TRUE(folio::platform::load_module_symbol(module_path, "folio_test_module_sum"));
    folio::platform::release_module_pages(module_path);
    EXPECT_EQ(sum(&calls), first);
    EXPECT_EQ(calls, 3u);
    folio::platform::release_module_pages("/nowhere/not-loaded.so");
}
