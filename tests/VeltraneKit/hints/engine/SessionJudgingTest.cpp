#include "hints/engine/Judging.hpp"

#include "SessionStories.hpp"
#include "../rules/LossFacts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

// Whole sessions judged as the user gets them: the side at fault known by construction, the lead
// finding, the headline, the windows or moments that show it, and every window's grades; and the
// same sessions judged live as they grow, with and without a window scan.

using namespace veltrane;
using namespace veltrane::testing;

namespace {

const HintConfiguration configuration = HintConfiguration::defaults();

HintFacts sessionFacts(const SessionAnalyzer& analyzer) {
    return HintFacts::forWindow(analyzer, std::nullopt, std::nullopt, configuration, ClockModel{});
}

HintReport judged(const SessionAnalyzer& analyzer, bool live = false, WindowScan* scan = nullptr) {
    return HintEngine::judgeSession(sessionFacts(analyzer), analyzer, configuration, ClockModel{}, live, scan);
}

void healthy(SessionTraffic& s) {
    s.beacons(0, 1, -50, -65);
    s.join(1, storyAP1);
    s.traffic(2, 120);
}

// The AP drops the client twice with reason 34; the client rejoins each time.
void reason34(SessionTraffic& s) {
    s.beacons(0, 1, -50, -65);
    s.join(1, storyAP1);
    s.traffic(2, 40);
    for (const double at : {40.5, 80.5}) {
        s.disconnect(at, false, 34);
        s.beacons(at + 0.5, at + 4.5, -50, -65);
        s.join(at + 4.5, storyAP1);
        s.traffic(at + 5.5, at + 39.5);
    }
}

// A capture radio on a USB 2 port while the client is on 5 GHz.
void usb2Status(SessionTraffic& s) {
    CaptureStart start;
    start.source = "mon0";
    start.usbSpeed = 480;
    s.analyzer.addStatus(CaptureStatus{CaptureStatus::Started{start}}, Radio::capA);
}
void usb2(SessionTraffic& s) {
    usb2Status(s);
    healthy(s);
}

// An 802.1X join whose RADIUS server answers after 1.5 s, then traffic.
void slowRadius(SessionTraffic& s) {
    s.beacons(0, 1, -50, -65);
    s.enterpriseJoin(1, 1.5);
    s.beacons(1, 3, -50, -65);
    s.traffic(3, 120);
}

// The serving AP at −75 dBm, AP2 of its network at −62 dBm, the client near the sensor, no roam.
void stickyClient(SessionTraffic& s) {
    s.clientLevel = -50;
    s.apLevel = -75;
    s.air = [](SessionTraffic& air, double t) { air.beacons(t, t + 1, -75, -62); };
    s.air(s, 0);
    s.join(1, storyAP1);
    s.traffic(2, 120);
}

// AP1 alone at −78 dBm, the client near the sensor, and 3 of every 20 downlink MPDUs unanswered.
void weakCoverage(SessionTraffic& s) {
    s.clientLevel = -50;
    s.apLevel = -78;
    s.air = [](SessionTraffic& air, double t) {
        for (double at = t; at < t + 1; at += 0.5) air.beacon(at, storyAP1, -78);
    };
    s.air(s, 0);
    s.join(1, storyAP1);
    for (int second = 2; second < 120; ++second) s.traffic(second, second + 1, second % 5 < 3 ? 1 : 0);
}

// AP1 on DFS channel 52 announces at 80 s a switch with mode 1 to channel 100 and is gone after it.
void radarSwitch(SessionTraffic& s) {
    s.frequency = 5260;
    s.air = [](SessionTraffic& air, double t) {
        auto elements = networkElements();
        elements.dsChannel = 52;
        elements.htOperation.reset();
        elements.vhtOperation.reset();
        for (double at = t; at < t + 1; at += 0.5) {
            if (at >= 80) elements.channelSwitch = ChannelSwitch{1, 100, std::nullopt, 5 - std::llround((at - 80) * 2)};
            air.beacon(at, storyAP1, -50, elements);
        }
    };
    s.air(s, 0);
    s.join(1, storyAP1);
    s.traffic(2, 80);
    s.air(s, 80);
    s.air(s, 81);
    s.air(s, 82);
}

struct Scenario {
    std::string name;
    std::function<void(SessionTraffic&)> story;
    Outcome outcome;
    std::optional<RuleName> lead;
    std::string headline;
    // Which windows grade the connection poor.
    std::function<bool(const TimeWindow&)> connectionPoor;
};

std::vector<Scenario> scenarios() {
    const auto always = [](const TimeWindow&) { return true; };
    const auto never = [](const TimeWindow&) { return false; };
    return {
        {"wrong password", [](SessionTraffic& s) { s.joinAttempts(0, 2, false); }, Outcome::clientSide,
         RuleNames::credentials, "Wrong password", always},
        {"refused with status 17", [](SessionTraffic& s) { s.joinAttempts(17, 2, false); }, Outcome::apSide,
         RuleNames::associationRefused, "The AP refused with status 17", always},
        {"login keys fail after EAP", [](SessionTraffic& s) { s.joinAttempts(0, 1, true); }, Outcome::upstream,
         RuleNames::loginKeys, "EAP succeeded, then the 4-way stopped", always},
        {"reason 34", reason34, Outcome::rfEnvironment, RuleNames::poorChannel,
         "Too many unacknowledged frames (reason 34)",
         [](const TimeWindow& w) {
             return (w.start <= 40.5 && 40.5 <= w.end) || (w.start <= 80.5 && 80.5 <= w.end);
         }},
        {"USB 2 port", usb2, Outcome::measurementLimit, RuleNames::usbPort, "Move capA to a blue USB 3 port", never},
        {"busy channel", [](SessionTraffic& s) { s.busyChannel(); }, Outcome::rfEnvironment, RuleNames::congestion, "4 other APs on the channel", never},
        {"slow RADIUS server", slowRadius, Outcome::upstream, RuleNames::radiusLatency,
         "RADIUS took up to 1500 ms to answer", [](const TimeWindow& w) { return w.start <= 1 && 2.6 <= w.end; }},
        {"sticky client", stickyClient, Outcome::clientSide, RuleNames::stickyClient,
         "An AP of the network is 13 dB stronger here", never},
        {"weak coverage", weakCoverage, Outcome::apSide, RuleNames::weakCoverage,
         "The AP is \u221278 dBm here, none clearly stronger", never},
        {"radar on channel 52", radarSwitch, Outcome::rfEnvironment, RuleNames::channelSwitch,
         "The AP moved to channel 100 after radar", never},
        {"healthy", healthy, Outcome::undecided, std::nullopt, "Nothing abnormal found", never},
    };
}

SessionTraffic told(const Scenario& scenario) {
    SessionTraffic s;
    scenario.story(s);
    return s;
}

// The lead rule's findings window by window, judged one at a time: the moments and windows the
// merged finding must show.
struct PerWindow {
    std::vector<double> times;
    std::vector<TimeWindow> windows;
};
PerWindow perWindow(const SessionAnalyzer& analyzer, const RuleName& rule) {
    PerWindow found;
    const auto history = std::make_shared<const HintFacts::History>(HintFacts::History::collect(analyzer));
    const auto session = sessionFacts(analyzer);
    for (const auto& window : HintEngine::judgedWindows(analyzer, configuration, false)) {
        const auto report =
            HintEngine::judge(HintEngine::factsForWindow(window, analyzer, session, configuration, {}, history),
                              configuration);
        for (const auto& hint : report.hints)
            if (hint.rule == rule) {
                if (hint.time) found.times.push_back(*hint.time);
                found.windows.push_back(window);
            }
    }
    std::sort(found.times.begin(), found.times.end());
    found.times.erase(std::unique(found.times.begin(), found.times.end()), found.times.end());
    return found;
}

} // namespace

TEST(SessionJudging, TheSideAtFaultOfWholeSessions) {
    for (const auto& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        const auto s = told(scenario);
        const auto report = judged(s.analyzer);
        EXPECT_EQ(report.outcome, scenario.outcome);
        EXPECT_EQ(report.headline(), scenario.headline);
        EXPECT_FALSE(report.window);

        const auto windows = HintEngine::judgedWindows(s.analyzer, configuration, false);
        ASSERT_GT(windows.size(), 10u);
        ASSERT_EQ(report.windowGrades.size(), windows.size());
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const auto& grades = report.windowGrades[i];
            EXPECT_EQ(grades.window, windows[i]);
            ASSERT_TRUE(grades.grades.contains(Question::connection)) << windows[i].start;
            EXPECT_EQ(grades.grades.at(Question::connection) == Grade::poor, scenario.connectionPoor(windows[i]))
                << windows[i].start;
        }

        if (!scenario.lead) {
            EXPECT_TRUE(report.hints.empty());
            for (const auto& grades : report.windowGrades)
                if (grades.window.start >= 5) {
                    EXPECT_EQ(grades.grades.at(Question::downlink), Grade::good) << grades.window.start;
                    EXPECT_EQ(grades.grades.at(Question::uplink), Grade::good) << grades.window.start;
                }
            continue;
        }
        ASSERT_FALSE(report.hints.empty());
        const Hint& lead = report.hints.front();
        EXPECT_EQ(lead.rule, *scenario.lead);
        EXPECT_EQ(lead.outcome, scenario.outcome);
        // Each rule once in the report.
        for (std::size_t i = 1; i < report.hints.size(); ++i) EXPECT_NE(report.hints[i].rule, lead.rule);

        const auto expected = perWindow(s.analyzer, lead.rule);
        ASSERT_FALSE(expected.windows.empty());
        if (lead.time && !lead.severity) {
            EXPECT_FALSE(lead.window);
            EXPECT_EQ(lead.times, expected.times);
        } else {
            EXPECT_EQ(lead.windows, HintEngine::mergeWindows(expected.windows));
        }
    }
}

TEST(SessionJudging, TheDisconnectsAreTheMomentsOfTheirFinding) {
    SessionTraffic s;
    reason34(s);
    const auto report = judged(s.analyzer);
    ASSERT_FALSE(report.hints.empty());
    EXPECT_EQ(report.hints.front().times, (std::vector<double>{40.5, 80.5}));
}

TEST(SessionJudging, OneWindowOfASessionKeepsItsWindow) {
    SessionTraffic s;
    healthy(s);
    auto facts = HintFacts::forWindow(s.analyzer, TimeWindow{30, 50}, std::nullopt, configuration, {});
    const auto report = HintEngine::judgeSession(facts, s.analyzer, configuration, {}, false, nullptr);
    EXPECT_EQ(report.window, (TimeWindow{30, 50}));
    EXPECT_TRUE(report.windowGrades.empty());
    auto expected = HintEngine::judge(facts, configuration);
    expected.window = TimeWindow{30, 50};
    EXPECT_EQ(report, expected);
}

TEST(SessionJudging, ALiveSessionWaitsForItsFirstUsableWindow) {
    SessionTraffic s;
    healthy(s);
    // Session facts that carry a delivery, over windows that are all excluded.
    s.analyzer.addSleep(0, 200);
    auto facts = sessionFacts(s.analyzer);
    facts.downlinkSuccess = 0.95;
    const auto live = HintEngine::judgeSession(facts, s.analyzer, configuration, {}, true, nullptr);
    const auto finished = HintEngine::judgeSession(facts, s.analyzer, configuration, {}, false, nullptr);
    auto awaiting = facts;
    awaiting.awaitingWindow = true;
    const auto untested = awaiting.untestedReason();
    ASSERT_TRUE(untested);
    const auto reasons = [](const HintReport& report) {
        std::vector<std::string> all;
        for (const auto& answer : report.answers) all.insert(all.end(), answer.untested.begin(), answer.untested.end());
        return all;
    };
    const auto liveReasons = reasons(live);
    EXPECT_NE(std::find(liveReasons.begin(), liveReasons.end(), *untested), liveReasons.end());
    const auto finishedReasons = reasons(finished);
    EXPECT_EQ(std::find(finishedReasons.begin(), finishedReasons.end(), *untested), finishedReasons.end());
    EXPECT_EQ(HintEngine::judgeEachWindow(facts, s.analyzer, configuration, {}, true, nullptr), live.windowGrades);
}

TEST(SessionJudging, LiveWithAScanEqualsLiveWithout) {
    for (const auto& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        std::vector<std::pair<Frame, Radio>> tape;
        SessionTraffic recorder;
        recorder.tape = &tape;
        scenario.story(recorder);
        SessionTraffic live;
        if (scenario.name == "USB 2 port") usb2Status(live);

        WindowScan scan;
        std::size_t next = 0;
        for (double until = 5; next < tape.size(); until += 5) {
            for (; next < tape.size() && tape[next].first.time < until; ++next)
                live.analyzer.add(tape[next].first, tape[next].second);
            const auto cold = judged(live.analyzer, true);
            ASSERT_EQ(judged(live.analyzer, true, &scan), cold) << until;
        }
        EXPECT_GT(scan.entryCount(), 0u);

        // Two threads judging at once with one scan give the same report.
        HintReport a, b;
        std::thread other([&] { a = judged(live.analyzer, true, &scan); });
        b = judged(live.analyzer, true, &scan);
        other.join();
        const auto cold = judged(live.analyzer, true);
        EXPECT_EQ(a, cold);
        EXPECT_EQ(b, cold);
    }
}

TEST(SessionJudging, AFrameDatedYearsLaterKeepsTheFindingsOfTheMinute) {
    for (const auto& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        auto s = told(scenario);
        const auto minute = judged(s.analyzer);
        s.beacon(20 * 365.25 * 86400, storyAP1, -50);
        const auto stray = judged(s.analyzer);
        // The windows stay those of the frames, not of the decades between them.
        EXPECT_LT(stray.windowGrades.size(), minute.windowGrades.size() + 10);
        for (std::size_t i = 0; i < minute.windowGrades.size(); ++i)
            EXPECT_EQ(stray.windowGrades[i], minute.windowGrades[i]) << minute.windowGrades[i].window.start;
        for (const auto& hint : minute.hints)
            EXPECT_TRUE(std::any_of(stray.hints.begin(), stray.hints.end(),
                                    [&](const Hint& h) { return h.rule == hint.rule; }))
                << hint.rule.rawValue;
    }
}

TEST(SessionJudging, WindowFindingsOfOthersLosingAndOfWindowsWithoutAWindow) {
    const auto losing = [](TimeWindow window, bool asleep) {
        auto facts = LossFacts{}.down(0.99).up(0.99).others({0.4, 0.5, 0.6}, 0.99).facts;
        facts.window = window;
        facts.macAsleep = asleep;
        return facts;
    };
    auto clean = LossFacts{}.down(0.99).up(0.99).others({0.97, 0.98, 0.99}, 0.99).facts;
    clean.window = TimeWindow{40, 60};
    auto whole = losing({0, 0}, false);
    whole.window.reset();
    SessionTraffic s;
    const auto found = HintEngine::windowFindings(
        {losing({0, 20}, false), losing({20, 40}, true), clean, whole}, nullptr, s.analyzer, configuration);
    EXPECT_EQ(found.othersLosing, (std::vector<TimeWindow>{{0, 20}}));
    ASSERT_EQ(found.grades.size(), 3u);
    EXPECT_EQ(found.judged.size(), 3u);
    for (const auto& [rule, hints] : found.hintsByRule)
        for (const auto& hint : hints) {
            ASSERT_TRUE(hint.window) << rule.rawValue;
            EXPECT_TRUE(hint.window->end > 0) << rule.rawValue;
        }
}

// The cold judging lets each window's facts go once the window is judged, and collects a window
// that needs its AP's usual level again once the levels are known. It must give what judging over
// every window's facts held at once gives: the same window grades, hints, windows where others
// lose, and so the same report. The lossy stories make windows that need the usual level.
TEST(SessionJudging, ColdJudgingEqualsJudgingOverHeldWindowFacts) {
    auto stories = scenarios();
    // Frames sent again both ways: each window needs its AP's usual level, which here is as high as
    // the window's own (so the resending is usual), and then sends clean again: a jump.
    const auto resent = [](bool cleanAfter) {
        return [cleanAfter](SessionTraffic& s) {
            s.beacons(0, 1, -50, -65);
            s.join(1, storyAP1);
            s.resend = true;
            s.traffic(2, 150);
            s.resend = false;
            if (cleanAfter) s.traffic(150, 260);
        };
    };
    const auto none = [](const TimeWindow&) { return false; };
    stories.push_back({"resent both ways throughout", resent(false), Outcome::undecided, std::nullopt, "", none});
    stories.push_back({"resent both ways, then clean", resent(true), Outcome::undecided, std::nullopt, "", none});
    // Losing both ways in a stretch of a clean session.
    stories.push_back({"losses both ways in a stretch",
                       [](SessionTraffic& s) {
                           s.beacons(0, 1, -50, -65);
                           s.join(1, storyAP1);
                           s.traffic(2, 60);
                           s.traffic(60, 110, 2, 2);
                           s.traffic(110, 180);
                       },
                       Outcome::undecided, std::nullopt, "", none});
    std::size_t levelled = 0;
    std::size_t placedAgain = 0;
    for (const auto& scenario : stories) {
        SCOPED_TRACE(scenario.name);
        const auto s = told(scenario);
        for (const bool live : {false, true}) {
            const auto facts = sessionFacts(s.analyzer);
            const auto history = HintEngine::sessionHistory(s.analyzer, facts);
            std::vector<HintFacts> held;
            for (const TimeWindow& window : HintEngine::judgedWindows(s.analyzer, configuration, live))
                held.push_back(HintEngine::factsForWindow(window, s.analyzer, facts, configuration, {}, history));
            for (const HintFacts& each : held)
                if (!HintEngine::isExcluded(each) && HintEngine::needsUsualLevel(each, configuration)) ++levelled;
            const auto overHeld = HintEngine::windowFindings(held, nullptr, s.analyzer, configuration);

            const auto report = judged(s.analyzer, live);
            EXPECT_EQ(report.windowGrades, overHeld.grades);
            EXPECT_EQ(HintEngine::judgeEachWindow(facts, s.analyzer, configuration, {}, live, nullptr), overHeld.grades);
            HintFacts session = facts;
            session.awaitingWindow = live && HintEngine::awaitsWindow(facts, held);
            auto expected = HintEngine::summary(
                HintEngine::mergeWindowFindings(HintEngine::runRules(session, configuration), overHeld.hintsByRule,
                                                overHeld.othersLosing),
                session, configuration);
            expected.windowGrades = overHeld.grades;
            EXPECT_EQ(report, expected);

            // Judgments handed back without their window on the hints are placed on it again.
            auto unplaced = overHeld.judged;
            for (auto& judgment : unplaced)
                if (judgment)
                    for (Hint& hint : judgment->hints) {
                        hint.window.reset();
                        ++placedAgain;
                    }
            const auto again = HintEngine::windowFindings(held, &unplaced, s.analyzer, configuration);
            EXPECT_EQ(again.hintsByRule, overHeld.hintsByRule);
            EXPECT_EQ(again.grades, overHeld.grades);
            EXPECT_EQ(again.judged, overHeld.judged);
        }
    }
    EXPECT_GT(levelled, 0u);
    EXPECT_GT(placedAgain, 0u);
}

// The History the facts were collected from, handed to the judging, judges as one the judging
// collects itself: with a Mist series whose AP reads find a slow uplink and a short power supply
// (found over the session's every read, on the last in a window), on a session whose windows need
// their usual levels, whole and window by window.
TEST(SessionJudging, TheCollectedHistoryJudgesAsAFreshOne) {
    SessionTraffic s;
    s.beacons(0, 1, -50, -65);
    s.join(1, storyAP1);
    s.resend = true;
    s.traffic(2, 150);
    s.resend = false;
    s.traffic(150, 260);

    MistSeries series;
    series.apReads.emplace();
    for (double t = 0; t < 260; t += 10) {
        MistSample sample;
        sample.time = t;
        sample.clientRSSI = -60;
        sample.txRetryFraction = 0.3;
        sample.txPackets = 500;
        series.samples.push_back(sample);
        MistAPRead read;
        read.time = t;
        read.bssid = storyAP1;
        read.mac = storyAP1;
        read.status = t == 120 ? "disconnected" : "connected";
        read.powerConstrained = t >= 100;
        read.powerAvailable = 12'000;
        MistAPPort port;
        port.name = "eth0";
        port.up = true;
        port.speed = t >= 200 ? 100 : 1000;
        port.rxErrors = static_cast<std::int64_t>(t) * 10;
        port.rxPackets = static_cast<std::int64_t>(t) * 1000;
        read.ports.push_back(port);
        series.apReads->push_back(read);
    }

    struct Row {
        std::string name;
        std::optional<TimeWindow> window;
        bool levelled; // the window needs its AP's usual level
        bool apFindings;
    };
    for (const Row& row : std::vector<Row>{{"whole session", std::nullopt, false, true},
                                           {"a window with a slow uplink", TimeWindow{200, 230}, false, true},
                                           {"a window resent both ways", TimeWindow{60, 90}, true, false}}) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<const HintFacts::History> collected;
        const auto facts =
            HintFacts::collectWithMist(s.analyzer, row.window, series, configuration, ClockModel{}, collected);
        ASSERT_TRUE(collected);
        if (row.window) {
            EXPECT_EQ(HintEngine::needsUsualLevel(facts, configuration), row.levelled);
        }
        const auto fresh = HintEngine::judgeSession(facts, s.analyzer, configuration, ClockModel{}, false);
        const auto reused =
            HintEngine::judgeSession(facts, s.analyzer, configuration, ClockModel{}, false, nullptr, collected);
        EXPECT_EQ(reused, fresh);
        if (!row.apFindings) continue;
        for (const RuleName& rule : {RuleNames::apPower, RuleNames::apUplink})
            EXPECT_TRUE(std::any_of(reused.hints.begin(), reused.hints.end(),
                                    [&](const Hint& hint) { return hint.rule == rule; }))
                << rule.rawValue;
    }
}
