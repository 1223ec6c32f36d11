// A live run without a judge of its own, over the simulated sensor, the sessions' own runner and
// the pinned tshark: a client joins the first of two access points of the kit folder, the run
// finds it and records it, the owner's stop finishes it, the run replays its recording, and the
// test, standing in for the session store, hands it a verdict of that replay to keep.

#include "FakeMist.hpp"
#include "RunFixture.hpp"
#include "StoresVerdict.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/live/runner/session/KitJoin.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/SimulatedSensorLink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

using namespace veltrane::testing::kitjoin;

// A run over the kit folder, recording into a fresh folder, on this computer's clock (the
// simulated sensor paces its frames by it).
struct KitRun {
    ScratchFolder kit;
    ScratchFolder recordings;
    std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
    std::shared_ptr<CountingIdleSleep> idle = std::make_shared<CountingIdleSleep>();
    std::shared_ptr<LiveRun> run;

    explicit KitRun(const std::string& tshark, std::optional<SessionStart::Mist> mist = std::nullopt,
                    LiveRun::Judge judge = {}) {
        writeFolder(kit.path);
        auto link = std::make_shared<SimulatedSensorLink>(kit.path, true, clock, 10);
        LiveOptions options(client(), *clock);
        options.claim.session = "e2e";
        options.channel = SweepChannel{5180, 20, std::nullopt};
        options.sweepChannels = {{5180, 20, std::nullopt}, {5500, 20, std::nullopt}};
        SessionStart start(options, link, "simulated", true, std::move(mist));
        start.record = recordings.path / "live";
        LiveRun::Services services;
        services.tsharkPath = tshark;
        services.clock = clock;
        services.idleSleep = idle;
        services.judge = std::move(judge);
        run = LiveRun::make(std::move(start), std::move(services));
    }
};

bool isSnapshot(const LiveRun::Change& change) {
    const auto* session = change.event ? std::get_if<LiveRun::Event::Session>(&change.event->value) : nullptr;
    return session && std::holds_alternative<LiveUpdate::Snapshot>(session->update.value);
}

} // namespace

TEST(LiveRunEndToEnd, RecordsTheClientReplaysItsRecordingAndKeepsTheStoresVerdict) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const Leftovers leftovers;
    const PlanLines plan;
    KitRun kit(*tshark);
    auto& run = *kit.run;

    std::vector<std::string> phases{std::string(run.initial().live.phase.title())};
    std::shared_ptr<const LiveRun::Finished> live; // the analysis the session finished with
    int replays = 0;
    bool stopped = false;
    bool heldWhileRecording = false;
    std::optional<LiveRun::Change> last;
    run.start();
    while (auto change = run.changes().receive()) {
        const auto& state = change->state;
        const std::string title(state.live.phase.title());
        if (phases.back() != title) phases.push_back(title);
        if (state.live.phase.is<LiveState::Phase::Focusing>()) {
            heldWhileRecording = heldWhileRecording || kit.idle->held == 1;
            // A tick of the recording, then the owner's stop.
            if (!stopped && isSnapshot(*change)) {
                run.stop();
                stopped = true;
            }
        }
        if (state.live.phase.is<LiveState::Phase::Finished>() && !live) live = state.finished;
        if (change->event && change->event->is<LiveRun::Event::RecordingJudged>()) {
            ++replays;
            EXPECT_FALSE(state.live.judgingRecording);
        }
        last = std::move(change);
    }

    ASSERT_TRUE(stopped) << "the run never recorded the client";
    ASSERT_GE(phases.size(), 4U);
    EXPECT_EQ(std::vector<std::string>(phases.begin(), phases.begin() + 3),
              (std::vector<std::string>{"Connecting", "Looking for the client", "Recording"}));
    EXPECT_EQ(phases.back(), "Finished");
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "Stopped"), 0);
    EXPECT_TRUE(heldWhileRecording) << "the computer was free to sleep while the run recorded";

    // The stream ended once the replay came back: the last change is the replayed analysis, of
    // the recording the live analysis was made of.
    EXPECT_EQ(replays, 1);
    ASSERT_TRUE(live);
    ASSERT_TRUE(last && last->event && last->event->is<LiveRun::Event::RecordingJudged>());
    const auto state = run.state().get();
    ASSERT_TRUE(state.finished);
    EXPECT_NE(state.finished, live) << "the finished value is still the live analysis";
    EXPECT_EQ(state.finished, last->state.finished);
    EXPECT_EQ(state.finished->metadata, live->metadata);
    const auto* frames = state.finished->analyzer.frames.find(Radio::capA);
    ASSERT_TRUE(frames);
    EXPECT_GT(frames->frames, 0);
    ASSERT_TRUE(state.finished->analyzer.client);
    EXPECT_FALSE(state.finished->analyzer.client->events().empty());
    EXPECT_TRUE(plan.has("the finished session judged from its recording"));
    EXPECT_FALSE(state.holdsSensor);
    EXPECT_TRUE(state.live.recordingWarnings.empty());
    EXPECT_EQ(kit.idle->held, 0) << "the idle hold outlived the run";

    // Nothing judged it: the record has no outcome and there is no verdict file.
    ASSERT_TRUE(state.live.record);
    const SessionDirectory folder(*state.live.record);
    const auto unjudged = folder.readMetadata();
    ASSERT_TRUE(unjudged);
    EXPECT_TRUE(unjudged->ended);
    EXPECT_FALSE(unjudged->outcome);
    EXPECT_FALSE(folder.readJudged());

    // The store's verdict of the replayed analysis: kept in session.json, judged.json written.
    const auto judgement = storesVerdict(*state.finished);
    run.storeJudgement(judgement, state.finished, state.mist).get();
    const auto kept = folder.readMetadata();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->outcome, judgement.outcome);
    EXPECT_EQ(kept->findings, judgement.report.findings());
    const auto verdict = folder.readJudged();
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->report.outcome, judgement.report.outcome);
    EXPECT_EQ(verdict->report.hints.size(), judgement.report.hints.size());

    // The same verdict again, for the value that record replaced: the first judged.json stays
    // (its time would differ), the record is not written again.
    std::filesystem::remove(*state.live.record / SessionDirectory::metadataName);
    run.storeJudgement(judgement, state.finished, state.mist).get();
    EXPECT_EQ(folder.readJudged(), verdict);
    EXPECT_FALSE(std::filesystem::exists(*state.live.record / SessionDirectory::metadataName));
    EXPECT_TRUE(run.state().get().live.recordingWarnings.empty());

    kit.run.reset();
    EXPECT_EQ(kit.idle->held, 0);
    leftovers.expectNone();
}

TEST(LiveRunEndToEnd, ARunReleasedWhileRecordingStopsItsSessionAndLeavesNothing) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const Leftovers leftovers;
    KitRun kit(*tshark);
    const auto changes = kit.run->changes();
    const auto record = kit.run->initial().live.record;
    ASSERT_TRUE(record);

    kit.run->start();
    bool recording = false;
    while (auto change = changes.receive()) {
        if ((recording = change->state.live.phase.is<LiveState::Phase::Focusing>())) break;
    }
    ASSERT_TRUE(recording);
    EXPECT_EQ(kit.idle->held, 1);

    kit.run.reset();
    while (changes.receive()) {
    }
    EXPECT_EQ(kit.idle->held, 0) << "the idle hold outlived the run";
    const SessionDirectory folder(*record);
    expectEndedQuietly(folder);
    EXPECT_FALSE(folder.readJudged());
    leftovers.expectNone();
}

// Mist polled every half second while the session records, and after the stop every 0.3 s: its
// statistics stay older than the stop until the test has seen the finished run judged twice, so
// the phase after the stop runs its course only then.
TEST(LiveRunEndToEnd, MistIsReadOnAfterTheStopEachChangeJudgedAndClosedBeforeTheStreamEnds) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    FakeMist mist; // its server outlives the check for leftovers
    const Leftovers leftovers;
    const PlanLines plan;
    const std::string clientMAC = "02ccddee0001";
    mist.answerSite(clientMAC);
    const auto statsPath = api + "stats/clients/" + clientMAC;
    mist.answer(statsPath, {{"200 OK", clientStats("ap-1", 1, 1e9, true, clientMAC)}});
    auto clock = std::make_shared<SystemClock>();
    SessionStart::Mist part(mist.client(clock), MistSite{"S", "Lab"}, MistClientSummary(client()));
    part.interval = 0.5;
    part.afterStop = {0.3, 0.6, 600};
    std::atomic<int> judged{0};
    std::atomic<int> judgedWhilePolling{0};
    KitRun kit(*tshark, std::move(part),
               [&](const SessionAnalyzer& analyzer, const SessionMetadata& metadata,
                   const std::optional<MistState>& state, std::stop_token) {
                   ++judged;
                   if (state && state->polling) ++judgedWhilePolling;
                   return verdictOf(analyzer, metadata.clock, state);
               });
    auto& run = *kit.run;

    bool stopped = false, fresh = false;
    int afterStop = 0;
    std::optional<LiveRun::Change> closed; // the change that closed the Mist part
    std::optional<LiveRun::Change> last;
    run.start();
    while (auto change = run.changes().receive()) {
        const auto& state = change->state;
        if (!stopped && state.live.phase.is<LiveState::Phase::Focusing>() && state.mist && !state.mist->series->samples.empty()
            && plan.has("event Mist places the client on 5180, AP One")) {
            run.stop();
            stopped = true;
        }
        if (state.mist && state.mist->stopped && state.mist->polling) {
            if (change->event && change->event->is<LiveRun::Event::Mist>()) ++afterStop;
            EXPECT_FALSE(SessionDirectory(*state.live.record).readJudged()) << "a verdict while Mist is still read";
            // A late Mist change judged the finished run again: Mist now has seen the client since the stop.
            if (!fresh && judgedWhilePolling >= 2) {
                mist.answer(statsPath, {{"200 OK", clientStats("ap-1", 1, 4e9, true, clientMAC)}});
                fresh = true;
            }
        }
        if (!closed && state.mist && !state.mist->polling && state.mist->stopped) closed = change;
        last = std::move(change);
    }

    ASSERT_TRUE(stopped) << "Mist never placed the client for the plan while it recorded";
    ASSERT_TRUE(closed);
    ASSERT_TRUE(last && last->state.mist);
    EXPECT_TRUE(fresh) << "late Mist data did not judge the finished run again";
    EXPECT_GE(afterStop, 2) << "polled on after the stop";
    EXPECT_GT(judged, judgedWhilePolling) << "the judgement once Mist is read no longer";
    const auto& final = last->state;
    EXPECT_FALSE(final.mist->polling);
    EXPECT_FALSE(final.mist->series->open);
    EXPECT_FALSE(final.mist->series->cutOff) << "the phase after the stop ran its course";
    EXPECT_FALSE(final.holdsSensor);
    EXPECT_FALSE(final.live.judgingRecording);
    EXPECT_TRUE(final.live.recordingWarnings.empty());
    EXPECT_EQ(kit.idle->held, 0) << "the idle hold outlived the run";
    const SessionDirectory folder(*final.live.record);
    EXPECT_EQ(folder.readMist(), *final.mist->series);
    const auto verdict = folder.readJudged();
    ASSERT_TRUE(verdict);
    const auto kept = folder.readMetadata();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->outcome, verdict->report.outcome);

    kit.run.reset();
    leftovers.expectNone();
}

// A stop to leave after the finish cuts the polling after the stop off at once.
TEST(LiveRunEndToEnd, AStopToLeaveAfterTheFinishCutsMistOff) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    FakeMist mist;
    const Leftovers leftovers;
    const std::string clientMAC = "02ccddee0001";
    mist.answerSite(clientMAC);
    // Statistics from long before: after the stop Mist would be read on to the limit.
    mist.answer(api + "stats/clients/" + clientMAC, {{"200 OK", clientStats("ap-1", 1, 1e9, true, clientMAC)}});
    auto clock = std::make_shared<SystemClock>();
    SessionStart::Mist part(mist.client(clock), MistSite{"S", "Lab"}, MistClientSummary(client()));
    part.interval = 0.5;
    part.afterStop = {0.3, 0.6, 600};
    KitRun kit(*tshark, std::move(part), [](const SessionAnalyzer& analyzer, const SessionMetadata& metadata,
                                            const std::optional<MistState>& state, std::stop_token) {
        return verdictOf(analyzer, metadata.clock, state);
    });
    auto& run = *kit.run;

    bool stopped = false, left = false;
    std::optional<LiveRun::Change> last;
    run.start();
    while (auto change = run.changes().receive()) {
        const auto& state = change->state;
        if (!stopped && state.live.phase.is<LiveState::Phase::Focusing>() && isSnapshot(*change)) {
            run.stop();
            stopped = true;
        }
        // After the finish: Mist is read on after the stop, and the session's own end (its replay
        // and verdict) may come after the first of those reads.
        if (!left && state.live.phase.is<LiveState::Phase::Finished>() && state.mist && state.mist->stopped
            && change->event && change->event->is<LiveRun::Event::Mist>()) {
            run.stopToLeave();
            left = true;
        }
        last = std::move(change);
    }
    ASSERT_TRUE(left) << "Mist was not read after the stop";
    ASSERT_TRUE(last && last->state.mist);
    EXPECT_FALSE(last->state.mist->polling);
    EXPECT_TRUE(last->state.mist->series->cutOff);
    const SessionDirectory folder(*last->state.live.record);
    EXPECT_EQ(folder.readMist(), *last->state.mist->series);
    // Whether the verdict of the cut-off series is on disk by then depends on the judge's pace: a
    // leave does not wait for it.
    EXPECT_EQ(kit.idle->held, 0);
    kit.run.reset();
    leftovers.expectNone();
}
