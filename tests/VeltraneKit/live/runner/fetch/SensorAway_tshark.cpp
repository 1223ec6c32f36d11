// Detach and reattach end to end over the test sshd: a runner in focus holds the real claim and
// records frames 1 to N itself; its Detach hands the claim to the sensor's real recorder with the
// session's filters, which takes frames N + 1 to M from TUN radiotap interfaces capA and capB; the
// Reattach claims the sensor back, which ends the recorder, and the fetch merges exactly those
// frames into the session's files, which the pinned tshark then reads once each.

#include "live/runner/LiveSessionRunner.hpp"

#include "TunRadiotap.hpp"
#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/recording/RecorderStreams.hpp"
#include "VeltraneKit/recording/RecordingFolder.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "host/Clock.hpp"
#include "host/Reaper.hpp"
#include "kit/TestKit.hpp"
#include "live/runner/SensorWatches.hpp"
#include "recording/CaptureRecorder.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/RecordListing.hpp"
#include "support/SensorSshd.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
using sshtest::eventually;
using sshtest::SensorSshd;

const MACAddress servingAP = tk::mac("02:aa:00:00:00:01");

std::string frame(int i) {
    return tk::packet(tk::Radiotap().tsft(static_cast<std::uint64_t>(i) * 102'400).channel(5180),
                      tk::beacon(servingAP, {tk::ssid("Lab")}).seq(static_cast<std::uint16_t>(i)));
}

std::string capture(int first, int last) {
    tk::PcapWriter writer({tk::LinkType::radiotap, tk::ByteOrder::little, true, 262'144});
    for (int i = first; i <= last; ++i) writer.add(1000.0 + i, frame(i));
    return writer.bytes();
}

// The bytes of the recorder's capture files of `radio` on the sensor.
std::uintmax_t recorded(const std::filesystem::path& folder, Radio radio) {
    std::uintmax_t bytes = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(std::string(rawValue(radio)) + "-") && name.ends_with(".pcap")) bytes += entry.file_size();
    }
    return bytes;
}

class AwayOverSshd : public testing::RecordingFolderTest {};

TEST_F(AwayOverSshd, TheRecorderTakesTheStretchAwayAndTheReattachMergesExactlyItsFrames) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    if (const auto reason = SensorSshd::unavailable()) GTEST_SKIP() << *reason;
    if (::geteuid() != 0) GTEST_SKIP() << "the recorder needs root";
    if (const auto reason = captest::isolateNetwork()) GTEST_SKIP() << *reason;
    ASSERT_TRUE(captest::loopbackUp());
    constexpr int n = 10, m = 30;

    const captest::TunRadiotap capA("capA");
    const captest::TunRadiotap capB("capB");
    SensorSshd sshd;
    sshd.fakeSensor();
    const auto radio = std::filesystem::read_symlink(sshd.home() / "bin/veltrane-radio");
    sshd.installTool("veltrane-radio", "#!/bin/sh\nVELTRANE_RECORD_PERIOD=1 exec '" + radio.string() + "' \"$@\"\n");

    const std::string name = "20261227-210000-0060";
    const std::string filter = "wlan type mgt or wlan type ctl";
    auto clock = std::make_shared<SystemClock>();
    LiveOptions options(tk::mac("aa:bb:cc:00:00:01"));
    options.claim.session = name;
    options.record = RecordingReservation::create(root_ / "session");
    Channel<LiveUpdate> updates;
    LiveSession session(sshd.link(), std::make_shared<TsharkDecoder>(*tshark, true), options, clock);
    auto runner = std::make_unique<LiveSession::Runner>(std::move(session), updates.sender());
    runner->metadata.sensorSoftware.emplace();
    runner->metadata.sensorSoftware->version = "2.0";
    runner->metadata.sensorSoftware->interface = 7;
    runner->claim();
    ASSERT_TRUE(runner->holding);
    for (const Radio role : {Radio::capA, Radio::capB}) {
        runner->recorders[role] = CaptureRecorder::init(options.record, role, RecordingSync::none);
        testing::pass(*runner->recorders[role], {capture(1, n)});
    }
    runner->recording = true;

    LivePlan plan(runner->session.options, {Radio::capA, Radio::capB}, {}, {});
    plan.discovery.reset();
    plan.focus = LivePlan::Focus{};
    plan.focus->serving = servingAP;
    plan.focus->started = clock->now();
    plan.transmitted = true;
    for (const Radio role : {Radio::capA, Radio::capB})
        plan.captured[role] = LivePlan::Captured{SessionMetadata::Capture::Kind::focus, filter, std::nullopt};
    plan.proposal.capA = LockProposal::Lock(Radio::capA, servingAP, ChannelInfo{}, LockProposal::Reason::Serving{});

    runner->detach(plan);
    ASSERT_TRUE(runner->away) << "the detach did not take";
    EXPECT_FALSE(runner->holding);
    const auto recordings = sshd.home() / "record";
    // The recorder holds the claim with the session's name and records.
    const auto states = RecordListing::parseSessions(runner->link->run(SensorCommand::RecordSessions{}));
    ASSERT_TRUE(states.contains(name));
    EXPECT_TRUE(states.at(name).isRunning());
    const auto opened = [&] {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(recordings))
            if (entry.path().filename() == "record.log") {
                const auto log = contents(entry.path());
                return log.find("cap role=capA state=start") != std::string::npos &&
                       log.find("cap role=capB state=start") != std::string::npos;
            }
        return false;
    };
    ASSERT_TRUE(eventually(opened)) << "the recorder's capture did not start";

    for (int i = n + 1; i <= m; ++i) {
        capA.send(frame(i));
        capB.send(frame(i));
    }
    // Every frame is in the recorder's files once they flushed (a file header each).
    const auto written = capture(n + 1, m).size() - 24;
    ASSERT_TRUE(eventually([&] {
        return recorded(recordings, Radio::capA) > written && recorded(recordings, Radio::capB) > written;
    })) << "the recorder did not write the frames";

    ASSERT_FALSE(runner->reattach(plan, false));
    EXPECT_FALSE(runner->away);
    EXPECT_TRUE(runner->holding);
    EXPECT_FALSE(plan.detached);
    EXPECT_FALSE(runner->captures.empty()) << "capturing did not go on";
    ASSERT_TRUE(runner->fetching);
    runner->fetchSummary(runner->fetching->fetch.get());
    EXPECT_FALSE(runner->fetching);

    ASSERT_TRUE(runner->metadata.detachments);
    ASSERT_EQ(runner->metadata.detachments->size(), 1u);
    const auto& detachment = runner->metadata.detachments->front();
    EXPECT_TRUE(detachment.end);
    EXPECT_TRUE(detachment.piEnd);
    EXPECT_GT(detachment.piStart, 0);
    EXPECT_EQ(detachment.recorder, "claimed");
    EXPECT_EQ(detachment.failure, std::nullopt);
    EXPECT_TRUE(detachment.gaps);
    ASSERT_TRUE(detachment.radios);
    ASSERT_EQ(detachment.radios->size(), 2u);
    for (const auto& fetched : *detachment.radios) {
        SCOPED_TRACE(rawValue(fetched.radio));
        EXPECT_EQ(fetched.added, m - n);
        EXPECT_EQ(fetched.repeated, 0);
    }
    const auto stored = SessionDirectory(root_ / "session").readMetadata();
    ASSERT_TRUE(stored && stored->detachments);
    EXPECT_EQ(stored->detachments, runner->metadata.detachments);

    runner->stopCaptures();
    runner->release();
    runner.reset();
    Reaper::shared().drain();

    const TsharkDecoder decoder(*tshark, true);
    const auto expected = testing::decodedFrames(decoder, capture(1, m));
    for (const char* file : {"capA.pcap", "capB.pcap"}) {
        SCOPED_TRACE(file);
        const auto frames = testing::decodedFrames(decoder, contents(root_ / "session" / file));
        ASSERT_EQ(frames.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            auto want = expected[i];
            want.time = frames[i].time;
            want.number = frames[i].number;
            EXPECT_TRUE(frames[i] == want) << "frame " << i + 1 << " is not the one written";
        }
    }
}

} // namespace
} // namespace veltrane
