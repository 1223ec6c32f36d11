// The focus step: hearing the client, following it, the reconnect filter, searches started by
// silence, the session's duration, detaching and reattaching.

#include "PlanHarness.hpp"

#include "live/plan/locks/LockPlanner.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace veltrane::testing {
namespace {

using M = LivePlan::Milestone;

// Finds a SearchStarted at any position, so callers can ask whether silence began a search without
// pinning the other commands of the step.
bool startsSearch(const std::vector<Command>& commands) {
    return std::any_of(commands.begin(), commands.end(), [](const Command& c) { return is<Command::SearchStarted>(c); });
}

// The edges of the channel are exclusive. Without a centre, 20 MHz at 5180 spans 5160 to 5200, so
// 5190 counts and 5200 does not. With the centre 5210, 80 MHz spans 5170 to 5250, so 5245 counts
// and 5250 does not.
TEST(PlanFocus, AClientFrameCountsOnlyInsideItsBSSsChannel) {
    struct Case {
        const char* name;
        ChannelInfo channel; // ap3's, as the table holds it
        int frequency;
        bool counts;
    };
    const std::vector<Case> cases{
        // Without a centre the whole width either side of the primary counts.
        {"20 MHz at 5180 without a centre, heard on 5200", ChannelInfo::make(Band::ghz5, 36, 20), 5200, false},
        {"20 MHz at 5180 without a centre, heard on 5190", ChannelInfo::make(Band::ghz5, 36, 20), 5190, true},
        {"80 MHz around 5210, heard on 5250", ChannelInfo::make(Band::ghz5, 36, 80, 5210), 5250, false},
        {"80 MHz around 5210, heard on 5245", ChannelInfo::make(Band::ghz5, 36, 80, 5210), 5245, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlanHarness h;
        h.focus();
        h.beacon(ap3, labElements(36), 5180);
        // A BSS whose beacons gave no centre.
        h.analyzer.table.entries.at(ap3).channel = c.channel;
        // The clock moves on from the 1000 of the focus, so a hearing that counted shows as 1010
        // and an ignored frame leaves the old time standing.
        h.now = 1010;
        h.frame(h.uplink(ap3, c.frequency));
        EXPECT_EQ(h.plan.heard->mac, c.counts ? 1010 : 1000);
        // The last BSS moves together with the hearing: a frame that does not count must leave it
        // on ap1, or the plan would believe in a roam that was mere leakage.
        EXPECT_EQ(h.plan.lastBSS->bssid, c.counts ? ap3 : ap1);
    }
}

// The order of the three frames matters. The first legacy frame is ignored, the HE frame then
// vouches for ap3 on 5500, and from then on a frame like the first one counts.
TEST(PlanFocus, ALegacyFrameToABSSOfUnknownChannelCountsOnlyWhereItWasDecodedWide) {
    PlanHarness h;
    h.focus();
    h.now = 1010;
    // ap3's channel is unknown; a legacy 6 Mbit/s frame may be leakage from a neighbouring channel.
    h.frame(h.uplink(ap3, 5500).phy(5).dataRate(6));
    EXPECT_EQ(h.plan.heard->mac, 1000);
    h.frame(h.uplink(ap3, 5500).he(7));
    EXPECT_EQ(h.plan.heard->mac, 1010);
    // Now that capA decoded ap3 wide on 5500, its legacy frames there count too.
    h.now = 1020;
    h.frame(h.uplink(ap3, 5500).phy(5).dataRate(6));
    EXPECT_EQ(h.plan.heard->mac, 1020);
}

// A focus on ap1 with capB sweeping context channels: ap2 is not heard, so capB has no lock.
PlanHarness sweepingCapB() {
    PlanHarness h;
    h.beacon(ap1, wideLab(), 5180);
    h.start();
    // Three uplink frames place the client on ap1 and end discovery.
    for (int i = 0; i < 3; ++i) h.frame(h.uplink(ap1, 5180));
    // The harness does not answer the plan's marks by itself, so the milestone has to be reported
    // here before the focus counts as begun.
    h.step(Event::Reached{M::focus});
    return h;
}

// capB may take the client away from capA's channel after three of its frames to the same BSS, and
// the move is made when the batch ends, not at the third frame. The whole move is one step: a
// search is opened and closed, capA tunes to ap3, and capB gives up its sweep for ap1.
TEST(PlanFocus, CapAFollowsTheClientThatCapBHeardElsewhere) {
    auto h = sweepingCapB();
    ASSERT_TRUE(h.plan.context);
    ASSERT_FALSE(h.plan.proposal.capB);
    h.beacon(ap3, labElements(100), 5500, -40, Radio::capB);
    h.now = 1020;
    h.frame(h.uplink(ap3, 5500), Radio::capB);
    h.frame(h.uplink(ap3, 5500), Radio::capB);
    // capB's frames are tallied per BSS in elsewhere, apart from the hearing, so they do not
    // postpone the silence that starts a search.
    EXPECT_EQ(h.plan.elsewhere.at(ap3).frames, 2);
    EXPECT_EQ(h.plan.heard->mac, 1000) << "capB's word alone is no hearing";
    EXPECT_TRUE(h.framesTaken().empty()) << "two frames are not enough";

    h.now = 1021;
    // The frame carries its own time, 1021.25, which differs from the plan's clock of 1021, so the
    // expectations below can tell the two clocks apart.
    h.frame(h.uplink(ap3, 5500).time(1021.25), Radio::capB);
    h.now = 1022;
    const auto commands = h.framesTaken();

    const auto ap3Channel = *h.analyzer.table.entries.at(ap3).channel;
    // Lost when last heard on capA's channel; begun at the newest frame of the focus, capB's.
    SessionMetadata::Search started = SessionMetadata::Search::beginning(1000, 1022);
    started.followed = true;
    // The analyzer's search is written in frame time, which runs 0.5 s ahead of the plan's clock
    // here: last heard at 1000.5, begun at capB's newest frame, 1021.25.
    SessionAnalyzer::ClientSearch clientSearch{1000.5, 1021.25, std::nullopt, std::nullopt, true};
    auto ended = started;
    // The frame time 1021.25 less the clock offset of 0.5 gives 1020.75. The end of the search is
    // the time of the step instead, 1022.
    ended.found = 1020.75;
    ended.bssid = ap3;
    ended.ended = 1022;
    auto clientEnded = clientSearch;
    clientEnded.found = 1021.25;
    clientEnded.bssid = ap3;
    LockProposal proposal;
    proposal.capA.emplace(Radio::capA, ap3, ap3Channel, LockProposal::Reason::Serving{});
    // This refers to the plan after the step, so the lock's wording comes from the plan itself,
    // while the tune expected below, 5180 with 80 MHz around 5210, is spelled out.
    const auto& neighbour = h.plan.proposal.capB;
    ASSERT_TRUE(neighbour) << "capB locks on ap1, now a neighbour";
    proposal.capB = neighbour;
    const auto focus = h.focusFilter(ap3, ap1);
    // The order is part of the contract: the old captures stop before any radio is retuned, capB's
    // sweep stops before its tune, and the new captures start after both locks are reported.
    EXPECT_EQ(commands, (std::vector<Command>{
                            warning("capB heard the client on 5 GHz ch 100. capA follows"),
                            stopCaptures(),
                            Command::SearchStarted{started, clientSearch},
                            Command::SearchEnded{ended, clientEnded},
                            update(Update::Discovered{ap3, ap3Channel}),
                            tune(Radio::capA, 5500, 20, 5500, Reason::serving()),
                            stopSweep(Radio::capB),
                            tune(Radio::capB, 5180, 80, 5210, Reason(neighbour->reason().description())),
                            locked(proposal),
                            stopCaptures(),
                            capture(Radio::capA, Kind::focus, focus, ap1),
                            capture(Radio::capB, Kind::focus, focus, ap1),
                        }));
    EXPECT_EQ(h.plan.focus->serving, ap3);
    EXPECT_TRUE(h.plan.elsewhere.empty());
    EXPECT_FALSE(h.plan.context);
    // The pair holds the step's time on the plan's clock and the time of the newest frame, so the
    // two values need not differ by the usual 0.5.
    EXPECT_EQ(h.plan.heard, (LivePlan::Heard{1022, 1021.25}));
}

// A single frame on capA's channel throws the tally away, so capB's frames from before it cannot
// add up with later ones to the three that make capA follow.
TEST(PlanFocus, AClientFrameOnCapAsChannelEmptiesElsewhere) {
    auto h = sweepingCapB();
    h.beacon(ap3, labElements(100), 5500, -40, Radio::capB);
    h.frame(h.uplink(ap3, 5500), Radio::capB);
    ASSERT_EQ(h.plan.elsewhere.size(), 1u);
    h.frame(h.uplink(ap1, 5180));
    EXPECT_TRUE(h.plan.elsewhere.empty());
}

// The limit is inclusive: with the last hearing at 1000, a tick at 1059 does nothing and one at
// 1060 starts the search.
TEST(PlanFocus, SilenceStartsASearchAfterSearchAfter) {
    struct Case {
        const char* name;
        double quiet;
        bool searches;
    };
    for (const auto& c : std::vector<Case>{{"59 s", 59, false}, {"60 s", 60, true}}) {
        SCOPED_TRACE(c.name);
        PlanHarness h;
        h.focus();
        h.now = 1000 + c.quiet;
        EXPECT_EQ(startsSearch(h.tick()), c.searches);
        EXPECT_EQ(h.plan.focus->search.has_value(), c.searches);
    }
    auto options = planOptions();
    // Without a limit silence never starts a search: 4000 s after the last hearing the tick still
    // returns no command.
    options.searchAfter.reset();
    PlanHarness never(options);
    never.focus();
    never.now = 5000;
    EXPECT_TRUE(never.tick().empty());
}

// Time asleep must not count as the client's silence. The wake at 1059 becomes the last hearing,
// so at 1118 the client has been quiet for 59 s and not for 118 s, and no search starts.
TEST(PlanFocus, AWakeRestartsTheClientsSilence) {
    PlanHarness h;
    h.focus();
    h.now = 1059;
    EXPECT_EQ(h.step(Event::Woke{3000}), std::vector<Command>{checkLink()});
    EXPECT_EQ(h.plan.heard, (LivePlan::Heard{1059, 1059.5}));
    h.now = 1118;
    EXPECT_FALSE(startsSearch(h.tick()));
    // The wake asked for a link check, and a negative answer ends in a failure for capA instead of
    // a search.
    EXPECT_EQ(h.step(Event::LinkChecked{false}), std::vector<Command>{fail(LiveError::ConnectionDropped{Radio::capA})});
}

TEST(PlanFocus, TheReconnectFilterWaitsForTheLinkMACs) {
    auto options = planOptions();
    options.bssid = ap1;
    options.mldAfter = 5;
    PlanHarness h(options);
    h.networks();
    h.start();
    // The client never sends from its own address: ap1's beacon ends discovery.
    h.frame(FrameBuilder::beacon(ap1, wideLab()).frequency(5180));
    h.step(Event::Reached{M::focus});
    ASSERT_TRUE(h.plan.focus);
    EXPECT_FALSE(h.plan.transmitted);
    // Never heard yet: the focus counts as the last hearing.
    EXPECT_EQ(h.plan.heard, (LivePlan::Heard{1000, 1000.5}));

    h.now = 1004;
    // The wait runs from the focus at 1000 with mldAfter at 5, so 1004 is too early and 1005
    // switches the filter on.
    EXPECT_TRUE(h.tick().empty());
    h.now = 1005;
    const auto on = h.tick();
    const auto join = h.joinFilter(ap1, ap2);
    EXPECT_EQ(on, (std::vector<Command>{update(Update::Reconnect{true}), stopCaptures(),
                                        capture(Radio::capA, Kind::reconnect, join, ap2),
                                        capture(Radio::capB, Kind::reconnect, join, ap2)}));
    EXPECT_TRUE(h.plan.focus->reconnecting);
    EXPECT_EQ(h.plan.notReadyReason(h.analyzer), "the reconnect filter waits for the client\u2019s link MACs");

    // However long the client stays quiet, no search while its link addresses are unknown.
    for (double t = 1070; t < 2000; t += 100) {
        // The first of these ticks is already 70 s after the last hearing, past the default limit
        // of 60 s, so it is the unknown link addresses that hold the search back.
        h.now = t;
        EXPECT_TRUE(h.tick().empty());
    }
    // Its association request (heard by the analyzer) tells them: the next batch rebuilds the
    // focus captures, and silence may now start a search.
    h.hear(FrameBuilder::management(FrameType::associationRequest, ap1, planClient, ap1).frequency(5180));
    ASSERT_TRUE(LivePlan::linkMACsKnown(h.analyzer));
    const auto focus = h.focusFilter(ap1, ap2);
    EXPECT_EQ(h.framesTaken(), (std::vector<Command>{stopCaptures(), capture(Radio::capA, Kind::focus, focus, ap2),
                                                     capture(Radio::capB, Kind::focus, focus, ap2)}));
    // The focus goes back to its normal filter, yet the plan's reconnect setting stays on:
    // learning the addresses ends the wait but does not switch the option off.
    EXPECT_FALSE(h.plan.focus->reconnecting);
    EXPECT_TRUE(h.plan.reconnect);
    // The clock still stands at 1970 from the loop, so the silence since 1000 is long past the
    // limit and the first tick after the addresses are known starts the search.
    EXPECT_TRUE(startsSearch(h.tick()));
}

// The three frames that complete discovery do not switch the filter off, since the captures begin
// with it. The fourth frame, the first one after the focus, does.
TEST(PlanFocus, TheClientsOwnFrameSwitchesTheReconnectFilterOff) {
    auto options = planOptions();
    options.reconnect = true;
    PlanHarness h(options);
    h.networks();
    h.start();
    h.frame(h.uplink(ap1, 5180));
    h.frame(h.uplink(ap1, 5180));
    const auto discovered = h.frame(h.uplink(ap1, 5180));
    // The session began with the join filter; the discovery frames were the client's own.
    ASSERT_TRUE(std::any_of(discovered.begin(), discovered.end(), [](const Command& c) {
        return is<Command::Capture>(c) && std::get<Command::Capture>(c.value).kind == Kind::reconnect;
    }));
    const auto off = h.frame(h.uplink(ap1, 5180));
    const auto focus = h.focusFilter(ap1, ap2);
    EXPECT_EQ(off, (std::vector<Command>{update(Update::Reconnect{false}), stopCaptures(),
                                         capture(Radio::capA, Kind::focus, focus, ap2),
                                         capture(Radio::capB, Kind::focus, focus, ap2)}));
}

// The plan compares the analyzer's addresses with those its captures were built for. Only a
// difference rebuilds them, so the same event a second time yields nothing.
TEST(PlanFocus, NewAddressesRebuildTheCapturesOutsideASearch) {
    PlanHarness h;
    h.focus();
    const auto link = mac("02:00:00:00:00:c2");
    h.analyzer.client->addClientAddress(link);
    const auto focus = h.focusFilter(ap1, ap2);
    EXPECT_EQ(h.step(Event::AddressesChanged{}),
              (std::vector<Command>{update(Update::Learned{{link}}), stopCaptures(),
                                    capture(Radio::capA, Kind::focus, focus, ap2),
                                    capture(Radio::capB, Kind::focus, focus, ap2)}));
    EXPECT_EQ(h.plan.focus->known, (std::set<MACAddress>{planClient, link}));
    EXPECT_TRUE(h.step(Event::AddressesChanged{}).empty());

    // After 100 s of silence a search is running. An address learned now causes no command,
    // because the focus captures are not to be rebuilt in the middle of a search.
    h.now = 1100;
    h.tick();
    ASSERT_TRUE(h.plan.focus->search);
    h.analyzer.client->addClientAddress(mac("02:00:00:00:00:c3"));
    EXPECT_TRUE(h.step(Event::AddressesChanged{}).empty());
}

TEST(PlanFocus, DetachingNeedsAReadyPlanButADropAlwaysDetaches) {
    PlanHarness h;
    h.focus();
    ASSERT_EQ(h.plan.notReadyReason(h.analyzer), std::nullopt);
    // A copy taken while the plan is ready lets both halves start from the same state, as
    // detaching changes h itself.
    auto searching = h;
    EXPECT_EQ(h.step(Event::Detached{}), std::vector<Command>{stopCaptures()});
    EXPECT_TRUE(h.plan.detached);
    EXPECT_EQ(h.plan.notReadyReason(h.analyzer), "the sensor is detached");

    searching.now = 1060;
    searching.tick();
    ASSERT_TRUE(searching.plan.focus->search);
    // A request to detach is turned down without a command while a search runs. A drop has already
    // happened, so it cannot be turned down and stops the captures in any case.
    EXPECT_TRUE(searching.step(Event::Detached{}).empty());
    EXPECT_FALSE(searching.plan.detached);
    EXPECT_EQ(searching.step(Event::Dropped{}), std::vector<Command>{stopCaptures()});
    EXPECT_TRUE(searching.plan.detached);
}

TEST(PlanFocus, WhileDetachedOnlyTheDurationEndsTheSession) {
    auto options = planOptions();
    options.duration = 300;
    PlanHarness h(options);
    h.focus();
    h.step(Event::Detached{});
    h.now = 1200;
    // At 1200 the client has been quiet for 200 s, so a tick would start a search if the plan were
    // attached.
    for (const auto& event : {Event(Event::Tick{}), Event(Event::Woke{10}), Event(Event::FramesTaken{}),
                              Event(Event::CaptureEnded{Radio::capA, std::nullopt})})
        EXPECT_TRUE(h.step(event).empty());
    EXPECT_TRUE(h.frame(h.uplink(ap1, 5180)).empty());
    EXPECT_EQ(h.plan.heard->mac, 1000) << "frames while detached are not the plan's";
    // The duration runs on while detached: 1000 plus 300 is 1300, with no pause for the time away.
    h.now = 1300;
    EXPECT_EQ(h.tick(), std::vector<Command>{finish()});
}

// A detached plan must not send commands to the sensor, so the target is merely remembered with a
// flag and the lock on ap3 is made at reattach.
TEST(PlanFocus, ARoamTargetChosenWhileDetachedIsAppliedAtReattach) {
    PlanHarness h;
    h.focus();
    h.beacon(ap3, labElements(100), 5500);
    h.step(Event::Detached{});
    const RoamTarget hall{channel(5500), "hall", {ap3}};
    EXPECT_TRUE(h.step(Event::Target{hall}).empty());
    EXPECT_TRUE(h.plan.retargetAtReattach);

    h.now = 1400;
    const auto commands = h.step(Event::Reattached{});
    const auto chosen = LockPlanner::targetLock(hall, ap1, h.analyzer.table.entries);
    ASSERT_TRUE(chosen);
    // capA's half of the proposal stays as it was, which is why the commands hold a tune for capB
    // alone.
    LockProposal proposal = h.plan.proposal;
    proposal.capB = chosen;
    const auto focus = h.focusFilter(ap1, ap3);
    // No address changed, yet the captures are rebuilt.
    EXPECT_EQ(commands, (std::vector<Command>{tune(Radio::capB, 5500, 20, 5500, "chosen roam target hall"),
                                              locked(proposal), stopCaptures(),
                                              capture(Radio::capA, Kind::focus, focus, ap3),
                                              capture(Radio::capB, Kind::focus, focus, ap3)}));
    EXPECT_FALSE(h.plan.detached);
    EXPECT_FALSE(h.plan.retargetAtReattach);
    // Reattaching counts as a hearing. Otherwise the 400 s since 1000 would start a search at the
    // next tick.
    EXPECT_EQ(h.plan.heard, (LivePlan::Heard{1400, 1400.5}));
}

// The session began at 1000, so the limit of 30 s is not reached at 1029.9 and is reached at
// exactly 1030.
TEST(PlanFocus, TheDurationEndsTheSessionAtATick) {
    auto options = planOptions();
    options.duration = 30;
    PlanHarness h(options);
    h.focus();
    h.now = 1029.9;
    EXPECT_TRUE(h.tick().empty());
    h.now = 1030;
    EXPECT_EQ(h.tick(), std::vector<Command>{finish()});
}

} // namespace
} // namespace veltrane::testing
