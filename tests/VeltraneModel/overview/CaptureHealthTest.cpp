// Path zones and grades, the capture's health, and whether the client's join was captured in a
// live run, on snapshots of sessions told as frames through the real session analyzer.

#include "overview/CaptureHealth.hpp"
#include "overview/PathZone.hpp"
#include "overview/ReconnectState.hpp"

#include "snapshot/build/SnapshotBuild.hpp"

#include "hints/base/HintConfiguration.hpp"
#include "hints/facts/HintFacts.hpp"
#include "live/plan/run/LiveState.hpp"

#include "VeltraneKit/session/SessionStory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace veltrane {
namespace {

using testing::storyAP1;
using testing::storyClient;

// The first two tests hold fixed texts, zone mappings and drop limits to tables; the other two
// follow the client's join from frames to a state. For those, a SessionStory puts frames on the
// sensor's clock, snapshotOf turns its analyzer into a SessionSnapshot, and ReconnectState::make
// judges that snapshot with or without a LiveState. The run's start is on the Mac's clock while
// the frames are not, so the join tests depend on the offset that offsetMetadata records.
TEST(PathZone, TextsAndThePlacesOfOutcomesAndQuestions) {
    std::vector<std::string> rows;
    for (const auto zone : allPathZones)
        rows.push_back(std::string(rawValue(zone)) + "|" + std::string(title(zone)) + "|" + std::string(side(zone)));
    EXPECT_EQ(rows, (std::vector<std::string>{"client|Client|Client side", "air|RF environment|RF environment",
                                              "ap|AP|AP side", "upstream|Upstream|Upstream / not Wi-Fi"}));
    EXPECT_EQ(pathZoneFromRaw("ap"), PathZone::ap);
    // Raw values match by exact case, so "AP" finds no zone although "ap" does.
    EXPECT_EQ(pathZoneFromRaw("AP"), std::nullopt);

    EXPECT_EQ(pathZone(Outcome::apSide), PathZone::ap);
    EXPECT_EQ(pathZone(Outcome::clientSide), PathZone::client);
    EXPECT_EQ(pathZone(Outcome::rfEnvironment), PathZone::air);
    EXPECT_EQ(pathZone(Outcome::upstream), PathZone::upstream);
    // These two outcomes blame no part of the path, so they give no zone instead of a default one.
    EXPECT_EQ(pathZone(Outcome::measurementLimit), std::nullopt);
    EXPECT_EQ(pathZone(Outcome::undecided), std::nullopt);

    // The expected zones stand in the order of allQuestions, so adding or reordering a question
    // changes this list too.
    std::vector<PathZone> byQuestion;
    for (const auto question : allQuestions) byQuestion.push_back(pathZone(question));
    EXPECT_EQ(byQuestion, (std::vector<PathZone>{PathZone::upstream, PathZone::air, PathZone::air, PathZone::air,
                                                 PathZone::ap, PathZone::air}));

    EXPECT_EQ(quality(Grade::good), Quality::good);
    EXPECT_EQ(quality(Grade::fair), Quality::fair);
    EXPECT_EQ(quality(Grade::poor), Quality::poor);
    EXPECT_EQ(rawValue(Quality::fair), "Fair");
}

TEST(CaptureHealth, DropsAreHeldAgainstTheirLimits) {
    // Both limits are set here, so the boundary cases do not move when the defaults change.
    auto configuration = HintConfiguration::defaults();
    configuration.dropFractionHigh = 0.01;
    configuration.droppedHigh = 100;
    struct Case {
        std::string name;
        std::optional<double> fraction;
        std::optional<std::int64_t> burst;
        double fractionHigh;
        bool reliable;
    };
    // Either limit alone makes a capture unreliable, and reaching it is enough: 0.0099 with a
    // burst of 99 passes, while 0.01 or 100 does not. A missing fraction counts as 0, which is
    // harmless against 0.01 but reaches a limit of 0.
    const std::vector<Case> cases{
        {"no drops known", std::nullopt, std::nullopt, 0.01, true},
        {"a fraction below the limit and a burst below", 0.0099, 99, 0.01, true},
        {"a fraction at the limit", 0.01, std::nullopt, 0.01, false},
        {"a burst at the limit", 0.0, 100, 0.01, false},
        {"a fraction limit of 0 without a fraction", std::nullopt, std::nullopt, 0, false},
        {"a fraction limit of 0 without a fraction and no burst", std::nullopt, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HintFacts facts;
        facts.dropFraction = c.fraction;
        facts.dropBurst = c.burst;
        facts.dropped = 7;
        // The configuration is shared by the cases, so the limit is written on each pass;
        // otherwise the 0 of one case would carry over to the next.
        configuration.dropFractionHigh = c.fractionHigh;
        const auto health = CaptureHealth::make(facts, configuration);
        EXPECT_EQ(health.reliable, c.reliable);
        EXPECT_EQ(health.dropped, 7);
        EXPECT_EQ(health.dropFraction, c.fraction);
        // This holds even where fraction and burst are both absent: it depends on the limits of
        // the source, not on whether values are present.
        EXPECT_TRUE(health.dropsKnown);
    }

    HintFacts imported;
    // A source that lists drops among its limits cannot report them, so dropsKnown turns false.
    imported.sourceLimits = {CaptureSource::Limit::drops};
    imported.slowPorts = {{Radio::capA, 480, Band::ghz5}, {Radio::capB, 480, Band::ghz6}};
    const auto health = CaptureHealth::make(imported, HintConfiguration::defaults());
    EXPECT_FALSE(health.dropsKnown);
    // The ports are reduced to their radios in the order given, and the text is built from those:
    // two are joined by "and", one stands alone, and none gives no text at all instead of an empty
    // one.
    EXPECT_EQ(health.slowPorts, (std::vector<Radio>{Radio::capA, Radio::capB}));
    EXPECT_EQ(health.slowPortsText(), "capA and capB on USB 2");
    imported.slowPorts = {{Radio::capB, 480, Band::ghz5}};
    EXPECT_EQ(CaptureHealth::make(imported, HintConfiguration::defaults()).slowPortsText(), "capB on USB 2");
    EXPECT_EQ(CaptureHealth::make(HintFacts{}, HintConfiguration::defaults()).slowPortsText(), std::nullopt);
}

// 2026-01-01 10:00:00 UTC on the Mac's clock; the sensor's clock runs 3.5 s ahead.
constexpr double tenOClock = 1767261600;
constexpr double sensorAhead = 3.5;

// The JSON repeats tenOClock and sensorAhead as literals, so a change to either constant must be
// made here too or the join tests compare unrelated times.
SessionMetadata offsetMetadata() {
    return nlohmann::json::parse(R"({"started": 1767261600, "clients": [{"role": "client",
        "address": "02:00:00:00:00:c1", "linkAddresses": []}], "clock": {"measurements": [
        {"offset": 3.5, "uncertainty": 0.01, "measuredAt": 1767261600}]}, "tunes": [], "captures": [],
        "configuration": {}})")
        .get<SessionMetadata>();
}

// The window is the whole story, so no frame is left out by selection; the cases vary only the
// story and whether the session is finished.
SessionSnapshot snapshotOf(const testing::SessionStory& s, bool finished) {
    return SnapshotBuild::live(s.analyzer, offsetMetadata(), HintConfiguration::defaults(), std::nullopt,
                               WindowSelection::whole(), finished);
}

// A story whose client sends its association request at `macTime` on the Mac's clock.
testing::SessionStory associatedAt(double macTime) {
    testing::SessionStory s;
    // Frames carry the sensor's time: a request at 1767261600 on the Mac is stamped 1767261603.5.
    const double sensorTime = macTime + sensorAhead;
    s.beacon(sensorTime - 1, storyAP1, -50);
    Elements request;
    request.rsn = RSN{4, {4}, {2}, std::nullopt, false, false, 0};
    s.add(testing::FrameBuilder::management(testing::FrameType::associationRequest, storyAP1, storyClient, storyAP1,
                                            std::move(request))
              .akmSuites({2})
              .time(sensorTime));
    return s;
}

TEST(ReconnectState, AJoinCountsAsCapturedOnlyFromTheLiveRunsStartOnTheMacsClock) {
    LiveState live(storyClient, std::nullopt, "lab-pi", false, std::nullopt, tenOClock);

    // One second before the start on the Mac is 2.5 s after it in raw sensor time, so comparing
    // without the clock offset would count this join as captured.
    const auto before = associatedAt(tenOClock - 1);
    // Makes sure the early request was really read; the state below then turns on its time and not
    // on a missing profile.
    ASSERT_TRUE(before.analyzer.client && before.analyzer.client->lastProfile());
    EXPECT_EQ(ReconnectState::make(snapshotOf(before, false), &live), ReconnectState{ReconnectState::Known{}});
    const auto atStart = associatedAt(tenOClock);
    // The start itself counts as inside the run, and Captured keeps the time on the sensor's
    // clock, 1767261603.5.
    EXPECT_EQ(ReconnectState::make(snapshotOf(atStart, false), &live),
              ReconnectState{ReconnectState::Captured{tenOClock + sensorAhead}});
    // Without a live run any request is merely known.
    EXPECT_EQ(ReconnectState::make(snapshotOf(atStart, true), nullptr), ReconnectState{ReconnectState::Known{}});
}

TEST(ReconnectState, WithoutARequestTheRunOrTheClientsAddressDecides) {
    testing::SessionStory silent;
    silent.beacon(tenOClock + 5, storyAP1, -50);
    // Copied before the client's data frame is added, so silent keeps only the AP's beacon while
    // heard has the client without any association request.
    testing::SessionStory heard = silent;
    heard.data(tenOClock + 6, storyAP1, storyClient, storyAP1);

    LiveState live(storyClient, std::nullopt, "lab-pi", false, std::nullopt, tenOClock);
    // A new LiveState already counts as running, which the next two expectations rely on.
    ASSERT_TRUE(live.isRunning());
    EXPECT_EQ(ReconnectState::make(snapshotOf(silent, false), &live), ReconnectState{ReconnectState::ProfileMissing{}});
    // Only the mode changes here: the same silent snapshot goes from ProfileMissing to Needed.
    live.reconnectMode = true;
    EXPECT_EQ(ReconnectState::make(snapshotOf(silent, false), &live), ReconnectState{ReconnectState::Needed{}});

    // A finished run no longer waits: the facts tell whether the client was heard at all.
    live.phase = LiveState::Phase::Finished{};
    // reconnectMode is still set, yet the answer is no longer Needed: the finished phase outranks
    // the mode.
    EXPECT_EQ(ReconnectState::make(snapshotOf(heard, true), &live), ReconnectState{ReconnectState::ProfileMissing{}});
    EXPECT_EQ(ReconnectState::make(snapshotOf(silent, true), &live), ReconnectState{ReconnectState::NotHeard{}});
    // Without a run the result is the same as after a finished one.
    EXPECT_EQ(ReconnectState::make(snapshotOf(heard, true), nullptr), ReconnectState{ReconnectState::ProfileMissing{}});
}

} // namespace
} // namespace veltrane
