#include "hints/facts/History.hpp"

#include "analysis/IntervalBuckets.hpp"

#include "SessionFeed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

using SAEFailure = HintFacts::LinkHistory::SAEFailure;
using BandStretch = HintFacts::History::BandStretch;

constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
constexpr double infinity = std::numeric_limits<double>::infinity();

using SignalTotals = std::map<std::int64_t, SignalStats>;

// Per metric key, the running uplink signal of every interval that carried some, summed over the
// link's buckets one after another: what the History's answers must equal.
using RunningTotals = std::map<std::int64_t, std::vector<std::pair<double, SignalStats>>>;

RunningTotals runningTotals(const LinkMetrics& metrics) {
    RunningTotals totals;
    for (const auto& [index, links] : metrics.buckets) {
        const double start = IntervalBuckets::start(index, metrics.configuration.interval);
        for (const auto& [key, counts] : *links) {
            const auto uplink = counts.directions.find(Direction::uplink);
            if (uplink == counts.directions.end() || uplink->second.signal.count < 1) continue;
            auto& list = totals[key];
            SignalStats total = list.empty() ? SignalStats{} : list.back().second;
            total.add(uplink->second.signal);
            list.emplace_back(start, total);
        }
    }
    return totals;
}

// The total of the last interval that began strictly before `time`, per key that has one.
SignalTotals runningAt(const RunningTotals& totals, double time) {
    SignalTotals at;
    for (const auto& [key, list] : totals) {
        std::optional<SignalStats> last;
        for (const auto& [start, total] : list)
            if (start < time) last = total;
        if (last) at.emplace(key, *last);
    }
    return at;
}

// Times around every interval of the metrics (on its start, just either side of it, in its middle),
// and before, after and outside them all.
std::vector<double> probeTimes(const LinkMetrics& metrics) {
    std::vector<double> times{minusInfinity, -1.0, 0.0, std::nan(""), 1e12, infinity};
    for (const auto& [index, links] : metrics.buckets) {
        const double start = IntervalBuckets::start(index, metrics.configuration.interval);
        times.insert(times.end(), {start, std::nextafter(start, minusInfinity), std::nextafter(start, infinity),
                                   start + metrics.configuration.interval / 2});
    }
    return times;
}

// The History's answers at every probe time are the totals summed over `metrics` in order.
void expectAnswersAsSummed(const HintFacts::LinkHistory& history, const LinkMetrics& metrics) {
    const auto totals = runningTotals(metrics);
    for (const double time : probeTimes(metrics)) {
        const auto answer = history.uplinkSignalAt(time);
        EXPECT_EQ(answer, runningAt(totals, time)) << "at " << time;
        if (answer != runningAt(totals, time)) return; // one time tells; the rest would repeat it
    }
}

} // namespace

TEST(History, SAEFailuresSkipAGroupRequestThatALaterConfirmAnswered) {
    struct Case {
        std::string name;
        std::int64_t status;
        bool acceptedConfirmAfter;
        std::vector<SAEFailure> failures;
    };
    const std::vector<Case> cases{
        {"77 answered by a later accepted confirm", 77, true, {}},
        {"77 left alone", 77, false, {{1.0, 77}}},
        {"76 is an anti-clogging request", 76, false, {}},
        {"126 is hash-to-element success", 126, false, {}},
        {"1 fails even before an accepted confirm", 1, true, {{1.0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFeed s;
        s.sae(0.9, true, 1, 0);
        s.sae(1.0, false, 1, c.status);
        if (c.acceptedConfirmAfter) s.sae(1.2, false, 2, 0);
        EXPECT_EQ(s.history().client->saeFailures, c.failures);
    }
}

TEST(History, AClientConfirmWithoutAnAcceptedAnswerIsRecordedOnceAtItsFirstTime) {
    struct Case {
        std::string name;
        std::function<void(SessionFeed&)> then;
        std::vector<double> failures;
    };
    const std::vector<Case> cases{
        {"the AP accepts", [](SessionFeed& s) { s.sae(1.3, false, 2, 0); }, {}},
        {"the AP accepts with a missing status", [](SessionFeed& s) { s.sae(1.3, false, 2, std::nullopt); }, {}},
        {"an accepted commit of the AP leaves it open", [](SessionFeed& s) { s.sae(1.3, false, 1, 0); }, {}},
        {"a new commit of the client", [](SessionFeed& s) { s.sae(2.0, true, 1, 0); }, {1.0}},
        {"the client deauthenticates", [](SessionFeed& s) { s.disconnect(2.0, true, 3); }, {1.0}},
        {"the client disassociates", [](SessionFeed& s) { s.disconnect(2.0, true, 8, true); }, {1.0}},
        {"the AP answers with a failing status", [](SessionFeed& s) { s.sae(1.3, false, 2, 15); }, {1.0}},
        {"an association request clears it", [](SessionFeed& s) {
             s.associationRequest(1.5);
             s.sae(2.0, true, 1, 0);
         }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFeed s;
        s.sae(0.9, true, 1, 0);
        s.sae(1.0, true, 2, 0);
        s.sae(1.1, true, 2, 0); // a second confirm keeps the first one's time
        c.then(s);
        // Nothing more happens: a confirm still pending at the end is not recorded.
        EXPECT_EQ(s.history().client->saeConfirmFailures, c.failures);
    }
}

TEST(History, JoinsAndHandshakesOfTheClient) {
    SessionFeed s;
    s.beacons(0.0, 1.0, -50, -60);
    s.join(1.0, storyAP1);
    s.data(2.0, storyAP1, storyClient, storyAP1);
    const auto history = s.history();
    ASSERT_TRUE(history.client);
    EXPECT_FALSE(history.reference);
    // The client's authentication and its association request.
    EXPECT_EQ(history.client->joins, (std::vector<double>{1.0, 1.002}));
    EXPECT_EQ(history.client->firstServing, storyAP1);
    EXPECT_EQ(history.beyond.joins, 2);
    EXPECT_EQ(history.beyond.handshakes, 1);
    EXPECT_TRUE(history.clientAddressHeard);
    EXPECT_EQ(history.clientBands, (std::set<Band>{Band::ghz5}));
    EXPECT_EQ(history.first, 0.0);
    EXPECT_EQ(history.last, 2.0);
    EXPECT_TRUE(history.client->eventsInOrder);
}

TEST(History, UplinkSignalCarriedFromAnEarlierHistoryEqualsOneSummedAnew) {
    // The client's uplink at 1.2, 2.3, 3.4 and 6.5 s (nothing in the interval of 4 or 5), then
    // what comes before the History is collected again.
    struct Case {
        std::string name;
        std::vector<std::pair<double, std::int64_t>> later; // time, signal
    };
    const std::vector<Case> cases = {
        {"nothing new", {}},
        {"new intervals at the end", {{7.1, -61}, {9.2, -62}}},
        {"a late frame in an old interval", {{2.7, -75}}},
        {"a late frame in an interval counted nowhere yet", {{4.5, -40}}},
        {"a late frame in the first interval", {{1.1, -80}, {8.0, -52}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFeed s;
        s.beacons(0.0, 1.0, -50, -60);
        for (const auto& [time, signal] : std::vector<std::pair<double, std::int64_t>>{
                 {1.2, -60}, {2.3, -50}, {3.4, -70}, {6.5, -55}})
            s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).time(time).signal(signal));
        const SessionAnalyzer before = s.analyzer;
        const auto earlier = s.history();
        for (const auto& [time, signal] : c.later)
            s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).time(time).signal(signal));

        const auto fresh = s.history();
        const auto carried = HintFacts::History::collect(s.analyzer, std::nullopt, &earlier);
        ASSERT_TRUE(fresh.client && carried.client);
        const auto& metrics = s.analyzer.client->metrics();
        EXPECT_EQ(carried.client->uplinkSignalSoFar, fresh.client->uplinkSignalSoFar);
        expectAnswersAsSummed(*carried.client, metrics);
        // Carried on again, and back onto the older copy of the session the earlier one was of.
        const auto again = HintFacts::History::collect(s.analyzer, std::nullopt, &carried);
        expectAnswersAsSummed(*again.client, metrics);
        const auto back = HintFacts::History::collect(before, std::nullopt, &carried);
        expectAnswersAsSummed(*back.client, before.client->metrics());
        // The earlier History still answers for the session it was collected from.
        expectAnswersAsSummed(*earlier.client, before.client->metrics());
    }
}

// The serving AP's channel utilization over the whole session, carried over from an earlier
// History by the seconds that changed since, is its every second summed anew: for nothing new, new
// seconds, a late beacon into an old second, into the first and into a second without load before,
// and carried back onto the older copy of the session the earlier one was of. A History asked about
// a record it was not summed over sums that record itself.
TEST(History, ServingUtilizationCarriedFromAnEarlierHistoryEqualsOneSummedAnew) {
    const auto loaded = [](std::int64_t utilization) {
        Elements e = networkElements();
        e.bssLoad = BSSLoad{4, utilization, 1000};
        return e;
    };
    const auto summed = [](const BSSEntry& entry) {
        UtilizationStats total;
        for (const auto& [second, stats] : entry.utilizationBySecond) total.add(stats);
        return total;
    };
    struct Case {
        std::string name;
        std::vector<std::pair<double, std::int64_t>> later; // time, utilization
    };
    const std::vector<Case> cases{
        {"nothing new", {}},
        {"new seconds at the end", {{300.2, 90}, {301.2, 10}, {302.7, 255}}},
        {"a late beacon in an old second", {{120.6, 255}}},
        {"a late beacon in the first second", {{0.3, 200}}},
        {"a late beacon in a second without load", {{148.5, 30}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFeed s;
        for (int t = 0; t < 300; ++t) {
            if (t % 9 != 4) s.beacon(t + 0.1, storyAP1, -50, loaded(t % 200));
            if (t % 10 == 0) s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).time(t + 0.2).signal(-55));
        }
        const SessionAnalyzer before = s.analyzer;
        const auto earlier = s.history();
        for (const auto& [time, utilization] : c.later) s.beacon(time, storyAP1, -50, loaded(utilization));

        const BSSEntry& entry = s.analyzer.table.entries.at(storyAP1);
        const BSSEntry& entryBefore = before.table.entries.at(storyAP1);
        ASSERT_GT(entry.utilizationBySecond.size(), 4 * BucketMap<UtilizationSecond>::fanout);
        const auto carried = HintFacts::History::collect(s.analyzer, std::nullopt, &earlier);
        ASSERT_TRUE(carried.servingUtilization);
        EXPECT_EQ(carried.servingUtilization->bssid, storyAP1);
        EXPECT_EQ(carried.servingUtilization->total, summed(entry));
        ASSERT_TRUE(carried.wholeUtilization(entry));
        EXPECT_EQ(carried.wholeUtilization(entry), entry.utilization(std::nullopt));
        const auto back = HintFacts::History::collect(before, std::nullopt, &carried);
        ASSERT_TRUE(back.servingUtilization);
        EXPECT_EQ(back.servingUtilization->total, summed(entryBefore));
        EXPECT_EQ(earlier.wholeUtilization(entryBefore), entryBefore.utilization(std::nullopt));
        EXPECT_EQ(earlier.wholeUtilization(entry), entry.utilization(std::nullopt));
    }
}

TEST(History, UplinkSignalRunsUpIntervalByInterval) {
    SessionFeed s;
    s.beacons(0.0, 1.0, -50, -60);
    s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).time(1.2).signal(-60));
    s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).time(1.4).signal(-50));
    s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).time(3.5).signal(-70));
    const auto history = s.history();
    ASSERT_TRUE(history.client);
    const SignalStats first{2, -110, -60, -50};
    const SignalStats both{3, -180, -70, -50};
    struct Case {
        double time;
        SignalTotals totals;
    };
    // The client's frames go to the AP on 5180 MHz; an interval counts once it began before the time.
    const std::vector<Case> cases{
        {0.5, {}},
        {1.0, {}},
        {1.5, {{5180, first}}},
        {3.0, {{5180, first}}},
        {3.2, {{5180, both}}},
        {100, {{5180, both}}},
        {std::nan(""), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(history.client->uplinkSignalAt(c.time), c.totals);
    }
}

TEST(History, UplinkSignalAnswersAsTheIntervalsSummedInOrderOverALongSession) {
    // Three keys: the AP on 5180 MHz nearly every second, the one on 2437 MHz from 100 s on every
    // 37th second, the one on 2462 MHz twice, hundreds of seconds apart; every seventh second
    // has only the AP's downlink.
    const MACAddress ap11 = mac("02:00:00:00:0d:04");
    const auto feed = [&](SessionFeed& s) {
        s.beacon(0.0, storyAP1, -50);
        s.beacon24(0.05);
        Elements channel11 = elements24();
        channel11.dsChannel = 11;
        s.add(FrameBuilder::beacon(ap11, channel11).time(0.1).signal(-60).frequency(2462), Radio::capB);
        for (int t = 0; t < 450; ++t) {
            if (t % 7 == 3)
                s.add(FrameBuilder::data(storyClient, storyAP1, storyAP1).time(t + 0.2).signal(-40));
            else
                s.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).time(t + 0.2).signal(-50 - t % 13));
            if (t >= 100 && t % 37 == 0)
                s.add(FrameBuilder::data(feedAP24, storyClient, feedAP24)
                          .time(t + 0.6)
                          .signal(-70 + t % 5)
                          .frequency(2437),
                      Radio::capB);
            if (t == 20 || t == 300)
                s.add(FrameBuilder::data(ap11, storyClient, ap11).time(t + 0.4).signal(-66).frequency(2462),
                      Radio::capB);
        }
    };
    struct Late {
        double time;
        MACAddress ap;
        std::int64_t frequency;
        std::int64_t signal;
    };
    struct Case {
        std::string name;
        std::vector<Late> later;
    };
    const std::vector<Case> cases{
        {"nothing new", {}},
        {"a late frame several marks in", {{200.5, storyAP1, 5180, -90}}},
        {"a late frame in the first interval", {{0.5, storyAP1, 5180, -30}}},
        {"a key's first signal moved earlier", {{50.3, feedAP24, 2437, -45}}},
        {"a late frame in the last, unfinished run", {{449.5, storyAP1, 5180, -61}}},
        {"new intervals past the end", {{455.2, storyAP1, 5180, -60}, {470.4, ap11, 2462, -65}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFeed s;
        feed(s);
        const auto& metrics = s.analyzer.client->metrics();
        ASSERT_GE(metrics.buckets.size(), 6 * HintFacts::LinkHistory::SignalMarks::stride);
        ASSERT_EQ(runningTotals(metrics).size(), 3u);
        const SessionAnalyzer before = s.analyzer;
        const auto earlier = s.history();
        ASSERT_TRUE(earlier.client);
        expectAnswersAsSummed(*earlier.client, metrics);
        for (const auto& frame : c.later)
            s.add(FrameBuilder::data(frame.ap, storyClient, frame.ap)
                      .time(frame.time)
                      .signal(frame.signal)
                      .frequency(frame.frequency),
                  frame.frequency == 5180 ? Radio::capA : Radio::capB);

        const auto fresh = s.history();
        const auto carried = HintFacts::History::collect(s.analyzer, std::nullopt, &earlier);
        EXPECT_EQ(carried.client->uplinkSignalSoFar, fresh.client->uplinkSignalSoFar);
        expectAnswersAsSummed(*carried.client, s.analyzer.client->metrics());
        // The earlier History answers for the session it was collected from, not the one now.
        expectAnswersAsSummed(*earlier.client, before.client->metrics());
        const auto back = HintFacts::History::collect(before, std::nullopt, &carried);
        EXPECT_EQ(back.client->uplinkSignalSoFar, earlier.client->uplinkSignalSoFar);
    }
}

TEST(History, StaysOnTwoPointFourGigahertz) {
    // Data frames first put the client on the 2.4 GHz AP: that move was not seen.
    SessionFeed data;
    data.beacon24(0.5);
    data.beacon(0.6, storyAP1, -50);
    data.add(FrameBuilder::data(feedAP24, storyClient, feedAP24).time(1.0).frequency(2437));
    data.reassociate(10.0, storyAP1, feedAP24);
    EXPECT_EQ(data.history().bandStays, (std::vector<BandStretch>{{minusInfinity, false, 10.0, Band::ghz5}}));
    EXPECT_EQ(data.history().beyond.bandStays, data.history().bandStays);

    // An association request shows the move; the stay lasts to the end of the session.
    SessionFeed request;
    request.beacon24(0.5);
    request.associationRequest(1.0, feedAP24, {}, 2437);
    request.add(FrameBuilder::data(feedAP24, storyClient, feedAP24).time(2.0).frequency(2437));
    EXPECT_EQ(request.history().bandStays, (std::vector<BandStretch>{{minusInfinity, true, std::nullopt, std::nullopt}}));

    // A later move onto 2.4 GHz is always seen; an AP missing from the table adds nothing.
    SessionFeed later;
    later.beacon(0.5, storyAP1, -50);
    later.beacon24(0.6);
    later.associationRequest(1.0, storyAP1);
    later.reassociate(5.0, feedAP24, storyAP1);
    later.reassociate(8.0, storyAP2, feedAP24); // never heard: no band
    later.reassociate(9.0, storyAP1, storyAP2);
    EXPECT_EQ(later.history().bandStays, (std::vector<BandStretch>{{5.0, true, 9.0, Band::ghz5}}));
}

TEST(History, ClientBandsFromTheSupportedChannelsOfARequest) {
    struct Case {
        std::int64_t firstChannel;
        std::set<Band> bands;
    };
    for (const auto& c : std::vector<Case>{{36, {Band::ghz24, Band::ghz5}}, {1, {Band::ghz24}}}) {
        SCOPED_TRACE(c.firstChannel);
        SessionFeed s;
        Elements request;
        request.supportedChannels = {ChannelRange{c.firstChannel, 4}};
        s.associationRequest(1.0, feedAP24, request, 2437);
        EXPECT_EQ(HintFacts::bands(*s.analyzer.client, s.analyzer.table.entries).clientBands, c.bands);
    }
}

TEST(History, ASessionWithoutFrames) {
    SessionFeed s;
    const auto history = s.history();
    EXPECT_EQ(history.first, 0.0);
    EXPECT_EQ(history.last, 0.0);
    EXPECT_FALSE(history.clientAddressHeard);
    EXPECT_FALSE(history.lastRoam);
    EXPECT_TRUE(history.bandStays.empty());
    const auto context = s.context(TimeWindow{0, 10});
    EXPECT_EQ(context.first, 0.0);
    EXPECT_EQ(context.last, 0.0);
    EXPECT_TRUE(context.candidates.empty());
    EXPECT_FALSE(context.servingBSSID(s.analyzer.client));
    EXPECT_FALSE(context.servingBSSID(s.analyzer.reference));

    SessionFeed none(std::nullopt);
    const auto without = none.history();
    EXPECT_FALSE(without.client);
    EXPECT_EQ(without.beyond.joins, 0);
    EXPECT_TRUE(none.context().events.empty());
}

TEST(History, ReadsDescribeABSSIDByAddressOrRadioFamily) {
    const MACAddress bssid = mac("5c:5b:35:10:20:34");
    struct Case {
        std::string name;
        std::optional<MACAddress> readBSSID;
        std::optional<MACAddress> readMAC;
        std::vector<MACAddress> radios;
        bool describes;
    };
    const std::vector<Case> cases{
        {"its bssid", bssid, std::nullopt, {}, true},
        {"its mac", std::nullopt, bssid, {}, true},
        {"a radio differing in the low four bits", std::nullopt, std::nullopt, {mac("5c:5b:35:10:20:3f")}, true},
        {"a radio differing in the first octet", std::nullopt, std::nullopt, {mac("5e:5b:35:10:20:34")}, true},
        {"a radio differing in both", std::nullopt, std::nullopt, {mac("5e:5b:35:10:20:3f")}, false},
        {"a radio one digit higher", std::nullopt, std::nullopt, {mac("5c:5b:35:10:20:44")}, false},
        {"another AP", mac("5c:5b:35:10:99:00"), mac("5c:5b:35:10:99:01"), {}, false},
    };
    SessionFeed s;
    std::vector<MistAPRead> reads;
    for (const auto& c : cases) {
        MistAPRead read;
        read.bssid = c.readBSSID;
        read.mac = c.readMAC;
        read.radios = c.radios;
        reads.push_back(read);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readDescribes(read, bssid, s.analyzer.table.entries, nullptr), c.describes);
    }
    EXPECT_EQ(HintFacts::History::readsDescribing(bssid, reads, s.analyzer, nullptr),
              (std::vector<std::int64_t>{0, 1, 2, 3}));

    // Two BSSIDs among the links of the client's multi-link association describe each other.
    std::vector<MLOMapping::Link> links(2);
    links[0].ap = bssid;
    links[1].ap = mac("5c:5b:35:10:99:00");
    EXPECT_TRUE(readDescribes(reads.back(), bssid, s.analyzer.table.entries, &links));
}

TEST(History, CandidatesAreTheWindowsEventsWhileEventsAreInOrder) {
    SessionFeed s;
    s.sae(1.0, true, 1, 0);
    s.sae(2.0, true, 1, 0);
    s.sae(5.0, true, 1, 0);
    EXPECT_EQ(s.context().candidates, (IndexRange{0, 3}));
    EXPECT_EQ(s.context(TimeWindow{1.5, 5.0}).candidates, (IndexRange{1, 3}));
    EXPECT_EQ(s.context(TimeWindow{2.0, 2.0}).candidates, (IndexRange{1, 2}));
    // No event inside: empty, starting at the first event after the window's start.
    EXPECT_EQ(s.context(TimeWindow{3.0, 4.0}).candidates, (IndexRange{2, 2}));
    EXPECT_EQ(s.context(TimeWindow{6.0, 9.0}).candidates, (IndexRange{3, 3}));

    s.sae(3.0, true, 1, 0); // heard late
    EXPECT_FALSE(s.history().client->eventsInOrder);
    EXPECT_EQ(s.context(TimeWindow{6.0, 9.0}).candidates, (IndexRange{0, 4}));
}

TEST(History, ContextServingAndEntry) {
    SessionFeed s;
    s.beacons(0.0, 1.0, -50, -60);
    s.join(1.0, storyAP1);
    s.reassociate(10.0, storyAP2, storyAP1);
    s.data(10.5, storyAP2, storyClient, storyAP2);
    EXPECT_EQ(s.context().servingBSSID(s.analyzer.client), storyAP2);
    EXPECT_EQ(s.context(TimeWindow{2.0, 5.0}).servingBSSID(s.analyzer.client), storyAP1);
    EXPECT_EQ(s.context(TimeWindow{2.0, 12.0}).servingBSSID(s.analyzer.client), storyAP2);

    // A search that found the client on the 2.4 GHz AP at 5 s, reported after the move at 10 s:
    // the list is no longer in time order, and the window's look-up still answers as the walk back
    // from the newest change does.
    SessionFeed late = s;
    late.analyzer.addSearch({4.0, 4.0, 5.0, feedAP24, false});
    ASSERT_EQ(late.analyzer.client->connection().servingChanges.back().from, 5.0);
    ASSERT_FALSE(late.history().client->serving->inOrder());
    for (const double end : {3.0, 5.0, 7.0, 12.0}) {
        SCOPED_TRACE(end);
        EXPECT_EQ(late.context(TimeWindow{2.0, end}).servingBSSID(late.analyzer.client),
                  late.analyzer.client->servingBSSID(end));
    }
    EXPECT_EQ(late.context(TimeWindow{2.0, 7.0}).servingBSSID(late.analyzer.client), feedAP24);

    const auto context = s.context(TimeWindow{2.0, 5.0});
    ASSERT_NE(context.entry(storyAP1), nullptr);
    EXPECT_EQ(context.entry(storyAP1)->bssid, storyAP1);
    EXPECT_EQ(context.entry(feedAP24), nullptr);
    // The History's table answers for an AP the session's table does not hold.
    SessionAnalyzer leanSession = s.analyzer;
    leanSession.table.entries.erase(storyAP2);
    const auto lean = HintFacts::Context::collect(leanSession, TimeWindow{2.0, 5.0}, nullptr,
                                                  HintConfiguration::defaults(), {},
                                                  std::make_shared<const HintFacts::History>(s.history()));
    EXPECT_NE(lean.entry(storyAP2), nullptr);
    EXPECT_FALSE(s.history().lastRoam == std::nullopt);
}

TEST(History, WhatTheSessionKnowsBeyondTheClientsFrames) {
    SessionFeed s;
    s.beacons(0.0, 1.0, -50, -60);
    // Frames to the client only: nothing shows the client's own address on the air.
    s.data(1.0, storyClient, storyAP1, storyAP1);
    CaptureStart start;
    start.source = "mon0";
    s.analyzer.addStatus(CaptureStatus{CaptureStatus::Started{start}}, Radio::capA);
    s.analyzer.addSleep(2.0, 3.0);
    s.analyzer.addDeaf(Radio::capB, false, 2.0, 4.0);
    auto history = s.history();
    EXPECT_FALSE(history.clientAddressHeard);
    EXPECT_FALSE(history.usbSpeedKnown);
    EXPECT_EQ(history.beyond.sleeps, 1);
    EXPECT_EQ(history.beyond.deaf, 1);
    EXPECT_EQ(history.beyond.polls, 0);
    EXPECT_FALSE(history.beyond.clientLimit);
    EXPECT_TRUE(history.readsServing.empty());
    const auto before = history.beyond;

    s.data(1.5, storyAP1, storyClient, storyAP1);
    start.usbSpeed = 480;
    s.analyzer.addStatus(CaptureStatus{CaptureStatus::Started{start}}, Radio::capB);
    history = s.history();
    EXPECT_TRUE(history.clientAddressHeard);
    EXPECT_TRUE(history.usbSpeedKnown);
    EXPECT_EQ(history.beyond.clientAddressHeard, true);
    EXPECT_EQ(history.beyond.usbSpeedKnown, true);
    // A caller keeping earlier windows' facts sees that the session beyond them changed.
    EXPECT_FALSE(history.beyond == before);
    EXPECT_TRUE(history.beyond == s.history().beyond);
}
