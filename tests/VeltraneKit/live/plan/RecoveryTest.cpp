// Radio recovery: ended captures and sweeps, radio-ups, refused tunes, capB taken out.

#include "PlanHarness.hpp"

#include "live/plan/locks/LockPlanner.hpp"

#include <gtest/gtest.h>

namespace veltrane::testing {
namespace {

// With no error given, the event carries an absent text, not an empty one. The tests that pass a
// text expect to find it again in the failure or in the radio-out message.
Event ended(Radio radio, std::optional<std::string> error = std::nullopt) {
    return Event::CaptureEnded{radio, std::move(error)};
}
// The radio goes in twice, beside the command and inside it, so both agree. The reason ends up in
// parentheses in the warnings, as in "(busy)".
Event refused(Radio radio, int primary, int width, std::optional<int> centre, std::string reason = "busy") {
    return Event::TuneRefused{radio, SensorCommand::Tune{radio, primary, width, centre}, std::move(reason)};
}

// Each radio climbs the same ladder: an end at 1000 and one at 1011 are each answered with a check
// and a restart, one at 1015 with a radio-up, and one at 1016 with giving the radio up. The steps
// depend on each other through the plan's memory of earlier repairs, so their order and times
// matter.
TEST(PlanRecovery, AnEndedCaptureIsCheckedThenRestartedThenBroughtUpOnce) {
    for (const auto radio : allRadios) {
        SCOPED_TRACE(rawValue(radio));
        PlanHarness h;
        h.focus();
        // Built before anything fails. The restart after the check and the one after the radio-up
        // must both equal it, filter and roam target included.
        const auto stored = capture(radio, Kind::focus, h.focusFilter(ap1, ap2), ap2);
        EXPECT_EQ(h.step(ended(radio)), (std::vector<Command>{stopCapture(radio), checkSensor(radio)}));
        EXPECT_EQ(h.step(Event::SensorAnswered{radio, true}), std::vector<Command>{stored});
        // 11 s after the restart it is a new failure: checked again.
        h.now = 1011;
        EXPECT_EQ(h.step(ended(radio)), (std::vector<Command>{stopCapture(radio), checkSensor(radio)}));
        h.step(Event::SensorAnswered{radio, true});
        // Only 4 s after the restart at 1011, so the sensor is not asked again and the next step
        // is a radio-up.
        h.now = 1015;
        EXPECT_EQ(h.step(ended(radio)), std::vector<Command>{radioUp(radio)});
        EXPECT_EQ(h.step(Event::RadioUp{radio, std::nullopt}), std::vector<Command>{stored});
        h.now = 1016;
        // One second after the radio-up the ladder is used up. The error text of this last end is
        // the one reported.
        const auto again = h.step(ended(radio, "no such device"));
        // The session cannot go on without capA, so its loss is a failure and the rest of the loop
        // body, which is about capB going out, does not apply.
        if (radio == Radio::capA) {
            EXPECT_EQ(again, std::vector<Command>{fail(LiveError::CaptureEnded{Radio::capA, "no such device"})});
            continue;
        }
        // The proposal expected after capB leaves: capA's lock as it was, and no lock for capB.
        LockProposal alone;
        alone.capA = h.plan.proposal.capA;
        EXPECT_EQ(again, (std::vector<Command>{
                             stopSweep(Radio::capB), stopCapture(Radio::capB),
                             update(Update::RadioOut{Radio::capB, "its capture ended again after veltrane-radio up: no such device"}),
                             locked(alone)}));
        EXPECT_EQ(h.plan.radios, std::vector<Radio>{Radio::capA});
        EXPECT_FALSE(h.plan.roamTarget);
        // capA carries on alone: the next rebuild has one capture.
        h.analyzer.client->addClientAddress(mac("02:00:00:00:00:c2"));
        // A second client address changes the capture filter, which forces a rebuild. That shows
        // which radios the plan still counts as its own.
        const auto rebuilt = h.step(Event::AddressesChanged{});
        // Guards the indexing below. The first command is left unchecked.
        ASSERT_EQ(rebuilt.size(), 3u);
        EXPECT_EQ(rebuilt[1], stopCaptures());
        // The filter is computed after the new address was added, and without ap2. The capture
        // names no roam target either.
        EXPECT_EQ(rebuilt[2], capture(Radio::capA, Kind::focus, h.focusFilter(ap1, std::nullopt)));
    }
}

// Each row plays its events on a fresh focus and compares the commands of the last event alone.
// The ladder's earlier answers are covered by the test above.
TEST(PlanRecovery, WhatTheSensorOrARadioUpCannotRepair) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<Command> last;
    };
    // All three events happen at the same harness time, so the second end follows its restart by 0
    // s and leads to a radio-up. A row then appends the failed answer to that radio-up.
    const auto upTwice = [](Radio radio) { return std::vector<Event>{ended(radio), Event::SensorAnswered{radio, true}, ended(radio)}; };
    auto capBUpFails = upTwice(Radio::capB);
    capBUpFails.push_back(Event::RadioUp{Radio::capB, "usb gone"});
    auto capAUpFails = upTwice(Radio::capA);
    capAUpFails.push_back(Event::RadioUp{Radio::capA, "usb gone"});
    const std::vector<Case> cases{
        {"the sensor says the radio is gone", {ended(Radio::capB), Event::SensorAnswered{Radio::capB, false}},
         {fail(LiveError::ConnectionDropped{Radio::capB})}},
        {"capA's radio-up fails", capAUpFails,
         {fail(LiveError::CaptureEnded{Radio::capA, "veltrane-radio up failed: usb gone"})}},
        {"capB's radio-up fails", capBUpFails,
         {stopSweep(Radio::capB), stopCapture(Radio::capB),
          update(Update::RadioOut{Radio::capB, "veltrane-radio up failed: usb gone"}), locked(LockProposal{})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlanHarness h;
        h.focus();
        std::vector<Command> commands;
        // Each step overwrites the commands of the one before, so the last answer is what remains.
        for (const auto& event : c.events) commands = h.step(event);
        // A copy, because the row is const and was written before any harness existed. Its empty
        // proposal marks the place where the real capA lock goes in.
        auto expected = c.last;
        // The lock proposal reported after capB goes out keeps capA's lock.
        for (auto& command : expected)
            if (command == locked(LockProposal{})) command = locked(LockProposal{h.plan.proposal.capA, std::nullopt});
        EXPECT_EQ(commands, expected);
    }
}

// The same failed radio-up that merely takes capB out of a two-radio session ends this one, since
// no radio would be left.
TEST(PlanRecovery, CapBAloneFailsTheSessionInsteadOfGoingOut) {
    PlanHarness h(planOptions(), {Radio::capB});
    h.networks();
    h.start();
    // Capture state is written straight into the plan, so the ended events have a capture to refer
    // to. The filter text "x" is arbitrary: no command compared here contains it.
    h.plan.captured[Radio::capB] = LivePlan::Captured{Kind::discovery, "x", std::nullopt};
    h.step(ended(Radio::capB));
    h.step(Event::SensorAnswered{Radio::capB, true});
    h.step(ended(Radio::capB));
    EXPECT_EQ(h.step(Event::RadioUp{Radio::capB, "usb gone"}),
              std::vector<Command>{fail(LiveError::CaptureEnded{Radio::capB, "veltrane-radio up failed: usb gone"})});
}

TEST(PlanRecovery, ASweepIsRestartedOnceInTenSeconds) {
    PlanHarness h;
    h.start();
    const std::optional<std::string> none;
    // The restart repeats the discovery channels in their own order, 5 GHz first, so the list is
    // not sorted by frequency.
    EXPECT_EQ(h.step(Event::SweepEnded{Radio::capA, none}), std::vector<Command>{sweep(Radio::capA, {5180, 5500, 2437})});
    // 9 s after the restart at 1000, still inside the ten seconds, so a second end is final. For
    // capA that fails the session.
    h.now = 1009;
    EXPECT_EQ(h.step(Event::SweepEnded{Radio::capA, "gone"}),
              std::vector<Command>{fail(LiveError::SweepEnded{Radio::capA, "gone"})});
    // capB sweeps nothing in discovery.
    EXPECT_TRUE(h.step(Event::SweepEnded{Radio::capB, none}).empty());

    // capB's context sweep in focus: restarted, then given up.
    PlanHarness f;
    // ap1 is the one BSS heard, so there is no neighbour to lock capB on, and the focus begins
    // with capB sweeping for a roam target.
    f.beacon(ap1, wideLab(), 5180);
    f.start();
    // Three uplink frames are what it takes to settle on the serving BSS and enter the focus.
    for (int i = 0; i < 3; ++i) f.frame(f.uplink(ap1, 5180));
    ASSERT_TRUE(f.plan.context);
    EXPECT_EQ(f.step(Event::SweepEnded{Radio::capB, none}), std::vector<Command>{sweep(Radio::capB, {2412, 2437, 5180, 5500, 5745})});
    // The clock has not moved since the restart. Giving up capB's sweep is a warning and not a
    // failure, and with no error text the message says "it ended".
    EXPECT_EQ(f.step(Event::SweepEnded{Radio::capB, none}),
              std::vector<Command>{warning("capB\u2019s sweep for a roam target ended again (it ended). capB stays without a lock")});
    EXPECT_FALSE(f.plan.context);
    // capA sweeps only while a search does.
    EXPECT_TRUE(f.step(Event::SweepEnded{Radio::capA, none}).empty());
}

// A focus on ap1 where the user then chose a roam target on ap3: capB was on ap2 before.
struct Retargeted : PlanHarness {
    // The beacon comes before the target, so ap3 is already in the table when the user's choice
    // names it. The commands of the retune are dropped, since the test starts from the state they
    // leave.
    Retargeted() {
        focus();
        beacon(ap3, labElements(100), 5500);
        step(Event::Target{hall});
    }
    // Declared after the constructor but initialised before its body runs, so the body can already
    // pass it to the plan.
    const RoamTarget hall{channel(5500), "hall", {ap3}};
};

TEST(PlanRecovery, ARefusedCapBTuneGoesBackToTheLockBefore) {
    Retargeted h;
    ASSERT_EQ(h.plan.roamTarget, ap3);
    // The lock on ap2 is put together by hand because the plan's proposal already holds the one on
    // ap3.
    const auto ap2Lock = LockProposal::Lock(Radio::capB, ap2, *h.analyzer.table.entries.at(ap2).channel,
                                            LockProposal::Reason::OtherBand{Band::ghz24, false});
    const auto commands = h.step(refused(Radio::capB, 5500, 20, 5500));
    LockProposal back{h.plan.proposal.capA, ap2Lock};
    const auto focus = h.focusFilter(ap1, ap2);
    // capB is stopped before it is tuned back. Afterwards both captures are stopped and started
    // again, because the filter and the roam target name ap2 once more and capA's capture carries
    // them too.
    EXPECT_EQ(commands, (std::vector<Command>{
                            stopCapture(Radio::capB), tune(Radio::capB, 2437, 20, 2437, "back, the sensor refused 5 GHz ch 100"),
                            warning("capB stays on 2.4 GHz ch 6. The sensor refused 5 GHz ch 100 (busy)"), locked(back),
                            stopCaptures(), capture(Radio::capA, Kind::focus, focus, ap2),
                            capture(Radio::capB, Kind::focus, focus, ap2)}));
    EXPECT_EQ(h.plan.roamTarget, ap2);
    // The refusal is kept by primary frequency. The lock to go back to is used up, so it is not
    // offered a second time.
    EXPECT_EQ(h.plan.refusedCapB, std::set<int>{5500});
    EXPECT_FALSE(h.plan.capBBefore);
    // The refused primary stays refused: the planner's lock there (ap3, the strongest neighbour)
    // is dropped and the target changes nothing, so capB sweeps.
    const auto again = h.step(Event::Target{h.hall});
    ASSERT_GE(again.size(), 2u);
    EXPECT_EQ(again[0], locked(LockProposal{h.plan.proposal.capA, std::nullopt}));
    EXPECT_TRUE(is<Command::Sweep>(again[1]));
    EXPECT_TRUE(h.plan.context);
}

// Here the lock to go back to is on the very channel the sensor has just refused, so going back
// would repeat the same tune. capB falls through to the sweep for a roam target instead.
TEST(PlanRecovery, ARefusedTuneBackToTheRefusedLockLeavesCapBWithoutALock) {
    PlanHarness h;
    h.focus();
    // Automatic again: capB is tuned to ap2 once more, with ap2 as the lock before.
    h.step(Event::Target{std::nullopt});
    const auto commands = h.step(refused(Radio::capB, 2437, 20, 2437));
    LockProposal alone{h.plan.proposal.capA, std::nullopt};
    ASSERT_TRUE(h.plan.context);
    // 2437 stays in the sweep list: a refused primary rules out a lock there, not a visit by the
    // sweep. The 5 in the context update is the number of channels in that list.
    EXPECT_EQ(commands, (std::vector<Command>{
                            stopCapture(Radio::capB), warning("capB stays without a lock. The sensor refused 2.4 GHz ch 6 (busy)"),
                            locked(alone), sweep(Radio::capB, {2412, 2437, 5180, 5500, 5745}),
                            update(Update::Context{Radio::capB, 5}), stopCaptures(),
                            capture(Radio::capA, Kind::focus, h.focusFilter(ap1, std::nullopt)),
                            capture(Radio::capB, Kind::context, h.contextFilter())}));
    EXPECT_FALSE(h.plan.roamTarget);
    EXPECT_EQ(h.plan.notReadyReason(h.analyzer), "capB still looks for a roam target");
}

TEST(PlanRecovery, ARefusedCapBTuneDuringASearchGivesUpHoldingTheLostChannel) {
    PlanHarness h;
    h.focus();
    // A tick 60 s after the client was last heard at 1000 starts the search, which sends capB to
    // ap1's channel, 5180.
    h.now = 1060;
    h.tick();
    ASSERT_TRUE(h.plan.focus->search->holding);
    const auto commands = h.step(refused(Radio::capB, 5180, 80, 5210));
    // capB returns to ap2's channel but captures as discovery, not focus, because the search goes
    // on. Its lock never changed, so no proposal is reported, and capA is left alone.
    EXPECT_EQ(commands, (std::vector<Command>{
                            stopCapture(Radio::capB), tune(Radio::capB, 2437, 20, 2437, "back, the sensor refused 5 GHz ch 36"),
                            warning("capB stays on 2.4 GHz ch 6. The sensor refused 5 GHz ch 36 (busy)"),
                            capture(Radio::capB, Kind::discovery, h.contextFilter())}));
    EXPECT_FALSE(h.plan.focus->search->holding);
    EXPECT_EQ(h.plan.roamTarget, ap2);
}

// Unlike other refused tunes of capA, this one has a fallback: the search can go on by sweeping,
// so the session gets a warning and not a failure.
TEST(PlanRecovery, ARefusedCapATuneToAMistChannelMakesItSweep) {
    PlanHarness h;
    h.focus();
    MistLocation hall;
    hall.bssid = ap3;
    hall.channel = channel(5500);
    // Later than the last frame at 1000, so the search that begins at 1060 tries this place before
    // it sweeps.
    hall.time = 1050;
    hall.name = "hall";
    h.step(Event::Mist{hall});
    h.now = 1060;
    h.tick();
    const auto commands = h.step(refused(Radio::capA, 5500, 20, std::nullopt, "no such channel"));
    const auto holding = *h.analyzer.table.entries.at(ap1).channel;
    // The search keeps its loss and start times, 1000 and 1060; just the attempt changes, to a
    // sweep of 5 channels. The refused 5500 is still among them.
    EXPECT_EQ(commands, (std::vector<Command>{
                            warning("capA could not go to 5 GHz ch 100, where Mist placed the client (no such channel). It sweeps"),
                            stopCapture(Radio::capA), sweep(Radio::capA, {2412, 2437, 5180, 5500, 5745}),
                            update(Update::Searching{LiveSearch{1000, 1060, LiveSearch::Attempt::Sweep{5}, holding}}),
                            capture(Radio::capA, Kind::discovery, h.contextFilter())}));
}

// With no search running there is nothing to fall back on. The failure quotes the refused command
// as its shell line, followed by the sensor's reason.
TEST(PlanRecovery, OtherRefusalsOfCapAFailTheSession) {
    const SensorCommand::Sweep sweepCommand{Radio::capA, 150, channels({5180, 5500}), std::nullopt};
    struct Case {
        const char* name;
        bool focused;
        SensorCommand command;
        Command failure;
    };
    const std::vector<Case> cases{
        {"a sweep in discovery", false, sweepCommand,
         fail(LiveError::TuneRefused{shellLine(sweepCommand), "no such channel"})},
        {"a tune in focus", true, SensorCommand::Tune{Radio::capA, 5180, 80, 5210},
         fail(LiveError::TuneRefused{"sudo veltrane-radio tune capA 5180 80 5210", "no such channel"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlanHarness h;
        // The row picks the phase, so that the refused command is one the plan could have sent in
        // it.
        if (c.focused) h.focus();
        else h.start();
        EXPECT_EQ(h.step(Event::TuneRefused{Radio::capA, c.command, "no such channel"}), std::vector<Command>{c.failure});
    }
}

} // namespace
} // namespace veltrane::testing
