#include "core/memory_turn.hpp"
#include "core/worker_budget.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using folio::LargeMemoryTurn;
using Hold = LargeMemoryTurn::Hold;
using Scope = LargeMemoryTurn::Scope;

namespace {

// Waits (a while at most) for `done`, so that a loaded machine running the other thread late still passes.
template <typename Done> bool eventually(Done done)
{
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

} // namespace

TEST(LargeMemoryTurn, HoldsTakeTurnsAndAScopeKeepsItsTurnUntilItEnds)
{
    LargeMemoryTurn turn;
    {
        // Without a scope a hold lasts as long as it lives.
        std::atomic<bool> second_held = false;
        std::thread other;
        {
            Hold first(turn);
            other = std::thread([&] {
                Hold second(turn);
                second_held = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_FALSE(second_held.load()) << "two holds at once";
            EXPECT_TRUE(turn.taken());
        }
        other.join();
        EXPECT_TRUE(second_held.load());
        EXPECT_FALSE(turn.taken());
    }

    int taken_calls = 0;
    std::atomic<bool> other_held = false;
    std::thread other;
    {
        Scope scope(turn, {}, [&] { ++taken_calls; });
        EXPECT_FALSE(scope.holds());
        {
            Hold hold(turn);
            Hold again(turn); // a scope holding the turn never waits for itself
        }
        EXPECT_TRUE(scope.holds()) << "kept after its holds end";
        EXPECT_EQ(taken_calls, 1);
        other = std::thread([&] {
            Hold hold(turn);
            other_held = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(other_held.load()) << "another thread got in while the scope was still open";
    }
    other.join();
    EXPECT_TRUE(other_held.load());
    EXPECT_FALSE(turn.taken());
}

TEST(LargeMemoryTurn, AWaitingScopeDoesItsOtherWorkFirstAndItsHelpersHoldForIt)
{
    LargeMemoryTurn turn;
    std::atomic<bool> release = false;
    std::atomic<bool> holder_ready = false;
    std::thread holder([&] {
        Scope scope(turn);
        Hold hold(turn);
        holder_ready = true;
        eventually([&] { return release.load(); });
    });
    ASSERT_TRUE(eventually([&] { return holder_ready.load(); }));

    // Three pieces of other work, done while the turn is taken; the last lets the holder go, so the scope gets the
    // turn without ever waiting idle.
    int pieces = 3, done = 0;
    std::atomic<bool> helper_held = false;
    {
        Scope scope(turn, [&] {
            if (pieces == 0)
                return false;
            --pieces;
            ++done;
            if (pieces == 0)
                release = true;
            return true;
        });
        Hold hold(turn);
        EXPECT_TRUE(scope.holds());
        EXPECT_EQ(done, 3);

        // A helper sharing this file's work holds for the file: it does not wait for the scope that holds the turn.
        folio::WorkerBudget budget(2);
        folio::share_work(
            2,
            [&](std::size_t) {
                Hold helper_hold(turn);
                helper_held = true;
            },
            budget);
    }
    EXPECT_TRUE(helper_held.load());
    holder.join();
    EXPECT_FALSE(turn.taken());
}
