// A label given through a recording card's menu reaches every list of recordings: the start
// window's own and the sidebar of another window, both loading the same folder written by the store.
#include "SessionSidebar.hpp"

#include "AppSettings.hpp"
#include "InUse.hpp"
#include "RecordingMenu.hpp"
#include "SettingsBackend.hpp"
#include "StartFixtures.hpp"
#include "StartRecordings.hpp"
#include "StartView.hpp"
#include "StoreFixture.hpp"

#include "recording/SessionDirectory.hpp"

#include <QAction>
#include <QMenu>
#include <QTest>
#include "StorePort.hpp"

#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

std::vector<QString> heads(const QWidget& view) {
    std::vector<QString> found;
    for (auto* card : view.findChildren<RecentCard*>()) found.push_back(card->headText());
    return found;
}

std::vector<QString> titles(const QWidget& sidebar) {
    std::vector<QString> found;
    for (auto* row : sidebar.findChildren<SidebarRecent*>()) found.push_back(row->accessibleName());
    return found;
}

} // namespace

TEST(RenameEndToEnd, ANewLabelReloadsTheStartWindowAndAnotherWindowsSidebar) {
    RecordingsFolder folder;
    const char* clients[] = {"a4:83:e7:00:00:01", "a4:83:e7:00:00:02", "a4:83:e7:00:00:03"};
    for (int i = 0; i < 3; ++i)
        folder.recording("2023-11-1" + std::to_string(i), session(1'700'000'000 + i * 86400, clients[i]));
    AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain());
    settings.setRecordingFolder(QString::fromStdString(folder.path.string()));
    RecordingsInUse inUse;
    ScriptedDialogs dialogs;

    QWidget first;
    auto* start = new StartView(settings, {}, &first, &inUse, &dialogs);
    (new QVBoxLayout(&first))->addWidget(start);
    first.resize(1200, 800);
    first.show();

    StoreFixture fixture;
    PaneState panes;
    QWidget second;
    auto* sidebar = new SessionSidebar(*fixture.store, panes, {}, &second, &settings, &inUse);
    second.resize(230, 700);
    second.show();

    const std::vector<QString> newestFirst = {"A4:83:E7:00:00:03", "A4:83:E7:00:00:02", "A4:83:E7:00:00:01"};
    QTRY_COMPARE(heads(*start), newestFirst);
    QTRY_COMPARE(titles(*sidebar), newestFirst);

    // The middle one renamed through its card's menu.
    auto* card = start->findChildren<RecentCard*>()[1];
    auto* menu = card->findChild<RecordingMenu*>();
    ASSERT_TRUE(menu);
    dialogs.answer = "Kitchen desk";
    const auto popup = menu->makeMenu();
    auto* rename = popup->findChild<QAction*>("rename");
    ASSERT_TRUE(rename);
    rename->trigger();
    EXPECT_EQ(inUse.changes(), 1);
    const auto written = SessionDirectory(folder.path / "2023-11-11").readMetadata();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->label, "Kitchen desk");

    const std::vector<QString> renamed = {"A4:83:E7:00:00:03", "Kitchen desk", "A4:83:E7:00:00:01"};
    QTRY_COMPARE(heads(*start), renamed);
    QTRY_COMPARE(titles(*sidebar), renamed);
    StorePort::qt()->waitForDone();
}
