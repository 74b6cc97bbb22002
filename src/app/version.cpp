#include "app/version.hpp"

namespace folio::app {

std::string version_text()
{
    return std::string(FOLIOSCOPE_VERSION) + " (dev)";
}

} // namespace folio::app
