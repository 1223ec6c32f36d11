/*
 * Feeds a SessionAnalyzer with hand-made capture status lines and frames, then reads back what it
 * derived from them. The first half covers the health of the capture: counters turned into growth
 * per run, the kept tail of messages, slow USB ports and the sentences about frames left out. The
 * second half covers the client: spans in which it could not be heard, roams nobody saw, and which
 * stations were served beside it. Tests about status lines alone build the analyzer directly,
 * while those that need frames go through SessionStory and its analyzer. The order of the add
 * calls matters, since growth, runs and serving APs follow from what came before.
 */
#include "session/SessionAnalyzer.hpp"

#include "SessionStory.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// The counters are running totals of one capture run, not increments. A nullopt stands for a field
// the line did not carry, which the analyzer must keep apart from a zero.
CaptureStatus statsLine(std::optional<double> time, std::optional<std::int64_t> received,
                        std::optional<std::int64_t> dropped, std::optional<std::int64_t> interfaceDropped = std::nullopt) {
    CaptureStats stats;
    stats.time = time;
    stats.received = received;
    stats.dropped = dropped;
    stats.interfaceDropped = interfaceDropped;
    return {CaptureStatus::Stats{stats}};
}

// Only the USB speed matters to these tests; the other fields are fixed, so two start lines of
// equal speed are identical.
CaptureStatus startLine(std::optional<std::int64_t> usbSpeed) {
    return {CaptureStatus::Started{CaptureStart{"wlan1", 12, "yes", usbSpeed}}};
}

// A radio without growth gives an empty list, so a mismatch shows up as a failed comparison and
// not as a null pointer.
std::vector<SessionAnalyzer::CaptureGrowth> growthOf(const SessionAnalyzer& analyzer, Radio radio) {
    const auto* list = analyzer.captureGrowth.find(radio);
    return list ? list->toVector() : std::vector<SessionAnalyzer::CaptureGrowth>{};
}

using Growth = SessionAnalyzer::CaptureGrowth;

// A station that is neither the client nor an AP, for asking whose AP it shares.
const MACAddress stranger = mac("02:00:00:00:00:99");

} // namespace

// Growth is the difference between a line and the line before it in the same run, with the first
// line of a run counted from zero. Lost frames are the sum of both drop counters.
TEST(CaptureHealth, StatisticsLinesGrowPerRunAndKeepTheLargestBurst) {
    struct Line {
        CaptureStatus status;
        std::optional<std::int64_t> run;
    };
    struct Case {
        std::string name;
        std::vector<Line> lines;
        std::vector<Growth> growth;
        // The largest loss in one step over all runs, including a step that got no growth entry
        // because its line had no time.
        std::int64_t burst;
    };
    // Received 100, 250, 300 grows by 100, 150, 50. With interface drops, the losses are 1+2 = 3
    // and then (1+6)-3 = 4. In the out-of-order case run 2's line at 3 s goes before run 1's at 5
    // s, and its own line at 5 s grows by 60-30 = 30 and lands after the entry of equal time. The
    // line without a time still serves as the base: 120-100 = 20 received and 9-7 = 2 lost.
    const std::vector<Case> cases{
        {"drops 0, 10, 12",
         {{statsLine(1, 100, 0), 1}, {statsLine(2, 250, 10), 1}, {statsLine(3, 300, 12), 1}},
         {{1, 100, 0}, {2, 150, 10}, {3, 50, 2}},
         10},
        {"interface drops count as lost",
         {{statsLine(1, 100, 1, 2), 1}, {statsLine(2, 200, 1, 6), 1}},
         {{1, 100, 3}, {2, 100, 4}},
         4},
        {"a second run starts from zero",
         {{statsLine(1, 100, 5), 1}, {statsLine(2, 40, 1), 2}, {statsLine(3, 90, 4), 2}},
         {{1, 100, 5}, {2, 40, 1}, {3, 50, 3}},
         5},
        {"an earlier line goes before later growth",
         {{statsLine(5, 100, 0), 1}, {statsLine(3, 30, 0), 2}, {statsLine(5, 60, 0), 2}},
         {{3, 30, 0}, {5, 100, 0}, {5, 30, 0}},
         0},
        {"a line without a time adds no growth",
         {{statsLine(std::nullopt, 100, 7), 1}, {statsLine(2, 120, 9), 1}},
         {{2, 20, 2}},
         7},
        // Counters that went down restarted with the same run number; their counts are new.
        {"a counter that went down restarted",
         {{statsLine(1, 500, 20), 1}, {statsLine(2, 30, 4), 1}, {statsLine(3, 80, 5), 1}},
         {{1, 500, 20}, {2, 30, 4}, {3, 50, 1}},
         20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionAnalyzer analyzer(std::set<MACAddress>{storyClient}, std::nullopt);
        for (const auto& line : c.lines) analyzer.addStatus(line.status, Radio::capA, line.run);
        EXPECT_EQ(growthOf(analyzer, Radio::capA), c.growth);
        // The entry must exist even where the largest burst is 0, as in the out-of-order case; the
        // assertion also guards the dereference below.
        ASSERT_NE(analyzer.dropBursts.find(Radio::capA), nullptr);
        EXPECT_EQ(*analyzer.dropBursts.find(Radio::capA), c.burst);
        // A radio that sent no line has no entry at all, which differs from a burst of 0.
        EXPECT_FALSE(analyzer.dropBursts.contains(Radio::capB));
        // A plain difference would go negative when a counter restarts: 30 after 500 would give
        // -470 instead of 30.
        for (const auto& g : growthOf(analyzer, Radio::capA)) {
            EXPECT_GE(g.lost, 0);
            EXPECT_GE(g.received, 0);
        }
    }
}

// Totals within a run replace each other and only the last line of each run is summed: 150 + 40 +
// 7 = 197 received, where adding every line would count run 1's first 100 twice.
TEST(CaptureHealth, CaptureStatsSumTheLastLineOfEveryRun) {
    SessionAnalyzer analyzer(std::nullopt, std::nullopt);
    analyzer.addStatus(statsLine(1, 100, 5), Radio::capB, 1);
    analyzer.addStatus(statsLine(2, 150, 6), Radio::capB, 1);
    analyzer.addStatus(statsLine(4, 40, std::nullopt), Radio::capB, 2);
    // The closing line of a run carries counters too, and they count like those of a statistics
    // line.
    CaptureStats ended;
    ended.time = 3;
    ended.received = 7;
    analyzer.addStatus({CaptureStatus::Ended{ended}}, Radio::capB, 3);
    const auto all = analyzer.captureStats();
    ASSERT_EQ(all.size(), 1u);
    const auto& capB = all.at(Radio::capB);
    // The latest time of any run, not that of the line added last, which was 3.
    EXPECT_EQ(capB.time, 4.0);
    EXPECT_EQ(capB.received, 197);
    // Run 1 alone reported drops, so its 6 stands; the missing values of the other runs add
    // nothing.
    EXPECT_EQ(capB.dropped, 6);
    // No run reported this counter, so the sum stays unset and does not claim zero interface
    // drops.
    EXPECT_FALSE(capB.interfaceDropped);
}

// Without a run number, a line belongs to the run numbered by the start lines seen so far on that
// radio: 0 before the first, then 1, then 2. So 20 followed by 5 is two runs, not a counter that
// went down.
TEST(CaptureHealth, RunsWithoutANumberAreCountedByStartLines) {
    SessionAnalyzer analyzer(std::nullopt, std::nullopt);
    analyzer.addStatus(statsLine(1, 10, 0), Radio::capA);
    analyzer.addStatus(startLine(480), Radio::capA);
    analyzer.addStatus(statsLine(2, 20, 1), Radio::capA);
    analyzer.addStatus(startLine(480), Radio::capA);
    analyzer.addStatus(statsLine(3, 5, 0), Radio::capA);
    analyzer.addStatus({CaptureStatus::Message{"interface went down"}}, Radio::capA);
    const auto& runs = *analyzer.runStats.find(Radio::capA);
    EXPECT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs.at(0).received, 10);
    EXPECT_EQ(runs.at(1).received, 20);
    EXPECT_EQ(runs.at(2).received, 5);
    // Two start lines but three runs, because statistics came before the first start.
    EXPECT_EQ(*analyzer.startLines.find(Radio::capA), 2);
    // Both starts are kept although they are equal.
    EXPECT_EQ(analyzer.captureStarts.find(Radio::capA)->size(), 2u);
    EXPECT_EQ(analyzer.captureMessages.find(Radio::capA)->toVector(), std::vector<std::string>{"interface went down"});
}

TEST(CaptureHealth, UnknownLinesLeaveABoundedTailAndACount) {
    // A sensor complaining a million times: the last lines stay, in order, and the rest are counted.
    SessionAnalyzer analyzer(std::nullopt, std::nullopt);
    constexpr std::int64_t lines = 1'000'000;
    for (std::int64_t i = 0; i < lines; ++i)
        analyzer.addStatus({CaptureStatus::Message{"line " + std::to_string(i)}}, Radio::capB);
    // A reference into the first analyzer, so the checks after the copy below still read the
    // original's messages.
    const auto& messages = *analyzer.captureMessages.find(Radio::capB);
    ASSERT_EQ(messages.size(), CaptureMessages::kept);
    EXPECT_EQ(messages.dropped(), lines - static_cast<std::int64_t>(CaptureMessages::kept));
    EXPECT_EQ(messages.total(), lines);
    const auto tail = messages.toVector();
    for (std::size_t i = 0; i < tail.size(); ++i)
        ASSERT_EQ(tail[i], "line " + std::to_string(lines - static_cast<std::int64_t>(tail.size() - i)));
    EXPECT_FALSE(analyzer.captureMessages.contains(Radio::capA));

    // A copy shares the tail until one of them takes a line; then each reads its own.
    auto copy = analyzer;
    EXPECT_TRUE(copy.captureMessages.find(Radio::capB)->sharesWith(messages));
    copy.addStatus({CaptureStatus::Message{"one more"}}, Radio::capB);
    EXPECT_EQ(copy.captureMessages.find(Radio::capB)->toVector().back(), "one more");
    EXPECT_EQ(messages.toVector().back(), "line 999999");
    // The tail was already full, so one line more pushes one out of the copy, while the original's
    // count stays.
    EXPECT_EQ(copy.captureMessages.find(Radio::capB)->dropped(), messages.dropped() + 1);
}

TEST(CaptureHealth, TheTailKeepsEveryLineUpToItsLength) {
    // Around the length kept and the turn of its halves, nothing is lost that fits.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, CaptureMessages::kept - 1, CaptureMessages::kept,
                                    CaptureMessages::kept + 1, 2 * CaptureMessages::kept, 2 * CaptureMessages::kept + 3}) {
        SCOPED_TRACE(count);
        CaptureMessages messages;
        for (std::size_t i = 0; i < count; ++i) messages.push_back(std::to_string(i));
        const std::size_t shown = std::min(count, CaptureMessages::kept);
        ASSERT_EQ(messages.size(), shown);
        EXPECT_EQ(messages.dropped(), static_cast<std::int64_t>(count - shown));
        for (std::size_t i = 0; i < shown; ++i) ASSERT_EQ(messages[i], std::to_string(count - shown + i));
    }
}

// A port is reported once per radio with the highest band on which the client was heard, so 5180
// and 5955 together give 6 GHz. Hearing it on 2.4 GHz alone reports nothing.
TEST(CaptureHealth, ARadioOnAUSB2PortIsSlowWhenItHeardTheClientAbove2GHz) {
    struct Case {
        std::string name;
        std::vector<std::int64_t> frequencies;
        std::vector<SessionAnalyzer::SlowPort> ports;
    };
    const std::vector<Case> cases{
        {"2.4 and 5 GHz", {2412, 5180}, {{Radio::capB, 480, Band::ghz5}}},
        {"2.4, 5 and 6 GHz", {2412, 5180, 5955}, {{Radio::capB, 480, Band::ghz6}}},
        {"2.4 GHz alone", {2412}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionStory s;
        s.analyzer.addStatus(startLine(5000), Radio::capB);
        s.analyzer.addStatus(startLine(480), Radio::capB);
        // The start at 480 must still count with a faster start before it and one of unknown speed
        // after it.
        s.analyzer.addStatus(startLine(std::nullopt), Radio::capB);
        s.analyzer.addStatus(startLine(480), Radio::capA); // heard no client
        for (const auto frequency : c.frequencies)
            s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).frequency(frequency).time(1), Radio::capB);
        EXPECT_EQ(s.analyzer.slowPorts(), c.ports);
    }
}

TEST(CaptureHealth, ShortfallSentences) {
    // Both kinds of shortfall at once: the cut file is told first, then the unparsed lines, here
    // in the singular.
    const auto withCut = RecordingShortfall{PcapCut{"capA.pcap", 1200, 37}, 1};
    EXPECT_EQ(RecordingShortfall::messages(withCut, Radio::capA),
              (std::vector<std::string>{"capA.pcap is cut short: 1200 records read, the 37 bytes after them left out",
                                        "1 line of tshark\u2019s output on capA did not parse, so its frame is left out"}));
    EXPECT_FALSE(withCut.isEmpty());
    const auto lines = RecordingShortfall{std::nullopt, 1234};
    EXPECT_EQ(RecordingShortfall::messages(lines, Radio::capB,
                                           [](std::int64_t n) { return "<" + std::to_string(n) + ">"; }),
              std::vector<std::string>{
                  "<1234> lines of tshark\u2019s output on capB did not parse, so their frames are left out"});
    RecordingShortfall behind;
    // The number format passed in applies to the plural sentence only: 1 stays "1 frame" although
    // the lambda would make it "<1>", while 50'001 becomes "<50001>".
    for (const auto& [count, said] : {std::pair<std::int64_t, const char*>{
                                          1, "1 frame on capA came while the live analysis was too far behind, so it is "
                                             "left out of it"},
                                      {50'001, "<50001> frames on capA came while the live analysis was too far behind, "
                                               "so they are left out of it"}}) {
        behind.leftOutLive = count;
        EXPECT_FALSE(behind.isEmpty());
        EXPECT_EQ(RecordingShortfall::messages(behind, Radio::capA,
                                               [](std::int64_t n) { return "<" + std::to_string(n) + ">"; }),
                  std::vector<std::string>{said});
    }
    EXPECT_TRUE(RecordingShortfall::messages({}, Radio::capA).empty());
    EXPECT_TRUE(RecordingShortfall{}.isEmpty());
}

// MARK: Searches and gaps

TEST(SessionGaps, SearchesSleepsAwaySpansAndServingDeafnessMoveSearchedUntil) {
    // searchedUntil gives the latest end of the spans that excuse silence. An open search has no
    // end, so it gives infinity and the sleep to 40 cannot change that. Adding the search again
    // with the same start replaces it; it now ends at 15, so the sleep's 40 wins.
    constexpr double infinity = std::numeric_limits<double>::infinity();
    SessionStory s;
    const auto until = [&] { return s.analyzer.client->searchedUntil(); };
    EXPECT_FALSE(until());
    s.analyzer.addSearch({10, 11, std::nullopt, std::nullopt, false});
    EXPECT_EQ(until(), infinity);
    s.analyzer.addSleep(30, 40);
    EXPECT_EQ(until(), infinity);
    s.analyzer.addSearch({10, 11, 15.0, storyAP2, false});
    EXPECT_EQ(s.analyzer.searches.size(), 1u);
    EXPECT_EQ(s.analyzer.searches[0].found, 15.0);
    EXPECT_EQ(until(), 40.0);
    s.analyzer.addAway(50, 55);
    // The same start again extends the span already held to 60 and adds no second one.
    s.analyzer.addAway(50, 60);
    EXPECT_EQ(s.analyzer.away.size(), 1u);
    EXPECT_EQ(until(), 60.0);
    // A deaf radio that was not serving the client is recorded but moves nothing, although it ends
    // at 70; the serving radio's span below does, to 65.
    s.analyzer.addDeaf(Radio::capB, false, 60, 70);
    EXPECT_EQ(until(), 60.0);
    s.analyzer.addDeaf(Radio::capA, true, 60, 65);
    EXPECT_EQ(until(), 65.0);
    EXPECT_EQ(s.analyzer.deaf.size(), 2u);
    EXPECT_EQ(s.analyzer.searchedUntil(), 65.0);
    // An unfinished search lasts until the time passed in, but never ends before it began: asked
    // at 8 it is empty at 10, asked at 18 it runs from 10 to 18.
    EXPECT_EQ((SessionAnalyzer::ClientSearch{10, 11, std::nullopt, std::nullopt, true}.span(8)), (TimeWindow{10, 10}));
    EXPECT_EQ((SessionAnalyzer::ClientSearch{10, 11, std::nullopt, std::nullopt, true}.span(18)), (TimeWindow{10, 18}));
}

TEST(SessionGaps, ASearchThatFoundTheClientOnAnotherAPIsAnUnseenRoam) {
    SessionStory s;
    s.beacons(0.0, 1.0, -50, -60);
    s.join(0.1, storyAP1);
    s.data(2.0, storyAP1, storyClient, storyAP1);
    s.analyzer.addSearch({5, 6, 8.0, storyAP1, false});  // found where it was: no roam
    s.analyzer.addSearch({10, 11, 12.0, storyAP2, true});
    // The roam spans the search, from its start at 10 to the find at 12. No frame shows the client
    // on the second AP, so the find alone moves servingBSSID from there on.
    EXPECT_EQ(s.analyzer.unseenRoams(),
              (std::vector<SessionAnalyzer::UnseenRoam>{{storyAP1, storyAP2, 10, 12}}));
    EXPECT_EQ(s.analyzer.client->servingBSSID(13.0), storyAP2);
    EXPECT_EQ(s.analyzer.client->servingBSSID(9.0), storyAP1);
}

// The client's last frame at 10 sets the moment, and the 5 passed below is how far back a station
// may have been heard: 9 is near enough, 1 is not.
TEST(SessionGaps, AStationSharesTheClientsAPOnOneRadioOrByTheTable) {
    const MACAddress serving = mac("02:22:33:44:55:60");
    struct Case {
        std::string bssid;
        double heardAt;
        bool shares;
    };
    const std::vector<Case> cases{
        {"02:22:33:44:55:60", 9, true},
        {"02:22:33:44:55:61", 9, true},  // another BSSID of the same radio
        {"06:22:33:44:55:60", 9, true},  // only the first octet differs
        {"02:22:33:44:56:60", 9, false}, // another AP
        {"02:22:33:44:55:61", 1, false}, // too long ago
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bssid + " at " + std::to_string(c.heardAt));
        SessionStory s;
        const MACAddress bss = mac(c.bssid);
        s.add(FrameBuilder::beacon(serving, networkElements()).time(0));
        if (bss != serving) s.add(FrameBuilder::beacon(bss, networkElements()).time(0));
        s.data(0.5, serving, storyClient, serving);
        // The block ack is addressed to the stranger and sent by the BSSID under test, which is
        // what ties the two together.
        s.add(FrameBuilder(FrameType::blockAck).ra(stranger).ta(bss).time(c.heardAt));
        s.data(10, serving, storyClient, serving);
        EXPECT_EQ(s.analyzer.sharesClientAP(stranger, 5), c.shares);
    }
    // Without frames the client has no serving AP, so nothing can share it.
    SessionStory none;
    EXPECT_FALSE(none.analyzer.sharesClientAP(stranger, 5));
}

// Being served together needs the reference heard while the client is being served. Its frame at
// 0.5 precedes the client's first at 2.0, so it counts as apart until the frame at 3.0 turns both
// answers round.
TEST(SessionGaps, AReferenceHeardOnlyBeforeTheClientWasServedApart) {
    const MACAddress mac2 = mac("02:00:00:00:00:d2");
    SessionStory s(std::set<MACAddress>{storyClient}, std::set<MACAddress>{mac2});
    s.beacons(0.0, 1.0, -50, -60);
    s.data(0.5, storyAP1, mac2, storyAP1);
    s.data(2.0, storyAP1, storyClient, storyAP1);
    EXPECT_FALSE(s.analyzer.servedTogether());
    EXPECT_TRUE(s.analyzer.referenceServedApart());
    s.data(3.0, storyAP1, mac2, storyAP1);
    EXPECT_TRUE(s.analyzer.servedTogether());
    EXPECT_FALSE(s.analyzer.referenceServedApart());
    EXPECT_EQ(s.analyzer.allAddresses(), (std::set<MACAddress>{storyClient, mac2}));
    // An address learned during the session must reach the reference's own tracker, not just the
    // set given at the start.
    s.analyzer.addReferenceAddress(mac("02:00:00:00:00:d3"));
    EXPECT_TRUE(s.analyzer.reference->clientAddresses().contains(mac("02:00:00:00:00:d3")));
}
