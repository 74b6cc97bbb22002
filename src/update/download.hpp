#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <string>

namespace folio::update {

struct DownloadRules {
    std::size_t max_bytes = 0; // a download that grows beyond this fails
    std::string protocols = "https"; // the schemes allowed, for the address and every redirect ("http,https")
    long connect_timeout_seconds = 20;
    long timeout_seconds = 600; // for the whole transfer
};

// The body of `url` (redirects followed, certificates verified). Fails with the reason on any network or HTTP
// error, a transfer cut short, a time limit reached or a body beyond the size limit.
Result<std::string> download(const std::string& url, const DownloadRules& rules);

} // namespace folio::update
