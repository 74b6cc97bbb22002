// A module with constant tables in its own and in a library it needs, and a count it writes on every call.
#include "table.hpp"

extern "C" unsigned long folio_test_dependency_sum();

namespace {
constexpr auto TABLE = make_table(7);
unsigned long s_calls = 0;
}

extern "C" __attribute__((visibility("default"))) unsigned long folio_test_module_sum(unsigned long* calls)
{
    *calls = ++s_calls;
    return sum(TABLE.data(), TABLE.size()) + folio_test_dependency_sum();
}
