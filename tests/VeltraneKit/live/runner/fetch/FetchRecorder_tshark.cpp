// The recorder fetch end to end over the test sshd: the session records frames 1 to N itself and
// detaches after frame N - k; the sensor's own recorder, started with the session's filters, takes
// frames N - k + 1 to M from TUN radiotap interfaces capA and capB; the fetch over the real ssh
// link brings M - N new frames a radio, finds the k the session had, and leaves nothing on the
// sensor. The pinned tshark then reads frames 1 to M once each from the session's capA.pcap.

#include "live/runner/LiveSession.hpp"

#include "TunRadiotap.hpp"
#include "VeltraneKit/decode/DecodedFrames.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/recording/RecorderStreams.hpp"
#include "VeltraneKit/recording/RecordingFolder.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "kit/TestKit.hpp"
#include "recording/CaptureRecorder.hpp"
#include "recording/RecordingReservation.hpp"
#include "sensor/RecordListing.hpp"
#include "support/SensorSshd.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

namespace veltrane {
namespace {

namespace tk = veltrane::testkit;
using namespace std::chrono_literals;
using sshtest::SensorSshd;

// Frame i: a beacon of its own sequence number, kept whole by the capture program.
std::string frame(int i) {
    return tk::packet(tk::Radiotap().tsft(static_cast<std::uint64_t>(i) * 102'400).channel(5180),
                      tk::beacon(tk::mac("02:aa:00:00:00:01"), {tk::ssid("Lab")}).seq(static_cast<std::uint16_t>(i)));
}

std::string capture(int first, int last) {
    tk::PcapWriter writer({tk::LinkType::radiotap, tk::ByteOrder::little, true, 262'144});
    for (int i = first; i <= last; ++i) writer.add(1000.0 + i, frame(i));
    return writer.bytes();
}

class FetchOverSshd : public testing::RecordingFolderTest {};

TEST_F(FetchOverSshd, TheRecordersFramesJoinTheSessionOnceEachAndLeaveTheSensor) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    if (const auto reason = SensorSshd::unavailable()) GTEST_SKIP() << *reason;
    if (::geteuid() != 0) GTEST_SKIP() << "the recorder needs root";
    if (const auto reason = captest::isolateNetwork()) GTEST_SKIP() << *reason;
    ASSERT_TRUE(captest::loopbackUp());
    constexpr int n = 20, k = 5, m = 40;

    const captest::TunRadiotap capA("capA");
    const captest::TunRadiotap capB("capB");
    SensorSshd sshd;
    sshd.fakeSensor();
    const auto radio = std::filesystem::read_symlink(sshd.home() / "bin/veltrane-radio");
    sshd.installTool("veltrane-radio", "#!/bin/sh\nVELTRANE_RECORD_PERIOD=1 exec '" + radio.string() + "' \"$@\"\n");
    const auto link = sshd.link();

    const auto reservation = RecordingReservation::create(root_ / "session");
    std::map<Radio, std::shared_ptr<CaptureRecorder>> recorders;
    std::map<Radio, std::uint64_t> positions;
    for (const auto role : allRadios) {
        auto recorder = CaptureRecorder::init(reservation, role, RecordingSync::none);
        testing::pass(*recorder, {capture(1, n - k)});
        positions[role] = recorder->end();
        testing::pass(*recorder, {capture(n - k + 1, n)});
        recorders[role] = recorder;
    }

    const SensorClaim claim{"20261227-150000-00aa", "mac-a", false};
    const std::string filter = "wlan type mgt or wlan type ctl";
    const auto started = sshtest::startRecorder(*link, claim, {{Radio::capA, filter}, {Radio::capB, filter}});
    const auto running = RecordListing::parse(started);
    ASSERT_TRUE(running && running->state.isRunning()) << started;
    // The capture program needs a moment to open its radios; its files flush every second.
    std::this_thread::sleep_for(700ms);
    for (int i = n - k + 1; i <= m; ++i) {
        capA.send(frame(i));
        capB.send(frame(i));
        if (i % 10 == 0) std::this_thread::sleep_for(300ms);
    }
    std::this_thread::sleep_for(1200ms);
    const auto stopped = RecordListing::parse(link->run(SensorCommand::RecordStop{claim.session}));
    ASSERT_TRUE(stopped && std::holds_alternative<RecordListing::State::Ended>(stopped->state.value));

    const SystemClock clock;
    const auto fetch = LiveSession::fetchRecorder(*link, claim.session, recorders, positions, LiveSession::Watched{},
                                                  clock, 0, false);
    EXPECT_EQ(fetch.failure, std::nullopt);
    ASSERT_EQ(fetch.radios.size(), 2u);
    for (const auto& fetched : fetch.radios) {
        SCOPED_TRACE(rawValue(fetched.radio));
        EXPECT_GE(fetched.files, 1);
        EXPECT_EQ(fetched.added, m - n);
        EXPECT_EQ(fetched.repeated, k);
    }
    ASSERT_TRUE(fetch.logs.contains("record.log"));
    EXPECT_NE(fetch.logs.at("record.log").find("cap role=capA state=start"), std::string::npos) << fetch.logs.at("record.log");
    const auto after = RecordListing::parse(link->run(SensorCommand::RecordList{claim.session}));
    ASSERT_TRUE(after);
    EXPECT_TRUE(std::holds_alternative<RecordListing::State::None>(after->state.value));

    const TsharkDecoder decoder(*tshark, true);
    const auto session = testing::decodedFrames(decoder, contents(root_ / "session" / "capA.pcap"));
    const auto written = testing::decodedFrames(decoder, capture(1, m));
    ASSERT_EQ(session.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        auto expected = written[i];
        expected.time = session[i].time;
        expected.number = session[i].number;
        EXPECT_TRUE(session[i] == expected) << "frame " << i + 1 << " is not the one written";
    }
}

} // namespace
} // namespace veltrane
