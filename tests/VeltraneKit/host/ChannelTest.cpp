/*
 * Exercises a channel that carries items from any number of sender handles to a consumer, which
 * can wait for one item, wait for all that are queued, or take them without waiting. Finishing
 * lets queued items drain and then reports the end or an error; cancelling discards what is
 * queued; dropping the last channel handle means that the consumer has gone. Producer threads hold
 * a sender by value, so they never keep the consumer's side alive. Where a test needs a thread to
 * be blocked first, it sleeps briefly or watches a counter.
 */
#include "host/Channel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

TEST(ChannelTest, DeliversInOrderThenEnds) {
    Channel<int> channel;
    auto sender = channel.sender();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(sender.send(i));
    sender.finish();
    EXPECT_FALSE(sender.send(100)) << "a finished channel takes nothing more";
    for (int i = 0; i < 100; ++i) EXPECT_EQ(channel.receive(), i);
    EXPECT_EQ(channel.receive(), std::nullopt);
    // The end is repeatable: a second call returns it again instead of waiting.
    EXPECT_EQ(channel.receive(), std::nullopt);
}

TEST(ChannelTest, ManyProducersLoseNothingAndKeepEachProducersOrder) {
    constexpr int producers = 8;
    constexpr int perProducer = 2000;
    Channel<std::pair<int, int>> channel;
    {
        // The inner scope ends by joining every jthread, so all sends are done before finish()
        // below. Finishing sooner would refuse the later ones.
        std::vector<std::jthread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([sender = channel.sender(), p] {
                for (int i = 0; i < perProducer; ++i) sender.send({p, i});
            });
        }
    }
    channel.finish();
    // next[p] is the number expected from producer p. Items of different producers may interleave
    // freely, but each producer's own must count up from 0 without a gap.
    std::vector<int> next(producers, 0);
    int total = 0;
    while (auto item = channel.receive()) {
        auto [p, i] = *item;
        ASSERT_EQ(i, next[p]) << "producer " << p;
        ++next[p];
        ++total;
    }
    EXPECT_EQ(total, producers * perProducer);
}

TEST(ChannelTest, TerminationRunsOnceHoweverTheChannelEnds) {
    struct Case {
        const char* name;
        // Takes the optional rather than the channel, so that a case can also destroy the handle
        // with reset().
        void (*end)(std::optional<Channel<int>>&);
    };
    const Case cases[] = {
        {"finish, then cancel, then drop", [](std::optional<Channel<int>>& c) { c->finish(); c->cancel(); c.reset(); }},
        {"cancel twice", [](std::optional<Channel<int>>& c) { c->cancel(); c->cancel(); c.reset(); }},
        {"finish with error, then finish", [](std::optional<Channel<int>>& c) {
             // This case leaves the handle alive, so the callback has to run at the finish itself
             // and not at the channel's destruction.
             c->finish(std::make_exception_ptr(std::runtime_error("x"))); c->finish(); }},
        {"last consumer handle dropped", [](std::optional<Channel<int>>& c) {
             // The copy is a consumer handle too, so the channel ends when the lambda returns and
             // the copy goes, with an item still queued.
             auto copy = *c; c.reset(); copy.send(1); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Built in place, so no second consumer handle exists that would outlive a reset().
        std::optional<Channel<int>> channel(std::in_place);
        auto sender = channel->sender();
        std::atomic<int> runs{0};
        sender.onTermination([&] { ++runs; });
        EXPECT_EQ(runs, 0);
        testCase.end(channel);
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(sender.isTerminated());
        // Registered late: runs at once, still once.
        sender.onTermination([&] { ++runs; });
        EXPECT_EQ(runs, 2);
    }
}

TEST(ChannelTest, ConsumerGoneStopsTheProducer) {
    std::optional<Channel<int>> channel(std::in_place);
    auto sender = channel->sender();
    ASSERT_TRUE(sender.send(1));
    channel.reset(); // the senders alone do not keep the stream alive
    EXPECT_FALSE(sender.send(2));
    EXPECT_TRUE(sender.isTerminated());
}

TEST(ChannelTest, StoppedReceiveReturnsNothingAndEndsTheStream) {
    Channel<int> channel;
    std::atomic<bool> terminated{false};
    channel.onTermination([&] { terminated = true; });
    // Starts with a value, so the nullopt checked below can only come from receive().
    std::optional<int> received = 42;
    std::jthread consumer([&](std::stop_token stop) { received = channel.receive(stop); });
    // Gives the consumer time to block, so that the stop has to wake a waiting receive().
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    consumer.request_stop();
    // received is a plain variable written by the other thread; the join makes it fit to read.
    consumer.join();
    EXPECT_EQ(received, std::nullopt);
    // Stopping one receive() ends the whole channel: the termination callback has run and later
    // sends are refused.
    EXPECT_TRUE(terminated);
    EXPECT_FALSE(channel.send(1));
}

TEST(ChannelTest, BlockedReceiveWakesForAnItemFromAnotherThread) {
    Channel<std::string> channel;
    std::jthread producer([sender = channel.sender()] {
        // Lets the main thread block in receive() first, so that the send has to wake it. With
        // other timing the test still passes, but proves less.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        sender.send("late");
    });
    EXPECT_EQ(channel.receive(), "late");
}

TEST(ChannelTest, FinishWithErrorDrainsThenThrowsOnce) {
    Channel<int> channel;
    channel.send(1);
    channel.send(2);
    channel.finish(std::make_exception_ptr(std::runtime_error("stream broke")));
    EXPECT_EQ(channel.receive(), 1);
    EXPECT_EQ(channel.receive(), 2);
    // The error waits behind both items and is handed over once; the receive() after the catch
    // gives the ordinary end.
    try {
        channel.receive();
        FAIL() << "the error was not rethrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "stream broke");
    }
    EXPECT_EQ(channel.receive(), std::nullopt);
}

TEST(ChannelTest, CancelDropsQueuedItems) {
    Channel<int> channel;
    channel.send(1);
    channel.finish(std::make_exception_ptr(std::runtime_error("unseen")));
    // A cancel still matters after a finish: it discards the queued 1 and the pending error.
    channel.cancel();
    EXPECT_EQ(channel.receive(), std::nullopt) << "neither the item nor the error after the consumer left";
}

// Batches and single items mixed, taken by a consumer that waits as often as it can: nothing is
// lost or reordered, a waiting receiver always wakes, and the error comes after the last item.
TEST(ChannelTest, BatchesKeepOrderAndWakeAWaitingReceiver) {
    constexpr int rounds = 3000;
    Channel<int> channel;
    std::jthread producer([sender = channel.sender()] {
        int next = 0;
        for (int round = 0; round < rounds; ++round) {
            if (round % 3 == 0) {
                sender.send(next++);
                continue;
            }
            // Sizes run from 0 to 4. An empty batch, as in rounds 5 and 10, must not make
            // receiveAll() return empty, because the consumer takes that for the end and would
            // stop early.
            std::vector<int> batch(static_cast<std::size_t>(round % 5));
            for (auto& item : batch) item = next++;
            sender.sendAll(std::move(batch));
        }
        sender.finish(std::make_exception_ptr(std::runtime_error("after the last")));
    });
    std::vector<int> received;
    bool failed = false;
    try {
        // Alternates between both ways of waiting, so each meets single items and batches. The
        // loop should end by the exception; either break would leave failed unset and fail the
        // test.
        for (bool single = false;; single = !single) {
            if (single) {
                auto item = channel.receive();
                if (!item) break;
                received.push_back(*item);
                continue;
            }
            auto all = channel.receiveAll();
            if (all.empty()) break;
            received.insert(received.end(), all.begin(), all.end());
        }
    } catch (const std::runtime_error& error) {
        failed = true;
        EXPECT_STREQ(error.what(), "after the last");
    }
    EXPECT_TRUE(failed);
    // FAIL leaves the test at the first wrong item, which spares thousands of follow-on messages.
    for (std::size_t i = 0; i < received.size(); ++i)
        if (received[i] != static_cast<int>(i)) FAIL() << "item " << i << " is " << received[i];
    int expected = 0;
    // The pattern repeats every 15 rounds: five single items plus batches of 1, 2, 4, 0, 2, 3, 0,
    // 1, 3 and 4, which makes 25. The 3000 rounds thus send 5000 items.
    for (int round = 0; round < rounds; ++round) expected += round % 3 == 0 ? 1 : round % 5;
    EXPECT_EQ(received.size(), static_cast<std::size_t>(expected));
    EXPECT_FALSE(channel.sendAll({1, 2})) << "a finished channel takes no batch";
}

TEST(ChannelTest, ABoundedChannelHoldsAtMostItsCapacityAndLosesNothing) {
    constexpr std::size_t capacity = 3;
    constexpr int items = 2000;
    Channel<int> channel(capacity);
    std::atomic<int> sent{0};
    std::jthread producer([sender = channel.sender(), &sent] {
        for (int k = 0; k < items; ++k) {
            // Every seventh item goes as a batch of one, so that both ways of sending have to
            // respect the capacity.
            if (k % 7 == 0) {
                if (!sender.sendAll({k})) return;
            } else if (!sender.send(k)) {
                return;
            }
            // Raised only after the send has returned, so it may lag behind the queue but never
            // runs ahead. The difference taken by the consumer can therefore be too small, never
            // too large: 5 counted and 2 taken means that at least 3 were queued.
            ++sent;
        }
        sender.finish();
    });
    int received = 0;
    int mostQueued = 0;
    while (auto item = channel.receive()) {
        EXPECT_EQ(*item, received);
        ++received;
        // What the producer has sent but the consumer not yet taken is queued.
        mostQueued = std::max(mostQueued, sent.load() - received);
        // Lets the producer run now and then, so that the queue has a chance to fill.
        if (received % 50 == 0) std::this_thread::yield();
    }
    EXPECT_EQ(received, items);
    EXPECT_LE(mostQueued, static_cast<int>(capacity));
}

TEST(ChannelTest, AProducerWaitingForRoomWakesWhenTheConsumerGoes) {
    std::optional<Channel<int>> channel(std::in_place, 2);
    std::atomic<int> sent{0};
    // Starts true, so the false checked at the end must come from a refused send.
    std::atomic<bool> last{true};
    std::jthread producer([sender = channel->sender(), &sent, &last] {
        for (int k = 0; k < 3; ++k) {
            last = sender.send(k);
            // Counts sends that returned, refused ones included. At 2 the queue is full and the
            // third send is next; the final 3 shows that it came back instead of waiting forever.
            ++sent;
        }
    });
    while (sent.load() < 2) std::this_thread::yield();
    channel.reset(); // the consumer goes while the producer waits to send its third item
    producer.join();
    EXPECT_EQ(sent.load(), 3);
    EXPECT_FALSE(last.load());
}

TEST(ChannelTest, TakeQueuedTakesWhatIsThereWithoutWaitingOrEnding) {
    Channel<int> channel;
    EXPECT_TRUE(channel.takeQueued().empty()) << "nothing queued: no wait";
    EXPECT_FALSE(channel.isTerminated());

    ASSERT_TRUE(channel.send(1));
    ASSERT_TRUE(channel.sendAll({2, 3}));
    // Takes the first item alone, so takeQueued() has to return just the rest.
    EXPECT_EQ(channel.receive(), 1);
    EXPECT_EQ(channel.takeQueued(), (std::vector<int>{2, 3}));
    EXPECT_TRUE(channel.send(4)) << "the channel stays open";
    EXPECT_EQ(channel.receive(), 4);

    // After a finish with an error, the queued items are taken and the error is left for receive().
    ASSERT_TRUE(channel.send(5));
    channel.finish(std::make_exception_ptr(std::runtime_error("broken")));
    EXPECT_EQ(channel.takeQueued(), (std::vector<int>{5}));
    // Unlike with receiveAll(), an empty result does not mean the end: the error is still pending,
    // and the next line gets it.
    EXPECT_TRUE(channel.takeQueued().empty());
    EXPECT_THROW(channel.receive(), std::runtime_error);

    Channel<int> cancelled;
    ASSERT_TRUE(cancelled.send(1));
    cancelled.cancel();
    EXPECT_TRUE(cancelled.takeQueued().empty());
}

TEST(ChannelTest, TakeQueuedMakesRoomForAWaitingProducer) {
    Channel<int> channel(2);
    std::atomic<int> sent{0};
    std::jthread producer([sender = channel.sender(), &sent] {
        // Four items through room for two: the producer cannot finish until something is taken.
        for (int k = 0; k < 4; ++k) {
            if (!sender.send(k)) return;
            ++sent;
        }
        sender.finish();
    });
    std::vector<int> taken;
    // takeQueued() does not wait, so the loop polls and yields. If taking items failed to wake the
    // producer, it would never end.
    while (taken.size() < 4) {
        auto now = channel.takeQueued();
        taken.insert(taken.end(), now.begin(), now.end());
        if (now.empty()) std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3}));
    // The join guarantees that finish() has run, so this gets the end without waiting.
    EXPECT_EQ(channel.receive(), std::nullopt);
}

// The backlog a producer bounds itself by follows every way items enter and leave: one at a time,
// in batches (also into an empty queue), taken one by one or all at once, and dropped by a cancel.
TEST(ChannelTest, AWeighedChannelsBacklogFollowsWhatIsQueued) {
    // An item weighs its length in bytes, which makes the sums below easy to follow.
    auto channel = Channel<std::string>::weighed([](const std::string& text) { return text.size(); });
    const auto sender = channel.sender();
    const auto backlog = [&] {
        const auto now = sender.backlog();
        return std::pair(now.items, now.weight);
    };
    EXPECT_EQ(backlog(), std::pair(std::size_t(0), std::size_t(0)));
    sender.sendAll({"ab", "cde"}); // into an empty queue
    sender.send("f");
    sender.sendAll({"ghij"});
    // Four items weighing 2 + 3 + 1 + 4 = 10. Taking "ab" then leaves three items weighing 8.
    EXPECT_EQ(backlog(), std::pair(std::size_t(4), std::size_t(10)));
    EXPECT_EQ(channel.receive(), "ab");
    EXPECT_EQ(backlog(), std::pair(std::size_t(3), std::size_t(8)));
    EXPECT_EQ(channel.receiveAll().size(), 3u);
    EXPECT_EQ(backlog(), std::pair(std::size_t(0), std::size_t(0)));
    sender.send("klm");
    EXPECT_EQ(channel.takeQueued().size(), 1u);
    EXPECT_EQ(backlog(), std::pair(std::size_t(0), std::size_t(0)));
    sender.sendAll({"n", "op"});
    channel.cancel();
    EXPECT_EQ(backlog(), std::pair(std::size_t(0), std::size_t(0)));

    // Without a weighing function only the count is kept.
    Channel<std::string> plain;
    plain.send("qrs");
    EXPECT_EQ(plain.backlog().items, 1u);
    EXPECT_EQ(plain.backlog().weight, 0u);
}

} // namespace
} // namespace veltrane
