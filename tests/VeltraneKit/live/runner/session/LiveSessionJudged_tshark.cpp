// The product's main job end to end: a client refused by its AP, then let in, streamed by the
// simulated sensor through the real plan, the pinned tshark and the recorders; the finished
// analysis judged as the store judges it, and the new recording re-opened and judged the same.

#include "SessionFixture.hpp"

#include "../../../hints/engine/RefusedJoinRecording.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "capturefiles/PcapFile.hpp"
#include "hints/engine/Judging.hpp"
#include "kit/Processes.hpp"
#include "kit/TestKit.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "sensor/SimulatedSensorLink.hpp"
#include "session/replay/ReplayPlayer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

namespace tk = veltrane::testkit;
using Story = RefusedJoinRecording;

constexpr double t0 = Story::t0;

void writeKitFolder(const std::filesystem::path& folder) { Story::joinedStory("kit-judged").writeJoinedFolder(folder); }

// The session's verdict as the store reaches it: the facts of the whole session, collected and
// finished, judged without the live window cache.
HintReport judged(const SessionAnalyzer& analyzer, const ClockModel& clock) {
    const auto configuration = HintConfiguration::defaults();
    const auto facts = HintFacts::forWindow(analyzer, std::nullopt, std::nullopt, configuration, clock);
    return HintEngine::judgeSession(facts, analyzer, configuration, clock, false, nullptr);
}

std::string kindOf(const LiveUpdate& update) {
    return std::visit(
        [](const auto& u) -> std::string {
            using U = std::decay_t<decltype(u)>;
            if constexpr (std::is_same_v<U, LiveUpdate::Radios>) return "radios";
            if constexpr (std::is_same_v<U, LiveUpdate::Clock>) return "clock";
            if constexpr (std::is_same_v<U, LiveUpdate::SensorChannels>) return "sensorChannels";
            if constexpr (std::is_same_v<U, LiveUpdate::Discovered>) return "discovered";
            if constexpr (std::is_same_v<U, LiveUpdate::Locked>) return "locked";
            if constexpr (std::is_same_v<U, LiveUpdate::Capturing>)
                return u.kind == SessionMetadata::Capture::Kind::focus ? "focus" : "capturing";
            if constexpr (std::is_same_v<U, LiveUpdate::Second>) return "second";
            if constexpr (std::is_same_v<U, LiveUpdate::Snapshot>) return "snapshot";
            if constexpr (std::is_same_v<U, LiveUpdate::Finished>) return "finished";
            return "other";
        },
        update.value);
}

} // namespace

TEST(LiveSessionJudged, ARefusedClientIsJudgedTheSameLiveAndFromItsRecording) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    ASSERT_TRUE(tk::childProcesses().empty()) << "a child from an earlier test";
    TempFolder kit;
    TempFolder recording;
    writeKitFolder(kit.path);

    const auto clock = std::make_shared<SystemClock>();
    auto link = std::make_shared<SimulatedSensorLink>(kit.path, true, clock, 20);
    LiveOptions options(Story::client());
    options.claim.session = "e2e-judged";
    options.channel = SweepChannel{5180, 20, std::nullopt};
    options.sweepChannels = {{5180, 20, std::nullopt}, {5500, 20, std::nullopt}};
    options.record = RecordingReservation::create(recording.path / "live");
    options.duration = 2.2; // s of this computer's clock in focus: some 44 s of the recording
    const auto decoder = std::make_shared<TsharkDecoder>(*tshark, true);

    std::vector<LiveUpdate> updates;
    {
        LiveSession session(link, decoder, options, clock);
        auto stream = session.updates();
        while (auto update = stream.receive()) updates.push_back(std::move(*update));
    }
    ASSERT_FALSE(updates.empty());
    ASSERT_EQ(kindOf(updates.back()), "finished");

    // The updates come in the order of the session's life. Within a stage the first of each kind
    // may come in either order. Snapshots come with every tick, before the focus too (a loaded
    // machine's first tick can beat the lock), so only the focus's seconds have a stage, and a
    // snapshot must follow the first of them (below).
    const std::vector<std::vector<std::string>> stages{{"radios"},     {"clock"},          {"sensorChannels"},
                                                       {"discovered"}, {"locked", "focus"}, {"second"},
                                                       {"finished"}};
    std::vector<std::ptrdiff_t> firsts;
    std::ptrdiff_t stageEnd = -1;
    for (const auto& stage : stages) {
        std::ptrdiff_t stageStart = std::numeric_limits<std::ptrdiff_t>::max(), latest = -1;
        for (const auto& kind : stage) {
            const auto at = std::find_if(updates.begin(), updates.end(), [&](const auto& u) { return kindOf(u) == kind; });
            ASSERT_NE(at, updates.end()) << kind;
            firsts.push_back(at - updates.begin());
            stageStart = std::min(stageStart, firsts.back());
            latest = std::max(latest, firsts.back());
        }
        EXPECT_GT(stageStart, stageEnd) << stage.front() << " came before the stage ahead of it ended";
        stageEnd = latest;
    }
    EXPECT_NE(std::find_if(updates.begin() + firsts[6], updates.end(), [](const auto& u) { return kindOf(u) == "snapshot"; }),
              updates.end())
        << "a snapshot follows the first second";
    const auto& discovered = std::get<LiveUpdate::Discovered>(updates[static_cast<std::size_t>(firsts[3])].value);
    EXPECT_EQ(discovered.bssid, Story::ap1());
    EXPECT_EQ(discovered.channel.primaryMHz, 5180);
    std::int64_t counted = 0;
    for (const auto& update : updates)
        if (const auto* second = std::get_if<LiveUpdate::Second>(&update.value))
            for (const auto& [radio, frames] : second->second.frames) counted += frames;
    EXPECT_GT(counted, 0);

    const auto& finished = std::get<LiveUpdate::Finished>(updates.back().value);
    const SessionDirectory folder(recording.path / "live");
    const auto written = folder.readMetadata();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, finished.metadata);
    EXPECT_FALSE(written->captures.empty());
    EXPECT_FALSE(written->tunes.empty());
    EXPECT_FALSE(written->clock.measurements.empty());
    EXPECT_TRUE(written->ended);
    EXPECT_FALSE(written->failure);

    const auto live = judged(finished.analyzer, finished.metadata.clock);
    EXPECT_EQ(live.outcome, Outcome::apSide) << live.headline();
    ASSERT_FALSE(live.hints.empty());
    EXPECT_EQ(live.hints.front().rule, RuleNames::associationRefused);

    // The new folder holds every frame the session analyzed, and judges the same.
    const ReplaySensorLink replayLink(recording.path / "live");
    const auto replay = ReplayRecording::load(replayLink, *decoder);
    ReplayPlayer player(replay, std::set<MACAddress>{Story::client()}, std::nullopt);
    player.finish();
    for (const Radio radio : {Radio::capA, Radio::capB}) {
        SCOPED_TRACE(rawValue(radio));
        const auto* analyzed = finished.analyzer.frames.find(radio);
        ASSERT_TRUE(analyzed);
        EXPECT_GT(analyzed->frames, 0);
        const auto* replayed = player.analyzer().frames.find(radio);
        ASSERT_TRUE(replayed);
        EXPECT_GE(replayed->frames, analyzed->frames);
    }
    const auto again = judged(player.analyzer(), written->clock);
    EXPECT_EQ(again.outcome, live.outcome);
    EXPECT_EQ(again.headline(), live.headline());
    EXPECT_EQ(again.findings(), live.findings());

    Reaper::shared().drain();
    EXPECT_TRUE(tk::childProcesses().empty()) << "an ssh or tshark of the session is left";
}
