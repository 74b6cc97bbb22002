#pragma once

#include "core/channel.hpp"
#include "core/result.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Sending a note to the feedback service: one HTTPS POST of the request body, and nothing else.
namespace folio::feedback {

// The feedback service's base address this build was made with ("https://host" or "https://host/prefix"), or
// nothing when the build has none; a build without one shows no way to send a note.
std::optional<std::string> feedback_service();

struct SenderOptions {
    std::string service; // the base address; the note goes to its "/v1/feedback"
    std::chrono::milliseconds time_limit { 15000 }; // for the whole exchange, redirects included
    // Certificates to trust instead of the system's (for tests against a local server). Verification of the
    // peer and of its name is never switched off.
    std::optional<std::filesystem::path> ca_file;
};

// The address the note is posted to: the base address without trailing slashes, then "/v1/feedback".
std::string feedback_url(std::string_view service);

// Posts `body` as "application/json" over HTTPS, following redirects (HTTPS only), within the time limit. No
// cookies, credentials, user agent or other headers are sent beyond Host, Content-Type and Content-Length. A final
// status below 400 is success; an error status, a failed connection or certificate check, or the time limit is a
// failure with a short technical text (not meant for the user). The answer's body is not read.
Result<void> send_feedback(const std::string& body, const SenderOptions& options);

using SendResult = Result<void>;

// Runs `send_feedback` on a new detached thread that owns its copy of the body, sends its one result on the
// returned channel and then calls `repaint`. Fails when the thread cannot be started.
Result<Receiver<SendResult>> start_sender(
    std::string body, SenderOptions options, std::function<void()> repaint = nullptr);

} // namespace folio::feedback
