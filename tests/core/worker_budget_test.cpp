#include "core/worker_budget.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>

using folio::share_work;
using folio::WorkerBudget;
using folio::WorkerPlace;

TEST(WorkerBudget, SharedWorkUsesOnlyTheFreePlacesAndDoesEveryIndexOnce)
{
    struct Case {
        unsigned places;
        unsigned held; // places taken by others, as a folder run's workers hold them
        std::size_t count;
        int most_at_once; // the calling thread and one helper per free place, at most one per index
    };
    const Case cases[] = { { 4, 1, 20, 4 }, { 4, 4, 20, 1 }, { 3, 0, 2, 2 }, { 2, 0, 0, 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.places << " places, " << c.held << " held, " << c.count << " calls");
        WorkerBudget budget(c.places);
        for (unsigned i = 0; i < c.held; ++i)
            ASSERT_TRUE(budget.try_take());
        std::vector<std::atomic<int>> calls(c.count);
        std::atomic<int> running = 0, most = 1;
        share_work(
            c.count,
            [&](std::size_t i) {
                int now = ++running;
                for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) { }
                // Each call waits (a while at most) for the others expected to run beside it, so that a loaded
                // machine starting helpers late still shows how many run at once.
                auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (most.load() < c.most_at_once && std::chrono::steady_clock::now() < give_up)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++calls[i];
                --running;
            },
            budget);
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(calls[i].load(), 1) << "index " << i;
        EXPECT_EQ(most.load(), c.most_at_once);
        // Every place the helpers took is back: the ones not held by others can all be taken again.
        for (unsigned i = c.held; i < c.places; ++i)
            EXPECT_TRUE(budget.try_take());
        EXPECT_FALSE(budget.try_take());
    }
}

TEST(WorkerBudget, AFailingCallIsThrownOnceAllCallsHaveReturned)
{
    WorkerBudget budget(2);
    std::atomic<int> running = 0;
    EXPECT_THROW(share_work(
                     100,
                     [&](std::size_t i) {
                         ++running;
                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         --running;
                         if (i == 3)
                             throw std::runtime_error("page 4");
                     },
                     budget),
        std::runtime_error);
    EXPECT_EQ(running.load(), 0);
    {
        WorkerPlace place(budget);
        EXPECT_TRUE(place.held());
        WorkerPlace second(budget);
        EXPECT_TRUE(second.held());
        WorkerPlace third(budget);
        EXPECT_FALSE(third.held()) << "two places only";
    }
    EXPECT_TRUE(budget.try_take()) << "places held by WorkerPlace are given back";
}
