/*
 * Forwards the core UTF-8 validity check into the output namespace.
 */
#include "export/text_checks.hpp"

#include "core/utf8.hpp"

namespace folio::output {

bool is_valid_utf8(std::string_view text)
{
    return folio::is_valid_utf8(text);
}

} // namespace folio::output
