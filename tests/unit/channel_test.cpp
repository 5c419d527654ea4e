/*
 * Tests platform channels made by make_channel, which returns a sender and a receiver over one
 * queue. try_receive never blocks and reports Message, Empty or Disconnected. Senders may be
 * copied, assigned and moved, and the channel counts as disconnected only when no live sender
 * remains and the queue is empty. The receiver owns the queue: dropping it releases queued
 * messages, and later sends fail. The tests cover order, move-only messages, many threads, and
 * default or moved-from ends.
 */
#include "platform/channel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using platform::make_channel;
using platform::ReceiveStatus;

// Stops at the first status other than Message, so both Empty and Disconnected end the drain.
template <typename T> std::vector<T> drain(platform::Receiver<T>& receiver) {
    std::vector<T> values;
    for (auto result = receiver.try_receive(); result.status == ReceiveStatus::Message;
         result = receiver.try_receive()) {
        values.push_back(std::move(*result.message));
    }
    return values;
}

TEST(Channel, DeliversInSendingOrderAndMovesMessages) {
    // unique_ptr messages show that sending and receiving move values and never copy them.
    auto [sender, receiver] = make_channel<std::unique_ptr<int>>();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(sender.send(std::make_unique<int>(i)));
    }
    const auto values = drain(receiver);
    ASSERT_EQ(values.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(*values[static_cast<std::size_t>(i)], i);
    }
    const auto after = receiver.try_receive();
    EXPECT_EQ(after.status, ReceiveStatus::Empty);
    EXPECT_FALSE(after.message.has_value());
}

TEST(Channel, ManySendersOnThreadsLoseNothingAndKeepEachSendersOrder) {
    constexpr int threads = 8;
    constexpr int per_thread = 2000;
    struct Tagged {
        int thread;
        int sequence;
    };
    auto [sender, receiver] = make_channel<Tagged>();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Each worker captures a copy of the sender, keeping the channel connected until that
        // worker's lambda is destroyed.
        workers.emplace_back([copy = sender, t] {
            for (int i = 0; i < per_thread; ++i) {
                copy.send({t, i});
            }
        });
    }
    // Assigning an empty sender gives up the original's share of the channel.
    sender = {}; // from here on, only the workers' copies keep the channel open

    std::vector<int> next(threads, 0);
    int received = 0;
    for (;;) {
        auto result = receiver.try_receive();
        // Disconnected comes only after every worker's copy is gone and the queue is drained, so
        // the loop ends right after the last message.
        if (result.status == ReceiveStatus::Disconnected) {
            break;
        }
        if (result.status == ReceiveStatus::Message) {
            // Order is checked per sender only; messages from different threads may interleave.
            auto& expected = next[static_cast<std::size_t>(result.message->thread)];
            EXPECT_EQ(result.message->sequence, expected);
            expected = result.message->sequence + 1;
            ++received;
        } else {
            // Empty while workers are still sending: yield and poll again.
            std::this_thread::yield();
        }
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(received, threads * per_thread);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = make_channel<std::shared_ptr<int>>();
    const auto copy = sender;
    auto queued = std::make_shared<int>(1);
    ASSERT_TRUE(sender.send(queued));
    { auto dropped = std::move(receiver); }
    // The receiver took its queue with it: the queued message is released.
    EXPECT_EQ(queued.use_count(), 1);
    // A refused send does not keep the message either; the count stays 1.
    EXPECT_FALSE(sender.send(queued));
    EXPECT_FALSE(copy.send(queued));
    EXPECT_EQ(queued.use_count(), 1);
}

TEST(Channel, DisconnectsOnlyAfterEverySenderIsGoneAndTheQueueIsDrained) {
    auto [sender, receiver] = make_channel<int>();
    auto copy = sender;
    auto assigned = platform::Sender<int>();
    assigned = copy;
    auto moved = std::move(sender); // a moved-from sender must not count as gone twice
    ASSERT_TRUE(moved.send(1));
    ASSERT_TRUE(copy.send(2));

    moved = {};
    copy = {};
    EXPECT_EQ(drain(receiver), (std::vector<int>{1, 2}));
    // assigned still holds a share, so an empty queue is Empty, not Disconnected.
    EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::Empty) << "one sender is still alive";

    ASSERT_TRUE(assigned.send(3));
    assigned = {};
    // The last sender is gone, but its message still comes first.
    auto last = receiver.try_receive();
    ASSERT_EQ(last.status, ReceiveStatus::Message);
    EXPECT_EQ(*last.message, 3);
    EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::Disconnected);
    // Once reached, Disconnected is reported on every later call.
    EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::Disconnected);
}

TEST(Channel, UnconnectedEndsFailQuietly) {
    // A default-constructed sender belongs to no channel, so send returns false.
    const platform::Sender<int> unconnected;
    EXPECT_FALSE(unconnected.send(1));

    auto [sender, receiver] = make_channel<int>();
    auto kept = std::move(receiver);
    // A moved-from receiver reports Disconnected, while the sender still reaches the receiver that
    // took its place.
    EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::Disconnected);
    ASSERT_TRUE(sender.send(7));
    EXPECT_EQ(*kept.try_receive().message, 7);
}

} // namespace
