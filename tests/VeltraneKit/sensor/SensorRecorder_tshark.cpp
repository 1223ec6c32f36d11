// The sensor's recorder end to end over the test sshd: the real radio command starts it, the built
// capture program records TUN radiotap interfaces capA and capB into files of one second, and the
// files the listing names fetch whole and decode, with the pinned tshark, as the frames written.

#include "sensor/SSHSensorLink.hpp"

#include "CapFrames.hpp"
#include "CapRun.hpp"
#include "TunRadiotap.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "sensor/RecordListing.hpp"
#include "support/SensorSshd.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using sshtest::eventually;
using sshtest::SensorSshd;

TEST(SensorRecorderOverSshd, RecordsWithoutTheMacAndEveryListedFileFetchesWholeAndDecodes) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    if (const auto reason = SensorSshd::unavailable()) GTEST_SKIP() << *reason;
    if (::geteuid() != 0) GTEST_SKIP() << "the recorder needs root";
    if (const auto reason = captest::isolateNetwork()) GTEST_SKIP() << *reason;
    ASSERT_TRUE(captest::loopbackUp());
    const captest::TunRadiotap capA("capA");
    const captest::TunRadiotap capB("capB");
    SensorSshd sshd;
    sshd.fakeSensor();
    // Files of one second, so that the frames spread over several.
    const auto radio = std::filesystem::read_symlink(sshd.home() / "bin/veltrane-radio");
    sshd.installTool("veltrane-radio", "#!/bin/sh\nVELTRANE_RECORD_PERIOD=1 exec '" + radio.string() + "' \"$@\"\n");
    const auto link = sshd.link();

    const SensorClaim claim{"20261226-190000-00aa", "mac-a", false};
    const std::string filter = "wlan type mgt or wlan type ctl";
    const auto started = sshtest::startRecorder(*link, claim, {{Radio::capA, filter}, {Radio::capB, filter}});
    const auto running = RecordListing::parse(started);
    ASSERT_TRUE(running && running->state.isRunning()) << started;

    auto cases = captest::keptCases();
    cases.resize(2); // a beacon and an ack, both kept whole
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases) {
            capA.send(c.packet);
            capB.send(c.packet);
        }
        std::this_thread::sleep_for(700ms);
    }
    // The capture program flushes every second.
    std::this_thread::sleep_for(1200ms);
    const auto stopped = RecordListing::parse(link->run(SensorCommand::RecordStop{claim.session}));
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(std::holds_alternative<RecordListing::State::Ended>(stopped->state.value));
    EXPECT_EQ(std::get<RecordListing::State::Ended>(stopped->state.value).reason, "stop");

    const auto listed = link->run(SensorCommand::RecordList{claim.session});
    const auto listing = RecordListing::parse(listed);
    ASSERT_TRUE(listing) << listed;
    EXPECT_TRUE(listing->parts.empty()) << listed;
    EXPECT_TRUE(listing->logs.contains("record.log")) << listed;
    const TsharkDecoder decoder(*tshark, true);
    std::map<Radio, std::vector<Frame>> captured;
    for (const auto& file : listing->files) {
        const auto local = sshd.folder() / file.name;
        const auto download = link->fetch(SensorCommand::RecordFetch{claim.session, file.name}, local);
        EXPECT_EQ(download.bytes, file.size) << file.name;
        EXPECT_EQ(download.sha256, file.sha256) << file.name;
        for (auto& frame : testing::decodedFrames(decoder, captest::readFile(local))) captured[file.radio].push_back(std::move(frame));
    }
    std::vector<captest::KeptCase> all;
    for (int round = 0; round < 3; ++round) all.insert(all.end(), cases.begin(), cases.end());
    const auto written = testing::decodedFrames(decoder, captest::keptCapture(all));
    for (const auto role : {Radio::capA, Radio::capB}) {
        auto frames = captured[role];
        ASSERT_EQ(frames.size(), written.size()) << listed;
        auto expected = written;
        // Only the kernel's time stamps differ from the file's, and the numbers, counted per file.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            expected[i].time = frames[i].time;
            expected[i].number = frames[i].number;
            EXPECT_TRUE(frames[i] == expected[i]) << "frame " << i << " decodes differently";
        }
    }
    EXPECT_TRUE(eventually([&] { return link->run(SensorCommand::Holder{}) == "claim held=0\n"; }, 3));
}

} // namespace
} // namespace veltrane
