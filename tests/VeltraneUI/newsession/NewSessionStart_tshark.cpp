// The form's start as the live session receives it: a sensor-only form over the simulated session
// the settings name (a client joining on channel 36), its start run by a live run with the sessions'
// own runner and the pinned tshark, stopped once it records, then judged as the session store
// judges a finished session.

#include "NewSessionModel.hpp"

#include "SettingsBackend.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/live/plan/run/RunFixture.hpp"
#include "VeltraneKit/live/plan/run/StoresVerdict.hpp"
#include "VeltraneKit/live/runner/session/KitJoin.hpp"
#include "live/plan/run/LiveRun.hpp"
#include "recording/SessionDirectory.hpp"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using namespace veltrane::testing;
using namespace veltrane::testing::kitjoin;

TEST(NewSessionStartEndToEnd, TheFormsStartRecordsTheTypedClientOnItsChannel) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const Leftovers leftovers;
    ScratchFolder kit;
    ScratchFolder recordings;
    writeFolder(kit.path);

    AppSettings settings(std::make_shared<MemorySettingsBackend>(std::map<QString, QVariant>{
                             {"recordingFolder", QString::fromStdString(recordings.path.string())}}),
                         ArgumentDomain::parse({"-simulatedSession", QString::fromStdString(kit.path.string())}));
    auto model = NewSessionModel::make(settings);
    model->setMac(client().description());
    model->setChannel("36");
    model->setLabel("Kitchen");
    const double now = 1'700'000'000;
    // Start makes the session's link off the main thread and hands the start over once it is made.
    std::optional<SessionStart> made;
    std::exception_ptr refused;
    model->start(now, [&](NewSessionModel&, std::optional<SessionStart> start, std::exception_ptr error) {
        made = std::move(start);
        refused = error;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return made || refused; }, 60000));
    ASSERT_TRUE(made) << "refused";
    auto start = std::move(*made);
    ASSERT_TRUE(start.simulated);
    ASSERT_TRUE(start.record);
    EXPECT_EQ(start.record->parent_path(), recordings.path);
    EXPECT_EQ(start.record->filename(), "2023-11-14-2213-02ccddee0001");

    LiveRun::Services services;
    services.tsharkPath = *tshark;
    auto idle = std::make_shared<CountingIdleSleep>();
    services.idleSleep = idle;
    auto run = LiveRun::make(std::move(start), std::move(services));
    bool stopped = false;
    run->start();
    while (auto change = run->changes().receive()) {
        if (!stopped && change->state.live.phase.is<LiveState::Phase::Focusing>()) {
            run->stop();
            stopped = true;
        }
    }
    ASSERT_TRUE(stopped) << "the run never recorded the client";

    const auto state = run->state().get();
    ASSERT_TRUE(state.finished);
    ASSERT_TRUE(state.live.record);
    EXPECT_EQ(state.live.record->filename(), "2023-11-14-2213-02ccddee0001");
    const SessionDirectory folder(*state.live.record);
    const auto metadata = folder.readMetadata();
    ASSERT_TRUE(metadata);
    ASSERT_TRUE(metadata->client());
    EXPECT_EQ(metadata->client()->address, client());
    EXPECT_EQ(metadata->label, "Kitchen");
    EXPECT_TRUE(std::any_of(metadata->tunes.begin(), metadata->tunes.end(), [](const SessionMetadata::Tune& tune) {
        return tune.radio == Radio::capA && tune.primaryMHz == 5180;
    })) << "capA was never tuned to the typed channel";
    EXPECT_FALSE(folder.readJudged());

    // Judged as the store does: judged.json written once, and kept when the same verdict comes again.
    const auto judgement = storesVerdict(*state.finished);
    run->storeJudgement(judgement, state.finished, state.mist).get();
    const auto verdict = folder.readJudged();
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->report.outcome, judgement.report.outcome);
    const auto written = fs::last_write_time(*state.live.record / SessionDirectory::judgedName);
    run->storeJudgement(judgement, state.finished, state.mist).get();
    EXPECT_EQ(folder.readJudged(), verdict);
    EXPECT_EQ(fs::last_write_time(*state.live.record / SessionDirectory::judgedName), written);

    run.reset();
    model.reset();
    EXPECT_EQ(idle->held, 0);
    leftovers.expectNone();
}

} // namespace
} // namespace veltrane
