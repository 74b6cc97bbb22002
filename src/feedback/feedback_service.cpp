#include "feedback/feedback_sender.hpp"

namespace folio::feedback {

std::optional<std::string> feedback_service()
{
    // Set when the build is configured (FOLIO_FEEDBACK_SERVICE); empty in builds that have no service.
    constexpr std::string_view service = FOLIO_FEEDBACK_SERVICE;
    if (service.empty())
        return std::nullopt;
    return std::string(service);
}

} // namespace folio::feedback
