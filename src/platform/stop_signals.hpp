#pragma once

#include "core/cancel_token.hpp"

namespace folio::platform {

// Turns the terminal's stop requests (Ctrl+C's SIGINT, and SIGTERM) into a cancelled token while it lives, so that
// a long run can stop cleanly and say what it did. Only the first request is caught: a second one ends the process
// as it would have without this. The previous handlers come back when it ends. One at a time per process.
class StopSignals {
public:
    explicit StopSignals(CancelToken token);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that arrived, 0 when none did.
    int received() const;

    // The exit status shells expect after that signal: 128 plus its number (130 for SIGINT, 143 for SIGTERM).
    static int exit_status(int signal) { return 128 + signal; }

private:
    CancelToken m_token;
};

} // namespace folio::platform
