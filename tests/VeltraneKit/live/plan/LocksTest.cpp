// capB's three states: locked, looking for a pending roam target, sweeping context channels.

#include "PlanHarness.hpp"

#include "live/plan/locks/LockPlanner.hpp"

#include <gtest/gtest.h>

namespace veltrane::testing {
namespace {

using M = LivePlan::Milestone;

// Changes the network name alone, so the BSS keeps its channel and other elements but no longer
// belongs to the client's network and cannot become capB's lock.
Elements otherNetwork(Elements elements) {
    elements.ssid = SSID{{'c', 'a', 'f', 'e'}};
    return elements;
}

// The focus commands from the frame that placed the client on ap1.
std::vector<Command> discover(PlanHarness& h) {
    // Beacons, options and refused primaries must be set on h before this call, because the locks
    // are chosen in the step of the third uplink frame.
    h.start();
    h.frame(h.uplink(ap1, 5180));
    h.frame(h.uplink(ap1, 5180));
    auto commands = h.frame(h.uplink(ap1, 5180));
    // The milestone is reported after the commands were collected, so whatever this step returns
    // is not in the result.
    h.step(Event::Reached{M::focus});
    return commands;
}

// The commands after the capA tune: capB's part of the step and the captures.
std::vector<Command> afterCapA(const std::vector<Command>& commands) {
    // stopSweep, discovered, stopCaptures, the capA tune.
    return {commands.begin() + 4, commands.end() - 1};
}

// capA already listens on 5180, so a target there would bring capB nothing new. The planner's own
// choice stands, ap2 on 2437, but the step still sends the tune, the lock and both captures again.
TEST(PlanLocks, ARoamTargetOnCapAsPrimaryIsIgnored) {
    PlanHarness h;
    h.focus();
    // Copied before the step, so the expected lock is the earlier one and not whatever the step
    // leaves behind.
    const auto before = h.plan.proposal;
    const auto commands = h.step(Event::Target{RoamTarget{channel(5180), "desk", {ap1}}});
    const auto focus = h.focusFilter(ap1, ap2);
    EXPECT_EQ(commands, (std::vector<Command>{tune(Radio::capB, 2437, 20, 2437, "the same SSID on 2.4 GHz"), locked(before),
                                              stopCaptures(), capture(Radio::capA, Kind::focus, focus, ap2),
                                              capture(Radio::capB, Kind::focus, focus, ap2)}));
    EXPECT_FALSE(h.plan.pendingTarget);
}

// The target passes through two locks. While ap3 is not in the table capB is locked on the bare
// channel 5500, and once a batch with a management frame from capB ends, the lock gets ap3's
// BSSID.
TEST(PlanLocks, ATargetWhoseBSSIsUnknownWaitsUntilCapBHearsIt) {
    PlanHarness h;
    h.focus();
    const RoamTarget hall{channel(5500), "hall", {ap3}};
    const auto commands = h.step(Event::Target{hall});
    const auto onChannel = LockPlanner::targetLock(hall, ap1, h.analyzer.table.entries);
    ASSERT_TRUE(onChannel);
    ASSERT_FALSE(onChannel->bssid());
    // Until the BSS is known there is no neighbour to filter for: capA's focus filter names ap1
    // alone, and capB captures with the context filter so that it can hear an unknown AP's beacon.
    EXPECT_EQ(commands, (std::vector<Command>{tune(Radio::capB, 5500, 20, 5500, "chosen roam target hall"),
                                              locked(LockProposal{h.plan.proposal.capA, onChannel}), stopCaptures(),
                                              capture(Radio::capA, Kind::focus, h.focusFilter(ap1, std::nullopt)),
                                              capture(Radio::capB, Kind::context, h.contextFilter())}));
    // A target is either pending or resolved. It stays in pendingTarget with roamTarget empty,
    // which also keeps the plan from being ready, until the lock has a BSSID.
    EXPECT_EQ(h.plan.pendingTarget, hall);
    EXPECT_FALSE(h.plan.roamTarget);
    EXPECT_EQ(h.plan.notReadyReason(h.analyzer), "capB still looks for a roam target");

    // A batch without a management frame on capB does not look.
    h.hear(FrameBuilder::beacon(ap3, labElements(100)).frequency(5500), Radio::capB);
    // ap3 is already in the table here, as the analyzer heard the beacon, but the plan itself was
    // given no frame step and so has no reason to look again.
    EXPECT_TRUE(h.framesTaken().empty());
    // ap3's beacon on capB resolves it; the tune would be the same, so only the report follows.
    h.frame(FrameBuilder::beacon(ap3, labElements(100)).frequency(5500), Radio::capB);
    const auto resolved = h.framesTaken();
    // The same call as before now gives a BSSID because the table has ap3. An equal tune means
    // that capB is not tuned a second time.
    const auto onBSS = LockPlanner::targetLock(hall, ap1, h.analyzer.table.entries);
    ASSERT_TRUE(onBSS && onBSS->bssid());
    ASSERT_EQ(onBSS->tune(), onChannel->tune());
    const auto focus = h.focusFilter(ap1, ap3);
    EXPECT_EQ(resolved, (std::vector<Command>{locked(LockProposal{h.plan.proposal.capA, onBSS}), stopCaptures(),
                                              capture(Radio::capA, Kind::focus, focus, ap3),
                                              capture(Radio::capB, Kind::focus, focus, ap3)}));
    EXPECT_FALSE(h.plan.pendingTarget);
    EXPECT_EQ(h.plan.roamTarget, ap3);
}

// A refused primary rules out the planner's lock, but it rules out a target only when no planner
// lock is left. With 5500 refused, the lock on 2437 exists and the target replaces it. With 2437
// refused as well there is nothing to replace, and capB sweeps.
TEST(PlanLocks, RefusedPrimariesAndTargets) {
    const RoamTarget hall{channel(5500), "hall", {ap3}};
    struct Case {
        const char* name;
        std::set<int> refused;
        std::optional<RoamTarget> target;
        std::optional<int> capB; // the primary capB locks on; none: it sweeps context channels
    };
    const std::vector<Case> cases{
        {"the planner's lock", {}, std::nullopt, 2437},
        {"a refused planner lock", {2437}, std::nullopt, std::nullopt},
        {"a target", {}, hall, 5500},
        {"a target on a refused primary still replaces the planner's lock", {5500}, hall, 5500},
        {"a refused target without a planner lock", {5500, 2437}, hall, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = planOptions();
        options.roamTarget = c.target;
        PlanHarness h(options);
        h.networks();
        // Set before discovery, since the refusals are consulted when the first locks are chosen.
        h.plan.refusedCapB = c.refused;
        const auto commands = afterCapA(discover(h));
        ASSERT_EQ(h.plan.proposal.capB.has_value(), c.capB.has_value());
        if (c.capB) {
            EXPECT_EQ(h.plan.proposal.capB->channel().primaryMHz, *c.capB);
            // With a lock, capB's part opens with its tune. When it sweeps, no tune is sent and
            // the part opens with the lock report.
            EXPECT_TRUE(is<Command::Tune>(commands.front()));
            EXPECT_FALSE(h.plan.context);
            continue;
        }
        // The proposal holds no lock for capB, and the sweep still visits 2437 and 5500: a refused
        // primary is not taken out of the context channels.
        EXPECT_EQ(commands, (std::vector<Command>{locked(LockProposal{h.plan.proposal.capA, std::nullopt}),
                                                  sweep(Radio::capB, {2412, 2437, 5180, 5500, 5745}),
                                                  update(Update::Context{Radio::capB, 5}), stopCaptures(),
                                                  capture(Radio::capA, Kind::focus, h.focusFilter(ap1, std::nullopt)),
                                                  capture(Radio::capB, Kind::context, h.contextFilter())}));
    }
}

// The empty list is the harness's search channels. With no lock and nothing to sweep, capB gets
// neither a tune nor a sweep, and it captures with the same focus filter as capA instead of the
// context filter.
TEST(PlanLocks, WithoutSearchChannelsCapBStaysIdle) {
    PlanHarness h(planOptions(), {Radio::capA, Radio::capB}, {});
    h.beacon(ap1, wideLab(), 5180);
    const auto focus = h.focusFilter(ap1, std::nullopt);
    const auto commands = afterCapA(discover(h));
    EXPECT_EQ(commands, (std::vector<Command>{locked(LockProposal{h.plan.proposal.capA, std::nullopt}),
                                                            stopCaptures(), capture(Radio::capA, Kind::focus, focus),
                                                            capture(Radio::capB, Kind::focus, focus)}));
    EXPECT_FALSE(h.plan.context);
}

// The plan reconsiders capB at the end of a round, which is the hop to the last channel of the
// current sweep. Hops before it return nothing, even when the table has changed in the meantime.
TEST(PlanLocks, AContextRoundLocksCapBOnceThePlannerSeesAPlace) {
    PlanHarness h;
    h.beacon(ap1, wideLab(), 5180);
    // Another network on 6 GHz: no place for capB, but a channel to sweep.
    h.beacon(ap6, otherNetwork(sixGHzLab(5)), 5975);
    discover(h);
    // The 6 GHz BSS heard before joins the sweep from the start.
    ASSERT_TRUE(h.plan.context);
    // The five search channels and 5975 from the table make six, so 5975 is the hop that closes a
    // round.
    ASSERT_EQ(h.plan.context->channels, channels({2412, 2437, 5180, 5500, 5745, 5975}));
    const auto hop = [](int frequency) {
        SweepHop h0;
        h0.radio = Radio::capB;
        h0.frequency = frequency;
        return Event(Event::Hop{h0});
    };
    // A round that finds no lock and no new 6 GHz channel changes nothing.
    for (const int f : {2412, 2437, 5180, 5500, 5745, 5975}) EXPECT_TRUE(h.step(hop(f)).empty());
    // A new 6 GHz channel widens the sweep at the end of the next round.
    h.beacon(mac("02:00:00:00:0e:05"), otherNetwork(sixGHzLab(9)), 5995, -80, Radio::capB);
    // The beacon above reaches the analyzer's table, and the plan's own set of 6 GHz channels is
    // filled by hand here.
    h.plan.sixGHz.insert(5995);
    for (const int f : {2412, 2437, 5180, 5500, 5745}) EXPECT_TRUE(h.step(hop(f)).empty());
    // The wider sweep is issued whole, not as an addition, and the count reported with it goes
    // from six to seven.
    EXPECT_EQ(h.step(hop(5975)), (std::vector<Command>{sweep(Radio::capB, {2412, 2437, 5180, 5500, 5745, 5975, 5995}),
                                                      update(Update::Context{Radio::capB, 7})}));
    // Once a neighbour is heard the round's end locks capB on it.
    h.beacon(ap3, labElements(100), 5500, -45, Radio::capB);
    // The round now has seven channels, so 5975 no longer closes it. ap3 is already known during
    // these six hops, yet capB waits for 5995.
    for (const int f : {2412, 2437, 5180, 5500, 5745, 5975}) EXPECT_TRUE(h.step(hop(f)).empty());
    const auto commands = h.step(hop(5995));
    ASSERT_TRUE(h.plan.proposal.capB);
    EXPECT_EQ(h.plan.proposal.capB->bssid(), ap3);
    const auto focus = h.focusFilter(ap1, ap3);
    // The sweep must stop before the tune, or capB would go on hopping away from its lock. capA
    // keeps its channel, but its capture restarts too because the filter now includes ap3.
    EXPECT_EQ(commands, (std::vector<Command>{stopSweep(Radio::capB),
                                              Command::Tune{h.plan.proposal.capB->tune(),
                                                            Reason(h.plan.proposal.capB->reason().description())},
                                              locked(h.plan.proposal), stopCaptures(),
                                              capture(Radio::capA, Kind::focus, focus, ap3),
                                              capture(Radio::capB, Kind::focus, focus, ap3)}));
    EXPECT_FALSE(h.plan.context);
    EXPECT_EQ(h.plan.capBBefore, (LivePlan::CapBBefore{std::nullopt, std::nullopt}));
}

// Both cases give capB a lock on 2.4 GHz, and the radio list decides just the reason. ap2's radio
// is listed in each of them, so it is not enough by itself: the list must also hold a radio of the
// serving ap1.
TEST(PlanLocks, MistsRadiosOfTheServingAPMakeAnotherBandTheClientsAP) {
    struct Case {
        const char* name;
        std::vector<MACAddress> radios;
        const char* reason;
    };
    const std::vector<Case> cases{
        // One radio is ap1's (its BSSIDs differ in the lowest four bits), another ap2's.
        {"the serving AP's radios", {mac("02:00:00:00:0a:00"), mac("02:00:00:00:0b:00")},
         "another band of the client\u2019s AP, 2.4 GHz"},
        {"radios of another AP", {mac("02:00:00:00:0c:00"), mac("02:00:00:00:0b:00")}, "the same SSID on 2.4 GHz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlanHarness h;
        h.networks();
        MistLocation place;
        place.bssid = ap1;
        place.channel = channel(5180);
        place.time = 990;
        place.radios = c.radios;
        // The location comes before discovery, so it is at hand when the step that locks capB
        // words its reason.
        h.step(Event::Mist{place});
        discover(h);
        ASSERT_TRUE(h.plan.proposal.capB);
        EXPECT_EQ(h.plan.proposal.capB->reason().description(), c.reason);
    }
}

} // namespace
} // namespace veltrane::testing
