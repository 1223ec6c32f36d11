/*
 * Exercises the shared control of a live run, the time bounds of its sensor commands and the meter
 * that tells how long the machine slept. Requests made on a RunControl are kept as state and, once
 * a sender is installed, also posted as messages; a stop wakes the registered waiters. What was
 * asked before the install is found in the state alone. The two threaded tests join their writers
 * or readers before they compare totals, so no message or reading is still under way.
 */
#include "live/runner/RunControl.hpp"

#include "live/runner/SleepMeter.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace veltrane {
namespace {

using Message = LiveSession::Message;

// Every message queued, once the channel is finished.
std::vector<Message> drain(Channel<Message>& channel) {
    // Without this the loop would wait for another message once the queue is empty.
    channel.finish();
    std::vector<Message> all;
    while (auto message = channel.receive()) all.push_back(std::move(*message));
    return all;
}

// Adds one for each message that holds the given case, since the test's true counts as 1.
template <class Case>
std::size_t count(const std::vector<Message>& messages) {
    std::size_t n = 0;
    for (const auto& message : messages) n += std::holds_alternative<Case>(message.value);
    return n;
}

// Puts the low 16 bits in the last two bytes, so 0 to 65535 give distinct addresses: 2399 is
// 0x095f and ends in 09:5f.
MACAddress address(int last) { return *MACAddress::parse(fmt::format("02:00:00:00:{:02x}:{:02x}", last >> 8, last & 0xff)); }

TEST(RunControlTest, RequestsKeepTheirValuesAndPostWhatTheRunnerNeeds) {
    RunControl control;
    Channel<Message> messages;
    // False: no stop had been asked for before the runner came.
    EXPECT_FALSE(control.install(messages.sender()));

    control.addReferenceAddress(address(1));
    // A repeated address is neither kept nor posted again: three calls leave two addresses and two
    // messages.
    control.addReferenceAddress(address(1));
    control.addReferenceAddress(address(2));
    EXPECT_EQ(control.referenceAddresses(), (std::vector<MACAddress>{address(1), address(2)}));

    // Choosing no target is a choice: it wins over the options' target from then on.
    EXPECT_EQ(control.target(), std::make_pair(std::optional<RoamTarget>{}, false));
    control.retarget(std::nullopt);
    EXPECT_EQ(control.target(), std::make_pair(std::optional<RoamTarget>{}, true));

    MistLocation place;
    place.time = 12;
    control.setLocation(place);
    // Clearing the location is posted like setting it, hence two Mist messages below.
    control.setLocation(std::nullopt);
    EXPECT_EQ(control.location(), std::nullopt);
    control.post(Message::Detach{});

    const auto posted = drain(messages);
    // Two addresses, one retarget, two locations and the detach.
    ASSERT_EQ(posted.size(), 6u);
    EXPECT_EQ(count<Message::ReferenceAddress>(posted), 2u);
    EXPECT_EQ(count<Message::Retarget>(posted), 1u);
    EXPECT_EQ(count<Message::Mist>(posted), 2u);
    EXPECT_TRUE(std::holds_alternative<Message::Detach>(posted.back().value));
    EXPECT_FALSE(control.stopped());
}

TEST(RunControlTest, AStopBeforeTheRunnerRunsPostsNothingAndReleasesEveryWaiter) {
    RunControl control;
    int woken = 0;
    // The returned object is the registration, so it must be held: dropped at once, it would
    // unregister before the stop.
    auto first = control.onStop([&] { ++woken; });
    auto second = control.onStop([&] { ++woken; });
    EXPECT_EQ(control.stopWaiters(), 2u);
    control.addReferenceAddress(address(7));
    control.stop();
    EXPECT_TRUE(control.stopped());
    EXPECT_EQ(woken, 2);
    EXPECT_EQ(control.stopWaiters(), 0u);
    // A waiter that comes after the stop is woken at once and never registered.
    auto late = control.onStop([&] { ++woken; });
    EXPECT_EQ(woken, 3);
    EXPECT_EQ(control.stopWaiters(), 0u);

    // The runner learns of the stop from the state it installs into, which kept the address.
    Channel<Message> messages;
    // True tells the runner that the stop came first; no Stop message follows, so this result is
    // its only notice besides stopped().
    EXPECT_TRUE(control.install(messages.sender()));
    EXPECT_EQ(control.referenceAddresses(), std::vector<MACAddress>{address(7)});
    EXPECT_TRUE(drain(messages).empty());
}

TEST(RunControlTest, AWaiterThatGoesUnregistersAndIsNeverWoken) {
    RunControl control;
    int woken = 0;
    {
        auto waiter = control.onStop([&] { ++woken; });
        // The registration moves with the object: still one waiter, and the emptied one must not
        // unregister it when it goes.
        auto moved = std::move(waiter);
        EXPECT_EQ(control.stopWaiters(), 1u);
    }
    EXPECT_EQ(control.stopWaiters(), 0u);
    control.stop();
    EXPECT_EQ(woken, 0);
}

// Eight owners use every operation at once while the runner reads and calls back into the control
// for each message it takes; every thread's posts arrive in the order it made them.
TEST(RunControlTest, ConcurrentOwnersPostInTheirOwnOrderToAReaderThatCallsBack) {
    constexpr int threads = 8;
    constexpr int rounds = 300;
    RunControl control;
    Channel<Message> messages;
    control.install(messages.sender());

    // Only the reader touches these two until it is joined, so they need no lock.
    std::map<int, std::vector<int>> marks; // thread -> round, as received
    std::size_t others = 0;
    std::jthread reader([&] {
        while (auto message = messages.receive()) {
            (void)control.stopped();
            (void)control.target();
            (void)control.referenceAddresses();
            if (const auto* mark = std::get_if<Message::Mark>(&message->value)) {
                // The time carries both numbers: 300007 is thread 3, round 7. Rounds stay below
                // 100000, so they can't run into the thread's part.
                const int thread = static_cast<int>(mark->mark.time) / 100000;
                marks[thread].push_back(static_cast<int>(mark->mark.time) % 100000);
                // The reader may post into its own stream.
                if (mark->mark.text == "echo") control.post(Message::Held{});
            } else if (std::holds_alternative<Message::Stop>(message->value)) {
                // The stop is posted after every owner has been joined, so all their messages are
                // already taken by now.
                return;
            } else if (!std::holds_alternative<Message::Held>(message->value)) {
                // An address, a retarget or a location. Held is left out because the reader posts
                // those itself, in answer to rounds 0, 50 and so on.
                ++others;
            }
        }
    });
    {
        // Leaving this block joins the owners, which puts the stop below behind everything they
        // posted.
        std::vector<std::jthread> owners;
        for (int t = 0; t < threads; ++t) {
            owners.emplace_back([&control, t] {
                for (int r = 0; r < rounds; ++r) {
                    control.post(Message::Mark{{static_cast<double>(t * 100000 + r), r % 50 == 0 ? "echo" : ""}});
                    // Distinct for each thread and round, from 0 to 2399, so none is dropped as a
                    // duplicate.
                    control.addReferenceAddress(address(t * rounds + r));
                    control.retarget(std::nullopt);
                    control.setLocation(std::nullopt);
                    // Goes at the end of the round, so registering and unregistering race with the
                    // other owners' calls.
                    auto waiter = control.onStop([] {});
                }
            });
        }
    }
    control.stop();
    reader.join();

    ASSERT_EQ(marks.size(), static_cast<std::size_t>(threads));
    std::vector<int> inOrder(rounds);
    for (int r = 0; r < rounds; ++r) inOrder[r] = r;
    for (const auto& [thread, received] : marks) EXPECT_EQ(received, inOrder) << "thread " << thread;
    // Three messages a round besides the mark: 8 x 300 x 3 = 7200.
    EXPECT_EQ(others, static_cast<std::size_t>(threads * rounds * 3));
    EXPECT_EQ(control.referenceAddresses().size(), static_cast<std::size_t>(threads * rounds));
    EXPECT_EQ(control.stopWaiters(), 0u);
}

TEST(LiveSessionBound, ByTheCommandsCaseAlone) {
    struct Case {
        SensorCommand command;
        double seconds;
    };
    // What a command carries must not change its bound: the status has 15 s with or without a
    // radio.
    const Case cases[] = {
        {SensorCommand::Tune{Radio::capB, 5180, 80, 5210}, 20},
        {SensorCommand::RadioStatus{}, 15},
        {SensorCommand::RadioStatus{Radio::capA}, 15},
        {SensorCommand::Channels{"6"}, 10},
        {SensorCommand::Release{"s"}, 10},
        {SensorCommand::RecordArm{"s", {}}, 10},
        {SensorCommand::Clock{}, 10},
        {SensorCommand::Holder{}, 10},
        {SensorCommand::RecordList{"s"}, 60},
        {SensorCommand::RecordSessions{}, 60},
        {SensorCommand::Reboot{}, 30},
        {SensorCommand::RadioUp{}, 30},
        {SensorCommand::RecordFetch{"s", "capA.pcap"}, 30},
        {SensorCommand::InstallStaged{}, 30},
    };
    for (const auto& c : cases) EXPECT_EQ(LiveSession::defaultSensorBound(c.command), c.seconds) << shellLine(c.command);
}

// Two clocks that the test moves: the continuous one counts a sleep, the suspending one does not.
struct FakeClocks {
    // Both clocks move and are read under one lock. A reading between the two additions would show
    // a sleep that never happened.
    std::mutex mutex;
    // The clocks start 500 apart, so a meter that took their plain difference for sleep would
    // report 500 at once.
    double continuous = 1000;
    double suspending = 500;

    void pass(double awake, double asleep) {
        std::lock_guard lock(mutex);
        continuous += awake + asleep;
        suspending += awake;
    }
    // The function keeps a pointer to this object, which must therefore outlive the meter.
    SleepMeter::Clocks reader() {
        return [this] {
            std::lock_guard lock(mutex);
            return std::make_pair(continuous, suspending);
        };
    }
};

TEST(SleepMeterTest, CountsTheSleepSinceTheLastReading) {
    FakeClocks clocks;
    SleepMeter meter(clocks.reader());
    clocks.pass(0.7, 0);
    EXPECT_NEAR(meter.slept(), 0, 1e-9);
    // The continuous clock gains 1805 and the suspending one 5; the 1800 between them is the
    // sleep. Reading it uses it up, so the next call gives 0.
    clocks.pass(5, 1800);
    EXPECT_NEAR(meter.slept(), 1800, 1e-9);
    EXPECT_NEAR(meter.slept(), 0, 1e-9);

    // With no clocks given it reads the system's; the tolerance allows for the two not being read
    // at the same instant.
    SleepMeter system;
    EXPECT_NEAR(system.slept(), 0, 0.05);
}

TEST(SleepMeterTest, ConcurrentReadersCountEachStretchOnce) {
    FakeClocks clocks;
    SleepMeter meter(clocks.reader());
    constexpr int steps = 2000;
    std::atomic<bool> done{false};
    // One sum per reader, so the additions need no lock; the vector never grows, which keeps the
    // references to its elements valid.
    std::vector<double> sums(6, 0);
    {
        std::vector<std::jthread> readers;
        for (auto& sum : sums)
            readers.emplace_back([&] {
                while (!done) sum += meter.slept();
            });
        for (int i = 0; i < steps; ++i) clocks.pass(0.25, 1);
        // Set before the block ends, or joining the readers would wait forever.
        done = true;
    }
    // Takes the sleep that passed after the last reader's final call.
    double total = meter.slept();
    for (const double sum : sums) total += sum;
    // Each step sleeps 1 s, so the shares must add up to 2000: more means a stretch counted twice,
    // less one lost. Steps of 0.25 and 1 are exact in binary, so no rounding builds up.
    EXPECT_DOUBLE_EQ(total, steps);
}

} // namespace
} // namespace veltrane
