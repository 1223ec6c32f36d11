// The discovery step: from a cold start to the focus on the client's BSS.

#include "PlanHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace veltrane::testing {
namespace {

using M = LivePlan::Milestone;

const Reason sameSSIDOn24("the same SSID on 2.4 GHz");

// The locks the step proposes once the client is placed on ap1.
LockProposal ap1Locks(const PlanHarness& h) {
    LockProposal proposal;
    // Both access points must have been heard with a channel before this is called, because their
    // table entries are read directly.
    proposal.capA.emplace(Radio::capA, ap1, *h.analyzer.table.entries.at(ap1).channel, LockProposal::Reason::Serving{});
    proposal.capB.emplace(Radio::capB, ap2, *h.analyzer.table.entries.at(ap2).channel,
                          LockProposal::Reason::OtherBand{Band::ghz24, false});
    return proposal;
}

// Follows the whole step with its exact commands: a sweep, two client frames that change nothing,
// and a third that moves the plan to the focus.
TEST(PlanDiscovery, SweepsThenLocksOnTheClientsBSS) {
    PlanHarness h;
    h.networks();
    EXPECT_EQ(h.step(Event::Start{}), (std::vector<Command>{sweep(Radio::capA, {5180, 5500, 2437}),
                                                             capture(Radio::capA, Kind::discovery, h.contextFilter()),
                                                             mark(M::discovery)}));
    h.step(Event::Reached{M::discovery});
    EXPECT_TRUE(h.frame(h.uplink(ap1, 5180)).empty());
    EXPECT_TRUE(h.frame(h.uplink(ap1, 5180)).empty());
    // The clock moves just before the deciding frame, so the times checked below can only come
    // from that frame and not from the start.
    h.now = 1003;
    const auto commands = h.frame(h.uplink(ap1, 5180));

    const auto focus = h.focusFilter(ap1, ap2);
    // The comparison covers order as well as content: the sweep and the discovery capture stop
    // before the radios are tuned, and the focus captures start only after both tunes and the lock
    // report.
    EXPECT_EQ(commands, (std::vector<Command>{
                            stopSweep(Radio::capA),
                            update(Update::Discovered{ap1, *h.analyzer.table.entries.at(ap1).channel}),
                            stopCaptures(),
                            tune(Radio::capA, 5180, 80, 5210, Reason::serving()),
                            tune(Radio::capB, 2437, 20, 2437, sameSSIDOn24),
                            locked(ap1Locks(h)),
                            stopCaptures(),
                            capture(Radio::capA, Kind::focus, focus, ap2),
                            capture(Radio::capB, Kind::focus, focus, ap2),
                            mark(M::focus),
                        }));
    // The two steps replace each other: discovery is gone once the focus exists.
    EXPECT_FALSE(h.plan.discovery);
    ASSERT_TRUE(h.plan.focus);
    EXPECT_EQ(h.plan.focus->serving, ap1);
    EXPECT_EQ(h.plan.focus->started, 1003);
    EXPECT_EQ(h.plan.focus->known, std::set<MACAddress>{planClient});
    EXPECT_EQ(h.plan.roamTarget, ap2);
    // capB had neither of the two recorded values before the focus took it, since discovery used
    // capA alone.
    EXPECT_EQ(h.plan.capBBefore, (LivePlan::CapBBefore{std::nullopt, std::nullopt}));
    // The client was heard on the sensor's clock, half a second ahead.
    EXPECT_EQ(h.plan.heard, (LivePlan::Heard{1003, 1003.5}));
    // The BSS is stamped with the sensor's time, 1003.5, and not with this computer's 1003.
    EXPECT_EQ(h.plan.lastBSS, (LivePlan::LastBSS{ap1, 1003.5}));
}

// A channel given in the options replaces the sweep with one tune. Three client frames are still
// needed before the plan locks.
TEST(PlanDiscovery, AGivenChannelIsTunedAndNeverSwept) {
    struct Case {
        const char* name;
        SweepChannel given;
        Command tune;
    };
    // The first case shows the defaults: a bare 5180 becomes a 20 MHz tune without a centre. The
    // second passes 80 MHz and centre 5210 through unchanged.
    const std::vector<Case> cases{
        {"without a width: 20 MHz, no centre", channel(5180), tune(Radio::capA, 5180, 20, std::nullopt, Reason::discovery())},
        {"with width and centre", SweepChannel{5180, 80, 5210}, tune(Radio::capA, 5180, 80, 5210, Reason::discovery())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = planOptions();
        options.channel = c.given;
        PlanHarness h(options);
        h.networks();
        EXPECT_EQ(h.start(), (std::vector<Command>{c.tune, capture(Radio::capA, Kind::discovery, h.contextFilter()),
                                                   mark(M::discovery)}));
        // Nothing was swept, so there is no sweep to stop when the client is found.
        EXPECT_TRUE(h.plan.discovery->swept.empty());
        h.frame(h.uplink(ap1, 5180));
        h.frame(h.uplink(ap1, 5180));
        const auto commands = h.frame(h.uplink(ap1, 5180));
        // Stops the test here when the list is empty, since front() on an empty vector is
        // undefined.
        ASSERT_FALSE(commands.empty());
        EXPECT_TRUE(is<Command::Update>(commands.front())) << "no stopSweep before discovered";
        EXPECT_TRUE(std::none_of(commands.begin(), commands.end(), [](const Command& command) {
            return is<Command::StopSweep>(command) || is<Command::Sweep>(command);
        }));
        EXPECT_TRUE(h.plan.focus);
    }
}

// The BSSID from the options decides alone: no count of client frames on another BSS outweighs it,
// and it needs no client frame of its own.
TEST(PlanDiscovery, AGivenBSSIDWinsOverBusierOnes) {
    auto options = planOptions();
    options.bssid = ap3;
    PlanHarness h(options);
    h.networks();
    h.start();
    // Four frames on ap1 choose nothing while the given BSS's channel is unknown.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(h.frame(h.uplink(ap1, 5180)).empty());
    // The frames are still counted. Four is more than the three that would have chosen ap1 without
    // the option.
    EXPECT_EQ(h.plan.discovery->seen.at(ap1), 4);
    // Its beacon alone is enough.
    const auto commands = h.frame(FrameBuilder::beacon(ap3, labElements(100)).frequency(5500), Radio::capA);
    // Guards the index below. Discovered stands second because one command comes before it, as
    // stopSweep does when a sweep is running.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[1], update(Update::Discovered{ap3, *h.analyzer.table.entries.at(ap3).channel}));
    EXPECT_EQ(h.plan.focus->serving, ap3);
}

// The threshold holds for each BSS on its own and not for the total: two frames each on ap1 and
// ap3 make four client frames, yet choose nothing.
TEST(PlanDiscovery, ABSSNeedsThreeClientFrames) {
    struct Case {
        const char* name;
        std::vector<MACAddress> frames; // each an uplink frame to that BSS
        std::optional<MACAddress> chosen;
    };
    const std::vector<Case> cases{
        {"one", {ap1}, std::nullopt},
        {"two", {ap1, ap1}, std::nullopt},
        {"two each on two BSSs", {ap1, ap3, ap1, ap3}, std::nullopt},
        {"three", {ap3, ap1, ap1, ap1}, ap1},
        // Three each before either channel was known: the tie keeps the first in address order.
        {"a tie", {ap3, ap3, ap3, ap1, ap1, ap1}, ap1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlanHarness h;
        h.start();
        // The frames come before any beacon on purpose. Counts build up while no channel is known,
        // so the choice is made later from complete counts and not at the first BSS to reach
        // three.
        for (const auto bssid : c.frames) h.frame(h.uplink(bssid, 5180));
        EXPECT_FALSE(h.plan.focus) << "no channel is known yet";
        // Both BSSs get a channel before the next frame, so the channel cannot decide between
        // them; only the counts and the address order can.
        h.beacon(ap1, wideLab(), 5180);
        h.beacon(ap3, labElements(100), 5500);
        // Any analyzed frame lets the step choose; a stranger's frame adds to no BSS.
        h.frame(FrameBuilder::data(ap1, stranger, ap1).frequency(5180));
        // An assertion, not an expectation: it guarantees that the focus exists before it is
        // dereferenced below.
        ASSERT_EQ(h.plan.focus.has_value(), c.chosen.has_value());
        if (c.chosen) {
            EXPECT_EQ(h.plan.focus->serving, *c.chosen);
        }
    }
}

TEST(PlanDiscovery, FramesOfNoClientAddressPlaceNoOne) {
    PlanHarness h;
    h.networks();
    h.start();
    // Beacons and a stranger's traffic name BSSIDs, but not the client's.
    for (int i = 0; i < 5; ++i) {
        // Five rounds put each kind of frame above the threshold of three, so a kind that was
        // wrongly counted would place the client.
        h.frame(FrameBuilder::beacon(ap1, wideLab()).frequency(5180));
        h.frame(FrameBuilder::data(ap1, stranger, ap1).frequency(5180));
        // This one is addressed to the client, but ap1 sent it. Being the receiver of a probe
        // response does not place the client on that BSS.
        h.frame(FrameBuilder::management(FrameType::probeResponse, planClient, ap1, ap1).frequency(5180));
    }
    EXPECT_FALSE(h.plan.focus);
    // Checked besides the focus, because a wrong count could stay hidden as long as nothing was
    // chosen.
    EXPECT_TRUE(h.plan.discovery->seen.empty());
}

// Time asleep is added to the limit. Without sleep the tick at 1060 is still quiet and the one at
// 1060.5 fails; after 40 s of sleep the same pair is 1100 and 1100.5.
TEST(PlanDiscovery, TheTimeoutCountsWithoutTheMacsSleep) {
    struct Case {
        const char* name;
        std::optional<MACAddress> bssid;
        double slept;
        double quiet; // the last tick without a failure
    };
    const std::vector<Case> cases{
        {"no sleep", std::nullopt, 0, 1060},
        {"40 s asleep", std::nullopt, 40, 1100},
        {"a given BSSID", ap3, 0, 1060},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = planOptions();
        options.bssid = c.bssid;
        PlanHarness h(options);
        h.start();
        // The wake is reported in the middle of the wait, before the limit. It asks for a link
        // check and also extends the wait by the time slept.
        if (c.slept > 0) {
            h.now = 1030;
            EXPECT_EQ(h.step(Event::Woke{c.slept}), std::vector<Command>{checkLink()});
        }
        h.now = c.quiet;
        EXPECT_TRUE(h.tick().empty());
        h.now = c.quiet + 0.5;
        // The error depends on the options: with a given BSSID it says that this BSS's channel was
        // not found, otherwise that the client was not found within 60 s.
        const auto error = c.bssid ? LiveError(LiveError::NoChannel{*c.bssid}) : LiveError(LiveError::ClientNotFound{60});
        EXPECT_EQ(h.tick(), std::vector<Command>{fail(error)});
        // Every later tick fails again until the runner ends the session.
        h.now += 1;
        EXPECT_EQ(h.tick(), std::vector<Command>{fail(error)});
    }
}

// Only capA's hops make up a round, here three channels. At its end the sweep is sent again only
// if a 6 GHz channel that may be tuned has turned up meanwhile.
TEST(PlanDiscovery, HopsAreReportedAndAFullRoundWidensTheSweepOnlyByNewSixGHzChannels) {
    PlanHarness h;
    h.start();
    const auto hop = [&](std::optional<Radio> radio, int frequency) {
        SweepHop h0;
        h0.radio = radio;
        h0.frequency = frequency;
        return h0;
    };
    // capB's hops and hops without a radio are only reported.
    EXPECT_EQ(h.step(Event::Hop{hop(Radio::capB, 2412)}), std::vector<Command>{update(Update::Hop{hop(Radio::capB, 2412)})});
    EXPECT_EQ(h.step(Event::Hop{hop(std::nullopt, 2412)}), std::vector<Command>{update(Update::Hop{hop(std::nullopt, 2412)})});
    // A full round without news: even the third hop gives just its report. Had the two hops above
    // been counted, five would have passed by now and the next round would end two hops early.
    for (const int frequency : {5180, 5500, 2437}) {
        SCOPED_TRACE(frequency);
        EXPECT_EQ(h.step(Event::Hop{hop(Radio::capA, frequency)}),
                  std::vector<Command>{update(Update::Hop{hop(Radio::capA, frequency)})});
    }
    // A 6 GHz BSS the sensor may tune, and one it may not, heard during the next round.
    h.beacon(ap6, sixGHzLab(5), 5975);
    // Heard like ap6, but 6135 must not appear in the widened sweep below.
    h.beacon(stranger, sixGHzLab(37), 6135);
    h.step(Event::Hop{hop(Radio::capA, 5180)});
    h.step(Event::Hop{hop(Radio::capA, 5500)});
    // The third hop ends the round. The new list keeps the three old channels in their order and
    // appends 5975.
    EXPECT_EQ(h.step(Event::Hop{hop(Radio::capA, 2437)}),
              (std::vector<Command>{update(Update::Hop{hop(Radio::capA, 2437)}), sweep(Radio::capA, {5180, 5500, 2437, 5975})}));
    // The count starts again with the widened sweep, so the next round is measured from its first
    // channel.
    EXPECT_EQ(h.plan.discovery->hops, 0);
}

// A wake alone does not end the session. It only asks for a check, and the answer decides: an
// intact link gives no command, a lost one fails with a dropped connection on capA.
TEST(PlanDiscovery, AWakeChecksTheLink) {
    PlanHarness h;
    h.start();
    EXPECT_EQ(h.step(Event::Woke{5}), std::vector<Command>{checkLink()});
    EXPECT_TRUE(h.step(Event::LinkChecked{true}).empty());
    EXPECT_EQ(h.step(Event::LinkChecked{false}), std::vector<Command>{fail(LiveError::ConnectionDropped{Radio::capA})});
}

TEST(PlanModel, WithNeitherDiscoveryNorFocusAStepDoesNothing) {
    PlanHarness h;
    // No focus has been set yet, so removing discovery leaves the plan with no step at all.
    h.plan.discovery.reset();
    // A full copy, because returning no commands is not enough: the events must also leave the
    // plan's state as it was.
    const auto before = h.plan;
    for (const auto& event : {Event(Event::Start{}), Event(Event::Tick{}), Event(Event::Woke{3})}) {
        EXPECT_TRUE(h.step(event).empty());
    }
    EXPECT_EQ(h.plan, before);
}

} // namespace
} // namespace veltrane::testing
