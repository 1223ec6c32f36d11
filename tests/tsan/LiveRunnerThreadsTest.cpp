// The live runner's shared pieces under ThreadSanitizer: the run control between owners, a reader
// and stop waiters; the bounded link's race of answers, bounds, stops and cancellations; the sleep
// meter's concurrent readings.

#include "host/Reaper.hpp"
#include "live/runner/BoundedLink.hpp"
#include "live/runner/LiveSessionStopped.hpp"
#include "live/runner/RunControl.hpp"
#include "live/runner/SleepMeter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace veltrane {
namespace {

using Message = LiveSession::Message;

// Commands answer at once, or hang until their stop, by turns.
class AlternatingLink final : public SensorLink {
public:
    using SensorLink::run;
    std::string run(const SensorCommand&, std::stop_token stop) const override {
        // The count rises before the test, so the first call hangs, the second answers, and so on
        // across all callers.
        if (++calls_ % 2 == 0) return "ok";
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        // The predicate is always false and nobody notifies, so only the stop token can end this
        // wait. A caller without a stop to request would stay here.
        never.wait(lock, stop, [] { return false; });
        throw CancellationError();
    }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }

private:
    // Mutable because run() is const, atomic because several threads call run() on the same link.
    mutable std::atomic<int> calls_{0};
};

// Eight owners post, retarget and register waiters while a ninth thread stops the control at no
// fixed moment. The reader looks at the same state for each message until a Stop arrives or the
// channel gives nothing more.
TEST(LiveRunnerThreads, OwnersAReaderAndWaitersShareTheControl) {
    RunControl control;
    Channel<Message> messages;
    control.install(messages.sender());
    std::atomic<int> woken{0};
    std::jthread reader([&] {
        while (auto message = messages.receive()) {
            (void)control.target();
            (void)control.location();
            if (std::holds_alternative<Message::Stop>(message->value)) return;
        }
    });
    // These eight waiters are registered before any thread can stop the control, so each must be
    // woken. They give the lower bound checked at the end.
    std::vector<RunControl::StopWaiter> kept;
    for (int i = 0; i < 8; ++i) kept.push_back(control.onStop([&] { ++woken; }));
    {
        std::vector<std::jthread> owners;
        for (int t = 0; t < 8; ++t)
            owners.emplace_back([&, t] {
                for (int r = 0; r < 200; ++r) {
                    control.post(Message::Mark{{static_cast<double>(r), std::nullopt}});
                    control.addReferenceAddress(*MACAddress::parse("02:00:00:00:00:0" + std::to_string(t)));
                    control.retarget(std::nullopt);
                    control.setLocation(std::nullopt);
                    // This waiter leaves at the end of each round, so registering and
                    // unregistering race the stop. Whether it is woken depends on timing, hence a
                    // bound of at least 8 and no exact count.
                    auto waiter = control.onStop([&] { ++woken; });
                }
            });
        owners.emplace_back([&] { control.stop(); });
    }
    reader.join();
    // The kept waiters have to go first, or they would still be registered when the count is
    // expected to be zero.
    kept.clear();
    EXPECT_GE(woken.load(), 8);
    EXPECT_EQ(control.stopWaiters(), 0u);
}

TEST(LiveRunnerThreads, BoundedCommandsRaceAStop) {
    auto control = std::make_shared<RunControl>();
    // Each command gets a bound of 0.05 seconds, so a hanging one runs out of time while others
    // answer.
    const auto link = std::make_shared<BoundedLink>(std::make_shared<AlternatingLink>(),
                                                    [](const SensorCommand&) { return 0.05; }, control);
    std::atomic<int> answered{0}, unanswered{0}, stopped{0}, cancelled{0};
    {
        std::vector<std::jthread> callers;
        for (int t = 0; t < 6; ++t)
            callers.emplace_back([&](std::stop_token stop) {
                // Every pass ends in exactly one of the four counters, by a return or by one of
                // the caught exceptions. Six callers with 40 passes make the 240 expected below;
                // an exception of another type would end the program.
                for (int r = 0; r < 40; ++r) {
                    try {
                        link->run(SensorCommand::Clock{}, stop);
                        ++answered;
                    } catch (const SensorError&) {
                        ++unanswered;
                    } catch (const LiveSession::Stopped&) {
                        ++stopped;
                    } catch (const CancellationError&) {
                        ++cancelled;
                    }
                }
            });
        // Some commands answer and some run out of time before the stop cuts the rest off.
        while (answered + unanswered < 12) std::this_thread::yield();
        control->stop();
        // One caller is also cancelled through its own token, so cancellation races the stop of
        // the control. The other tokens are requested when the vector destroys its threads, which
        // also joins them.
        callers.front().request_stop();
    }
    EXPECT_EQ(answered + unanswered + stopped + cancelled, 240);
    EXPECT_GT(stopped.load(), 0);
    EXPECT_EQ(control->stopWaiters(), 0u);
    Reaper::shared().drain();
}

// Nothing is asserted about the values; the concurrent calls themselves are what ThreadSanitizer
// watches. The threads are declared after the meter, so they are joined before it is destroyed.
TEST(LiveRunnerThreads, SleepReadingsFromManyThreads) {
    SleepMeter meter;
    std::vector<std::jthread> readers;
    for (int t = 0; t < 6; ++t)
        readers.emplace_back([&] {
            for (int r = 0; r < 1000; ++r) (void)meter.slept();
        });
}

} // namespace
} // namespace veltrane
