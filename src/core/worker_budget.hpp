#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace folio {

// The threads that may work at once: the batch runner's workers and the helpers that share the work of one
// conversion (pages drawn side by side) each hold a place. A folder run whose workers hold every place gets no
// helpers, so it never has more threads working than there are places; a single conversion, or the last file of
// a run once the other workers are done, gets helpers for the places left free.
//
// Places are taken without waiting: work that finds none is done by the thread that has it, as it would be
// without helpers.
class WorkerBudget {
public:
    explicit WorkerBudget(unsigned places)
        : m_free(int(std::max(places, 1u)))
        , m_places(std::max(places, 1u))
    {
    }
    WorkerBudget(const WorkerBudget&) = delete;
    WorkerBudget& operator=(const WorkerBudget&) = delete;

    // The budget of this process: one place per processor, at most 4 (beyond that the memory of the files and
    // pages converted at once grows faster than the time saved).
    static WorkerBudget& process()
    {
        static WorkerBudget budget(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        return budget;
    }

    unsigned places() const { return m_places; }

    // Takes a place when one is free; true when taken, to be given back with give_back().
    bool try_take()
    {
        int free = m_free.load(std::memory_order_relaxed);
        while (free > 0) {
            if (m_free.compare_exchange_weak(free, free - 1, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        }
        return false;
    }

    void give_back() { m_free.fetch_add(1, std::memory_order_release); }

private:
    std::atomic<int> m_free;
    const unsigned m_places;
};

// A place of a budget held for as long as this lives, when one was free.
class WorkerPlace {
public:
    explicit WorkerPlace(WorkerBudget& budget)
        : m_budget(budget)
        , m_held(budget.try_take())
    {
    }
    ~WorkerPlace()
    {
        if (m_held)
            m_budget.give_back();
    }
    WorkerPlace(const WorkerPlace&) = delete;
    WorkerPlace& operator=(const WorkerPlace&) = delete;

    bool held() const { return m_held; }

    // Gives the place back while its thread has nothing to do (so that another's helpers may use the core), and
    // takes one again, when one is free, once it has.
    void let_go()
    {
        if (m_held)
            m_budget.give_back();
        m_held = false;
    }
    void take_again()
    {
        if (!m_held)
            m_held = m_budget.try_take();
    }

private:
    WorkerBudget& m_budget;
    bool m_held;
};

// Calls work(i) for every i in [0, count), each once, on the calling thread and on as many helper threads as
// the budget has free places for (never more than count - 1). Each thread takes the next index not taken yet, so
// the calls start in index order. Returns when every call has returned; the first exception a call threw is
// thrown again then. `work` must be safe to call on several threads at once.
inline void share_work(
    std::size_t count, const std::function<void(std::size_t)>& work, WorkerBudget& budget = WorkerBudget::process())
{
    std::atomic<std::size_t> next = 0;
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto run = [&] {
        try {
            for (std::size_t index; (index = next.fetch_add(1)) < count;)
                work(index);
        } catch (...) {
            next = count; // start nothing more
            std::lock_guard lock(failure_mutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    while (helpers.size() + 1 < count && budget.try_take()) {
        try {
            helpers.emplace_back([&] {
                run();
                budget.give_back();
            });
        } catch (const std::system_error&) {
            budget.give_back(); // no thread to be had: the others share the work
            break;
        }
    }
    run();
    for (auto& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace folio
