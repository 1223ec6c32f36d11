// Folding the session's reports into the live state, and the Mac Wi-Fi task.

#include "RunFixture.hpp"

#include <functional>
#include <thread>

#include "live/runner/values/LiveError.hpp"

namespace veltrane {
namespace {

using namespace veltrane::testing;
using Phase = LiveState::Phase;
using Kind = SessionMetadata::Capture::Kind;

// No case looks at the third value, so it is the same for every capture. The radio and the kind
// are what decide the result.
LiveUpdate capturing(Radio radio, Kind kind) { return LiveUpdate::Capturing{radio, kind, "wlan addr x"}; }
// An unfinished search: cases check that it holds the phase at Searching, never the numbers in it.
LiveUpdate searching() { return LiveUpdate::Searching{LiveSearch{1, 2, LiveSearch::Attempt::Sweep{4}, std::nullopt}}; }
// The analysis is empty. It is sent because folding a snapshot is what brings the gathered hops,
// frame counts and silence into the state.
LiveUpdate snapshot() {
    return LiveUpdate::Snapshot{SessionAnalyzer(std::nullopt, std::nullopt), SessionMetadata{}};
}
// Lag and late frames are fixed at 0.25 and 3 for capA whatever the frames say, so a check can
// expect them after any second.
LiveUpdate second(double time, std::map<Radio, std::int64_t> frames) {
    LiveSecond s;
    s.time = time;
    s.frames = std::move(frames);
    s.lag = {{Radio::capA, 0.25}};
    s.late = {{Radio::capA, 3}};
    return LiveUpdate::Second{s};
}
LiveUpdate finished() {
    return LiveUpdate::Finished{SessionMetadata::starting({}, ClockModel{}, EngineConfiguration::defaults(), 1000),
                                SessionAnalyzer(std::nullopt, std::nullopt)};
}

// One row of the table below. Updates are held as functions, so each is built when the loop sends
// it, not when the table is made.
struct FoldCase {
    std::string name;
    std::vector<std::function<LiveUpdate()>> before; // fed first
    std::function<LiveUpdate()> update;              // the one under test
    // Gets the live state carried by the change that the update under test published, not a state
    // read from the run afterwards.
    std::function<void(const LiveState&)> check;
    double advance = 0; // seconds the clock moves before the update under test
};

struct LiveRunFoldTest : RunFixture {};

TEST_F(LiveRunFoldTest, EachReportChangesWhatItConcerns) {
    const std::vector<FoldCase> cases{
        {"the first hop moves connecting to discovering", {}, [] { return LiveUpdate::Hop{SweepHop{}}; },
         [](const LiveState& s) { EXPECT_EQ(s.phase, Phase(Phase::Discovering{})); }},
        {"a hop while focusing discovers again", {[] { return capturing(Radio::capA, Kind::focus); }},
         [] { return LiveUpdate::Hop{SweepHop{}}; },
         [](const LiveState& s) { EXPECT_EQ(s.phase, Phase(Phase::Discovering{})); }},
        {"a hop during a search leaves it searching", {searching}, [] { return LiveUpdate::Hop{SweepHop{}}; },
         [](const LiveState& s) {
             EXPECT_EQ(s.phase, Phase(Phase::Searching{}));
             // A hop did arrive, but it is counted apart from the state until a snapshot is
             // folded; the two-seconds case below sees it as 1.
             EXPECT_EQ(s.hops, 0) << "hops wait for the snapshot";
         }},
        {"a context capture records", {}, [] { return capturing(Radio::capB, Kind::context); },
         [](const LiveState& s) {
             EXPECT_EQ(s.phase, Phase(Phase::Focusing{}));
             EXPECT_EQ(s.captureKinds.at(Radio::capB), Kind::context);
             // The capture itself counts as hearing the radio, at the clock's time, which each
             // case sets to 1000.
             EXPECT_EQ(s.heard.at(Radio::capB), 1000);
         }},
        {"a reconnect capture records", {}, [] { return capturing(Radio::capA, Kind::reconnect); },
         [](const LiveState& s) { EXPECT_EQ(s.phase, Phase(Phase::Focusing{})); }},
        {"a discovery capture during a search keeps searching", {searching},
         [] { return capturing(Radio::capA, Kind::discovery); },
         [](const LiveState& s) { EXPECT_EQ(s.phase, Phase(Phase::Searching{})); }},
        {"two seconds before a flush: the later summary and the latest times win",
         {[] { return capturing(Radio::capA, Kind::focus); }, [] { return second(1003, {{Radio::capA, 5}}); },
          [] { return second(1002, {{Radio::capA, 7}, {Radio::capB, 0}}); },
          [] { return LiveUpdate::Hop{SweepHop{}}; }},
         snapshot,
         [](const LiveState& s) {
             // Frame counts follow the order of arrival: the second stamped 1002 came after the
             // one stamped 1003 and replaces its whole map, so capA shows 7 and not 5 or 12. A
             // radio with 0 frames keeps its entry.
             EXPECT_EQ(s.framesPerSecond, (std::map<Radio, std::int64_t>{{Radio::capA, 7}, {Radio::capB, 0}}));
             // Heard times never go back: capA was heard at 1000 by its capture, then at 1003, and
             // the later report for 1002 leaves 1003 standing.
             EXPECT_EQ(s.heard.at(Radio::capA), 1003);
             EXPECT_FALSE(s.heard.contains(Radio::capB)) << "no frames, not heard";
             EXPECT_EQ(s.lag.at(Radio::capA), 0.25);
             EXPECT_EQ(s.lateFrames.at(Radio::capA), 3);
             EXPECT_EQ(s.hops, 1);
             // The clock moved from 1000 to 1010 and capA was last heard at 1003, hence 7.
             EXPECT_EQ(s.silence, 7); // now 1010
         },
         10},
        {"silence of a capturing radio never heard since is measured from its capture",
         {[] { return capturing(Radio::capA, Kind::focus); }}, snapshot,
         [](const LiveState& s) {
             // No second came, so the capture at 1000 is the last sign of capA: 1006 - 1000 = 6,
             // which is already long enough to count as not responding.
             EXPECT_EQ(s.silence, 6);
             EXPECT_EQ(s.sensorConnection(), LiveState::SensorConnection::notResponding);
         },
         6},
        {"silence without a capture is none", {}, snapshot,
         [](const LiveState& s) {
             // 30 s pass here, yet with no radio capturing there is nothing to expect frames from,
             // so neither silence nor a connection verdict may appear.
             EXPECT_EQ(s.silence, 0);
             EXPECT_EQ(s.sensorConnection(), std::nullopt);
         },
         30},
        {"a capture status is heard at the next snapshot",
         {[] { return capturing(Radio::capA, Kind::focus); },
          [] { return LiveUpdate::CaptureStatus{Radio::capA, CaptureStatus{}}; }},
         snapshot, [](const LiveState& s) { EXPECT_EQ(s.silence, 0); }, 0},
        {"a radio out without a capture still warns", {},
         [] { return LiveUpdate::RadioOut{Radio::capB, "unplugged"}; },
         [](const LiveState& s) {
             // The text is put together from the radio's name and the reason, and is due even
             // though capB had no capture to remove.
             EXPECT_EQ(s.warnings, std::vector<std::string>{"capB out of the session: unplugged"});
         }},
        {"a radio out stops counting", {[] { return capturing(Radio::capA, Kind::focus); }},
         [] { return LiveUpdate::RadioOut{Radio::capA, "gone"}; },
         [](const LiveState& s) { EXPECT_TRUE(s.captureKinds.empty()); }},
        {"recording failures show once, warnings every time",
         {[] { return LiveUpdate::RecordingFailed{"capA.pcap could not be written"}; },
          [] { return LiveUpdate::Warning{"w"}; }},
         [] { return LiveUpdate::RecordingFailed{"capA.pcap could not be written"}; },
         [](const LiveState& s) {
             // The same failure text was sent twice, with a warning in between, and is kept once.
             EXPECT_EQ(s.recordingWarnings.size(), 1u);
             // The single entry is the warning "w": recording failures go to their own list and
             // must not show up here as well.
             EXPECT_EQ(s.warnings.size(), 1u);
         }},
        {"power without undervoltage keeps the earlier time",
         {[] {
             SensorPower p;
             p.undervoltage = true;
             return LiveUpdate::Power{p, 900};
         }},
         [] {
             SensorPower p;
             p.undervoltage = false;
             return LiveUpdate::Power{p, 950};
         },
         [](const LiveState& s) {
             // This is the time of the last reading that reported undervoltage. The reading at 950
             // replaces the power values below but must not clear or move the 900.
             EXPECT_EQ(s.undervoltage, 900);
             ASSERT_TRUE(s.power);
             EXPECT_EQ(s.power->undervoltage, false);
         }},
        {"a sensor gone while not detached changes nothing", {}, [] { return LiveUpdate::SensorGone{}; },
         [](const LiveState& s) { EXPECT_FALSE(s.detached); }},
        {"a drop detaches, gone and dropped", {[] { return capturing(Radio::capA, Kind::focus); }},
         [] { return LiveUpdate::Dropped{1005}; },
         [](const LiveState& s) {
             EXPECT_EQ(s.phase, Phase(Phase::Detached{}));
             // The time is the one in the report, 1005, not the clock's 1000. A drop sets both
             // flags at once, without a SensorGone having to follow.
             EXPECT_EQ(s.detached, (LiveState::Detached{1005, true, true}));
         }},
        {"back from a detach the session records and fetches",
         {[] { return capturing(Radio::capA, Kind::focus); }, [] { return LiveUpdate::Detached{1001}; },
          [] { return LiveUpdate::SensorGone{}; }},
         [] { return LiveUpdate::Reattached{}; },
         [](const LiveState& s) {
             EXPECT_EQ(s.phase, Phase(Phase::Focusing{}));
             // The whole detach record goes, including what SensorGone had marked in it, so a
             // later detach starts from nothing.
             EXPECT_FALSE(s.detached);
             EXPECT_TRUE(s.fetching);
         }},
        {"a reattach after the finish stays finished", {finished}, [] { return LiveUpdate::Reattached{}; },
         [](const LiveState& s) {
             // Finished is final: a reattach starts the fetching but must not bring the phase back
             // to Focusing as it does for a running session.
             EXPECT_EQ(s.phase, Phase(Phase::Finished{}));
             EXPECT_TRUE(s.fetching);
         }},
        {"a discovery ends the search without moving the phase", {searching},
         [] { return LiveUpdate::Discovered{MACAddress(0x0200000000a1), ChannelInfo{}}; },
         [](const LiveState& s) {
             // Phase and search are separate: the search is cleared while the phase still says
             // Searching, so neither can be worked out from the other.
             EXPECT_EQ(s.phase, Phase(Phase::Searching{}));
             EXPECT_FALSE(s.search);
             EXPECT_EQ(s.discovered, MACAddress(0x0200000000a1));
         }},
        {"the detach refusal follows the session", {}, [] { return LiveUpdate::Detachable{std::nullopt}; },
         [](const LiveState& s) { EXPECT_FALSE(s.detachRefusal); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The checks expect absolute times, and an earlier case may have moved the clock by up to
        // 30 s.
        clock->set(1000);
        auto run = LiveRun::make(start(), services());
        // The fixture counts sessions across all cases. The count must be taken before the start,
        // or the new session could already be in it and the wait would be for one that never
        // comes.
        const auto before = sessions->count();
        run->start();
        auto session = sessions->waitFor(before + 1);
        ASSERT_TRUE(session);
        // Takes away what the start itself published, so that from here on each update sent
        // answers to exactly one change.
        drain(*run);
        for (const auto& update : c.before) session->updates.send(update());
        // Waiting for each change also makes sure the earlier updates are folded before the clock
        // moves; otherwise a capture could be stamped 1006 instead of 1000 and the silence would
        // come out as 0.
        for (std::size_t i = 0; i < c.before.size(); ++i) ASSERT_TRUE(next(*run));
        clock->advance(c.advance);
        session->updates.send(c.update());
        const auto change = next(*run);
        ASSERT_TRUE(change);
        ASSERT_TRUE(change->event && change->event->is<LiveRun::Event::Session>()) << "every report publishes";
        c.check(change->state.live);
        // Waits for the run to end before the next case sets back the clock that both share.
        run->end().get();
    }
}

TEST_F(LiveRunFoldTest, AStaleAttemptsReportsPublishNothing) {
    auto run = LiveRun::make(start(), services());
    run->start();
    auto first = sessions->waitFor(1);
    drain(*run);
    // Ends the first attempt with the error for a sensor that someone else holds, the situation a
    // take-over answers.
    first->updates.finish(std::make_exception_ptr(LiveError(LiveError::Held{SensorHolder{}})));
    // The failure reaches the state in its own time, so the take-over waits until the state says
    // the sensor is let go.
    while (auto change = next(*run))
        if (!change->state.holdsSensor) break;
    run->takeOver();
    auto second = sessions->waitFor(2);
    drain(*run);
    // The first session's stream was given up at the take-over: nothing it sends can fold.
    EXPECT_FALSE(first->updates.send(LiveUpdate::Warning{"stale"}));
    second->updates.send(LiveUpdate::Warning{"fresh"});
    const auto change = next(*run);
    ASSERT_TRUE(change);
    // The exact list matters: it shows that "stale" is absent as well as that "fresh" arrived.
    EXPECT_EQ(change->state.live.warnings, std::vector<std::string>{"fresh"});
    run->end().get();
}

TEST_F(LiveRunFoldTest, TheReferenceFlowRunsOnlyWhileFocusingOnThisComputer) {
    auto s = start();
    s.options.reference = MACAddress(0x0200000000d1);
    s.options.referenceIsThisMac = true;
    s.options.referenceFlow = ReferenceFlow{};
    auto services = this->services();
    services.flow = flow;
    auto run = LiveRun::make(s, services);
    // Both flags come from the options alone and are there before the run starts.
    EXPECT_TRUE(run->initial().live.referenceIsThisMac);
    EXPECT_TRUE(run->initial().live.referenceFlowSet);
    run->start();
    auto session = sessions->waitFor(1);
    drain(*run);
    session->updates.send(snapshot()); // not focusing: no flow
    ASSERT_TRUE(next(*run));
    EXPECT_EQ(flow->starts, 0);
    session->updates.send(searching()); // a search stops the flow
    const auto change = next(*run);
    ASSERT_TRUE(change);
    // The search asks for a stop although no flow had been started when the snapshot was folded,
    // so a stop has to be fine with nothing running.
    EXPECT_EQ(flow->stops, 1);
    EXPECT_FALSE(change->state.live.referenceFlowRunning);
    run->end().get();
}

TEST_F(LiveRunFoldTest, TheMacWiFiTaskPublishesOnlyNewReadingsAndLearnsTheAddress) {
    auto readings = std::make_shared<Channel<std::optional<MacWiFi>>>();
    const MACAddress own(0x0200000000e1);
    MacWiFi onChannel;
    onChannel.on = true;
    onChannel.channel = ChannelSpan{};
    onChannel.address = own;
    auto s = start();
    // Deliberately another address than the Mac's own, so that the check below can tell a learned
    // reference from the configured one.
    s.options.reference = MACAddress(0x0200000000d1);
    s.options.referenceIsThisMac = true;
    auto services = this->services();
    // Atomic because the run's task counts up while the test waits on it. The lambda holds it by
    // reference, so it is declared before the run and the run is ended before the test returns.
    std::atomic<int> reads{0};
    services.macWiFi = [&reads, onChannel] {
        ++reads;
        return std::optional<MacWiFi>(onChannel);
    };
    auto run = LiveRun::make(s, services);
    run->start();
    auto session = sessions->waitFor(1);
    // The first reading changes the state; the same reading 2 s later publishes nothing.
    std::optional<LiveRun::State> learned;
    // Changes from the start and the session can come first, so the loop skips those without a
    // Wi-Fi reading.
    while (auto change = next(*run))
        if (change->state.live.macWiFi) {
            learned = change->state;
            break;
        }
    ASSERT_TRUE(learned);
    EXPECT_EQ(learned->live.reference, own);
    // The task must be asleep before the clock moves. If it went to sleep after the advance, its 2
    // s would count from the later time and the second reading would never come.
    clock->waitForSleepers(1);
    drain(*run);
    clock->advance(2);
    while (reads < 2) std::this_thread::yield();
    // Asleep again means the second reading has been dealt with, so an empty drain proves that
    // nothing was published rather than that the test looked too early.
    clock->waitForSleepers(1);
    EXPECT_TRUE(drain(*run).empty());
    // The session was told the learned address too, and it stands alone: the configured one is not
    // kept beside it.
    EXPECT_EQ(session->session->control->referenceAddresses(), std::vector<MACAddress>{own});
    run->end().get();
}

} // namespace
} // namespace veltrane
