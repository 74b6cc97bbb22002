/*
 * Checks that a LargeMemoryTurn admits one Hold at a time: a second thread's Hold waits until the
 * first Hold goes out of scope.
 */
#include "core/memory_turn.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using folio::LargeMemoryTurn;
using Hold = LargeMemoryTurn::Hold;

TEST(LargeMemoryTurn, HoldsTakeTurns)
{
    LargeMemoryTurn turn;
    std::atomic<bool> second_held = false;
    std::thread other;
    {
        Hold first(turn);
        other = std::thread([&] {
            Hold second(turn);
            second_held = true;
        });
        // A short sleep lets the other thread reach its Hold before the checks run.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(second_held.load()) << "two holds at once";
        EXPECT_TRUE(turn.taken());
    }
    other.join();
    EXPECT_TRUE(second_held.load());
    EXPECT_FALSE(turn.taken());
}
