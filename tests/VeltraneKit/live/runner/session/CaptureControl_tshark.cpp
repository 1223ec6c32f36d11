// Captures of the simulated sensor through the recorder into the pinned tshark: a restart on a
// capturing radio leaves one decoder behind it, and the new capture's frames go on numbering the
// radio's recorded file where the first one stopped.

#include "SimulatedFixture.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "kit/Processes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

std::vector<Message::Frame> framesOf(const std::vector<Message>& messages, std::int64_t generation) {
    std::vector<Message::Frame> frames;
    for (auto& frame : only<Message::Frame>(messages))
        if (frame.generation == generation) frames.push_back(std::move(frame));
    return frames;
}

auto framesOfGeneration(std::int64_t generation, std::size_t count) {
    return [generation, count](const std::vector<Message>& taken) { return framesOf(taken, generation).size() >= count; };
}

// This process's children once `settled` holds for them, or after half a minute: a stopped tshark
// is reaped off the thread that stopped it.
template <class Settled>
std::vector<pid_t> childrenOnce(Settled settled) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto children = testkit::childProcesses();
    while (!settled(children) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        children = testkit::childProcesses();
    }
    return children;
}

} // namespace

TEST(CaptureControlDecoding, ARestartLeavesOneDecoderAndNumbersOnInTheRecordedFile) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    ASSERT_TRUE(testkit::childProcesses().empty()) << "a child from an earlier test";
    TempFolder recording;
    auto options = optionsFor("sim");
    options.record = RecordingReservation::create(recording.path / "rec");
    Simulated sensor(*tshark, options);
    auto& runner = *sensor.runner;
    runner.recorders[Radio::capA] =
        CaptureRecorder::init(options.record, Radio::capA, RecordingSync::none, sensor.clock);
    runner.recording = true;

    // The first capture: the frame at the start and the nine the next 0.95 s bring.
    runner.startCapture(Radio::capA, SessionMetadata::Capture::Kind::discovery, "type mgt", std::nullopt);
    sensor.clock->advance(0.95);
    auto messages = sensor.collect(framesOfGeneration(1, 10));
    auto frames = framesOf(messages, 1);
    ASSERT_EQ(frames.size(), 10U);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].radio, Radio::capA);
        EXPECT_EQ(frames[i].decoded, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(frames[i].frame.number, static_cast<std::int64_t>(i + 1));
    }
    const auto firstDecoders = testkit::childProcesses();
    ASSERT_EQ(firstDecoders.size(), 1U);
    const auto recorded = runner.recorders.at(Radio::capA)->written();
    EXPECT_EQ(recorded, 10);

    // The restart on the capturing radio: the first capture's reader, its tshark and its feed go.
    runner.startCapture(Radio::capA, SessionMetadata::Capture::Kind::focus, "type mgt subtype beacon", std::nullopt);
    sensor.clock->advance(0.5);
    // The earlier reader says its end too, also when stopped.
    messages = sensor.collect([](const std::vector<Message>& taken) {
        return framesOfGeneration(2, 5)(taken) && !only<Message::Ended>(taken).empty();
    });
    frames = framesOf(messages, 2);
    ASSERT_EQ(frames.size(), 5U);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].decoded, static_cast<std::int64_t>(i + 1)) << "its place in its own stream";
        EXPECT_EQ(frames[i].frame.number, recorded + 1 + static_cast<std::int64_t>(i)) << "its record in capA's file";
    }
    const auto decoders = childrenOnce([&](const std::vector<pid_t>& children) {
        return children.size() == 1 && children.front() != firstDecoders.front();
    });
    ASSERT_EQ(decoders.size(), 1U);
    EXPECT_NE(decoders.front(), firstDecoders.front());

    // The earlier capture's end carries its own generation, which leaves the new one running.
    const auto ended = only<Message::Ended>(messages);
    ASSERT_EQ(ended.size(), 1U);
    EXPECT_EQ(ended[0].generation, 1);
    EXPECT_FALSE(ended[0].error);
    ASSERT_EQ(runner.captures.count(Radio::capA), 1U);
    EXPECT_EQ(runner.captures.at(Radio::capA).generation, 2);
    EXPECT_FALSE(runner.metadata.captures.at(1).ended);

    const auto& recorder = *runner.recorders.at(Radio::capA);
    EXPECT_EQ(recorder.written(), recorded + 5);
    ASSERT_TRUE(recorder.url());
    EXPECT_EQ(runner.recorderPositions(),
              (std::map<Radio, std::uint64_t>{{Radio::capA, std::filesystem::file_size(*recorder.url())}}));

    runner.stopCaptures();
    EXPECT_TRUE(childrenOnce([](const std::vector<pid_t>& children) { return children.empty(); }).empty());
}
