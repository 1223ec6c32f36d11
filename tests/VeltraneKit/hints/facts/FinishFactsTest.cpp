// The second pass over a window's facts: what it takes from the whole session and from the facts
// the builders left.

#include "hints/facts/History.hpp"

#include "SessionFeed.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// Starts from the defaults, so a case names just the settings it depends on.
HintConfiguration configured(const std::function<void(HintConfiguration&)>& change) {
    HintConfiguration configuration = HintConfiguration::defaults();
    change(configuration);
    return configuration;
}

// Runs the second pass on prepared input. A test sets the facts as the builders would leave them,
// feeds the analyzer, and may adjust the collected history before finish reads it.
struct Finishing {
    SessionFeed feed;
    HintFacts facts;
    HintConfiguration configuration = HintConfiguration::defaults();
    // The offset of 3 s is added to Mist times to reach the sensor clock: 1047 becomes 1050.
    ClockModel clock = ClockModel({ClockOffset{3.0, 0.01, 0}});
    std::function<void(HintFacts::History&)> changeHistory = [](HintFacts::History&) {};

    HintFacts finished() {
        auto history = feed.history();
        changeHistory(history);
        // Working on a copy leaves the prepared facts untouched, so a test can change one input
        // and call finished() again. The history is collected anew each time and sees frames and
        // gaps added since.
        HintFacts result = facts;
        result.finish(feed.analyzer, history, configuration, clock);
        return result;
    }
};

// All four parameters share a type, so their order matters: block acks, then MPDUs delivered,
// failed and given up.
BlockAckCounts blockAcks(std::int64_t acks, std::int64_t delivered, std::int64_t failed, std::int64_t givenUp) {
    BlockAckCounts counts;
    counts.blockAcks = acks;
    counts.delivered = delivered;
    counts.failed = failed;
    counts.givenUp = givenUp;
    return counts;
}

} // namespace

// Without a window the success fraction decides and the history's counts are ignored; with a
// window it is the other way round, as the case with 0.9 and too few given up shows.
TEST(FinishFacts, SessionTraffic) {
    struct Case {
        std::string name;
        std::optional<TimeWindow> window;
        std::optional<double> success;
        std::optional<BlockAckCounts> uplink;
        std::function<void(HintConfiguration&)> configure;
        bool traffic;
    };
    const auto defaults = [](HintConfiguration&) {};
    const auto zero = [](HintConfiguration& c) {
        c.minimumMPDUs = 0;
        c.minimumGivenUp = 0;
        c.minimumBlockAcks = 0;
    };
    // The cases sit on both sides of the default minimums: 20 given up suffice and 19 do not; 40 +
    // 10 MPDUs suffice and 40 + 9 do not. With the minimums at zero, one MPDU is still required,
    // so an empty window does not count as traffic.
    const std::vector<Case> cases{
        {"no window: a success fraction", std::nullopt, 0.9, std::nullopt, defaults, true},
        {"no window: none", std::nullopt, std::nullopt, blockAcks(100, 100, 0, 100), defaults, false},
        {"window: given up alone", TimeWindow{0, 10}, std::nullopt, blockAcks(1, 0, 0, 20), defaults, true},
        {"window: too few given up", TimeWindow{0, 10}, 0.9, blockAcks(1, 0, 0, 19), defaults, false},
        {"window: block acks and MPDUs", TimeWindow{0, 10}, std::nullopt, blockAcks(20, 40, 10, 0), defaults, true},
        {"window: too few MPDUs", TimeWindow{0, 10}, std::nullopt, blockAcks(20, 40, 9, 0), defaults, false},
        {"window: zero minimums still need an MPDU", TimeWindow{0, 10}, std::nullopt, blockAcks(0, 0, 0, 0), zero,
         false},
        {"window: zero minimums and one MPDU", TimeWindow{0, 10}, std::nullopt, blockAcks(0, 1, 0, 0), zero, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Finishing f;
        f.facts.window = c.window;
        f.facts.downlinkSuccess = c.success;
        f.configuration = configured(c.configure);
        const auto uplink = c.uplink;
        f.changeHistory = [uplink](HintFacts::History& history) {
            // A case without counts leaves the history as it was collected.
            if (uplink) history.client->blockAcks[Direction::uplink] = *uplink;
        };
        EXPECT_EQ(f.finished().sessionTraffic, c.traffic);
    }
}

TEST(FinishFacts, OverlapsWithGapsInListening) {
    Finishing f;
    f.facts.window = TimeWindow{100, 160};
    // Lost before the window and not found: it overlaps every later window.
    f.feed.analyzer.addSearch({50, 51, std::nullopt, std::nullopt, false});
    f.feed.analyzer.addSleep(80, 100);
    // Only the second from 159 to 160 lies inside the window, and that is enough to set the flag.
    f.feed.analyzer.addAway(159, 170);
    f.feed.analyzer.addDeaf(Radio::capA, false, 120, 130);
    const auto facts = f.finished();
    EXPECT_TRUE(facts.clientSearched);
    EXPECT_FALSE(facts.macAsleep); // ends exactly at the window's start
    EXPECT_TRUE(facts.sensorAway);
    EXPECT_FALSE(facts.radioDeaf); // not the serving radio

    // The span is the same as for the other radio, whose stretch stays in the feed, so the changed
    // result comes from this call alone.
    f.feed.analyzer.addDeaf(Radio::capB, true, 120, 130);
    EXPECT_TRUE(f.finished().radioDeaf);

    // Without a window the builders' flags stand.
    f.facts.window = std::nullopt;
    // These values contradict the feed on purpose: the search added above would set clientSearched
    // if the gaps were still consulted.
    f.facts.macAsleep = true;
    f.facts.clientSearched = false;
    EXPECT_TRUE(f.finished().macAsleep);
    EXPECT_FALSE(f.finished().clientSearched);
}

// A join counts only when it is later than the disconnect, so the one at exactly 100 s is passed
// over and 103.5 gives 3.5 s. With no join, the wait stays open while the capture has covered less
// than the rejoin window: 20 s is short of 20.5, but not of 20.
TEST(FinishFacts, RejoinAfterADisconnect) {
    struct Case {
        std::vector<double> joins;
        double rejoinWindow;
        std::optional<double> rejoinAfter;
        bool awaiting;
    };
    // The session's last frame is 20 s after the disconnect at 100 s.
    const Case cases[] = {
        {{100, 103.5}, 60, 3.5, false},
        {{100}, 20.5, std::nullopt, true},
        {{90}, 20, std::nullopt, false},
    };
    for (const auto& c : cases) {
        Finishing f;
        HintFacts::Disconnect disconnect;
        disconnect.time = 100;
        disconnect.reason = 3;
        HintFacts::Disconnect untimed;
        // Set beforehand, so that a pass that reset entries without a time would be caught.
        untimed.awaitingRejoin = true;
        f.facts.disconnects = {disconnect, untimed};
        f.configuration.rejoinWindow = c.rejoinWindow;
        const auto joins = c.joins;
        f.changeHistory = [joins](HintFacts::History& history) {
            history.client->joins = joins;
            history.last = 120;
        };
        const auto facts = f.finished();
        EXPECT_EQ(facts.disconnects[0].rejoinAfter, c.rejoinAfter);
        EXPECT_EQ(facts.disconnects[0].awaitingRejoin, c.awaiting);
        EXPECT_TRUE(facts.disconnects[1].awaitingRejoin); // without a time it is left alone
    }
}

// A stay is reported when the window has one serving band and the stretch reaches the window's end
// at 160. The one from 130 to 200 gives 70 s, counted to its real end and not cut at the window.
// When the move onto the band was not seen, the start is unknown, so neither a time nor a length
// is given.
TEST(FinishFacts, BandStayAtTheWindowsEnd) {
    using Stretch = HintFacts::History::BandStretch;
    struct Case {
        std::string name;
        std::set<Band> serving;
        Stretch stay;
        std::optional<HintFacts::BandStay> expected;
    };
    const std::vector<Case> cases{
        {"two bands", {Band::ghz24, Band::ghz5}, {100, true, std::nullopt, std::nullopt}, std::nullopt},
        {"ended before the window's end", {Band::ghz24}, {100, true, 150, Band::ghz5}, std::nullopt},
        {"lasting past the window's end", {Band::ghz24}, {130, true, 200, Band::ghz5},
         HintFacts::BandStay{130.0, 70.0, Band::ghz5, false}},
        {"still on 2.4 GHz", {Band::ghz24}, {140, true, std::nullopt, std::nullopt},
         HintFacts::BandStay{140.0, std::nullopt, std::nullopt, true}},
        {"the move was not seen", {Band::ghz24}, {140, false, std::nullopt, std::nullopt},
         HintFacts::BandStay{std::nullopt, std::nullopt, std::nullopt, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Finishing f;
        f.facts.window = TimeWindow{100, 160};
        f.facts.servingBands = c.serving;
        // A leftover value that matches none of the cases: finish has to replace or clear it, or
        // the cases expecting nothing would fail.
        f.facts.setBandStay(HintFacts::BandStay{1.0, 1.0, Band::ghz6, true});
        const auto stay = c.stay;
        f.changeHistory = [stay](HintFacts::History& history) {
            history.bandStays = {stay};
            // The stay that began at 140 has lasted 50 s by this last frame, which is what sets
            // its final flag.
            history.last = 190; // the open stay lasts 50 s or 60 s: short only below 60 s
        };
        EXPECT_EQ(f.finished().bandStay(), c.expected);
    }
}

// A silence that ends just before a search finds the client on another AP is not reported as a
// silence. This calls the builder function directly, without the second pass.
TEST(FinishFacts, SilenceBeforeAnUnseenRoam) {
    struct Case {
        double endBeforeFound;
        bool silence;
    };
    const Case cases[] = {{0.5, false}, {1.5, true}};
    for (const auto& c : cases) {
        SessionFeed s;
        s.beacon(0.5, storyAP1, -50);
        s.join(1, storyAP1);
        s.analyzer.addSearch({60, 61, 70, storyAP2, true});
        ClientSilence::Stretch stretch;
        stretch.since = 50;
        stretch.ap = storyAP1;
        stretch.last = 60;
        stretch.signal = -70;
        // The client is found at 70, so the stretch ends at 69.5 or 68.5; the half-second gap is
        // taken as part of the roam and the 1.5 s one is not.
        stretch.end = 70 - c.endBeforeFound;
        const auto silence = HintFacts::silence(stretch, s.analyzer, HintConfiguration::defaults(), 100);
        EXPECT_EQ(silence.has_value(), c.silence) << c.endBeforeFound;
        if (silence) {
            EXPECT_EQ(silence->time, 50.0);
            // The length runs from 50 to the stretch's last time, 60, while the return is measured
            // to its end: 68.5 - 50 = 18.5.
            EXPECT_EQ(silence->seconds, 10.0);
            EXPECT_EQ(silence->backAfter, 18.5);
            EXPECT_FALSE(silence->awaitingReturn);
            EXPECT_TRUE(silence->clientSignal);
        }
    }
}

// Protected data after the failed login at 50 shows that the client got connected later, so all
// four leftovers go together. Data at 40 came before it and proves nothing about it, so they stay.
TEST(FinishFacts, ALaterConnectionClearsTheLoginLeftovers) {
    struct Case {
        std::string name;
        double protectedData;
        bool cleared;
    };
    const std::vector<Case> cases{{"protected data later", 60, true}, {"protected data earlier", 40, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Finishing f;
        f.feed.beacon(0.5, storyAP1, -50);
        f.feed.join(1, storyAP1);
        f.feed.add(FrameBuilder::data(storyAP1, storyClient, storyAP1).isProtected().tid(0).time(c.protectedData));
        f.facts.eapClientLeft = 50;
        f.facts.eapClientHeard = true;
        f.facts.unansweredJoins = 2;
        f.facts.unansweredJoinTime = 50;
        const auto facts = f.finished();
        EXPECT_EQ(facts.eapClientLeft.has_value(), !c.cleared);
        EXPECT_EQ(facts.eapClientHeard, !c.cleared);
        EXPECT_EQ(facts.unansweredJoins, c.cleared ? 0 : 2);
        EXPECT_EQ(facts.unansweredJoinTime.has_value(), !c.cleared);
    }
}

// Mist times are moved to the sensor clock before they are compared with the window, and the
// events and samples are then reduced to the facts of this window.
TEST(FinishFacts, MistFactsFromTheWindowsView) {
    Finishing f;
    f.facts.window = TimeWindow{1000, 1100};
    f.facts.servingBands = {Band::ghz5};
    MistView view;
    MistAPEvent radar;
    radar.kind = MistAPEvent::Kind::radar;
    radar.ap = storyAP1;
    radar.time = 1047; // 1050 on the sensor clock
    radar.preChannel = 52;
    radar.channel = 36;
    MistAPEvent far = radar;
    // Without the offset, 1697.5 would still be within 1100 + 600, so this event also checks that
    // the clock is applied.
    far.time = 1697.5; // 1700.5: beyond 600 s after the span
    view.apEvents = {radar, far};
    MistClientLimit limit;
    limit.shared = true;
    view.clientLimit = limit;
    MistView::SentAgain sample;
    // Shifted by 3 s, the sample covers 1000 to 1100, exactly the window.
    sample.from = 997;
    sample.to = 1097;
    sample.fraction = 0.25;
    view.sentAgain = {sample};
    f.facts.mist = std::make_shared<const MistView>(view);
    const auto facts = f.finished();
    EXPECT_EQ(facts.apEvents.size(), 1u);
    ASSERT_TRUE(facts.apChannelChange);
    EXPECT_EQ(facts.apChannelChange->time, 1050.0);
    EXPECT_EQ(facts.clientLimit, limit);
    EXPECT_EQ(facts.mistSentAgain, 0.25);
    // The view holds nothing for these two, so they stay absent instead of becoming zeros.
    EXPECT_FALSE(facts.radioClients);
    EXPECT_FALSE(facts.mistLoad);
}
