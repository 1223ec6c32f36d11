#include "hints/engine/Judging.hpp"

#include "SessionStories.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

// What a live session's scan keeps between judgings, seen through the judgments it hands back.

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const HintConfiguration defaults = HintConfiguration::defaults();

SessionTraffic session(double seconds = 120) { return SessionTraffic::healthy(seconds); }

HintFacts sessionFacts(const SessionAnalyzer& analyzer) {
    return HintFacts::forWindow(analyzer, std::nullopt, std::nullopt, defaults, ClockModel{});
}

void judgeLive(WindowScan& scan, const SessionAnalyzer& analyzer, const ClockModel& clock = {},
               const HintConfiguration& configuration = defaults) {
    HintEngine::judgeSession(sessionFacts(analyzer), analyzer, configuration, clock, true, &scan);
}

// The window starts whose judgment the scan hands back.
std::vector<double> cachedJudgments(WindowScan& scan, const SessionAnalyzer& analyzer, const ClockModel& clock = {},
                                    const HintConfiguration& configuration = defaults) {
    std::vector<double> starts;
    for (const auto& window : scan.scan(sessionFacts(analyzer), analyzer, configuration, clock))
        if (window.judged) starts.push_back(window.facts.window->start);
    return starts;
}

// The live windows that ended at least 60 s before the session's last frame.
std::vector<double> oldStarts(const SessionAnalyzer& analyzer, double before = 60) {
    const double last = HintFacts::History::collect(analyzer).last;
    std::vector<double> starts;
    for (const auto& w : HintEngine::judgedWindows(analyzer, defaults, true))
        if (last >= w.end + before) starts.push_back(w.start);
    return starts;
}

// Every judgment the scan hands back is the judgment of the facts it comes with.
void expectJudgmentsOfTheirFacts(WindowScan& scan, const SessionAnalyzer& analyzer) {
    const auto windows = scan.scan(sessionFacts(analyzer), analyzer, defaults, {});
    std::vector<HintFacts> facts;
    for (const auto& w : windows) facts.push_back(w.facts);
    const auto judged = HintEngine::windowFindings(facts, nullptr, analyzer, defaults).judged;
    ASSERT_EQ(judged.size(), windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i].judged) { EXPECT_EQ(windows[i].judged, judged[i]) << windows[i].facts.window->start; }
}

// The live windows' starts, leaving out those that overlap the span from ... to.
std::vector<double> startsApartFrom(const SessionAnalyzer& analyzer,
                                    double from = std::numeric_limits<double>::infinity(),
                                    double to = std::numeric_limits<double>::infinity()) {
    std::vector<double> starts;
    for (const auto& w : HintEngine::judgedWindows(analyzer, defaults, true))
        if (w.end <= from || w.start >= to) starts.push_back(w.start);
    return starts;
}

ClockModel clockOf(std::vector<double> measuredAt, double offset = 0) {
    std::vector<ClockOffset> measurements;
    for (const double at : measuredAt) measurements.push_back({offset, 0.01, at});
    return ClockModel(std::move(measurements));
}

} // namespace

TEST(WindowScan, StoresOnlyWindowsWellInThePast) {
    auto s = session();
    WindowScan scan;
    EXPECT_EQ(scan.entryCount(), 0u);
    const auto first = scan.scan(sessionFacts(s.analyzer), s.analyzer, defaults, {});
    EXPECT_EQ(first.size(), HintEngine::judgedWindows(s.analyzer, defaults, true).size());
    for (const auto& window : first) EXPECT_FALSE(window.judged);
    const auto old = oldStarts(s.analyzer);
    ASSERT_GE(old.size(), 5u);
    EXPECT_EQ(scan.entryCount(), old.size());

    judgeLive(scan, s.analyzer);
    // The younger windows are collected afresh each time, and hand their judgment back while their
    // facts come out the same; a frame late into them is judged again in every window holding it.
    EXPECT_EQ(cachedJudgments(scan, s.analyzer), startsApartFrom(s.analyzer));
    EXPECT_EQ(scan.entryCount(), old.size());
    s.burst(105.6, true, 2);
    EXPECT_EQ(cachedJudgments(scan, s.analyzer), startsApartFrom(s.analyzer, 105.6, 105.7));
    EXPECT_EQ(scan.entryCount(), old.size());
    judgeLive(scan, s.analyzer);
    EXPECT_EQ(cachedJudgments(scan, s.analyzer), startsApartFrom(s.analyzer));
    expectJudgmentsOfTheirFacts(scan, s.analyzer);
}

TEST(WindowScan, AThresholdEditDropsEverything) {
    const auto s = session();
    WindowScan scan;
    judgeLive(scan, s.analyzer);
    ASSERT_FALSE(cachedJudgments(scan, s.analyzer).empty());
    auto edited = defaults;
    edited.baLow = 0.8;
    EXPECT_TRUE(cachedJudgments(scan, s.analyzer, {}, edited).empty());
    EXPECT_EQ(scan.entryCount(), oldStarts(s.analyzer).size());
}

TEST(WindowScan, AClockThatGrowsKeepsWindowsEndedBeforeItsLastMeasurement) {
    const auto s = session();
    const auto old = oldStarts(s.analyzer);
    WindowScan scan;
    judgeLive(scan, s.analyzer, clockOf({40}, 5)); // the sensor read 45 s at the last measurement
    ASSERT_EQ(cachedJudgments(scan, s.analyzer, clockOf({40}, 5)), startsApartFrom(s.analyzer));
    judgeLive(scan, s.analyzer, clockOf({40}, 5));

    std::vector<double> kept;
    for (const double start : old)
        if (45 > start + defaults.windowLength + 10) kept.push_back(start);
    ASSERT_FALSE(kept.empty());
    ASSERT_LT(kept.size(), old.size());
    EXPECT_EQ(cachedJudgments(scan, s.analyzer, clockOf({40, 90}, 5)), kept);

    judgeLive(scan, s.analyzer, clockOf({40, 90}, 5));
    EXPECT_TRUE(cachedJudgments(scan, s.analyzer, clockOf({41, 90}, 5)).empty());
}

TEST(WindowScan, ARefreshThatChangesNoFactsKeepsTheJudgment) {
    auto s = session();
    WindowScan scan;
    judgeLive(scan, s.analyzer);
    const auto old = cachedJudgments(scan, s.analyzer);
    ASSERT_FALSE(old.empty());
    // The history beyond the windows moves on (a sleep late in the session): the stored windows
    // are finished again, the younger ones collected again, and those the sleep does not touch keep
    // their judgment.
    s.analyzer.addSleep(100, 110);
    EXPECT_EQ(cachedJudgments(scan, s.analyzer), startsApartFrom(s.analyzer, 100, 110));
    expectJudgmentsOfTheirFacts(scan, s.analyzer);
}

TEST(WindowScan, AJudgmentOfOlderFactsIsNeverStoredOverNewer) {
    auto s = session();
    WindowScan scan;
    judgeLive(scan, s.analyzer);
    const auto old = cachedJudgments(scan, s.analyzer);
    ASSERT_GE(old.size(), 4u);

    // Scan A hands out facts; frames come that change the stored windows' facts; scan B
    // refreshes them; only then does A record its judgments.
    const auto a = scan.scan(sessionFacts(s.analyzer), s.analyzer, defaults, {});
    std::vector<HintFacts> factsA;
    std::vector<TimeWindow> windowsA;
    std::vector<std::uint64_t> generationsA;
    for (const auto& w : a) {
        factsA.push_back(w.facts);
        windowsA.push_back(*w.facts.window);
        generationsA.push_back(w.generation);
    }
    const auto judgedA = HintEngine::windowFindings(factsA, nullptr, s.analyzer, defaults).judged;

    s.analyzer.addSleep(0, 12); // the first windows are now untested as a whole
    const auto b = scan.scan(sessionFacts(s.analyzer), s.analyzer, defaults, {});
    ASSERT_TRUE(b.front().facts.macAsleep);
    scan.record(windowsA, judgedA, generationsA);

    std::vector<double> stillCached;
    for (const double start : old)
        if (start >= 12) stillCached.push_back(start);
    EXPECT_EQ(cachedJudgments(scan, s.analyzer), stillCached);
    // And what the next judging stores is the judgment of the new facts.
    judgeLive(scan, s.analyzer);
    const auto c = scan.scan(sessionFacts(s.analyzer), s.analyzer, defaults, {});
    std::vector<HintFacts> factsC;
    for (const auto& w : c) factsC.push_back(w.facts);
    const auto judgedC = HintEngine::windowFindings(factsC, nullptr, s.analyzer, defaults).judged;
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i].judged) { EXPECT_EQ(c[i].judged, judgedC[i]) << c[i].facts.window->start; }
}

TEST(WindowScan, RecheckTimeIsTheEarliestOpenQuestion) {
    HintFacts facts;
    EXPECT_FALSE(WindowScan::recheckTime(facts, defaults));

    HintFacts::Disconnect awaiting;
    awaiting.awaitingRejoin = true;
    awaiting.time = 50;
    HintFacts::Disconnect settled;
    settled.time = 10;
    facts.disconnects = {settled, awaiting};
    EXPECT_EQ(WindowScan::recheckTime(facts, defaults), 50 + defaults.rejoinWindow);

    HintFacts::Silence silence;
    silence.time = 30;
    silence.awaitingReturn = true;
    facts.silences = {silence};
    EXPECT_EQ(WindowScan::recheckTime(facts, defaults), 30 + defaults.rejoinWindow);

    HintFacts::BandStay stay;
    stay.short_ = true;
    stay.start = 5;
    facts.setBandStay(stay);
    EXPECT_EQ(WindowScan::recheckTime(facts, defaults), 5 + defaults.shortBandStay);
    stay.seconds = 20; // the stay ended: nothing left to wait for
    facts.setBandStay(stay);
    EXPECT_EQ(WindowScan::recheckTime(facts, defaults), 30 + defaults.rejoinWindow);
}

TEST(WindowScan, AWindowAwaitingARejoinIsReusedUntilTheRejoinWindowPasses) {
    auto configuration = defaults;
    configuration.rejoinWindow = 120;
    SessionTraffic s;
    s.beacons(0, 1, -50, -65);
    s.join(1, storyAP1);
    s.traffic(2, 40);
    s.disconnect(40.5, false, 3); // and no rejoin
    s.beacons(41, 140, -50, -65);

    WindowScan scan;
    judgeLive(scan, s.analyzer, {}, configuration);
    const auto windowOf = [&](double start) -> std::optional<WindowScan::Window> {
        for (auto& w : scan.scan(sessionFacts(s.analyzer), s.analyzer, configuration, {}))
            if (w.facts.window->start == start) return w;
        return std::nullopt;
    };
    const auto before = windowOf(25);
    ASSERT_TRUE(before && before->judged);
    ASSERT_EQ(before->facts.disconnects.size(), 1u);
    EXPECT_TRUE(before->facts.disconnects[0].awaitingRejoin);

    s.beacons(140, 160, -50, -65); // still within 40.5 + 120
    const auto waiting = windowOf(25);
    ASSERT_TRUE(waiting && waiting->judged);
    EXPECT_EQ(waiting->generation, before->generation);

    s.beacons(160, 165, -50, -65); // past it: the window is finished again and judged anew
    const auto after = windowOf(25);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->judged);
    EXPECT_FALSE(after->facts.disconnects[0].awaitingRejoin);
    EXPECT_NE(after->generation, before->generation);
}

TEST(WindowScan, AnUnansweredJoinIsFinishedAgainOnEveryScan) {
    // The client tries to join again at 50 and hears nothing back; much later its protected data
    // shows it connected after all. That leaves the scan's own inputs and everything beyond the
    // windows as they were, so only the refresh on every scan settles the join.
    SessionTraffic s;
    s.beacons(0, 1, -50, -65);
    s.join(1, storyAP1);
    s.traffic(2, 40);
    s.authentication(50, storyClient, storyAP1, 1);
    s.beacons(40, 140, -50, -65);

    WindowScan scan;
    judgeLive(scan, s.analyzer);
    const auto windowsAround = [&](double time) {
        std::vector<WindowScan::Window> found;
        for (auto& w : scan.scan(sessionFacts(s.analyzer), s.analyzer, defaults, {}))
            if (w.facts.window->contains(time)) found.push_back(std::move(w));
        return found;
    };
    const auto before = windowsAround(50);
    ASSERT_FALSE(before.empty());
    for (const auto& w : before) {
        ASSERT_TRUE(w.judged) << w.facts.window->start;
        EXPECT_EQ(w.facts.unansweredJoinTime, 50) << w.facts.window->start;
    }
    const auto history = HintFacts::History::collect(s.analyzer);
    const auto own = WindowScan::ownOf(s.analyzer, history, defaults);

    s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).isProtected().time(140));
    s.beacons(140, 145, -50, -65);
    const auto later = HintFacts::History::collect(s.analyzer);
    ASSERT_EQ(later.beyond, history.beyond);
    ASSERT_EQ(WindowScan::sessionTraffic(later, defaults), WindowScan::sessionTraffic(history, defaults));
    ASSERT_EQ(WindowScan::ownOf(s.analyzer, later, defaults), own);

    const auto after = windowsAround(50);
    ASSERT_EQ(after.size(), before.size());
    const auto shared = std::make_shared<const HintFacts::History>(later);
    const auto session = sessionFacts(s.analyzer);
    for (std::size_t i = 0; i < after.size(); ++i) {
        const TimeWindow window = *after[i].facts.window;
        EXPECT_FALSE(after[i].facts.unansweredJoinTime) << window.start;
        EXPECT_FALSE(after[i].judged) << window.start;
        EXPECT_NE(after[i].generation, before[i].generation) << window.start;
        EXPECT_EQ(after[i].facts, HintEngine::factsForWindow(window, s.analyzer, session, defaults, {}, shared))
            << window.start;
    }
}

TEST(WindowScan, AWarmScanAfterNewFramesEqualsAColdOne) {
    // A disconnect awaits its rejoin, which comes inside the rejoin window: the stored windows are
    // then finished again because the joins beyond them changed, not because of a recheck time.
    auto configuration = defaults;
    configuration.rejoinWindow = 120;
    std::vector<std::pair<Frame, Radio>> tape;
    SessionTraffic story;
    story.tape = &tape;
    story.beacons(0, 1, -50, -65);
    story.join(1, storyAP1);
    story.traffic(2, 40);
    story.disconnect(40.5, false, 3);
    story.beacons(41, 140, -50, -65);
    story.join(140, storyAP1);
    story.traffic(141, 170);
    std::stable_sort(tape.begin(), tape.end(), [](const auto& a, const auto& b) { return a.first.time < b.first.time; });

    SessionTraffic live;
    WindowScan scan;
    std::set<bool> awaitingSeen; // the stored window over the disconnect, before and after the rejoin
    std::size_t next = 0;
    for (double until = 5; next < tape.size(); until += 5) {
        for (; next < tape.size() && tape[next].first.time < until; ++next)
            live.analyzer.add(tape[next].first, tape[next].second);
        const auto session = sessionFacts(live.analyzer);
        const auto cold = HintEngine::judgeSession(session, live.analyzer, configuration, {}, true, nullptr);
        ASSERT_EQ(HintEngine::judgeSession(session, live.analyzer, configuration, {}, true, &scan), cold) << until;

        const auto history = HintEngine::sessionHistory(live.analyzer, session);
        for (const auto& w : scan.scan(session, live.analyzer, configuration, {})) {
            const TimeWindow window = *w.facts.window;
            ASSERT_EQ(w.facts, HintEngine::factsForWindow(window, live.analyzer, session, configuration, {}, history))
                << until << " " << window.start;
            if (w.judged && window.contains(40.5) && w.facts.disconnects.size() == 1)
                awaitingSeen.insert(w.facts.disconnects[0].awaitingRejoin);
        }
    }
    EXPECT_EQ(awaitingSeen, (std::set<bool>{false, true}));
}

// ---- the Mist series cut for the session's builds ----

namespace {

// A part of every timed kind: samples at 10, 20 and 30, a run of failures from 12 to 40 and one
// open from 45, an AP read at 15, AP events fetched at 50 and 22 (which happened at 10 and 18),
// radio clients read at 27 and a WLAN read at 35.
MistSeries timedSeries() {
    MistSeries series;
    for (const double t : {10.0, 20.0, 30.0}) {
        MistSample sample;
        sample.time = t;
        sample.clientRSSI = -60;
        series.samples.push_back(sample);
    }
    series.failures = std::vector<MistFailure>{{MistFailure::Kind::unreachable, 12, 40},
                                               {MistFailure::Kind::rateLimited, 45, std::nullopt}};
    MistAPRead read;
    read.time = 15;
    series.apReads = std::vector<MistAPRead>{read};
    std::vector<MistAPEvent> events(2);
    events[0].seen = 50;
    events[0].time = 10;
    events[1].seen = 22;
    events[1].time = 18;
    events[1].kind = MistAPEvent::Kind::cloudLost;
    series.apEvents = events;
    MistRadioClients clients;
    clients.time = 27;
    series.radioClients = std::vector<MistRadioClients>{clients};
    MistWLANSettings wlan;
    wlan.time = 35;
    series.wlanReads = std::vector<MistWLANSettings>{wlan};
    return series;
}

} // namespace

TEST(WindowScan, AMistCutHoldsExactlyBetweenTheTimesOfTheSeriesParts) {
    const MistSeries series = timedSeries();
    constexpr double unbounded = std::numeric_limits<double>::infinity();
    struct Case {
        double at, from, to;
    };
    // An AP event counts from its fetch (22), not from when it happened (18); a run of failures
    // from its start and its end.
    for (const Case& c : std::vector<Case>{{5, -unbounded, 10}, {10, 10, 12}, {13, 12, 15}, {19, 15, 20},
                                           {21, 20, 22}, {26, 22, 27}, {36, 35, 40}, {44, 40, 45}, {47, 45, 50},
                                           {60, 50, unbounded}})
        EXPECT_EQ(WindowScan::untilSpan(series, c.at), std::make_pair(c.from, c.to)) << c.at;
    // Wherever the span says the cut holds it is the same series, and nowhere else.
    for (double at = 0; at <= 60; at += 0.5) {
        const auto [from, to] = WindowScan::untilSpan(series, at);
        const MistSeries cut = series.until(at);
        for (double other = 0; other <= 60; other += 0.5)
            ASSERT_EQ(series.until(other) == cut, from <= other && other < to) << at << " " << other;
    }
}

TEST(WindowScan, BuildsShareOneMistCutUntilAPartFallsBetweenOrTheSeriesChanges) {
    WindowScan scan;
    Indirect<MistSeries> series(timedSeries());
    const auto first = scan.mistUntil(series, 16);
    ASSERT_TRUE(first->has_value());
    EXPECT_EQ(**first, series->until(16));
    EXPECT_TRUE(scan.mistUntil(series, 19.5).sharesBoxWith(first)); // nothing between 15 and 20
    const auto later = scan.mistUntil(series, 20);                  // the sample at 20
    EXPECT_FALSE(later.sharesBoxWith(first));
    EXPECT_EQ(**later, series->until(20));
    EXPECT_EQ(**scan.mistUntil(series, 16), series->until(16)); // back before it
    // A moment that is no number keeps nothing and holds for no other moment.
    EXPECT_TRUE((*scan.mistUntil(series, std::numeric_limits<double>::quiet_NaN()))->samples.empty());
    EXPECT_EQ(**scan.mistUntil(series, 16), series->until(16));

    // A poll folded into the state's own box: the scan's hold on it makes the change a box of its
    // own, which is cut anew at the same moment.
    const auto cutAt20 = scan.mistUntil(series, 20);
    MistSample sample;
    sample.time = 19;
    sample.clientRSSI = -70;
    series.mutate().samples.push_back(sample);
    const auto polled = scan.mistUntil(series, 20);
    EXPECT_FALSE(polled.sharesBoxWith(cutAt20));
    EXPECT_EQ(**polled, series->until(20));
    EXPECT_EQ((*polled)->samples.size(), 3u);
}

TEST(WindowScan, BuildsShareOnePreparedMistSeriesPerCutAndPrepareANewCutAfresh) {
    WindowScan scan;
    Indirect<MistSeries> series(timedSeries());
    const auto cut = scan.mistUntil(series, 16);
    const auto first = scan.mistPrepared(cut);
    ASSERT_TRUE(first.parsed);
    EXPECT_EQ(scan.mistPrepared(cut).parsed, first.parsed);
    EXPECT_EQ(scan.mistPrepared(scan.mistUntil(series, 19.5)).everyPoll, first.everyPoll);
    const auto fresh = HintFacts::PreparedMist::of(**cut);
    EXPECT_EQ(first.parsed->samples, fresh.parsed->samples);
    EXPECT_EQ(first.parsed->index, fresh.parsed->index);
    ASSERT_TRUE(first.everyPoll && fresh.everyPoll);
    EXPECT_EQ(first.everyPoll->apReads, fresh.everyPoll->apReads);

    // A poll between: the new cut is prepared of its own series, and kept in place of the old.
    const auto later = scan.mistUntil(series, 20);
    const auto next = scan.mistPrepared(later);
    EXPECT_NE(next.parsed, first.parsed);
    EXPECT_EQ(next.parsed->samples, series->until(20).samples);
    EXPECT_EQ(scan.mistPrepared(later).parsed, next.parsed);
    // A cut the scan did not make is prepared, not kept: the scan's own stays.
    const Indirect<std::optional<MistSeries>> other(std::optional<MistSeries>(series->until(20)));
    EXPECT_NE(scan.mistPrepared(other).parsed, next.parsed);
    EXPECT_EQ(scan.mistPrepared(later).parsed, next.parsed);
}

namespace {

// Losses that come and go (both ways, then downlink only, then uplink after a silence from 170 s
// to `silenceEnd`), in time order.
std::vector<std::pair<Frame, Radio>> lossesThatComeAndGo(double silenceEnd) {
    std::vector<std::pair<Frame, Radio>> tape;
    SessionTraffic story;
    story.tape = &tape;
    story.beacons(0, 1, -50, -65);
    story.join(1, storyAP1);
    story.traffic(2, 60);
    story.traffic(60, 100, 1, 1);
    story.traffic(100, 140, 2, 0);
    story.traffic(140, 170);
    story.traffic(silenceEnd, silenceEnd + 80, 0, 1);
    story.traffic(silenceEnd + 80, silenceEnd + 110);
    std::stable_sort(tape.begin(), tape.end(), [](const auto& a, const auto& b) { return a.first.time < b.first.time; });
    return tape;
}

} // namespace

TEST(WindowScan, AScanOverAGrowingSessionJudgesAsAColdJudging) {
    // Losses that come and go (both ways, then downlink only, then uplink after a silence), so the
    // settled windows carry findings that the merge ranks and arbitrates against the fresh ones,
    // and a gap of 30 s with nothing on the air, judged every 5 s as the frames come in.
    const auto tape = lossesThatComeAndGo(200);

    SessionTraffic live;
    WindowScan scan;
    std::size_t next = 0;
    std::size_t judgedWithFindings = 0;
    for (double until = 5; next < tape.size(); until += 5) {
        for (; next < tape.size() && tape[next].first.time < until; ++next)
            live.analyzer.add(tape[next].first, tape[next].second);
        const auto session = sessionFacts(live.analyzer);
        const auto cold = HintEngine::judgeSession(session, live.analyzer, defaults, {}, true, nullptr);
        // Twice: the second judging hands back what the first kept.
        for (int pass = 0; pass < 2; ++pass)
            ASSERT_EQ(HintEngine::judgeSession(session, live.analyzer, defaults, {}, true, &scan), cold)
                << until << " " << pass;
        if (std::any_of(cold.hints.begin(), cold.hints.end(), [](const Hint& h) { return !h.windows.empty(); }))
            ++judgedWithFindings;
        // What the judging reads of each window beside its facts is what those facts say.
        for (const auto& w : scan.scanShared(session, live.analyzer, defaults, {}))
            ASSERT_EQ(w.marks, WindowScan::Marks::of(*w.facts, defaults)) << until;
    }
    EXPECT_GT(scan.entryCount(), 0u);
    // The story is judged with window findings for most of its length: the merge was exercised.
    EXPECT_GT(judgedWithFindings, 20u);

    // Once judged, the stored windows come back with their judgments (those that needed the usual
    // levels have none kept), under one count between them rather than one each.
    const auto session = sessionFacts(live.analyzer);
    HintEngine::judgeSession(session, live.analyzer, defaults, {}, true, &scan);
    const auto handed = scan.scanShared(session, live.analyzer, defaults, {});
    ASSERT_FALSE(handed.empty());
    const long count = handed.front().facts.use_count();
    std::size_t underOne = 0;
    for (const auto& w : handed)
        if (w.facts.use_count() == count) {
            ++underOne;
            const bool levelled =
                !HintEngine::isExcluded(*w.facts) && HintEngine::needsUsualLevel(*w.facts, defaults);
            EXPECT_EQ(w.judged != nullptr, !levelled) << underOne;
        }
    EXPECT_GT(underOne, scan.entryCount() / 2);
    EXPECT_GE(count, static_cast<long>(underOne));
}


TEST(WindowScan, AScanOverAGrowingSessionWithLateFramesJudgesAsAColdJudging) {
    // Every 20th frame of a stretch (or only its beacons) held back until the session reaches a
    // later time, then added in one go: beacons that come after later ones must leave what every
    // window reads of the beacon gaps as a judging from scratch reads it, however long the session
    // grows after them.
    constexpr std::uint8_t beaconType = 8;
    struct Case {
        const char* name;
        double from, to, release;
        bool beaconsOnly;
        double silenceEnd;
    };
    for (const Case& c : std::vector<Case>{{"frames of 100-140 s until 150 s", 100, 140, 150, false, 200},
                                           {"beacons of 100-140 s until 150 s", 100, 140, 150, true, 200},
                                           {"frames of 20-50 s until 55 s", 20, 50, 55, false, 200},
                                           {"frames of 100-140 s until 150 s, a silence of 80 s", 100, 140, 150,
                                            false, 250}}) {
        SCOPED_TRACE(c.name);
        const auto tape = lossesThatComeAndGo(c.silenceEnd);
        std::vector<std::size_t> onTime;
        std::vector<std::size_t> late;
        for (std::size_t i = 0; i < tape.size(); ++i) {
            const Frame& frame = tape[i].first;
            const bool held = i % 20 == 0 && frame.time >= c.from && frame.time < c.to &&
                              (!c.beaconsOnly || frame.typeSubtype == beaconType);
            (held ? late : onTime).push_back(i);
        }
        ASSERT_GT(late.size(), 5u);

        SessionTraffic live;
        WindowScan scan;
        std::size_t next = 0;
        std::size_t nextLate = 0;
        for (double until = 5; next < onTime.size(); until += 5) {
            for (; next < onTime.size() && tape[onTime[next]].first.time < until; ++next)
                live.analyzer.add(tape[onTime[next]].first, tape[onTime[next]].second);
            if (until >= c.release)
                for (; nextLate < late.size() && tape[late[nextLate]].first.time < until; ++nextLate)
                    live.analyzer.add(tape[late[nextLate]].first, tape[late[nextLate]].second);
            const auto session = sessionFacts(live.analyzer);
            const auto cold = HintEngine::judgeSession(session, live.analyzer, defaults, {}, true, nullptr);
            for (int pass = 0; pass < 2; ++pass)
                ASSERT_EQ(HintEngine::judgeSession(session, live.analyzer, defaults, {}, true, &scan), cold)
                    << until << " " << pass;
            const auto history = HintEngine::sessionHistory(live.analyzer, session);
            for (const auto& w : scan.scan(session, live.analyzer, defaults, {}))
                ASSERT_EQ(w.facts, HintEngine::factsForWindow(*w.facts.window, live.analyzer, session, defaults, {},
                                                              history))
                    << until << " " << w.facts.window->start;
        }
        EXPECT_EQ(nextLate, late.size());
        EXPECT_GT(scan.entryCount(), 0u);
    }
}

TEST(WindowScan, AFrameBeforeTheFirstMovesEveryWindowAndTheScanJudgesThemAsAColdJudging) {
    // Judged every 5 s until the stored windows lead the list, then a beacon stamped 2.5 s before
    // the first frame: every window starts elsewhere, while the state beyond them is the same.
    auto tape = lossesThatComeAndGo(200);
    SessionTraffic live;
    WindowScan scan;
    for (std::size_t next = 0, until = 5; next < tape.size(); until += 5) {
        for (; next < tape.size() && tape[next].first.time < double(until); ++next)
            live.analyzer.add(tape[next].first, tape[next].second);
        judgeLive(scan, live.analyzer);
    }
    const auto before = HintEngine::judgedWindows(live.analyzer, defaults, true);
    std::vector<std::pair<Frame, Radio>> early;
    SessionTraffic story;
    story.tape = &early;
    story.beacon(tape.front().first.time - 2.5, storyAP1, -50);
    ASSERT_FALSE(early.empty());
    for (const auto& [frame, radio] : early) live.analyzer.add(frame, radio);
    const auto after = HintEngine::judgedWindows(live.analyzer, defaults, true);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    ASSERT_NE(after.front().start, before.front().start);

    const auto session = sessionFacts(live.analyzer);
    const auto cold = HintEngine::judgeSession(session, live.analyzer, defaults, {}, true, nullptr);
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_EQ(HintEngine::judgeSession(session, live.analyzer, defaults, {}, true, &scan), cold) << pass;
}

TEST(WindowScan, WindowsStoredFromALongerSessionComeBackInWindowOrderAmongFreshOnes) {
    // A scan kept from a session heard until 300 s (silent from 100 to 200 s) judges one heard
    // without that silence until 200 s and once more at 240 s: the windows from 165 to 175 s are
    // new and recent, the one at 180 s comes back stored from the longer session, after them.
    SessionTraffic longer;
    longer.beacons(0, 100, -50, -65);
    longer.beacons(200, 300, -50, -65);
    WindowScan scan;
    judgeLive(scan, longer.analyzer);

    SessionTraffic shorter;
    shorter.beacons(0, 200, -50, -65);
    shorter.beacons(240, 240.5, -50, -65);
    std::vector<double> expected;
    for (const auto& w : HintEngine::judgedWindows(shorter.analyzer, defaults, true)) expected.push_back(w.start);
    ASSERT_TRUE(std::find(expected.begin(), expected.end(), 170) != expected.end());
    ASSERT_TRUE(std::find(expected.begin(), expected.end(), 180) != expected.end());

    const auto report = HintEngine::judgeSession(sessionFacts(shorter.analyzer), shorter.analyzer, defaults, {}, true,
                                                 &scan);
    std::vector<double> graded;
    for (const auto& w : report.windowGrades) graded.push_back(w.window.start);
    EXPECT_EQ(graded, expected);
    std::vector<double> handed;
    for (const auto& w : scan.scanShared(sessionFacts(shorter.analyzer), shorter.analyzer, defaults, {}))
        handed.push_back(w.facts->window->start);
    EXPECT_EQ(handed, expected);
}
