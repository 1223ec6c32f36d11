// The live views over a real live session: the live run over the simulated sensor on a kit folder,
// the sessions' own runner and the pinned tshark, in a host laid out as the window's detail area
// (the strip over the progress page until the first snapshot, then over the panes) with the
// toolbar's controls. The start-up steps fill in before the first snapshot, the controls follow
// the phases, and a mark named in the popover reaches the recording.

#include "LiveControls.hpp"
#include "LiveProgress.hpp"
#include "LiveStrip.hpp"

#include "SessionStore.hpp"
#include "StoreFixture.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/live/runner/session/KitJoin.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/SimulatedSensorLink.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace veltrane {
namespace {

using namespace testing;
using namespace testing::kitjoin;

class NoIdleSleep final : public IdleSleep {
public:
    std::unique_ptr<Token> hold(const std::string&) const override { return std::make_unique<Token>(); }
};

TEST(LiveViewsEndToEnd, AKitSessionFromItsStartToItsRecording) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    StorePort::qt()->waitForDone();
    const Leftovers leftovers;
    Folder kit("kit");
    Folder recordings("recordings");
    writeFolder(kit.path);

    auto clock = std::make_shared<SystemClock>();
    std::weak_ptr<StoreRun> made;
    SessionStore::Parameters p;
    p.tsharkPath = *tshark;
    p.writesOutcome = true;
    p.clock = clock;
    p.port = StorePort::qt();
    p.runMake = [&made](SessionStart start, LiveRun::Services services) {
        services.idleSleep = std::make_shared<NoIdleSleep>();
        auto run = StoreRun::live(std::move(start), std::move(services));
        made = run;
        return run;
    };
    auto store = std::make_unique<SessionStore>(std::move(p));
    auto& s = *store;

    LiveOptions options(client(), *clock);
    options.claim.session = "views-e2e";
    options.channel = SweepChannel{5180, 20, std::nullopt};
    options.sweepChannels = {{5180, 20, std::nullopt}, {5500, 20, std::nullopt}};
    SessionStart start(options, std::make_shared<SimulatedSensorLink>(kit.path, true, clock, 10), "simulated", true,
                       std::nullopt);
    start.record = recordings.path / "live";
    s.startLive(std::move(start));

    // The detail area and the toolbar, as the window places them.
    auto host = std::make_unique<QWidget>();
    auto* stack = new QVBoxLayout(host.get());
    auto* controls = new LiveControls(s);
    auto* strip = new LiveStrip(s, !s.snapshot());
    auto* progress = new LiveProgress(s);
    auto* panes = new QLabel("The panes");
    stack->addWidget(controls);
    stack->addWidget(strip);
    stack->addWidget(progress);
    stack->addWidget(panes);
    panes->hide();

    std::optional<ProgressTexts::Page> beforeFirstSnapshot;
    QObject::connect(&s, &SessionStore::snapshotChanged, host.get(), [&] {
        const bool none = !s.snapshot();
        if (!none && !beforeFirstSnapshot && progress->isVisible()) beforeFirstSnapshot = progress->shown();
        strip->setProgress(none);
        progress->setVisible(none);
        panes->setVisible(!none);
    });
    // From the state the session started with, which the store holds before any change is read.
    std::vector<std::string> statuses;
    if (controls->shown()) statuses.push_back(controls->shown()->status);
    QObject::connect(&s, &SessionStore::liveChanged, host.get(), [&] {
        if (!controls->shown()) return;
        const auto& status = controls->shown()->status;
        if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
    });
    host->resize(1000, 600);
    host->show();

    // Recording, with the panes up.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return s.snapshot() && s.duration() > 1 && controls->shown() && controls->shown()->recordingDot;
    }, 120000)) << ::testing::PrintToString(statuses);
    ASSERT_TRUE(beforeFirstSnapshot) << "the progress page never gave way to the panes";
    EXPECT_TRUE(beforeFirstSnapshot->steps[0].done) << "Radios";
    EXPECT_TRUE(beforeFirstSnapshot->steps[1].done) << "Clock";
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(panes->isVisible());

    // A mark from the toolbar, named in its popover.
    auto* mark = controls->markButton();
    ASSERT_TRUE(mark->isVisible());
    QTest::mouseClick(mark, Qt::LeftButton);
    ASSERT_TRUE(mark->popover()->isVisible());
    QTest::keyClicks(mark->popover()->field(), "  door");
    QTest::keyClick(mark->popover()->field(), Qt::Key_Return);
    EXPECT_FALSE(mark->popover()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.live() && !s.live()->marks.empty() && s.live()->marks[0].text; }, 60000));

    // Stop from the toolbar; the session finishes and keeps the mark's words.
    auto* stop = controls->findChild<QPushButton*>("stop");
    ASSERT_TRUE(stop && stop->isVisible());
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return s.live() && s.live()->phase.is<LiveState::Phase::Finished>() && !s.live()->judgingRecording;
    }, 120000));
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(statuses.front(), "Connecting");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Recording"), statuses.end())
        << ::testing::PrintToString(statuses);
    EXPECT_EQ(statuses.back(), "Finished");
    EXPECT_FALSE(stop->isVisible());

    const SessionDirectory folder(*s.live()->record);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto metadata = folder.readMetadata();
        return metadata && metadata->marks && !metadata->marks->empty() && metadata->marks->at(0).text;
    }, 60000));
    EXPECT_EQ(folder.readMetadata()->marks->at(0).text, "door");

    host.reset();
    s.leaveNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.expired(); }, 60000)) << "the run outlived the session";
    store.reset();
    StorePort::qt()->waitForDone();
    leftovers.expectNone();
}

} // namespace
} // namespace veltrane
