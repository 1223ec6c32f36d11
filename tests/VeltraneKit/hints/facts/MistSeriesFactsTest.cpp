// The facts with a recorded Mist series beside the frames: the History prepares it once, a window
// reads what the polls up to its end knew, and the second pass takes the radio's numbers from it.
// The sensor clock runs 4 s ahead of the Mac's, so a time moved the wrong way shows.

#include "hints/facts/History.hpp"

#include "mist/MistJSON.hpp"

#include "SessionFeed.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

constexpr double offset = 4;
ClockModel ahead() { return ClockModel({ClockOffset{offset, 0.01, 0}}); }

// A client that joins AP1 at 1 s, roams to AP2 at 20 s and stays until 39 s (sensor clock).
SessionFeed roamingSession() {
    SessionFeed s;
    s.beacons(0, 40, -50, -45);
    s.join(1, storyAP1);
    for (double t = 2; t < 20; t += 0.5) s.data(t, storyAP1, storyClient, storyAP1);
    s.authentication(20, storyClient, storyAP2, 1);
    s.authentication(20.001, storyAP2, storyClient, 2);
    s.reassociate(20.002, storyAP2, storyAP1);
    s.add(FrameBuilder::management(FrameType::reassociationResponse, storyClient, storyAP2, storyAP2)
              .statusCode(0)
              .aid(2)
              .time(20.003));
    s.fourWay(20.01, storyClient, storyAP2);
    for (double t = 21; t < 39; t += 0.5) s.data(t, storyAP2, storyClient, storyAP2);
    return s;
}

// Times below are on the Mac's clock.
MistSample poll(double time, std::optional<double> rssi = std::nullopt, std::vector<std::string> events = {}) {
    MistSample sample;
    sample.time = time;
    sample.clientRSSI = rssi;
    for (const auto& text : events) sample.events.push_back(*MistJSON::decode(text));
    return sample;
}

std::string disconnectEvent(std::string_view type, double time, std::optional<int> reason = std::nullopt,
                            std::optional<MACAddress> bssid = std::nullopt) {
    std::string extra;
    if (reason) extra += fmt::format(R"(, "reason_code": {})", *reason);
    if (bssid) extra += fmt::format(R"(, "bssid": "{}")", bssid->description());
    return fmt::format(R"({{"type": "{}", "timestamp": {}{}}})", type, time, extra);
}

MistAPRead apRead(double time, MACAddress mac, std::vector<MACAddress> radios = {}) {
    MistAPRead read;
    read.time = time;
    read.mac = mac;
    read.bssid = mac;
    read.radios = std::move(radios);
    return read;
}

MistWLANSettings wlanRead(double time, std::int64_t up) {
    MistWLANSettings read;
    read.time = time;
    MistWLANSettings::Limit limit;
    limit.up = up;
    read.clientLimit = limit;
    return read;
}

MACAddress lastDigit(MACAddress address, std::uint64_t digit) {
    return MACAddress((address.rawValue() & ~std::uint64_t(0xf)) | digit);
}

HintFacts finished(const SessionFeed& s, std::optional<TimeWindow> window, const std::optional<MistSeries>& series,
                   std::optional<MistView> view = std::nullopt) {
    const auto history = std::make_shared<const HintFacts::History>(HintFacts::History::collect(s.analyzer, series));
    auto facts = HintFacts::collect(s.analyzer, window, view, series, HintConfiguration::defaults(), ahead(), history);
    facts.finish(s.analyzer, *history, HintConfiguration::defaults(), ahead());
    return facts;
}

} // namespace

TEST(MistSeriesFacts, TheHistoryPreparesTheSeriesOnce) {
    const auto s = roamingSession();
    const MACAddress neighbour = feedAP24;
    MistSeries series;
    series.samples = {poll(10, -60), poll(30, std::nullopt, {disconnectEvent("CLIENT_DEAUTHENTICATED", 29, 3)})};
    // The third read is of an AP that never served the client, known by a radio of its family.
    series.apReads = std::vector<MistAPRead>{apRead(5, storyAP1), apRead(25, storyAP2),
                                             apRead(26, mac("04:00:00:00:00:01"), {lastDigit(neighbour, 0x9)})};
    series.wlanReads = std::vector<MistWLANSettings>{wlanRead(1, 1000), wlanRead(20, 2000)};

    const auto history = HintFacts::History::collect(s.analyzer, series);
    ASSERT_TRUE(history.mist);
    EXPECT_EQ(history.mist->samples.size(), 2u);
    ASSERT_TRUE(history.mistEveryPoll);
    EXPECT_EQ(history.mistEveryPoll->clientRSSI, -60);
    EXPECT_EQ(history.mistEveryPoll->disconnects.size(), 1u);
    ASSERT_TRUE(history.mistEveryPoll->clientLimit);
    EXPECT_TRUE(history.mistEveryPoll->clientLimit->changed);
    EXPECT_EQ(history.beyond.polls, 2);
    EXPECT_EQ(history.beyond.clientLimit, series.clientLimit());
    const std::map<MACAddress, std::vector<std::int64_t>> serving{{storyAP1, {0}}, {storyAP2, {1}}};
    EXPECT_EQ(history.readsServing, serving);
    // A BSSID outside the cache is matched against the prepared reads.
    EXPECT_EQ(HintFacts::History::reads(neighbour, s.analyzer, history), std::vector<std::int64_t>{2});
    EXPECT_EQ(HintFacts::History::reads(storyAP2, s.analyzer, history), std::vector<std::int64_t>{1});

    const auto without = HintFacts::History::collect(s.analyzer);
    EXPECT_FALSE(without.mist);
    EXPECT_FALSE(without.mistEveryPoll);
    EXPECT_EQ(without.beyond.polls, 0);
    EXPECT_FALSE(without.beyond.clientLimit);
    EXPECT_TRUE(without.readsServing.empty());
    EXPECT_TRUE(HintFacts::History::reads(neighbour, s.analyzer, without).empty());
}

TEST(MistSeriesFacts, AWindowReadsWhatThePollsUpToItsEndKnew) {
    const auto s = roamingSession();
    MistSeries series;
    series.samples = {
        poll(5, -70),
        poll(18, -65, {disconnectEvent("CLIENT_DEAUTHENTICATED", 17, 3)}),
        // After the window's end on the Mac's clock (21 s), not after it on the sensor's (25 s).
        poll(24, -55),
        // Brought after the window's end: unknown to the window, however early it happened.
        poll(40, -50, {disconnectEvent("CLIENT_DEAUTHENTICATED", 19, 8)}),
    };
    const TimeWindow window{15, 25};

    const auto facts = finished(s, window, series);
    ASSERT_TRUE(facts.mist);
    EXPECT_EQ(facts.mist->clientRSSI, -65);
    ASSERT_EQ(facts.mist->disconnects.size(), 1u);
    EXPECT_EQ(facts.mist->disconnects[0].time, 17);
    ASSERT_TRUE(facts.mistSeries);
    EXPECT_EQ(*facts.mistSeries, series);

    // The whole session reads every poll.
    const auto whole = finished(s, std::nullopt, series);
    ASSERT_TRUE(whole.mist);
    EXPECT_EQ(whole.mist->clientRSSI, -50);
    EXPECT_EQ(whole.mist->disconnects.size(), 2u);

    // A window with no poll up to its end has no view.
    EXPECT_FALSE(finished(s, TimeWindow{1, 8}, series).mist);

    // A caller's view stands, and the facts still keep the series.
    MistView given;
    given.clientRSSI = -80;
    const auto chosen = finished(s, window, series, given);
    ASSERT_TRUE(chosen.mist);
    EXPECT_EQ(*chosen.mist, given);
    ASSERT_TRUE(chosen.mistSeries);
    EXPECT_EQ(*chosen.mistSeries, series);

    // Handed the series alone, without a History made from it, the window reads it all the same.
    const auto history = std::make_shared<const HintFacts::History>(HintFacts::History::collect(s.analyzer));
    const auto fresh =
        HintFacts::collect(s.analyzer, window, std::nullopt, series, HintConfiguration::defaults(), ahead(), history);
    ASSERT_TRUE(fresh.mist);
    EXPECT_EQ(*fresh.mist, *facts.mist);
}

// A window's facts reach an AP event Mist logged minutes before the window, whether the History
// holds the series or the window reads the series alone.
TEST(MistSeriesFacts, AWindowsFactsReachAnAPEventBeforeItEitherWay) {
    const auto s = roamingSession();
    MistSeries series;
    series.samples = {poll(10, -60), poll(30, -62)};
    MistAPEvent restart;
    restart.kind = MistAPEvent::Kind::restarted;
    restart.ap = storyAP1;
    restart.time = -200; // Mac clock
    restart.seen = 5;
    series.apEvents = std::vector<MistAPEvent>{restart};
    const TimeWindow window{15, 25};
    const auto configuration = HintConfiguration::defaults();
    const auto withSeries = finished(s, window, series);
    const auto bare = std::make_shared<const HintFacts::History>(HintFacts::History::collect(s.analyzer));
    auto alone = HintFacts::collect(s.analyzer, window, std::nullopt, series, configuration, ahead(), bare);
    alone.finish(s.analyzer, *bare, configuration, ahead());
    for (const HintFacts* facts : {&withSeries, &std::as_const(alone)}) {
        SCOPED_TRACE(facts == &alone ? "the series alone" : "through the History");
        ASSERT_EQ(facts->apEvents.size(), 1u);
        EXPECT_EQ(facts->apEvents.front().time, -200 + offset); // on the sensor clock
    }
}

TEST(MistSeriesFacts, CollectWithMistGivesAWindowTheViewOverEveryPoll) {
    const auto s = roamingSession();
    MistSeries series;
    series.samples = {poll(5, -70), poll(40, -50, {disconnectEvent("CLIENT_DEAUTHENTICATED", 19, 8)})};
    series.wlanReads = std::vector<MistWLANSettings>{wlanRead(1, 1000)};
    const auto configuration = HintConfiguration::defaults();

    const auto window = HintFacts::collectWithMist(s.analyzer, TimeWindow{15, 25}, series, configuration, ahead());
    ASSERT_TRUE(window.mist);
    EXPECT_EQ(window.mist->clientRSSI, -50);
    EXPECT_EQ(window.mist->disconnects.size(), 1u);
    EXPECT_EQ(window.mist->clientLimit, series.clientLimit());
    EXPECT_FALSE(window.mistSeries);

    const auto whole = HintFacts::collectWithMist(s.analyzer, std::nullopt, series, configuration, ahead());
    ASSERT_TRUE(whole.mistSeries);
    EXPECT_EQ(*whole.mistSeries, series);
    ASSERT_TRUE(whole.mist);
    EXPECT_EQ(*whole.mist, *window.mist);

    // Given the series prepared, as a live session's builds are, the window and the whole session
    // hold its view over every poll itself: a long session's view is not copied at every build.
    const auto prepared = HintFacts::PreparedMist::of(series);
    std::shared_ptr<const HintFacts::History> collected;
    const auto preparedWindow = HintFacts::collectWithMist(s.analyzer, TimeWindow{15, 25}, series, configuration,
                                                           ahead(), collected, &prepared);
    const auto preparedWhole =
        HintFacts::collectWithMist(s.analyzer, std::nullopt, series, configuration, ahead(), collected, &prepared);
    EXPECT_EQ(preparedWindow.mist.get(), prepared.everyPoll.get());
    EXPECT_EQ(preparedWhole.mist.get(), prepared.everyPoll.get());
    EXPECT_EQ(preparedWindow, window);

    // Without a series nothing of Mist is there, as before the series existed.
    const auto none = HintFacts::collectWithMist(s.analyzer, TimeWindow{15, 25}, std::nullopt, configuration, ahead());
    EXPECT_EQ(none, HintFacts::forWindow(s.analyzer, TimeWindow{15, 25}, std::nullopt, configuration, ahead()));
    EXPECT_FALSE(none.mist);
    EXPECT_FALSE(none.siteAP);
}

TEST(MistSeriesFacts, SiteAPByTheSiteRadios) {
    const auto s = roamingSession(); // served by AP2 at the end
    const MACAddress elsewhere = mac("04:00:00:00:00:01");
    struct Case {
        std::string name;
        std::optional<std::vector<MACAddress>> radios;
        std::vector<MistSample> samples;
        std::vector<MistAPRead> reads;
        std::optional<bool> siteAP;
    };
    const std::vector<Case> cases = {
        {"no site radios", std::nullopt, {poll(10, -60)}, {}, std::nullopt},
        {"a radio differing in the last digit", std::vector<MACAddress>{lastDigit(storyAP2, 0x7)}, {}, {}, true},
        {"no match and no view", std::vector<MACAddress>{elsewhere}, {}, {}, false},
        {"no match, a view without the AP", std::vector<MACAddress>{elsewhere}, {poll(10, -60)}, {}, false},
        {"an event naming the BSSID",
         std::vector<MACAddress>{elsewhere},
         {poll(10, std::nullopt, {disconnectEvent("CLIENT_DEAUTHENTICATED", 9, 3, storyAP2)})},
         {},
         true},
        {"a read of the AP", std::vector<MACAddress>{elsewhere}, {poll(10, -60)}, {apRead(8, storyAP2)}, true},
    };
    for (const auto& c : cases) {
        MistSeries series;
        series.siteRadios = c.radios;
        series.samples = c.samples;
        if (!c.reads.empty()) series.apReads = c.reads;
        EXPECT_EQ(finished(s, std::nullopt, series).siteAP, c.siteAP) << c.name;
    }

    MistSeries series;
    series.siteRadios = std::vector<MACAddress>{storyAP2};
    // Without a serving AP there is nothing to place.
    SessionFeed silent;
    silent.beacons(0, 2, -50, -45);
    EXPECT_EQ(finished(silent, std::nullopt, series).siteAP, std::nullopt);
    // The series given to the History alone still names the site's radios.
    const auto history = std::make_shared<const HintFacts::History>(HintFacts::History::collect(s.analyzer, series));
    EXPECT_EQ(HintFacts::collect(s.analyzer, std::nullopt, std::nullopt, HintConfiguration::defaults(), ahead(),
                                 history)
                  .siteAP,
              true);
}

TEST(MistSeriesFacts, TheSecondPassReadsTheRadioFromTheSeries) {
    const auto s = roamingSession();
    // Sensor window [24, 34] is [20, 30] on the Mac's clock.
    const TimeWindow window{24, 34};
    MistSeries series;
    auto first = poll(10);
    first.txRetryFraction = 0.25;
    first.txPackets = 400;
    auto second = poll(30);
    second.txRetryFraction = 0.25;
    second.txPackets = 400;
    second.radioSeen = 28;
    second.radioChannel = 36;
    second.utilAll = 40;
    auto other = poll(31);
    other.radioSeen = 29;
    other.radioChannel = 40;
    other.utilAll = 90;
    series.samples = {first, second, other};
    series.apReads = std::vector<MistAPRead>{apRead(25, storyAP2)};

    const auto radioRead = [](MACAddress ap, std::int64_t channel, std::vector<std::int64_t> frames) {
        MistRadioClients read;
        read.time = 29;
        read.ap = ap;
        read.band = "5";
        read.channel = channel;
        read.from = 22;
        read.to = 28;
        for (const auto n : frames) {
            MistRadioClients::Client client;
            client.frames = n;
            client.sentAgain = double(n) / 1000;
            client.snr = 20;
            read.clients.push_back(client);
        }
        return read;
    };
    series.radioClients = std::vector<MistRadioClients>{radioRead(storyAP2, 36, {150, 200, 20}), radioRead(storyAP1, 36, {150, 150, 150, 150}),
                            radioRead(storyAP2, 40, {150, 150, 150, 150, 150})};
    MistAPEvent radar;
    radar.kind = MistAPEvent::Kind::radar;
    radar.ap = storyAP2;
    radar.seen = 27;
    radar.time = 26;
    radar.band = "5";
    radar.preChannel = 52;
    radar.channel = 36;
    series.apEvents = std::vector<MistAPEvent>{radar};
    series.wlanReads = std::vector<MistWLANSettings>{wlanRead(1, 3000)};

    const auto facts = finished(s, window, series);
    // Half the stretch from 10 s to 30 s: 200 packets and 50 sent again, 50 of 250 transmissions.
    ASSERT_TRUE(facts.mistSentAgain);
    EXPECT_DOUBLE_EQ(*facts.mistSentAgain, 0.2);
    ASSERT_TRUE(facts.mistLoad);
    EXPECT_DOUBLE_EQ(facts.mistLoad->all, 40);
    ASSERT_TRUE(facts.radioClients);
    EXPECT_EQ(facts.radioClients->clients, 3);
    EXPECT_EQ(facts.radioClients->counted, 2);
    EXPECT_EQ(facts.radioClients->sentAgain, (std::vector<double>{0.15, 0.2}));
    ASSERT_EQ(facts.apEvents.size(), 1u);
    EXPECT_EQ(facts.apEvents[0].time, 26 + offset);
    ASSERT_TRUE(facts.apChannelChange);
    EXPECT_EQ(facts.apChannelChange->time, 26 + offset);
    EXPECT_EQ(facts.clientLimit, series.clientLimit());

    // The same numbers as the window's view alone: no load and no radio clients, the share from
    // the view's own stretches.
    const auto history = std::make_shared<const HintFacts::History>(HintFacts::History::collect(s.analyzer));
    const MistView view = *series.parsed().view(std::nullopt);
    auto alone = HintFacts::collect(s.analyzer, window, view, HintConfiguration::defaults(), ahead(), history);
    alone.finish(s.analyzer, *history, HintConfiguration::defaults(), ahead());
    EXPECT_EQ(alone.mistSentAgain, facts.mistSentAgain);
    EXPECT_FALSE(alone.mistLoad);
    EXPECT_FALSE(alone.radioClients);
    EXPECT_EQ(alone.apEvents, facts.apEvents);
}

TEST(MistSeriesFacts, AReasonReportedInALaterPoll) {
    auto s = roamingSession();
    // A protected deauthentication from AP2 whose reason the frame hid.
    s.disconnect(39.5, false, std::nullopt, false, true, storyAP2);
    const double macTime = 39.5 - offset;
    struct Case {
        std::string name;
        std::string type;
        double time;
        std::optional<int> reason;
        std::optional<MACAddress> bssid;
        bool later;
    };
    const std::vector<Case> cases = {
        {"3 s away", "CLIENT_DEAUTHENTICATED", macTime + 3, 3, storyAP2, true},
        {"3.1 s away", "CLIENT_DEAUTHENTICATED", macTime - 3.1, 3, storyAP2, false},
        {"the other kind", "CLIENT_DEASSOCIATED", macTime, 3, storyAP2, false},
        {"without a reason", "CLIENT_DEAUTHENTICATED", macTime, std::nullopt, storyAP2, false},
        {"another AP", "CLIENT_DEAUTHENTICATED", macTime, 3, storyAP1, false},
        {"no BSSID", "CLIENT_DEAUTHENTICATED", macTime, 3, std::nullopt, true},
    };
    for (const auto& c : cases) {
        MistSeries series;
        series.samples = {poll(10, -60), poll(300, std::nullopt, {disconnectEvent(c.type, c.time, c.reason, c.bssid)})};
        const auto facts = finished(s, TimeWindow{30, 40}, series);
        const auto found = std::find_if(facts.disconnects.begin(), facts.disconnects.end(),
                                        [](const auto& d) { return d.time == 39.5; });
        ASSERT_NE(found, facts.disconnects.end()) << c.name;
        EXPECT_FALSE(found->reason) << c.name;
        EXPECT_EQ(found->reasonInLaterPoll, c.later) << c.name;
    }
}

TEST(MistSeriesFacts, AWindowsPollsShowTheServingAPRestarting) {
    const auto s = roamingSession();
    auto withUptime = [](MistAPRead read, double uptime) {
        read.uptime = uptime;
        return read;
    };
    MistSeries series;
    series.samples = {poll(5, -60), poll(29, -62)};
    // AP2 restarted at 27 s on the Mac's clock, 31 s on the sensor's: inside the window [24, 34].
    series.apReads = std::vector<MistAPRead>{withUptime(apRead(2, storyAP1), 1000), withUptime(apRead(12, storyAP2), 5000),
                                             apRead(15, storyAP1), withUptime(apRead(29, storyAP2), 2)};
    const auto facts = finished(s, TimeWindow{24, 34}, series);
    ASSERT_TRUE(facts.mist);
    // The view holds the reads of the window and AP2's first read to compare the latest with.
    std::vector<double> viewed;
    for (const auto& read : facts.mist->apReads) viewed.push_back(read.time);
    EXPECT_EQ(viewed, (std::vector<double>{12, 15, 29}));
    ASSERT_TRUE(facts.apReads);
    ASSERT_EQ(facts.apReads->size(), 2u);
    EXPECT_EQ(facts.apReads->front().time, 12);
    EXPECT_EQ(facts.apReads->back().time, 29);
    ASSERT_EQ(facts.apRestarts.size(), 1u);
    EXPECT_DOUBLE_EQ(facts.apRestarts[0].time, 27 + offset);
    EXPECT_EQ(facts.apRestarts[0].ap, storyAP2);
}

TEST(MistSeriesFacts, AReasonKnownByTheWindowsEndFillsTheDisconnect) {
    auto s = roamingSession();
    s.disconnect(39.5, false, std::nullopt, false, true, storyAP2);
    struct Case {
        double pollTime; // Mac clock; the window ends at 36 s on it
        bool fromMist;
    };
    for (const auto& c : {Case{36, true}, Case{37, false}}) {
        MistSeries series;
        series.samples = {poll(10, -60), poll(c.pollTime, std::nullopt,
                                              {disconnectEvent("CLIENT_DEAUTHENTICATED", 39.5 - offset, 3, storyAP2)})};
        const auto facts = finished(s, TimeWindow{30, 40}, series);
        const auto found = std::find_if(facts.disconnects.begin(), facts.disconnects.end(),
                                        [](const auto& d) { return d.time == 39.5; });
        ASSERT_NE(found, facts.disconnects.end()) << c.pollTime;
        EXPECT_EQ(found->reasonFromMist, c.fromMist) << c.pollTime;
        EXPECT_EQ(found->reason, c.fromMist ? std::optional<std::int64_t>(3) : std::nullopt) << c.pollTime;
        // Known only later, the reason still shows as one a later poll brought.
        EXPECT_EQ(found->reasonInLaterPoll, !c.fromMist) << c.pollTime;
    }
}
