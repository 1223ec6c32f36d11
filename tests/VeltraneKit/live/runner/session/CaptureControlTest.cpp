#include "SessionFixture.hpp"

#include "host/Log.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

std::vector<std::string> captureLinesSince(std::uint64_t mark) {
    std::vector<std::string> lines;
    for (const auto& entry : LogStore::shared().entriesSince(mark))
        if (entry.category == "capture") lines.push_back(entry.message);
    return lines;
}

std::uint64_t logMark() {
    const auto entries = LogStore::shared().entriesSince(0);
    return entries.empty() ? 0 : entries.back().id;
}

} // namespace

TEST(CaptureControl, StoppingOneRadioLeavesTheOtherAndAnIdleRadioAlone) {
    Sensor sensor;
    Session session(sensor, optionsFor("s-1"));
    auto& runner = *session.runner;
    runner.metadata.captures.resize(2);
    runner.captures[Radio::capA] = {std::jthread([](std::stop_token) {}), 3, 0};
    runner.captures[Radio::capB] = {std::jthread([](std::stop_token) {}), 4, 1};
    auto mark = logMark();
    sensor.clock.set(1'700'000'020);
    runner.stopCapture(Radio::capA);
    EXPECT_EQ(captureLinesSince(mark), (std::vector<std::string>{"stop capture capA, generation 3"}));
    EXPECT_EQ(runner.metadata.captures[0].ended, 1'700'000'020);
    EXPECT_FALSE(runner.metadata.captures[1].ended);
    ASSERT_EQ(runner.captures.size(), 1U);
    EXPECT_EQ(runner.captures.at(Radio::capB).generation, 4);

    mark = logMark();
    runner.stopCapture(Radio::capA);
    EXPECT_TRUE(captureLinesSince(mark).empty());
    EXPECT_EQ(runner.captures.size(), 1U);
    EXPECT_EQ(runner.metadata.captures[0].ended, 1'700'000'020);
}

TEST(CaptureControl, OnlyATuneThatSucceededIsRecorded) {
    Sensor sensor;
    Session session(sensor, optionsFor("s-2"));
    auto& runner = *session.runner;
    const SensorCommand::Tune good{Radio::capB, 5180, 80, 5210};
    const SensorCommand::Tune refused{Radio::capA, 2412, 20, std::nullopt};
    sensor.answers[shellLine(good)] = [](std::stop_token) { return std::string(); };
    sensor.answers[shellLine(SensorCommand::RadioUp{Radio::capA})] = [](std::stop_token) { return std::string(); };
    sensor.clock.set(1'700'000'030);

    runner.tune(good, SessionMetadata::Tune::Reason::serving());
    runner.tune(SensorCommand::RadioUp{Radio::capA}, std::nullopt);
    EXPECT_THROW(runner.tune(refused, std::nullopt), SensorError);

    SessionMetadata::Tune recorded;
    recorded.time = 1'700'000'030;
    recorded.radio = Radio::capB;
    recorded.primaryMHz = 5180;
    recorded.widthMHz = 80;
    recorded.center1MHz = 5210;
    recorded.reason = SessionMetadata::Tune::Reason::serving();
    EXPECT_EQ(runner.metadata.tunes, (std::vector<SessionMetadata::Tune>{recorded}));
    EXPECT_EQ(runner.tunedPrimary, (std::map<Radio, std::int64_t>{{Radio::capB, 5180}}));
    // Under the session's name, through the runner's bounded link.
    EXPECT_EQ(sensor.started(), (std::vector<std::string>{shellLine(good, "s-2"),
                                                          shellLine(SensorCommand::RadioUp{Radio::capA}, "s-2"),
                                                          shellLine(refused, "s-2")}));
}
