/*
 * Checks how a time selection turns into finite bounds and into the window a verdict covers, how
 * radio quality derives its drop fraction, and what a session snapshot answers with and without
 * metadata, a window or a client link. Small default-built snapshots cover the fallbacks and the
 * time axis comparison. The sharing and block ack tests instead go through assembled(), which runs
 * the analysis of a simulated network session through facts, verdict, timeline and series in that
 * order. Several checks compare addresses or boxes rather than values, because what they establish
 * is that data is shared or falls back to the same object.
 */
#include "snapshot/SessionSnapshot.hpp"

#include "hints/engine/Judging.hpp"

#include "SeriesStory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace veltrane {
namespace {

using testing::networkSession;
using testing::SeriesStory;
using testing::storyClient;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// One row of a bounds table: the selection, the two times it is resolved against, and the expected
// lower and upper bound. Elapsed and duration are equal in the first table; the second sets them
// apart, giving bad elapsed times to trailing selections and bad durations to whole ones.
struct BoundsCase {
    std::string name;
    WindowSelection selection;
    double elapsed;
    double duration;
    std::pair<double, double> bounds;
};

// Bounds count in seconds from the session's start and are at least 1 wide, so span(5, 5) gives
// {5, 6} and span(3, 3.5) gives {3, 4}. A trailing selection longer than the session keeps its
// full length and starts at 0: 60 over 10 elapsed gives {0, 60}, while 60 over 100 gives {40,
// 100}.
TEST(WindowSelection, Bounds) {
    const std::vector<BoundsCase> cases{
        {"trailing, a short session", WindowSelection::trailing(60), 10, 10, {0, 60}},
        {"trailing, a long session", WindowSelection::trailing(60), 100, 100, {40, 100}},
        {"an empty span", WindowSelection::span(5, 5), 100, 100, {5, 6}},
        {"a span", WindowSelection::span(5, 20), 100, 100, {5, 20}},
        {"the whole of nothing", WindowSelection::whole(), 0, 0, {0, 1}},
        {"the whole", WindowSelection::whole(), 300, 300, {0, 300}},
        // A session without frames.
        {"trailing, no frames", WindowSelection::trailing(30), 0, 0, {0, 30}},
        {"a span, no frames", WindowSelection::span(3, 3.5), 0, 0, {3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.selection.bounds(c.elapsed, c.duration), c.bounds);
    }
}

// Each bad input falls back on its own. An unusable trailing length counts as 1, giving {99, 100}
// at 100 elapsed; an unusable elapsed time counts as 0; a span's bad start becomes 0 and its bad
// end lands 1 past the start, so span(2, NaN) gives {2, 3}.
TEST(WindowSelection, InputsNoCallerMakesStillGiveFiniteBounds) {
    const std::vector<BoundsCase> cases{
        {"trailing NaN", WindowSelection::trailing(nan), 100, 100, {99, 100}},
        {"trailing negative", WindowSelection::trailing(-5), 100, 100, {99, 100}},
        {"trailing infinite", WindowSelection::trailing(infinity), 100, 100, {99, 100}},
        {"elapsed NaN", WindowSelection::trailing(60), nan, 0, {0, 60}},
        {"elapsed negative", WindowSelection::trailing(60), -30, 0, {0, 60}},
        {"span from NaN", WindowSelection::span(nan, 5), 0, 0, {0, 5}},
        {"span to NaN", WindowSelection::span(2, nan), 0, 0, {2, 3}},
        {"span over infinities", WindowSelection::span(-infinity, infinity), 0, 0, {0, 1}},
        {"whole of a NaN duration", WindowSelection::whole(), 0, nan, {0, 1}},
        {"whole of a negative duration", WindowSelection::whole(), 0, -4, {0, 1}},
        {"whole of an infinite duration", WindowSelection::whole(), 0, infinity, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bounds = c.selection.bounds(c.elapsed, c.duration);
        EXPECT_EQ(bounds, c.bounds);
        // The comparison above already fails on a NaN result, since NaN equals nothing. This one
        // also catches a row whose expected bounds were themselves written as infinite.
        EXPECT_TRUE(std::isfinite(bounds.first) && std::isfinite(bounds.second));
    }
}

// Unlike bounds(), window() works in absolute times and does not reach before the session's start.
// Trailing 60 at 1030 would begin at 970 and is cut to 1000, while trailing 10 begins at 1020. A
// span is added to the start, so 5 to 20 becomes 1005 to 1020. The whole session is expressed as
// no window at all.
TEST(WindowSelection, TranslationIntoTheJudgedWindow) {
    EXPECT_EQ(WindowSelection::trailing(60).window(1000, 1030), (TimeWindow{1000, 1030}));
    EXPECT_EQ(WindowSelection::trailing(10).window(1000, 1030), (TimeWindow{1020, 1030}));
    EXPECT_EQ(WindowSelection::span(5, 20).window(1000, 1030), (TimeWindow{1005, 1020}));
    EXPECT_EQ(WindowSelection::whole().window(1000, 1030), std::nullopt);
    // A session without frames: start equals now.
    EXPECT_EQ(WindowSelection::trailing(60).window(1000, 1000), (TimeWindow{1000, 1000}));
}

TEST(WindowSelection, EqualSelectionsHashAlike) {
    // Five insertions with two repeats leave three elements. An unordered set merges two elements
    // only if they hash alike and compare equal, so the size checks both operations together.
    const std::unordered_set<WindowSelection> seen{WindowSelection::trailing(60), WindowSelection::span(5, 20),
                                                   WindowSelection::whole(), WindowSelection::trailing(60),
                                                   WindowSelection::span(5, 20)};
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen.contains(WindowSelection::span(5, 20)));
    // The order of a span's ends is part of its identity: 20 to 5 is not normalized to 5 to 20.
    EXPECT_FALSE(seen.contains(WindowSelection::span(20, 5)));
    EXPECT_FALSE(seen.contains(WindowSelection::trailing(30)));
    // The kind of selection counts too, even where the numbers in both are 5.
    EXPECT_NE(WindowSelection::trailing(5), WindowSelection::span(5, 5));
}

// The fraction is the sum of both drop counts over the frames received: (10 + 5) / 1000 = 0.015. A
// missing second count adds nothing, so 3 / 200 gives 0.015 as well. Without a positive received
// count there is no fraction, which keeps zero out of the divisor.
TEST(RadioQuality, DropFraction) {
    EXPECT_DOUBLE_EQ(*RadioQuality::dropFractionOf(1000, 10, 5), 0.015);
    EXPECT_DOUBLE_EQ(*RadioQuality::dropFractionOf(200, 3, std::nullopt), 0.015);
    EXPECT_EQ(RadioQuality::dropFractionOf(std::nullopt, 10, 5), std::nullopt);
    EXPECT_EQ(RadioQuality::dropFractionOf(0, 10, 5), std::nullopt);
    EXPECT_EQ(RadioQuality::dropFractionOf(-3, 10, 5), std::nullopt);
    RadioQuality quality;
    quality.radio = Radio::capB;
    EXPECT_EQ(quality.id(), "capB");
}

// Metadata for a session with one client, the story's own address, so that it matches the traffic
// in the analyzed session. The clock offsets are the only part a test varies.
SessionMetadata metadataOf(std::vector<ClockOffset> clock = {}) {
    SessionMetadata::Client client;
    client.address = storyClient;
    return SessionMetadata::starting({client}, ClockModel(std::move(clock)), EngineConfiguration::defaults(), 1000);
}

TEST(SessionSnapshot, WithoutMetadataOrClientLink) {
    const SessionSnapshot snapshot;
    EXPECT_TRUE(snapshot.clockModel().measurements.empty());
    EXPECT_EQ(snapshot.client(), std::nullopt);
    EXPECT_EQ(snapshot.reference(), std::nullopt);
    EXPECT_EQ(snapshot.lastCounted(), std::nullopt);
    for (const auto direction : allDirections) EXPECT_EQ(snapshot.blockAckCounts(direction), BlockAckCounts{});
    EXPECT_FALSE(snapshot.whole());
    EXPECT_FALSE(snapshot.running());
    // Addresses are compared, not values: without a separate whole-session verdict, wholeReport()
    // and wholeFacts() must return the snapshot's own report and facts, not equal copies.
    EXPECT_EQ(&snapshot.wholeReport(), &*snapshot.report);
    EXPECT_EQ(&snapshot.wholeFacts(), &*snapshot.facts);

    SessionSnapshot described;
    auto metadata = metadataOf({{2.5, 0.01, 1000}});
    SessionMetadata::Client reference;
    // The two clients are told apart by role, not by position. The first keeps the default role
    // and is found by client(); this one is found only by reference().
    reference.role = SessionMetadata::Role::reference;
    reference.address = testing::mac("02:00:00:00:00:d2");
    metadata.clients.push_back(reference);
    described.metadata = metadata;
    EXPECT_EQ(described.clockModel(), metadata.clock);
    EXPECT_EQ(described.client()->address, storyClient);
    EXPECT_EQ(described.reference()->address, reference.address);
}

// The axis depends on the times a snapshot covers and on the clock alignment. A new timeline or
// report leaves it alone, while a window, a later now or another clock measurement each breaks the
// match. Every variant starts from a copy of the same snapshot, so a single difference decides
// each result.
TEST(SessionSnapshot, TheTimeAxisStaysWhileOnlyWhatItDoesNotDrawChanges) {
    SessionSnapshot a;
    a.start = 1000;
    a.now = 1060;
    a.metadata = metadataOf({{2.5, 0.01, 1000}});
    SessionSnapshot b = a;
    b.timeline = std::vector<TimelineEntry>(3);
    HintReport other;
    other.outcome = Outcome::apSide;
    b.report = other;
    EXPECT_TRUE(a.sameTimeAxis(b));

    SessionSnapshot windowed = a;
    windowed.window = TimeWindow{1030, 1060};
    EXPECT_FALSE(a.sameTimeAxis(windowed));
    SessionSnapshot later = a;
    later.now = 1061;
    EXPECT_FALSE(a.sameTimeAxis(later));
    SessionSnapshot realigned = a;
    realigned.metadata = metadataOf({{2.5, 0.01, 1000}, {2.6, 0.01, 1030}});
    EXPECT_FALSE(a.sameTimeAxis(realigned));
}

// A snapshot of the network session put together from its real parts, as a build assembles one.
SessionSnapshot assembled(const SeriesStory& session, const std::optional<TimeWindow>& window) {
    const auto configuration = HintConfiguration::defaults();
    const auto metadata = metadataOf();
    const ClockModel& clock = metadata.clock;
    const auto& analyzer = session.analyzer;
    std::shared_ptr<const SessionSnapshot::Whole> whole;
    // Only a windowed snapshot carries a second verdict over the whole session. Without a window
    // the main facts and report already cover everything, and the pointer stays null.
    if (window) {
        auto facts = HintFacts::collectWithMist(analyzer, std::nullopt, std::nullopt, configuration, clock);
        auto report = HintEngine::judgeWindow(facts, analyzer, configuration, clock, false);
        // The facts are moved only after the report has been judged from them; judging afterwards
        // would read a moved-from object.
        whole = std::make_shared<const SessionSnapshot::Whole>(SessionSnapshot::Whole{std::move(facts), std::move(report)});
    }
    SessionSnapshot snapshot(analyzer, whole, false);
    snapshot.metadata = metadata;
    // The facts come first because the report is judged from them and the timeline below reads
    // their disconnects and roams.
    snapshot.facts = HintFacts::collectWithMist(analyzer, window, std::nullopt, configuration, clock);
    snapshot.report = HintEngine::judgeSession(*snapshot.facts, analyzer, configuration, clock, false);
    snapshot.hintConfiguration = configuration;
    // The optionals here are dereferenced unchecked, so the session passed in must hold frames
    // from capA.
    snapshot.start = *analyzer.frames.find(Radio::capA)->firstTime;
    snapshot.now = *analyzer.lastFrameTime();
    snapshot.finished = true;
    snapshot.window = window;
    snapshot.timeline = TimelineEntry::build(analyzer, {}, {}, std::nullopt, std::nullopt, configuration.slowRoam, {},
                                             snapshot.facts->disconnectsNotFromAP, snapshot.facts->roams, APNames{},
                                             snapshot.now, false, clock);
    snapshot.series = Series::build(analyzer, window, {}, snapshot.start);
    snapshot.links = ServingLink::derive(analyzer, &metadata);
    RadioQuality capA;
    capA.frames = analyzer.frames.find(Radio::capA)->frames;
    snapshot.radios = std::vector{capA};
    snapshot.story = std::vector{StoryPhase{0, "Connected", snapshot.start, snapshot.now, {}, true, true}};
    // The grades come from the report over the whole session, and a windowed snapshot leaves the
    // list empty.
    snapshot.windowGrades = whole ? ChunkedList<WindowGrades>{} : snapshot.report->windowGrades;
    return snapshot;
}

TEST(RadioQuality, TheCaptureMessagesAreSharedNotCopied) {
    // However many lines the sensor printed, a snapshot's radio holds the analysis's tail itself.
    SessionAnalyzer analyzer(std::nullopt, std::nullopt);
    CaptureStats stats;
    stats.received = 10;
    analyzer.addStatus({CaptureStatus::Stats{stats}}, Radio::capA);
    // Far more lines than the tail holds, so that the limit is reached and dropping begins.
    for (int i = 0; i < 100'000; ++i) analyzer.addStatus({CaptureStatus::Message{"interface went down"}}, Radio::capA);
    const auto quality = RadioQuality::of(Radio::capA, analyzer, std::nullopt);
    ASSERT_TRUE(quality);
    EXPECT_TRUE(quality->messages.sharesWith(*analyzer.captureMessages.find(Radio::capA)));
    EXPECT_EQ(quality->messages.size(), CaptureMessages::kept);
    // Lines beyond the limit are counted rather than stored, so size() and dropped() together add
    // up to the 100,000 added.
    EXPECT_EQ(quality->messages.dropped(), 100'000 - static_cast<std::int64_t>(CaptureMessages::kept));
    const auto snapshot = SessionSnapshot(analyzer, nullptr, false);
    const auto copy = snapshot;
    // The sharing must survive two further steps, the analyzer going into a snapshot and that
    // snapshot being copied. The quality was taken before either of them.
    EXPECT_TRUE(copy.analyzer->captureMessages.find(Radio::capA)->sharesWith(quality->messages));
}

TEST(SessionSnapshot, ACopySharesEveryBox) {
    const auto session = networkSession();
    const auto snapshot = assembled(session, TimeWindow{11, 13});
    // The timeline must hold entries, or clearing the copy's timeline further down could not show
    // that the original kept its own.
    ASSERT_FALSE(snapshot.timeline->empty());
    ASSERT_FALSE(snapshot.series->blockAckSuccess.empty());

    auto copy = snapshot;
    EXPECT_TRUE(copy.analyzer.sharesBoxWith(snapshot.analyzer));
    EXPECT_TRUE(copy.metadata.sharesBoxWith(snapshot.metadata));
    EXPECT_TRUE(copy.facts.sharesBoxWith(snapshot.facts));
    EXPECT_TRUE(copy.report.sharesBoxWith(snapshot.report));
    EXPECT_TRUE(copy.timeline.sharesBoxWith(snapshot.timeline));
    EXPECT_TRUE(copy.logoffs.sharesBoxWith(snapshot.logoffs));
    EXPECT_TRUE(copy.series.sharesBoxWith(snapshot.series));
    EXPECT_TRUE(copy.radios.sharesBoxWith(snapshot.radios));
    EXPECT_TRUE(copy.mist.sharesBoxWith(snapshot.mist));
    EXPECT_TRUE(copy.apNames.sharesBoxWith(snapshot.apNames));
    EXPECT_TRUE(copy.judged.sharesBoxWith(snapshot.judged));
    EXPECT_TRUE(copy.mistSeries.sharesBoxWith(snapshot.mistSeries));
    EXPECT_TRUE(copy.hintConfiguration.sharesBoxWith(snapshot.hintConfiguration));
    EXPECT_TRUE(copy.story.sharesBoxWith(snapshot.story));
    EXPECT_TRUE(copy.windowGrades.sharesTailWith(snapshot.windowGrades));
    EXPECT_EQ(copy.whole(), snapshot.whole());

    // A builder's change clones the one box it touches.
    copy.timeline.mutate().clear();
    EXPECT_FALSE(copy.timeline.sharesBoxWith(snapshot.timeline));
    EXPECT_FALSE(snapshot.timeline->empty());
    // A box that was not mutated stays shared after its neighbour was cloned.
    EXPECT_TRUE(copy.series.sharesBoxWith(snapshot.series));
}

// The counts follow the snapshot's window: downlink deliveries fall from 130 over the whole
// session to 20 within 11 to 13. The end is exclusive, so second 13 does not count.
TEST(SessionSnapshot, BlockAckCountsOverTheJudgedWindowAndTheWholeReportBesideIt) {
    const auto session = networkSession();
    const auto whole = assembled(session, std::nullopt);
    EXPECT_EQ(whole.blockAckCounts(Direction::downlink).delivered, 130);
    EXPECT_EQ(whole.blockAckCounts(Direction::uplink).blockAcks, 9);
    EXPECT_EQ(&whole.wholeReport(), &*whole.report);
    EXPECT_EQ(whole.lastCounted(), session.analyzer.client->lastCounted());

    // Seconds 11 and 12.
    const auto windowed = assembled(session, TimeWindow{11, 13});
    EXPECT_EQ(windowed.blockAckCounts(Direction::downlink).delivered, 20);
    EXPECT_EQ(windowed.blockAckCounts(Direction::uplink).delivered, 8);
    ASSERT_TRUE(windowed.whole());
    // With a window set, the whole report and facts come from the separate verdict, not from the
    // snapshot's own fields, which cover only the window.
    EXPECT_EQ(&windowed.wholeReport(), &windowed.whole()->report);
    EXPECT_EQ(&windowed.wholeFacts(), &windowed.whole()->facts);
    EXPECT_EQ(windowed.facts->window, (TimeWindow{11, 13}));
    EXPECT_EQ(windowed.wholeFacts().window, std::nullopt);
}

} // namespace
} // namespace veltrane
