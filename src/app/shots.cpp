#include "app/shots.hpp"

#include <cstdio>

namespace folio::app {

int run_shots(const std::filesystem::path&, float)
{
    std::fprintf(stderr, "folioscope: the screenshot mode is not built yet\n");
    return 1;
}

} // namespace folio::app
