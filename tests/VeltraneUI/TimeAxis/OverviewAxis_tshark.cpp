// The Overview pane's time axis over a real recording through the real store and the pinned
// tshark: the AP-side recording of the Overview, its findings lane, its grade rows and the chart
// the grades choose; and the full layout over the same snapshot.

#include "OverviewPane.hpp"
#include "TimeAxisView.hpp"
#include "WindowPicker.hpp"

#include "Panes.hpp"
#include "Screens.hpp"
#include "SessionStore.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/hints/engine/JoinedRecording.hpp"
#include "host/Reaper.hpp"
#include "recording/SessionDirectory.hpp"

#include <QGuiApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testing::RefusedJoinRecording;

// Writes a generated recording of refused and then accepted joins to a temporary folder, opens it
// in a SessionStore and checks what OverviewPane and TimeAxisView make of it. SetUp prepares the
// folder. The test body builds the store, the pane and the host window and opens the folder; its
// waits run the event loop until the store has left loading and the axis is visible. The pane's
// inputs are then reused for a second view in the full layout. When the pinned tshark is missing,
// SetUp skips before folder is set, and TearDown has to cope with that.
class OverviewAxisOfRecording : public ::testing::Test {
protected:
    void SetUp() override {
        tshark = testing::pinnedTshark();
        if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
        // mkdtemp replaces the six X in place, so this must be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/veltrane-overview-axis-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = fs::path(pattern) / "2026-12-28 Refused then joined";
        fs::create_directories(folder);
        const auto story = RefusedJoinRecording::joinedStory("veltrane-overview");
        writeJoinedRecording(story, folder);
    }
    void TearDown() override {
        host.reset();
        // folder is still empty after a skip or a failed mkdtemp. Otherwise its parent is the
        // directory mkdtemp made, and removing that takes the recording along.
        if (!folder.empty()) fs::remove_all(folder.parent_path());
        Reaper::shared().drain();
    }

    std::optional<std::string> tshark;
    fs::path folder;
    std::unique_ptr<QWidget> host;
};

bool hasBadge(const std::vector<LaneMark>& marks, std::int64_t number) {
    // Marks without an annotation are passed over, and an empty list gives false.
    for (const auto& mark : marks)
        if (mark.annotation && mark.annotation->badge == number) return true;
    return false;
}

TEST_F(OverviewAxisOfRecording, ThePaneShowsTheFindingsTheGradesAndTheChartTheyChoose) {
    SessionStore::Parameters p;
    p.tsharkPath = *tshark;
    SessionStore store(std::move(p));
    PaneState panes;
    host = std::make_unique<QWidget>();
    host->resize(1280, 1100);
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new OverviewPane(store, panes);
    layout->addWidget(pane);
    host->show();
    store.open(folder);
    // The wait ends on any state but loading, a failure included, so the next line has to check
    // for ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.state().kind != SessionStore::State::Kind::loading; }, 120000));
    ASSERT_EQ(store.state(), SessionStore::State::ready()) << store.state().text;
    // Ready is a state of the store, while the axis appears in the pane, so it gets a wait of its
    // own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->timeAxis() && pane->timeAxis()->isVisible(); }, 5000));

    auto* view = pane->timeAxis();
    ASSERT_NE(view->findChild<WindowPicker*>(), nullptr) << "the pane's window picker leads the header";
    ASSERT_TRUE(view->inputs());
    EXPECT_TRUE(view->inputs()->overviewLayout);
    EXPECT_FALSE(view->inputs()->live) << "a recording played back is not live";
    ASSERT_TRUE(pane->model());
    EXPECT_EQ(view->inputs()->flags, pane->model()->flags);

    auto* axis = view->axis();
    auto* findings = axis->lane("findingsLane");
    ASSERT_NE(findings, nullptr);
    EXPECT_TRUE(hasBadge(findings->marks(), 1)) << "finding 1 carries its badge";
    // The refusals grade the connection poor in its row's cells.
    auto* connection = axis->lane("connectionLane");
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(connection->style().strip);
    bool poor = false;
    // One poor window is enough. An ungraded one has an empty grade, which compares unequal to
    // poor.
    for (const auto& grading : *connection->style().strip) poor = poor || grading.grade == Grade::poor;
    EXPECT_TRUE(poor);
    EXPECT_TRUE(connection->style().cells);
    // Connection never becomes the chart; with nothing else fair or poor the downlink is shown.
    EXPECT_EQ(axis->shownFocus(), defaultFocus(view->inputs()->model->gradings));
    EXPECT_EQ(axis->shownFocus(), TimeAxisFocus::downlink);
    EXPECT_TRUE(axis->lane("downlinkRow")->frame()->focused);
    EXPECT_EQ(axis->lane("focusedChart")->frame()->head.title, "AP to client");
    EXPECT_TRUE(axis->everyLane()->isVisibleTo(axis)) << "the pane gives the window's panes";

    // The position is taken in the coordinates of the scrolled widget, which the scroll bar counts
    // in; the 20 px leave a margin above the axis.
    pane->scrollArea()->verticalScrollBar()->setValue(
        view->mapTo(pane->scrollArea()->widget(), QPoint(0, 0)).y() - 20);
    QApplication::processEvents();
    testing::saveShot(testing::grabbed(*host), QGuiApplication::platformName() == "xcb" ? "axis-overview-x.png"
                                                                                        : "axis-overview.png");
    // A new snapshot's equal inputs change nothing in the lanes.
    const int builds = findings->contentBuilds();
    view->setInputs(*view->inputs());
    testing::grabbed(*host);
    EXPECT_EQ(findings->contentBuilds(), builds);

    // The full layout over the same snapshot, as the Link pane's "Over time" tab will show it.
    QWidget full;
    // 168 px lie left of the plot, which leaves the 1680 px checked below.
    full.resize(1680 + 168, 1100);
    auto* fullLayout = new QVBoxLayout(&full);
    fullLayout->setContentsMargins(0, 0, 0, 0);
    auto* fullView = new TimeAxisView(store, nullptr);
    fullLayout->addWidget(fullView);
    // A copy, so the pane's own inputs keep their flags and layout.
    auto inputs = *view->inputs();
    inputs.overviewLayout = false;
    inputs.flags.clear();
    fullView->setInputs(inputs);
    full.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&full));
    QApplication::processEvents();
    EXPECT_EQ(fullView->plotWidth(), 1680);
    ASSERT_FALSE(fullView->axis()->lanes().empty());
    EXPECT_EQ(fullView->axis()->lanes().front()->objectName(), "eventsLane") << "no flags, no findings lane";
    testing::saveShot(testing::grabbed(full), QGuiApplication::platformName() == "xcb" ? "axis-full-x.png" : "axis-full.png");
}

} // namespace
} // namespace veltrane
