#pragma once

#include <atomic>
#include <memory>

namespace folio {

// A request to stop work early, shared between whoever asks (the window, a signal watcher) and the worker that
// polls it between steps. Copies share one flag; a default-constructed token is never cancelled and costs nothing
// to poll, so functions take one by const reference with `{}` as the default.
//
// The flag is a lock-free atomic, so cancel() may also be called from a signal handler (through flag()).
class CancelToken {
public:
    CancelToken() = default;

    // A token that can be cancelled, not cancelled yet.
    static CancelToken make() { return CancelToken(std::make_shared<std::atomic<bool>>(false)); }

    // Asks every holder of a copy to stop; does nothing on a default-constructed token.
    void cancel() const
    {
        if (m_flag)
            m_flag->store(true, std::memory_order_relaxed);
    }

    bool cancelled() const { return m_flag && m_flag->load(std::memory_order_relaxed); }

    // The shared flag itself (null for a default-constructed token), for callers that keep it somewhere a
    // signal handler can reach.
    std::atomic<bool>* flag() const { return m_flag.get(); }

private:
    explicit CancelToken(std::shared_ptr<std::atomic<bool>> flag)
        : m_flag(std::move(flag))
    {
    }

    std::shared_ptr<std::atomic<bool>> m_flag;
};

static_assert(std::atomic<bool>::is_always_lock_free);

} // namespace folio
