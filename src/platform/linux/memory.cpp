#include "platform/memory.hpp"

#include <malloc.h>

namespace folio::platform {

void return_free_memory()
{
    ::malloc_trim(0);
}

} // namespace folio::platform
