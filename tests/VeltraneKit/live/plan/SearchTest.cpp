// The search for a lost client: where capA looks, what capB holds, and how the search ends.

#include "PlanHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace veltrane::testing {
namespace {

using M = LivePlan::Milestone;

// A focus on ap1 (capB on ap2) whose client was last heard at 1000 (sensor 1000.5), with ap3 on
// 5500 known; `mist` is where Mist places the client when the search begins at 1060.
struct Lost : PlanHarness {
    // ap3 is heard after the focus is in place, when capB already has its lock on ap2. It is there
    // for the search to find the client on.
    Lost() {
        focus();
        beacon(ap3, labElements(100), 5500);
    }
    // The tick comes 60 s after the client was last heard, and its commands are those that begin
    // the search. Events a test wants known at that point must be stepped before this call.
    std::vector<Command> search() {
        now = 1060;
        return tick();
    }
    // Dereferences without a check, so it is valid from search() until the client is found.
    const LivePlan::Search& running() const { return *plan.focus->search; }
    ChannelInfo ap1Channel() const { return *analyzer.table.entries.at(ap1).channel; }
};

// The default name gives the tune reason "search: Mist, hall" that the tests look for. A place
// without a name is described as the client's AP.
MistLocation place(std::optional<MACAddress> bssid, int primary, double time, std::optional<std::string> name = "hall") {
    MistLocation location;
    location.bssid = bssid;
    location.channel = channel(primary);
    location.time = time;
    location.name = std::move(name);
    return location;
}

// The report of a sweeping search in this fixture: loss and start are always 1000 and 1060, even
// after a reattach, and the number is how many channels the sweep covers.
LiveSearch sweeping(const ChannelInfo& holding, int channels) {
    return LiveSearch{1000, 1060, LiveSearch::Attempt::Sweep{channels}, holding};
}

// Nothing from Mist here, so capA goes straight to the sweep. This is the full opening sequence
// that later tests shorten or skip over.
TEST(PlanSearch, ASweepingSearchWithCapBOnTheLastChannel) {
    Lost h;
    const auto commands = h.search();
    // The analyzer counts in sensor time, half a second ahead of the plan's clock in this fixture.
    // So the same loss is 1000.5 here and 1000 in the session metadata.
    SessionAnalyzer::ClientSearch clientSearch;
    clientSearch.lost = 1000.5;
    clientSearch.started = 1000.5;
    const auto filter = h.contextFilter();
    // The focus captures stop before either radio moves. Each radio then gets its tune or sweep
    // before its discovery capture starts.
    EXPECT_EQ(commands, (std::vector<Command>{
                            stopCaptures(),
                            Command::SearchStarted{SessionMetadata::Search::beginning(1000, 1060), clientSearch},
                            tune(Radio::capB, 5180, 80, 5210, "search: the client\u2019s last channel"),
                            capture(Radio::capB, Kind::discovery, filter),
                            sweep(Radio::capA, {2412, 2437, 5180, 5500, 5745}),
                            update(Update::Searching{sweeping(h.ap1Channel(), 5)}),
                            capture(Radio::capA, Kind::discovery, filter),
                        }));
    const auto& search = h.running();
    EXPECT_EQ(search.serving, ap1);
    EXPECT_EQ(search.lostOn, h.ap1Channel());
    EXPECT_EQ(search.lost, (LivePlan::Heard{1000, 1000.5}));
    EXPECT_EQ(h.plan.notReadyReason(h.analyzer), "capA searches for the client");
    EXPECT_FALSE(h.plan.proposal.capB == std::nullopt) << "capB keeps its lock to go back to";
}

// Each row differs in one respect: the age of the place, its BSS or its channel. A place is passed
// over when it is too old or when capB already listens on its channel.
TEST(PlanSearch, AFreshUntriedMistPlaceIsTriedFirst) {
    struct Case {
        const char* name;
        MistLocation location;
        bool tried;
    };
    const std::vector<Case> cases{
        {"3 s before the loss", place(ap3, 5500, 997), false},
        {"1 s before the loss", place(ap3, 5500, 999), true},
        {"the lost BSS on its channel", place(ap1, 5180, 1050), false},
        {"the lost BSS on another channel", place(ap1, 5500, 1050), true},
        // capB holds 5180 already.
        {"another BSS on the held channel", place(ap3, 5180, 1050), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lost h;
        h.step(Event::Mist{c.location});
        const auto commands = h.search();
        // A Mist place gives a primary channel but no width, so the tune asks for 20 MHz without a
        // centre.
        const auto tuned = std::find(commands.begin(), commands.end(),
                                     tune(Radio::capA, c.location.channel.primaryMHz, 20, std::nullopt, "search: Mist, hall"));
        EXPECT_EQ(tuned != commands.end(), c.tried);
        // The reported attempt has to agree with the command that was sent, so both are checked
        // against the same flag.
        EXPECT_EQ(std::holds_alternative<LiveSearch::Attempt::Mist>(h.running().attempt.value), c.tried);
    }
}

TEST(PlanSearch, AMistPlaceIsTriedOnceAndCapASweepsAfterTheDwell) {
    Lost h;
    const auto hall = place(ap3, 5500, 1050);
    h.step(Event::Mist{hall});
    const auto started = h.search();
    const auto filter = h.contextFilter();
    // The first four commands, from stopping the captures to capB's new capture, are the same as
    // in a sweeping search and are skipped below.
    ASSERT_GE(started.size(), 4u);
    EXPECT_EQ(std::vector<Command>(started.begin() + 4, started.end()),
              (std::vector<Command>{tune(Radio::capA, 5500, 20, std::nullopt, "search: Mist, hall"), mark(M::mistChannel),
                                    update(Update::Searching{LiveSearch{1000, 1060, LiveSearch::Attempt::Mist{hall}, h.ap1Channel()}}),
                                    capture(Radio::capA, Kind::discovery, filter)}));
    h.now = 1061;
    // The dwell counts from the moment the channel is reached, 1061, not from the tune at 1060.
    h.step(Event::Reached{M::mistChannel});
    EXPECT_EQ(h.running().onMist, 1061);

    // 19.9 s on the channel is too short; at 1081 the full 20 s have passed and the sweep begins.
    h.now = 1080.9;
    EXPECT_TRUE(h.tick().empty());
    h.now = 1081;
    // No capture command here: capA's discovery capture runs on while the radio changes from one
    // channel to the sweep.
    EXPECT_EQ(h.tick(), (std::vector<Command>{sweep(Radio::capA, {2412, 2437, 5180, 5500, 5745}),
                                              update(Update::Searching{sweeping(h.ap1Channel(), 5)})}));
    // The same place again is not tried again; a new one is, and stops the sweep first.
    h.step(Event::Mist{hall});
    h.now = 1090;
    EXPECT_TRUE(h.tick().empty());
    // Neither a BSSID nor a name: the channel and a fresh time are enough to make it a new place.
    auto nameless = place(std::nullopt, 5745, 1089, std::nullopt);
    h.step(Event::Mist{nameless});
    EXPECT_EQ(h.tick(), (std::vector<Command>{
                            stopSweep(Radio::capA), tune(Radio::capA, 5745, 20, std::nullopt, "search: Mist, the client\u2019s AP"),
                            mark(M::mistChannel),
                            update(Update::Searching{LiveSearch{1000, 1060, LiveSearch::Attempt::Mist{nameless}, h.ap1Channel()}})}));
    // The two different places, hall and the nameless one. Hearing of hall twice added nothing.
    EXPECT_EQ(h.running().tried.size(), 2u);
}

TEST(PlanSearch, TheThirdFrameOnABSSFindsTheClientAtTheNextBatch) {
    Lost h;
    h.search();
    h.now = 1070;
    // Two frames are not enough, even with a batch ending after each.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(h.frame(h.uplink(ap3, 5500)).empty());
        EXPECT_TRUE(h.framesTaken().empty());
    }
    // The third frame finds it, yet nothing happens before the batch ends.
    EXPECT_TRUE(h.frame(h.uplink(ap3, 5500).time(1070.25)).empty());
    h.now = 1071;
    // The end of the batch is where the find is acted on, so several frames in one batch cannot
    // restart the captures several times.
    const auto commands = h.framesTaken();

    SessionMetadata::Search ended = SessionMetadata::Search::beginning(1000, 1060);
    // The frame's sensor time brought back to the plan's clock: 1070.25 less the half second
    // between them is 1069.75. The end of the search, 1071, is the time of the batch.
    ended.found = 1069.75;
    ended.bssid = ap3;
    ended.ended = 1071;
    SessionAnalyzer::ClientSearch clientSearch{1000.5, 1000.5, 1070.25, ap3, false};
    const auto ap3Channel = *h.analyzer.table.entries.at(ap3).channel;
    ASSERT_TRUE(h.plan.proposal.capB);
    // capA's lock moves to ap3. capB's is taken from the plan as it stands, since this test is not
    // about which neighbour the planner prefers.
    LockProposal proposal;
    proposal.capA.emplace(Radio::capA, ap3, ap3Channel, LockProposal::Reason::Serving{});
    proposal.capB = h.plan.proposal.capB;
    const auto focus = h.focusFilter(ap3, proposal.capB->bssid());
    // The search is closed and recorded before the radios move to their locks. The second stop
    // comes just ahead of the focus captures, which need a filter for ap3.
    EXPECT_EQ(commands, (std::vector<Command>{
                            stopSweep(Radio::capA), stopCaptures(), Command::SearchEnded{ended, clientSearch},
                            update(Update::Discovered{ap3, ap3Channel}), tune(Radio::capA, 5500, 20, 5500, Reason::serving()),
                            Command::Tune{proposal.capB->tune(), Reason(proposal.capB->reason().description())},
                            locked(proposal), stopCaptures(), capture(Radio::capA, Kind::focus, focus, proposal.capB->bssid()),
                            capture(Radio::capB, Kind::focus, focus, proposal.capB->bssid())}));
    EXPECT_FALSE(h.plan.focus->search);
    EXPECT_EQ(h.plan.focus->serving, ap3);
    // Both clocks again: the batch's plan time and the frame's own sensor time. The next loss is
    // measured from here.
    EXPECT_EQ(h.plan.heard, (LivePlan::Heard{1071, 1070.25}));
}

// A BSS that Mist named needs one frame where another needs three, because two sources then agree.
TEST(PlanSearch, OneFrameOnABSSThatMistNamedFindsTheClient) {
    Lost h;
    h.step(Event::Mist{place(ap3, 5500, 1050)});
    h.search();
    h.frame(h.uplink(ap3, 5500));
    const auto commands = h.framesTaken();
    ASSERT_FALSE(commands.empty());
    // capA sits on the Mist channel: no sweep to stop.
    EXPECT_EQ(commands.front(), stopCaptures());
    EXPECT_EQ(h.plan.focus->serving, ap3);
}

TEST(PlanSearch, AFullSweepRoundAddsTheSixGHzChannelsHeardMeanwhile) {
    Lost h;
    h.search();
    // Builds the event for capA's sweep arriving on a channel.
    const auto hop = [](int frequency) {
        SweepHop h0;
        h0.radio = Radio::capA;
        h0.frequency = frequency;
        return Event(Event::Hop{h0});
    };
    // Four of the five channels: the round is not complete, so each hop is passed on and the sweep
    // stays as it is.
    for (const int f : {2412, 2437, 5180, 5500}) EXPECT_EQ(h.step(hop(f)).size(), 1u) << "the hop is reported";
    // capB hears this one while capA is still in its round, so the new channel has to wait for the
    // round to end.
    h.beacon(ap6, sixGHzLab(5), 5975, -60, Radio::capB);
    // The fifth hop completes the round. The new sweep replaces the old without a stop, and the
    // reported count goes from 5 to 6.
    const auto commands = h.step(hop(5745));
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[1], sweep(Radio::capA, {2412, 2437, 5180, 5500, 5745, 5975}));
    EXPECT_EQ(commands[2], update(Update::Searching{sweeping(h.ap1Channel(), 6)}));
}

TEST(PlanSearch, ASearchADropCutOffGoesOnAtTheReattachAndStillFindsTheClient) {
    Lost h;
    h.search();
    h.now = 1070;
    EXPECT_EQ(h.step(Event::Dropped{}), std::vector<Command>{stopCaptures()});
    h.now = 1100;
    const auto filter = h.contextFilter();
    // Like the opening of a search but without the stop and without a second search start, so the
    // session records one search and not two.
    EXPECT_EQ(h.step(Event::Reattached{}), (std::vector<Command>{
                                               tune(Radio::capB, 5180, 80, 5210, "search: the client\u2019s last channel"),
                                               capture(Radio::capB, Kind::discovery, filter),
                                               sweep(Radio::capA, {2412, 2437, 5180, 5500, 5745}),
                                               update(Update::Searching{sweeping(h.ap1Channel(), 5)}),
                                               capture(Radio::capA, Kind::discovery, filter),
                                           }));
    EXPECT_EQ(h.running().began, 1060) << "the same search";

    h.now = 1110;
    // Three frames are needed after the reattach as well. That a sweep is stopped first shows the
    // plan knows the one it restarted is running.
    for (int i = 0; i < 3; ++i) h.frame(h.uplink(ap3, 5500));
    const auto commands = h.framesTaken();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), stopSweep(Radio::capA));
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), is<Command::SearchEnded>));
    EXPECT_FALSE(h.plan.focus->search);
    EXPECT_EQ(h.plan.focus->serving, ap3);
}

// What Mist reports while the sensor is away is kept for the reattach. A place tried before the
// drop is not tried again, even if the drop cut its dwell short.
TEST(PlanSearch, AtTheReattachCapAGoesWhereMistPlacedTheClientMeanwhileElseItSweeps) {
    struct Case {
        const char* name;
        std::optional<MistLocation> placed; // while the sensor was away
        bool onMist;                        // the search was on a Mist channel at the drop
        bool goesToMist;
    };
    const std::vector<Case> cases{
        {"a new place while sweeping", place(ap3, 5500, 1090), false, true},
        {"nothing new while sweeping", std::nullopt, false, false},
        {"nothing new on the place already tried", std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lost h;
        if (c.onMist) h.step(Event::Mist{place(ap3, 5500, 1050)});
        h.search();
        h.step(Event::Dropped{});
        if (c.placed) h.step(Event::Mist{*c.placed});
        h.now = 1100;
        const auto commands = h.step(Event::Reattached{});
        const auto went = std::find(commands.begin(), commands.end(),
                                    tune(Radio::capA, 5500, 20, std::nullopt, "search: Mist, hall"));
        EXPECT_EQ(went != commands.end(), c.goesToMist);
        // Exactly one of the two happens: either the tune to the Mist channel or the sweep.
        EXPECT_EQ(std::find(commands.begin(), commands.end(), sweep(Radio::capA, {2412, 2437, 5180, 5500, 5745})) !=
                      commands.end(),
                  !c.goesToMist);
        EXPECT_EQ(std::holds_alternative<LiveSearch::Attempt::Mist>(h.running().attempt.value), c.goesToMist);
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.back(), capture(Radio::capA, Kind::discovery, h.contextFilter()));
    }
}

TEST(PlanSearch, AtTheReattachARadioOutOfTheSessionIsNotToldToSearch) {
    Lost h;
    h.search();
    // capB's capture fails for good during the search and it leaves the session.
    h.step(Event::CaptureEnded{Radio::capB, "gone"});
    // With the clock standing still, the second end leads to a radio-up, and its failure takes
    // capB out while the search goes on with capA.
    h.step(Event::SensorAnswered{Radio::capB, true});
    h.step(Event::CaptureEnded{Radio::capB, "gone"});
    h.step(Event::RadioUp{Radio::capB, "no such device"});
    ASSERT_EQ(h.plan.radios, std::vector<Radio>{Radio::capA});
    h.step(Event::Dropped{});
    const auto commands = h.step(Event::Reattached{});
    ASSERT_FALSE(commands.empty());
    // With both radios present, a reattach would begin by tuning capB to the client's last
    // channel. That tune must not appear here.
    for (const auto& command : commands) EXPECT_NE(command.radio(), Radio::capB);
    EXPECT_EQ(commands.back(), capture(Radio::capA, Kind::discovery, h.contextFilter()));
}

} // namespace
} // namespace veltrane::testing
