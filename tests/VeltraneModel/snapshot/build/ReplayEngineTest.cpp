// The replay engine over recordings made from frames told through the real session analyzer: its
// snapshots against builds of a fresh player without a window scan, its order of work under calls
// from several threads, its end inside its own completion, and a stopped open.

#include "snapshot/build/ReplayEngine.hpp"

#include "snapshot/build/SnapshotBuild.hpp"

#include "host/Error.hpp"
#include "host/Reaper.hpp"

#include "LossyStory.hpp"
#include "kit/Processes.hpp"
#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testing::storyAP1;
using testing::storyClient;

using testing::storyMetadata;

// A minute and a half of the client on AP1, with a lossy stretch, as a recording of capA.
std::shared_ptr<const ReplayRecording> lossyRecording() {
    std::vector<std::pair<Frame, Radio>> tape;
    testing::SessionTraffic s;
    s.tape = &tape;
    testing::tellLossy(s, 2, 90);
    std::vector<RadioFrame> frames;
    for (auto& [frame, radio] : tape) frames.push_back({radio, std::move(frame)});
    return ReplayRecording::init(std::move(frames), {}, {}, {}, {}, {});
}

// The build an engine without a scan makes at `time`: a fresh player played there.
SessionSnapshot coldSnapshot(const std::shared_ptr<const ReplayRecording>& recording, double time,
                             const WindowSelection& selection) {
    ReplayPlayer player(recording, std::set<MACAddress>{storyClient}, std::nullopt,
                        storyMetadata().configuration);
    const double start = *recording->start();
    const double end = *recording->end();
    if (time >= end) player.finish();
    else player.play(time);
    SnapshotBuild::Inputs inputs;
    inputs.analyzer = player.analyzer();
    inputs.metadata = std::optional<SessionMetadata>(storyMetadata());
    inputs.start = start;
    inputs.now = time;
    inputs.finished = time >= end;
    inputs.window = selection.window(start, time);
    return SnapshotBuild::make(inputs);
}

void expectSameSnapshot(const SessionSnapshot& a, const SessionSnapshot& b) {
    EXPECT_EQ(a.now, b.now);
    EXPECT_EQ(a.finished, b.finished);
    EXPECT_EQ(a.window, b.window);
    EXPECT_EQ(*a.report, *b.report);
    EXPECT_EQ(*a.facts, *b.facts);
    EXPECT_EQ(a.windowGrades, b.windowGrades);
    EXPECT_EQ(*a.timeline, *b.timeline);
    ASSERT_EQ(a.whole() != nullptr, b.whole() != nullptr);
    if (a.whole()) {
        EXPECT_EQ(a.whole()->report, b.whole()->report);
    }
}

TEST(ReplayEngine, PlaybackThroughTheScanEqualsBuildsWithoutIt) {
    const auto recording = lossyRecording();
    const auto engine = ReplayEngine::make(recording, storyMetadata(), HintConfiguration::defaults(), std::nullopt);
    EXPECT_EQ(engine->start(), *recording->start());
    EXPECT_EQ(engine->end(), *recording->end());
    // Playback steps through the lossy stretch and past the end, then back and to a new window.
    for (double t = 40; t < engine->end() + 0.5; t += 0.25) {
        SCOPED_TRACE(t);
        // The scan is kept warm by every step; a sample of the steps is compared.
        const auto snapshot = engine->seek(t).get();
        if (std::fmod(t, 5) == 0 || t > 88) expectSameSnapshot(snapshot, coldSnapshot(recording, t, {}));
    }
    expectSameSnapshot(engine->seek(50).get(), coldSnapshot(recording, 50, {}));
    expectSameSnapshot(engine->select(WindowSelection::trailing(30)).get(),
                       coldSnapshot(recording, 50, WindowSelection::trailing(30)));
    expectSameSnapshot(engine->seek(52.5).get(), coldSnapshot(recording, 52.5, WindowSelection::trailing(30)));
}

TEST(ReplayEngine, ARecordingWithoutFramesStartsAndEndsAtTheRecordedStart) {
    const auto empty = ReplayRecording::init(std::vector<RadioFrame>{}, {}, {}, {}, {}, {});
    auto measured = storyMetadata();
    measured.clock = ClockModel({{0.5, 0.01, 1000}});
    const auto recorded = ReplayEngine::make(empty, measured, HintConfiguration::defaults(), std::nullopt);
    EXPECT_EQ(recorded->start(), 1000); // unconverted: not carried onto the sensor's clock
    EXPECT_EQ(recorded->end(), 1000);
    const auto atEnd = recorded->toEnd().get();
    EXPECT_EQ(atEnd.now, 1000);
    EXPECT_TRUE(atEnd.finished);
    const auto bare = ReplayEngine::make(empty, std::nullopt, HintConfiguration::defaults(), std::nullopt);
    EXPECT_EQ(bare->start(), 0);
    EXPECT_EQ(bare->toEnd().get().now, 0);
}

TEST(ReplayEngine, CallsFromFourThreadsComeBackInTheOrderTheyArrived) {
    // Before the engine, so that the engine, ending first, joins its worker while the completions'
    // lock still exists.
    std::mutex mutex;
    int posted = 0;
    std::vector<int> served;
    const auto engine = ReplayEngine::make(lossyRecording(), storyMetadata(), HintConfiguration::defaults(),
                                           std::nullopt);
    std::vector<std::future<void>> done;
    std::vector<std::thread> threads;
    std::mutex doneMutex;
    for (int thread = 0; thread < 4; ++thread)
        threads.emplace_back([&, thread] {
            for (int k = 0; k < 6; ++k) {
                auto promise = std::make_shared<std::promise<void>>();
                {
                    std::lock_guard hold(doneMutex);
                    done.push_back(promise->get_future());
                }
                // The number is taken under the lock that also covers the call, so numbers follow
                // the order of arrival.
                std::lock_guard lock(mutex);
                const int number = posted++;
                const auto note = [&served, &mutex, number, promise] {
                    std::lock_guard again(mutex);
                    served.push_back(number);
                    promise->set_value();
                };
                if (k % 3 == 0)
                    engine->seek(2 + 10.0 * thread + k, [note](SessionSnapshot) { note(); });
                else
                    engine->judged([note](std::optional<JudgedVerdict>) { note(); });
            }
        });
    for (auto& thread : threads) thread.join();
    for (auto& future : done) future.get();
    std::vector<int> expected(24);
    for (int k = 0; k < 24; ++k) expected[static_cast<std::size_t>(k)] = k;
    std::lock_guard hold(mutex);
    EXPECT_EQ(served, expected);
}

// A request lets go of the engine before its answer goes out: the caller who waits for it and lets
// go ends the engine on its own thread, never on the worker while the caller's process ends.
TEST(ReplayEngine, AnAnswerArrivesWithTheCallerTheEnginesLastHolder) {
    auto engine = ReplayEngine::make(lossyRecording(), storyMetadata(), HintConfiguration::defaults(), std::nullopt);
    const std::weak_ptr<ReplayEngine> watched = engine;
    std::vector<long> holders;
    std::mutex mutex;
    const auto note = [&] {
        std::lock_guard hold(mutex);
        holders.push_back(watched.use_count());
    };
    std::promise<void> last;
    engine->seek(20, [&](SessionSnapshot) { note(); });
    engine->select(WindowSelection::trailing(30), [&](SessionSnapshot) { note(); });
    engine->judged([&](std::optional<JudgedVerdict>) { note(); });
    engine->setWindow(WindowSelection::trailing(10), [&] { note(); });
    engine->toEnd([&](SessionSnapshot) {
        note();
        last.set_value();
    });
    last.get_future().get();
    std::lock_guard hold(mutex);
    // Requests still queued hold it too; the last answer finds the caller alone.
    ASSERT_EQ(holders.size(), 5u);
    EXPECT_EQ(holders.back(), 1);
    engine.reset();
    EXPECT_TRUE(watched.expired()) << "the engine outlived its caller's last hold";
}

// The threads of this process named as the engine names its worker.
std::size_t replayWorkers() {
    std::size_t found = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "replay") ++found;
    }
    return found;
}

TEST(ReplayEngine, TheLastHolderLettingGoInsideACompletionEndsTheWorker) {
    // An earlier test's engine may have let go on its own worker, which then ends a little later.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        Reaper::shared().drain();
        std::this_thread::yield();
    } while (replayWorkers() > 0 && std::chrono::steady_clock::now() < settled);
    ASSERT_EQ(replayWorkers(), 0u);
    const auto joined = Reaper::shared().joined();
    auto engine = ReplayEngine::make(lossyRecording(), storyMetadata(), HintConfiguration::defaults(), std::nullopt);
    engine->toEnd().get();
    EXPECT_EQ(replayWorkers(), 1u);
    std::promise<double> now;
    auto reached = now.get_future();
    std::weak_ptr<ReplayEngine> watched = engine;
    auto* holder = &engine;
    engine->seek(30, [holder, &now](SessionSnapshot snapshot) {
        holder->reset(); // the request let go before its answer: this hold is the last one
        now.set_value(snapshot.now);
    });
    EXPECT_EQ(reached.get(), 30);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Reaper::shared().joined() == joined && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    Reaper::shared().drain();
    EXPECT_TRUE(watched.expired());
    EXPECT_GT(Reaper::shared().joined(), joined);
    // A joined thread leaves the process's task list a moment after its join returns, and the
    // Reaper may have joined another task first.
    while (replayWorkers() > 0 && std::chrono::steady_clock::now() < deadline) {
        Reaper::shared().drain();
        std::this_thread::yield();
    }
    EXPECT_EQ(replayWorkers(), 0u);
}

TEST(ReplayEngine, AStopDuringTheDecodeEndsTheOpeningAndTheDecoder) {
    using namespace std::chrono_literals;
    char pattern[] = "/tmp/veltrane-replay-engine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    testkit::PcapWriter pcap;
    for (int k = 0; k < 100; ++k) pcap.add(1.0 + k, std::string(20, '\x01'));
    testkit::writeFile(folder / "capA.pcap", pcap.bytes());
    // A decoder that never answers: it takes its input and waits, as a slow tshark would.
    const auto stalled = folder / "stalled-tshark";
    testkit::writeFile(stalled, "#!/bin/sh\nexec sleep 600\n");
    ::chmod(stalled.c_str(), 0755);

    ASSERT_TRUE(testkit::childProcesses().empty()) << "a child from an earlier test";
    std::stop_source stop;
    std::thread canceller([&] {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (testkit::childProcesses().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_THROW(ReplayEngine::open(folder, stalled.string(), true, HintConfiguration::defaults(), stop.get_token()),
                 CancellationError);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 15s);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!testkit::childProcesses().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(testkit::childProcesses().empty()) << "the decoder outlived the stopped opening";
    Reaper::shared().drain();
    fs::remove_all(folder);
}

} // namespace
} // namespace veltrane
