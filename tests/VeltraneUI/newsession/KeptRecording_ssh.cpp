// A recording the sensor kept while no computer was attached, end to end: the sensor's own recorder
// (the real radio command behind the test sshd, the built capture program on TUN radiotap
// interfaces capA and capB) records the session end-to-end story as the air brings it, the first
// sensor check of the new-session model fetches it into the session folder of the recording folder
// that names it, and that folder, opened by the replay engine with the pinned tshark, is analysed
// and judged as the capture program's own output of the same story is.

#include "NewSessionModel.hpp"

#include "CapRun.hpp"
#include "SensorModel_ssh.hpp"
#include "TunRadiotap.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/session/replay/RecordedSession.hpp"
#include "host/Reaper.hpp"
#include "recording/SessionDirectory.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/RecordListing.hpp"
#include "snapshot/build/ReplayEngine.hpp"
#include "support/SensorSshd.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
namespace rs = recordedsession;
using sshtest::SensorSshd;

// An empty capture: its header alone (little-endian, microseconds, radiotap).
const std::string pcapHeader("\xd4\xc3\xb2\xa1\x02\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                             "\x00\x00\x04\x00\x7f\x00\x00\x00",
                             24);

// One frame as the air brings it: when, after the story's start, on which radio.
struct OnAir {
    double at = 0;
    Radio radio = Radio::capA;
    std::string packet;
};

std::vector<OnAir> story() {
    std::vector<OnAir> frames;
    for (const auto& [radio, bytes] : {std::pair{Radio::capA, rs::captureA()}, std::pair{Radio::capB, rs::captureB()}}) {
        const auto capture = captest::parsePcap(bytes);
        EXPECT_TRUE(capture);
        if (!capture) continue;
        for (const auto& record : capture->records)
            frames.push_back({static_cast<double>(record.nanoseconds) / 1e9 - rs::t0, radio, record.data});
    }
    std::stable_sort(frames.begin(), frames.end(), [](const OnAir& a, const OnAir& b) { return a.at < b.at; });
    return frames;
}

// The record a session of this computer left when it detached and handed the sensor to its
// recorder: the client followed, the recorder's session named.
SessionMetadata detached(double started, const std::string& sensorSession) {
    SessionMetadata::Client client;
    client.address = rs::client;
    auto metadata = SessionMetadata::starting({client}, ClockModel{}, EngineConfiguration::defaults(), started);
    metadata.sensorSession = sensorSession;
    metadata.detachments = {SessionMetadata::Detachment::beginning(started, 0)};
    return metadata;
}

std::int64_t framesOf(const SessionSnapshot& snapshot, Radio radio) {
    const auto* summary = snapshot.analyzer->frames.find(radio);
    return summary ? summary->frames : 0;
}

TEST(NewSessionKeptRecordingOverSsh, TheFirstCheckFetchesItAndItIsJudgedAsTheCaptureProgramKeepsTheStory) {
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
    const auto link = sshd.link();
    const auto frames = story();
    ASSERT_FALSE(frames.empty());

    // The session detached: its folder holds empty captures, and the recorder took over.
    const std::string session = "20261228-010000-00aa";
    const auto recordings = sshd.folder() / "recordings";
    const auto folder = recordings / "2026-12-28-0100-02ccddee0001";
    fs::create_directories(folder);
    for (const auto radio : allRadios) std::ofstream(SessionDirectory(folder).pcapURL(radio), std::ios::binary) << pcapHeader;
    const double detachedAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    SessionDirectory(folder).writeMetadata(detached(detachedAt, session));
    const std::string filter = "wlan type mgt or wlan type ctl or wlan type data";
    const auto started = sshtest::startRecorder(*link, SensorClaim{session, "mac-a", false},
                                                {{Radio::capA, filter}, {Radio::capB, filter}});
    const auto running = RecordListing::parse(started);
    ASSERT_TRUE(running && running->state.isRunning()) << started;
    const auto log = [&](Radio radio) {
        return captest::readFile(sshd.home() / "record" / session / (std::string(rawValue(radio)) + ".log"));
    };
    ASSERT_TRUE(sshtest::eventually([&] {
        return log(Radio::capA).find("start iface=capA") != std::string::npos &&
               log(Radio::capB).find("start iface=capB") != std::string::npos;
    })) << log(Radio::capA) << log(Radio::capB);

    // The air's own pace: the story's gaps are what the analysis reads (a roam after 3.7 s, ...).
    std::map<Radio, int> sent;
    const auto begin = std::chrono::steady_clock::now();
    for (const auto& frame : frames) {
        std::this_thread::sleep_until(begin + std::chrono::duration<double>(frame.at));
        (frame.radio == Radio::capA ? capA : capB).send(frame.packet);
        ++sent[frame.radio];
    }
    // Each capture counts what it has received once a second.
    const auto received = [&](Radio radio) {
        const auto text = log(radio);
        const auto at = text.rfind(" recv=");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 6);
    };
    ASSERT_TRUE(sshtest::eventually([&] {
        return received(Radio::capA) >= sent[Radio::capA] && received(Radio::capB) >= sent[Radio::capB];
    })) << log(Radio::capA) << log(Radio::capB);
    const auto stopped = RecordListing::parse(link->run(SensorCommand::RecordStop{session}));
    ASSERT_TRUE(stopped && std::holds_alternative<RecordListing::State::Ended>(stopped->state.value));

    // The new-session sheet's first check of the sensor fetches the recording into that folder.
    testing::SensorModelOverSsh sheet(recordings, link);
    auto& model = sheet.model;
    model->checkSensor();
    sheet.settle([&] { return model->leftovers().has_value(); });
    EXPECT_EQ(model->sensorLine().text, "ready, both radios");
    ASSERT_TRUE(model->leftovers());
    EXPECT_EQ(model->leftovers()->fetched, (std::vector<SensorLeftovers::Report::Fetched>{{folder, std::nullopt}}));
    EXPECT_TRUE(model->leftovers()->unknown.empty());
    EXPECT_EQ(model->leftovers()->text(), "Fetched 1 recording the sensor kept while away");
    EXPECT_TRUE(RecordListing::parseSessions(link->run(SensorCommand::RecordSessions{})).empty())
        << "a recording fetched whole leaves the sensor";

    // The same captures through the capture program on this computer: what it keeps of each frame
    // (data frames cut after their headers, the one with a bad FCS counted, not written).
    const auto direct = sshd.folder() / "direct";
    fs::create_directories(direct);
    for (const auto& [radio, bytes] : {std::pair{Radio::capA, rs::captureA()}, std::pair{Radio::capB, rs::captureB()}}) {
        const auto in = sshd.folder() / (std::string(rawValue(radio)) + "-story.pcap");
        testkit::writeFile(in, bytes);
        const auto offline = captest::run({"-r", in.string(), "-f", filter});
        ASSERT_EQ(offline.status, 0) << offline.err;
        testkit::writeFile(SessionDirectory(direct).pcapURL(radio), offline.out);
    }
    SessionMetadata::Client client;
    client.address = rs::client;
    SessionDirectory(direct).writeMetadata(
        SessionMetadata::starting({client}, ClockModel{}, EngineConfiguration::defaults(), rs::t0 - 1));

    // The fetched folder got every frame the sensor kept, once, in its order.
    const auto records = [](const fs::path& file) {
        std::vector<std::pair<std::string, std::uint32_t>> found;
        const auto capture = captest::parsePcap(captest::readFile(file));
        EXPECT_TRUE(capture && !capture->cut) << file;
        if (capture)
            for (const auto& record : capture->records) found.emplace_back(record.data, record.len);
        return found;
    };
    for (const auto radio : allRadios) {
        SCOPED_TRACE(rawValue(radio));
        const auto got = records(SessionDirectory(folder).pcapURL(radio));
        EXPECT_EQ(got, records(SessionDirectory(direct).pcapURL(radio)));
        EXPECT_FALSE(got.empty());
    }

    // Opened and judged as the store opens a recording, beside the capture program's own output.
    const auto kept = ReplayEngine::open(folder, *tshark, true, HintConfiguration::defaults());
    const auto reference = ReplayEngine::open(direct, *tshark, true, HintConfiguration::defaults());
    const auto& snapshot = kept.snapshot;
    EXPECT_TRUE(snapshot.finished);
    ASSERT_TRUE(snapshot.client());
    EXPECT_EQ(snapshot.client()->address, rs::client);
    for (const auto radio : allRadios) {
        EXPECT_EQ(framesOf(snapshot, radio), framesOf(reference.snapshot, radio)) << rawValue(radio);
    }
    EXPECT_GT(kept.engine->start(), detachedAt);
    EXPECT_NEAR(kept.engine->end() - kept.engine->start(), reference.engine->end() - reference.engine->start(), 0.5);
    EXPECT_EQ(snapshot.report->outcome, reference.snapshot.report->outcome) << snapshot.report->reason;
    EXPECT_FALSE(HintReport::differsInVerdict(*snapshot.report, *reference.snapshot.report))
        << snapshot.report->headline() << " / " << reference.snapshot.report->headline();
    EXPECT_EQ(snapshot.story->size(), reference.snapshot.story->size());
    // The story's own verdict: the AP's channel switch, its deauthentication, the weaker roam.
    std::vector<std::string> findings;
    for (const auto& rule : snapshot.report->findings()) findings.push_back(rule.rawValue);
    EXPECT_EQ(findings, (std::vector<std::string>{"ap-disconnect", "channel-switch", "weaker-roam"}));
    EXPECT_EQ(snapshot.report->headline(), "The AP moved to channel 44");
    Reaper::shared().drain();
}

} // namespace
} // namespace veltrane
