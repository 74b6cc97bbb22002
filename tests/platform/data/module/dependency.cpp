// A library that the test module needs, loaded with it.
#include "table.hpp"

namespace {
constexpr auto TABLE = make_table(13);
}

extern "C" __attribute__((visibility("default"))) unsigned long folio_test_dependency_sum()
{
    return sum(TABLE.data(), TABLE.size());
}
