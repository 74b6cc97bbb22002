/*
 * Tests the sender and receiver pair from make_channel. Messages arrive in send order and are
 * taken once, and copies of a sender feed the same receiver. Sending fails after the receiver is
 * destroyed, and the receiver notices when no sender is left.
 */
#include "core/channel.hpp"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace folio {
namespace {

    TEST(Channel, ReceiveAllTakesEverythingInOrder)
    {
        auto [sender, receiver] = make_channel<std::string>();
        EXPECT_TRUE(receiver.receive_all().empty());
        EXPECT_TRUE(sender.send("a"));
        // The copy shares the channel, so its "b" follows the original's "a".
        auto copy = sender;
        EXPECT_TRUE(copy.send("b"));
        EXPECT_EQ(receiver.receive_all(), (std::vector<std::string> { "a", "b" }));
        EXPECT_TRUE(receiver.receive_all().empty()) << "messages are taken once";
    }

    TEST(Channel, SendFailsOnceTheReceiverIsGone)
    {
        auto [sender, receiver] = make_channel<int>();
        EXPECT_TRUE(sender.receiver_alive());
        {
            // Moving into an inner scope destroys the receiver at the closing brace, while the
            // moved-from one stays in scope.
            auto gone = std::move(receiver);
        }
        EXPECT_FALSE(sender.receiver_alive());
        EXPECT_FALSE(sender.send(1));
    }

    TEST(Channel, ReceiverSeesWhenEverySenderHasFinished)
    {
        auto [sender, receiver] = make_channel<int>();
        // The only sender is moved into the lambda, so once the thread ends no sender remains.
        std::thread worker([s = std::move(sender)]() mutable { s.send(7); });
        worker.join();
        // A pending message makes the wait succeed even though the sender is already gone.
        EXPECT_TRUE(receiver.wait_for(std::chrono::seconds(5)));
        EXPECT_EQ(receiver.receive_all(), std::vector<int> { 7 });
        EXPECT_FALSE(receiver.senders_alive());
        EXPECT_FALSE(receiver.wait_for(std::chrono::seconds(5))) << "waiting ends at once with no sender left";
    }

} // namespace
} // namespace folio
