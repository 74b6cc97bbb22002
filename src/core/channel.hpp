#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace folio {

// An unbounded many-to-one channel of plain value messages. Workers send; the window drains everything once per
// frame with receive_all, which swaps the queue out so that no handler ever runs under the lock.
template <class T> class Sender;
template <class T> class Receiver;

namespace detail {

    template <class T> struct ChannelState {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<T> messages;
        bool receiver_alive = true;
        std::size_t senders = 0;
    };

} // namespace detail

template <class T> class Sender {
public:
    Sender() = default;
    Sender(const Sender& other)
        : m_state(other.m_state)
    {
        attach();
    }
    Sender(Sender&& other) noexcept
        : m_state(std::move(other.m_state))
    {
    }
    Sender& operator=(Sender other) noexcept
    {
        std::swap(m_state, other.m_state);
        return *this;
    }
    ~Sender() { detach(); }

    // Queues the message. Returns false, dropping the message, when the receiving end no longer exists (or this
    // sender was moved from).
    bool send(T message)
    {
        if (!m_state)
            return false;
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->receiver_alive)
                return false;
            m_state->messages.push_back(std::move(message));
        }
        m_state->arrived.notify_one();
        return true;
    }

    bool receiver_alive() const
    {
        if (!m_state)
            return false;
        std::lock_guard lock(m_state->mutex);
        return m_state->receiver_alive;
    }

private:
    template <class U> friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
        attach();
    }
    void attach()
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        ++m_state->senders;
    }
    void detach()
    {
        if (!m_state)
            return;
        {
            std::lock_guard lock(m_state->mutex);
            --m_state->senders;
        }
        m_state->arrived.notify_all();
        m_state.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <class T> class Receiver {
public:
    Receiver() = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept
        : m_state(std::move(other.m_state))
    {
    }
    Receiver& operator=(Receiver&& other) noexcept
    {
        if (this != &other) {
            close();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // Every message sent so far, oldest first; never waits beyond taking the lock.
    std::vector<T> receive_all()
    {
        std::vector<T> taken;
        if (!m_state)
            return taken;
        std::lock_guard lock(m_state->mutex);
        taken.swap(m_state->messages);
        return taken;
    }

    // Waits until a message is queued, every sender is gone, or the timeout passes; true when a message waits.
    // For tests and command-line tools; the window never waits.
    template <class Rep, class Period> bool wait_for(std::chrono::duration<Rep, Period> timeout)
    {
        if (!m_state)
            return false;
        std::unique_lock lock(m_state->mutex);
        m_state->arrived.wait_for(lock, timeout, [&] { return !m_state->messages.empty() || m_state->senders == 0; });
        return !m_state->messages.empty();
    }

    // True while at least one sender exists.
    bool senders_alive() const
    {
        if (!m_state)
            return false;
        std::lock_guard lock(m_state->mutex);
        return m_state->senders > 0;
    }

private:
    template <class U> friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
    }
    void close()
    {
        if (!m_state)
            return;
        std::vector<T> dropped;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->receiver_alive = false;
            dropped.swap(m_state->messages);
        }
        m_state.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

// A new channel: the sending end (copyable, one per worker) and the receiving end (one owner).
template <class T> std::pair<Sender<T>, Receiver<T>> make_channel()
{
    auto state = std::make_shared<detail::ChannelState<T>>();
    return { Sender<T>(state), Receiver<T>(state) };
}

} // namespace folio
