#include "host/Reaper.hpp"
#include "host/SerialExecutor.hpp"
#include "host/Tasks.hpp"

#include "kit/HangGuard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace veltrane {
namespace {

using namespace std::chrono_literals;

TEST(TasksTest, SleepEndsEarlyOnStop) {
    std::stop_source source;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(50ms);
        source.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sleepFor(30s, source.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(sleepFor(1ms, std::stop_token{}));
}

TEST(SerialExecutorTest, RunsClosuresOneAtATimeInPostedOrder) {
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    bool onWorker = true;
    {
        SerialExecutor executor("test.serial");
        EXPECT_FALSE(executor.isCurrent());
        for (int i = 0; i < 500; ++i) {
            executor.post([&, i] {
                if (++running > 1) overlapped = true;
                onWorker = onWorker && executor.isCurrent();
                order.push_back(i); // unguarded on purpose: the executor is the guard
                --running;
            });
        }
    } // the destructor runs what was posted
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(onWorker);
}

TEST(SerialExecutorTest, PostsFromManyThreadsKeepEachThreadsOrder) {
    std::mutex mutex;
    std::vector<std::pair<int, int>> seen;
    {
        SerialExecutor executor;
        std::vector<std::jthread> posters;
        for (int t = 0; t < 4; ++t) {
            posters.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) executor.post([&, t, i] { seen.emplace_back(t, i); });
            });
        }
    }
    ASSERT_EQ(seen.size(), 800u);
    std::vector<int> next(4, 0);
    for (auto [t, i] : seen) EXPECT_EQ(i, next[t]++);
}

TEST(ReaperTest, JoinsAdoptedTasksOffTheCallersThread) {
    Reaper reaper;
    std::atomic<bool> ended{false};
    std::jthread task([&](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(200ms); // a slow wind-down the caller must not wait for
        ended = true;
    });
    reaper.adopt(std::move(task));
    EXPECT_FALSE(ended) << "adopt waited for the task";
    reaper.drain();
    EXPECT_TRUE(ended) << "drain returned before the task was joined";
}

TEST(ReaperTest, ATaskSlowToEndHoldsUpNoLaterJoin) {
    Reaper reaper;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Ignores its stop until released, as a child ignoring SIGTERM keeps its runner waiting.
    reaper.adopt(std::jthread([released] { released.wait(); }));
    reaper.adopt(std::jthread([](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    }));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (reaper.joined() < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(reaper.joined(), 1u) << "the second task waited for the first one's join";
    release.set_value();
    reaper.drain();
    EXPECT_EQ(reaper.joined(), 2u);
}

TEST(ReaperTest, DrainWaitsForTheTasksHandedOverBeforeItNotForACount) {
    Reaper reaper;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> slowEnded{false};
    reaper.adopt(std::jthread([&, released] {
        released.wait();
        slowEnded = true;
    }));
    std::future<void> drained = std::async(std::launch::async, [&] { reaper.drain(); });
    // Handed over once the drain has (most likely) begun, and joined at once: it must not let the
    // drain go while the first task still runs.
    EXPECT_EQ(drained.wait_for(20ms), std::future_status::timeout);
    reaper.adopt(std::jthread([] {}));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (reaper.joined() < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(reaper.joined(), 1u);
    EXPECT_EQ(drained.wait_for(50ms), std::future_status::timeout) << "the drain took the later task for the earlier";
    release.set_value();
    drained.get();
    EXPECT_TRUE(slowEnded);
}

// A task that races a call against a timer hands the race's threads over as it ends, after the
// drain began: the drain waits for them as for the task itself, and for nothing handed over beside.
TEST(ReaperTest, DrainWaitsForWhatItsTasksHandOverAsTheyEnd) {
    const testkit::HangGuard guard("the drains");
    Reaper reaper;
    std::promise<void> release, unrelatedRelease;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> childEnded{false};
    std::promise<void> go;
    std::shared_future<void> gone = go.get_future().share();
    reaper.adopt(std::jthread([&, released, gone] {
        gone.wait();
        reaper.adopt(std::jthread([&, released] {
            released.wait();
            childEnded = true;
        }));
    }));
    std::future<void> drained = std::async(std::launch::async, [&] { reaper.drain(); });
    // The task ends, handing its child over, once the drain has (most likely) begun.
    EXPECT_EQ(drained.wait_for(20ms), std::future_status::timeout);
    go.set_value();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (reaper.joined() < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(reaper.joined(), 1u);
    EXPECT_EQ(drained.wait_for(50ms), std::future_status::timeout) << "the drain let go of the task's own hand-over";
    release.set_value();
    drained.get();
    EXPECT_TRUE(childEnded);

    // Handed over beside the drain, from a thread not the reaper's: not waited for.
    std::promise<void> first;
    std::shared_future<void> firstReleased = first.get_future().share();
    std::shared_future<void> unrelated = unrelatedRelease.get_future().share();
    reaper.adopt(std::jthread([firstReleased] { firstReleased.wait(); }));
    std::future<void> second = std::async(std::launch::async, [&] { reaper.drain(); });
    EXPECT_EQ(second.wait_for(20ms), std::future_status::timeout);
    reaper.adopt(std::jthread([unrelated] { unrelated.wait(); }));
    first.set_value();
    EXPECT_EQ(second.wait_for(10s), std::future_status::ready) << "the drain waited for a later, unrelated task";
    unrelatedRelease.set_value();
    reaper.drain();
}

// A reaper whose joiners can start or not, as a process at its thread or address-space limit.
struct StartGate {
    std::atomic<bool> open{false};
    Reaper::Start start() {
        return [this](std::function<void()> joiner) {
            if (!open) throw std::system_error(EAGAIN, std::generic_category(), "thread");
            std::thread(std::move(joiner)).detach();
        };
    }
};

// A run's thread hands itself over at its end. With no thread to join it, the task must neither
// join itself (which aborts the process) nor wait: it goes on to its end, and is joined later.
TEST(ReaperTest, ATaskHandingItselfOverWithNoThreadToBeHadGoesOnToItsEnd) {
    StartGate gate;
    Reaper reaper(gate.start());
    std::optional<std::jthread> self;
    std::promise<void> placed, ended;
    auto ready = placed.get_future().share();
    std::atomic<bool> stopSeen{false};
    self.emplace([&, ready](std::stop_token stop) {
        ready.wait();
        reaper.adopt(std::move(*self));
        stopSeen = stop.stop_requested();
        ended.set_value();
    });
    placed.set_value();
    ASSERT_EQ(ended.get_future().wait_for(10s), std::future_status::ready) << "the task did not go on after adopt";
    EXPECT_TRUE(stopSeen) << "the handed-over task was not asked to stop";
    EXPECT_EQ(reaper.joined(), 0u);
    reaper.drain();
    EXPECT_EQ(reaper.joined(), 1u);
}

// A task left without a joiner is joined by the next joiner that starts, without a drain.
TEST(ReaperTest, ATaskLeftWithoutAJoinerGoesWithTheNextOne) {
    StartGate gate;
    Reaper reaper(gate.start());
    std::atomic<bool> firstEnded{false};
    reaper.adopt(std::jthread([&](std::stop_token stop) {
        sleepFor(30s, stop);
        firstEnded = true;
    }));
    EXPECT_EQ(reaper.joined(), 0u);
    gate.open = true;
    reaper.adopt(std::jthread([] {}));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (reaper.joined() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(reaper.joined(), 2u);
    EXPECT_TRUE(firstEnded);
}

TEST(ReaperTest, DestructorJoinsEveryAdoptedTask) {
    std::atomic<int> ended{0};
    {
        Reaper reaper;
        for (int i = 0; i < 5; ++i) {
            reaper.adopt(std::jthread([&](std::stop_token stop) {
                sleepFor(30s, stop);
                ++ended;
            }));
        }
    }
    EXPECT_EQ(ended, 5);
}

} // namespace
} // namespace veltrane
