#include "platform/stop_signals.hpp"

#include <atomic>
#include <csignal>

namespace folio::platform {

namespace {

    // What the handler may touch: lock-free atomics only.
    std::atomic<std::atomic<bool>*> s_flag { nullptr };
    std::atomic<int> s_received { 0 };
    struct sigaction s_previous_int { };
    struct sigaction s_previous_term { };

    extern "C" void on_stop_signal(int signal)
    {
        s_received.store(signal);
        if (std::atomic<bool>* flag = s_flag.load())
            flag->store(true);
    }

} // namespace

StopSignals::StopSignals(CancelToken token)
    : m_token(std::move(token))
{
    s_received.store(0);
    s_flag.store(m_token.flag());
    struct sigaction action { };
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // The handler is used once; the next signal gets the default action and ends the process.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, &s_previous_int);
    sigaction(SIGTERM, &action, &s_previous_term);
    // A signal the process was started ignoring (SIGINT of a command run in the background by a shell) stays
    // ignored, as shells expect.
    if (s_previous_int.sa_handler == SIG_IGN)
        sigaction(SIGINT, &s_previous_int, nullptr);
    if (s_previous_term.sa_handler == SIG_IGN)
        sigaction(SIGTERM, &s_previous_term, nullptr);
}

StopSignals::~StopSignals()
{
    sigaction(SIGINT, &s_previous_int, nullptr);
    sigaction(SIGTERM, &s_previous_term, nullptr);
    s_flag.store(nullptr);
}

int StopSignals::received() const
{
    return s_received.load();
}

} // namespace folio::platform
