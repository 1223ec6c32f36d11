/*
 * Checks the plain values a live run is made of by setting their fields by hand and reading what
 * they derive from them; no run, sensor or thread is started. The state tests begin with fresh()
 * and then move its phase, capture kinds, heard times or failure. Silence is tested in steps: a
 * radio gets a capture kind and a heard time, then recomputeSilence is given the present time, and
 * only then are silence and sensorConnection read. The remaining tests cover what a run waits for,
 * which part of a verdict is kept and the defaults of a start.
 */
#include "live/plan/run/LiveState.hpp"
#include "live/plan/run/LiveRun.hpp"
#include "live/plan/run/SessionStart.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

using Phase = LiveState::Phase;

// The last argument is the start time, which comes back as `started`; the heard times below are on
// the same scale of seconds.
LiveState fresh() { return LiveState(MACAddress(0x0200000000c1), std::nullopt, "lab-pi", false, std::nullopt, 100); }

TEST(LiveStateTest, AFreshStateIsConnectingWithNothingToShow) {
    const auto state = fresh();
    EXPECT_EQ(state.phase, Phase(Phase::Connecting{}));
    EXPECT_TRUE(state.isRunning());
    EXPECT_EQ(state.sensorConnection(), std::nullopt);
    EXPECT_FALSE(state.canResetRadios());
    EXPECT_EQ(state.detachRefusal, "the radios are not locked on the client yet");
    EXPECT_EQ(state.started, 100);
    EXPECT_EQ(state.sensorName, "lab-pi");
    EXPECT_EQ(state.silence, 0);
    EXPECT_EQ(state.hops, 0);
}

TEST(LiveStateTest, PhaseWordsAndWhichPhasesRun) {
    struct Case {
        Phase phase;
        std::string_view word;
        bool running;
    };
    // A detached sensor still counts as running. A failure is titled "Stopped" whatever its
    // reason, even an empty one.
    const std::vector<Case> cases{
        {Phase::Connecting{}, "Connecting", true},
        {Phase::Discovering{}, "Looking for the client", true},
        {Phase::Focusing{}, "Recording", true},
        {Phase::Searching{}, "Searching again", true},
        {Phase::Detached{}, "Sensor detached", true},
        {Phase::Finished{}, "Finished", false},
        {Phase::failed("the sensor is gone"), "Stopped", false},
        {Phase::failed(""), "Stopped", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word));
        auto state = fresh();
        state.phase = c.phase;
        EXPECT_EQ(state.phase.title(), c.word);
        EXPECT_EQ(state.isRunning(), c.running);
    }
    // Both failures have the same title, but equality also compares the reason.
    EXPECT_NE(Phase::failed("a"), Phase::failed("b"));
    EXPECT_EQ(Phase::failed("a"), Phase::failed("a"));
}

TEST(LiveStateTest, TheSensorAnswersUntilACapturingRadioIsSilentFiveSeconds) {
    auto state = fresh();
    state.phase = Phase::Focusing{};
    // Without a capture kind the radio would not be counted, and the silence would stay 0.
    state.captureKinds[Radio::capA] = SessionMetadata::Capture::Kind::focus;
    state.noteHeard(Radio::capA, 200);
    state.recomputeSilence(204.9);
    EXPECT_NEAR(state.silence, 4.9, 1e-9);
    EXPECT_EQ(state.sensorConnection(), LiveState::SensorConnection::connected);
    // 205 - 200 is exactly 5, which already counts as not responding: the limit itself belongs to
    // the silent side.
    state.recomputeSilence(205);
    EXPECT_EQ(state.sensorConnection(), LiveState::SensorConnection::notResponding);

    // Only a watching phase tells; detached and connecting say nothing whatever the silence.
    for (const Phase& phase : {Phase(Phase::Detached{}), Phase(Phase::Connecting{}), Phase(Phase::Finished{})}) {
        // The silence is still the 5 of the last recompute, so the missing answer comes from the
        // phase alone.
        state.phase = phase;
        EXPECT_EQ(state.sensorConnection(), std::nullopt) << state.phase.title();
    }
}

TEST(LiveStateTest, SilenceIsTheQuietestCapturingRadiosAndANeverHeardOneCountsZero) {
    auto state = fresh();
    state.phase = Phase::Discovering{};
    state.noteHeard(Radio::capB, 10); // heard, but not capturing: not counted
    state.recomputeSilence(50);
    EXPECT_EQ(state.silence, 0);
    // A silence of 0 with no radio capturing is not taken for a connected sensor.
    EXPECT_EQ(state.sensorConnection(), std::nullopt);

    // capA captures now but was never heard; it adds 0, not the 50 seconds since time zero.
    state.captureKinds[Radio::capA] = SessionMetadata::Capture::Kind::discovery;
    state.recomputeSilence(50);
    EXPECT_EQ(state.silence, 0);

    // Now capB counts too, with its last note of 20: 50 - 20 = 30, against 0 for capA, and the
    // larger one is the silence.
    state.captureKinds[Radio::capB] = SessionMetadata::Capture::Kind::context;
    state.noteHeard(Radio::capB, 30);
    state.noteHeard(Radio::capB, 20); // a later note replaces, whatever its time
    state.recomputeSilence(50);
    EXPECT_EQ(state.silence, 30);
}

TEST(LiveStateTest, OnlyAFailureOfTheRadiosCanBeReset) {
    auto state = fresh();
    state.sensorFailure = SensorFailure::radios({Radio::capB});
    EXPECT_FALSE(state.canResetRadios()) << "still connecting";
    state.phase = Phase::failed("capB is missing");
    EXPECT_TRUE(state.canResetRadios());
    // The phase is still failed here, so it is the kind of failure that rules the reset out.
    state.sensorFailure = SensorFailure::checks({"firmware"});
    EXPECT_FALSE(state.canResetRadios());
    state.sensorFailure.reset();
    EXPECT_FALSE(state.canResetRadios());
}

MistState polling(bool polling, std::optional<double> stopped) {
    MistState mist(MistSite{"s", "Lab"}, MistClientSummary(MACAddress(0x0200000000c1)));
    mist.polling = polling;
    mist.stopped = stopped;
    return mist;
}

TEST(LiveRunWaitTest, RunningPhasesWaitForTheCaptureAndAFinishedOneForLateMist) {
    using Wait = LiveRun::Wait;
    const std::optional<MistState> none;
    // Mist still being polled after a stop at 50, the one combination a finished run waits for.
    const std::optional<MistState> after = polling(true, 50);
    for (const Phase& phase : {Phase(Phase::Connecting{}), Phase(Phase::Discovering{}), Phase(Phase::Focusing{}),
                               Phase(Phase::Searching{}), Phase(Phase::Detached{})}) {
        EXPECT_EQ(LiveRun::wait(phase, none), Wait::capture) << phase.title();
        EXPECT_EQ(LiveRun::wait(phase, after), Wait::capture) << phase.title();
    }
    const Phase finished = Phase::Finished{};
    EXPECT_EQ(LiveRun::wait(finished, after), Wait::mist);
    // Each of the next cases takes one condition away: the stop time, the polling, the whole Mist
    // part, and last the finished phase.
    EXPECT_EQ(LiveRun::wait(finished, polling(true, std::nullopt)), std::nullopt);
    EXPECT_EQ(LiveRun::wait(finished, polling(false, 50)), std::nullopt);
    EXPECT_EQ(LiveRun::wait(finished, none), std::nullopt);
    EXPECT_EQ(LiveRun::wait(Phase::failed("x"), after), std::nullopt);

    LiveRun::State state{fresh(), after, std::nullopt, false, nullptr, nullptr};
    EXPECT_EQ(state.wait(), Wait::capture);
    EXPECT_FALSE(state.waitsForMist());
    // Only the phase changes; the same Mist part now decides the wait.
    state.live.phase = Phase::Finished{};
    EXPECT_TRUE(state.waitsForMist());
}

TEST(LiveRunJudgementTest, TheKeptPartTakesTheFindingsOfTheReport) {
    LiveRun::Judgement judgement;
    judgement.outcome = Outcome::apSide;
    judgement.ssid = "lab";
    Hint finding;
    finding.rule = RuleName("roamLoop");
    Hint other;
    other.rule = RuleName("apOverloaded");
    Hint note;
    note.rule = RuleName("someNote");
    note.note = true;
    // The note sits between two findings: the kept list leaves it out and does not follow the
    // order of the hints.
    judgement.report.hints = {finding, note, other};
    judgement.site = "Lab";
    // An empty list differs from none: it must still be set in the kept part.
    judgement.siteAPs = std::vector<SessionMetadata::AP>{};

    const auto kept = judgement.kept();
    EXPECT_EQ(kept.outcome, Outcome::apSide);
    EXPECT_EQ(kept.ssid, "lab");
    EXPECT_EQ(kept.findings, (std::vector<RuleName>{RuleName("apOverloaded"), RuleName("roamLoop")}));
    EXPECT_EQ(kept.site, "Lab");
    EXPECT_TRUE(kept.siteAPs);
    EXPECT_FALSE(kept.profile);
}

TEST(SessionStartTest, AMistPartGetsThePollersDefaults) {
    // A null client will do, since only the fields are read and nothing is polled.
    SessionStart::Mist mist(nullptr, MistSite{"site-1", "Lab"}, MistClientSummary(MACAddress(0x0200000000c1)));
    EXPECT_EQ(mist.interval, 30);
    EXPECT_EQ(mist.afterStop.interval, 10);
    EXPECT_EQ(mist.afterStop.eventDelay, 30);
    EXPECT_EQ(mist.afterStop.limit, 80);
    EXPECT_TRUE(mist.aps.empty());

    const SessionStart start(LiveOptions(MACAddress(0x0200000000c1)), nullptr, "lab-pi", true, mist);
    EXPECT_EQ(start.sensorName, "lab-pi");
    EXPECT_TRUE(start.simulated);
    EXPECT_TRUE(start.mist);
    EXPECT_FALSE(start.record) << "a start records only once the caller names a folder";
}

} // namespace
} // namespace veltrane
