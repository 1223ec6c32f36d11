// A long recording loaded the way the app loads it (each radio decoded into chunks at the pace
// the decoder takes the file, sorted, the two merged) against the whole-file load it replaced
// (each file queued at once, every frame in one list, one stable sort): the frames, the state of
// the analyzer played from them and the judged session must be the same. The recording is the
// replay's end-to-end story with a long tail on each radio, so each radio fills several chunks,
// beacons repeat their body (which the decoder then shares), and capA's file is out of time order
// where the tail begins.

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "hints/engine/Judging.hpp"
#include "hints/facts/HintFacts.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayPlayer.hpp"
#include "session/summary/SessionSummary.hpp"

#include "../replay/RecordedSession.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using namespace recordedsession;

// Records of one radio from `from` seconds on: beacons of `bssid` every 102.4 ms (every 40th one
// announcing a channel switch, so the body changes now and then), QoS data both ways every
// millisecond and a block ack after every eighth; without the file header, to follow another
// capture's records.
tk::Bytes tail(std::uint16_t frequency, MACAddress bssid, double from, int dataFrames) {
    Script s(frequency);
    int beacons = 0;
    for (double at = from; at < from + 0.001 * dataFrames; at += 0.1024, ++beacons)
        s.beacon(at, bssid, -52, beacons % 40 == 39);
    for (int k = 0; k < dataFrames; ++k) {
        const auto sequence = static_cast<std::uint16_t>(200 + k);
        s.qos(from + 0.0003 + 0.001 * k, k % 2 ? tk::Direction::toAP : tk::Direction::fromAP, bssid, sequence);
        if (k % 8 == 7)
            s.control(from + 0.0006 + 0.001 * k,
                      tk::blockAck(bssid, client, 0, static_cast<std::uint16_t>(sequence - 7), bitmap(0xFF)));
    }
    return s.bytes().substr(24);
}

// The load as it was: each file decoded whole, capA's frames then capB's in one list, one stable
// sort by time, radio and frame number.
std::vector<RadioFrame> wholeLoad(const std::string& tshark, const tk::Bytes& capA, const tk::Bytes& capB) {
    std::vector<RadioFrame> frames;
    for (auto& frame : decode(tshark, capA)) frames.push_back({Radio::capA, std::move(frame)});
    for (auto& frame : decode(tshark, capB)) frames.push_back({Radio::capB, std::move(frame)});
    std::stable_sort(frames.begin(), frames.end(), [](const RadioFrame& a, const RadioFrame& b) {
        if (a.frame.time != b.frame.time) return a.frame.time < b.frame.time;
        if (a.radio != b.radio) return a.radio < b.radio;
        return a.frame.number < b.frame.number;
    });
    return frames;
}

void expectSameAnalyzer(const SessionAnalyzer& a, const SessionAnalyzer& b) {
    EXPECT_TRUE(a.frames == b.frames);
    EXPECT_TRUE(a.table == b.table);
    EXPECT_TRUE(a.served == b.served);
    EXPECT_TRUE(a.clientBands == b.clientBands);
    EXPECT_TRUE(a.anomalies == b.anomalies);
    EXPECT_TRUE(a.switches == b.switches);
    EXPECT_TRUE(a.clientRoams == b.clientRoams);
    EXPECT_TRUE(a.referenceRoams == b.referenceRoams);
    EXPECT_TRUE(a.others == b.others);
    EXPECT_TRUE(a.groupTraffic == b.groupTraffic);
    EXPECT_TRUE(a.groupKeyRequests == b.groupKeyRequests);
    for (const auto* link : {&a.client, &a.reference}) {
        const auto& other = link == &a.client ? b.client : b.reference;
        ASSERT_EQ(link->has_value(), other.has_value());
        if (!*link) continue;
        const LinkState& x = (*link)->state();
        const LinkState& y = other->state();
        EXPECT_TRUE(*x.blockAcks == *y.blockAcks);
        EXPECT_TRUE(*x.firstTries == *y.firstTries);
        EXPECT_TRUE(*x.accessCategories == *y.accessCategories);
        EXPECT_TRUE(*x.txops == *y.txops);
        EXPECT_TRUE(*x.delays == *y.delays);
        EXPECT_TRUE(*x.keyAcks == *y.keyAcks);
        EXPECT_TRUE(*x.reauthRequests == *y.reauthRequests);
        EXPECT_TRUE(*x.setupFrames == *y.setupFrames);
        EXPECT_TRUE(*x.metrics == *y.metrics);
        EXPECT_TRUE(x.events == y.events);
        EXPECT_TRUE(x.anomalies == y.anomalies);
        EXPECT_TRUE(x.summary == y.summary);
        EXPECT_TRUE(*x.profiles == *y.profiles);
        EXPECT_TRUE(*x.connection == *y.connection);
        EXPECT_TRUE(x.protectedSeconds == y.protectedSeconds);
        EXPECT_TRUE(x.activity == y.activity);
        EXPECT_TRUE(*x.silence == *y.silence);
        EXPECT_EQ(x.lastSent, y.lastSent);
        EXPECT_EQ(x.clients(), y.clients());
    }
    EXPECT_TRUE(a.searches == b.searches);
    EXPECT_TRUE(a.sleeps == b.sleeps);
    EXPECT_TRUE(a.away == b.away);
    EXPECT_TRUE(a.deaf == b.deaf);
    EXPECT_EQ(a.captureStats(), b.captureStats());
    EXPECT_TRUE(a.captureStarts == b.captureStarts);
    EXPECT_TRUE(a.captureGrowth == b.captureGrowth);
    EXPECT_TRUE(*a.survey == *b.survey);
    EXPECT_EQ(a.shortfall, b.shortfall);
}

class RecordingLoad : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veltrane-recording-load-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(RecordingLoad, TheChunkedLoadPlaysAndJudgesLikeTheWholeLoad) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    writeFolder(folder);
    // capA's tail starts before its story ends: the file is out of time order there.
    const auto capA = captureA() + tail(5180, ap2, 4.0, 9000);
    const auto capB = captureB() + tail(2412, ap3, 5.0, 5000);
    tk::writeFile(folder / "capA.pcap", capA + std::string(9, '\x05'));
    tk::writeFile(folder / "capB.pcap", capB);

    const ReplaySensorLink link(folder);
    const TsharkDecoder decoder(*tshark, true);
    const auto loaded = ReplayRecording::load(link, decoder);
    auto frames = wholeLoad(*tshark, capA, capB);
    ASSERT_GT(frames.size(), 3 * FrameStore::chunkFrames);
    ASSERT_EQ(loaded->frames.size(), frames.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) differing += !(loaded->frames[i] == frames[i]);
    EXPECT_EQ(differing, 0u);
    std::vector<std::int64_t> numbersA;
    for (const auto& frame : frames)
        if (frame.radio == Radio::capA) numbersA.push_back(frame.frame.number);
    ASSERT_FALSE(std::is_sorted(numbersA.begin(), numbersA.end())) << "capA's file is to be out of time order";

    // The whole load's recording: its frames, everything else as loaded (that part did not change).
    auto whole = std::make_shared<ReplayRecording>(*loaded);
    whole->frames = FrameStore(std::move(frames));
    EXPECT_TRUE(*whole == *loaded);

    const auto play = [&](std::shared_ptr<const ReplayRecording> recording) {
        ReplayPlayer player(std::move(recording), std::set{client}, std::set{referenceDevice});
        player.finish();
        return player.analyzer();
    };
    const auto chunked = play(loaded);
    const auto reference = play(whole);
    expectSameAnalyzer(chunked, reference);

    const auto clock = nlohmann::json::parse(sessionJSON()).get<SessionMetadata>().clock;
    const auto configuration = HintConfiguration::defaults();
    const auto judged = [&](const SessionAnalyzer& analyzer) {
        const auto facts = SessionSummary::sessionFacts(analyzer, configuration, std::nullopt, clock);
        return HintEngine::judgeSession(facts, analyzer, configuration, clock, false);
    };
    const auto report = judged(chunked);
    EXPECT_FALSE(report.hints.empty());
    EXPECT_TRUE(report == judged(reference));
    EXPECT_EQ(SessionSummary::init(chunked, configuration, std::nullopt, clock).json(),
              SessionSummary::init(reference, configuration, std::nullopt, clock).json());
}

} // namespace
} // namespace veltrane
