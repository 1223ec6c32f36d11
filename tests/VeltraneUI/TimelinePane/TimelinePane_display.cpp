// The Timeline pane in a plain host widget on the real store, on Qt's offscreen platform: a
// recording told in the test (an 802.1X login with its 4-way handshake, traffic, the AP's
// deauthentication) opens through the store; its Story, Events and Handshakes tabs, the search
// field's life, the filter bar's arrangements, the compact table, keys and copying.

#include "TextFieldFrame.hpp"
#include "TimelinePane.hpp"

#include "Appearance.hpp"
#include "Clipboard.hpp"
#include "EventFilterBar.hpp"
#include "PanePage.hpp"
#include "SharedViews.hpp"
#include "StoreFixture.hpp"
#include "Theme/Screens.hpp"
#include "Theme/TableMenus.hpp"
#include "TimelineEvents.hpp"
#include "TimelineJoins.hpp"
#include "TimelineStory.hpp"
#include "Environment.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "Placeholders.hpp"
#include "snapshot/Format.hpp"
#include "snapshot/build/ReplayEngine.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using testing::grabbed;
using testing::saveShot;
using Category = TimelineEntry::Category;

// The children of a type that declares no meta-object of its own, in creation order.
template <class T>
std::vector<T*> childrenOf(const QObject& parent) {
    std::vector<T*> found;
    for (QWidget* child : parent.findChildren<QWidget*>())
        if (auto* typed = dynamic_cast<T*>(child)) found.push_back(typed);
    return found;
}
template <class T>
T* childOf(const QObject& parent) {
    const auto all = childrenOf<T>(parent);
    return all.empty() ? nullptr : all.front();
}

// An 802.1X login to AP1: association with AKM 1, an EAP exchange, its success and a 4-way handshake
// whose M1 and M3 the client acknowledges at once.
void login(testing::SessionTraffic& s, double t) {
    using testing::FrameBuilder;
    namespace FrameType = testing::FrameType;
    using testing::storyAP1;
    using testing::storyClient;
    s.authentication(t, storyClient, storyAP1, 1);
    s.authentication(t + 0.001, storyAP1, storyClient, 2);
    s.add(FrameBuilder::management(FrameType::associationRequest, storyAP1, storyClient, storyAP1).akmSuites({1}).time(t + 0.002));
    s.add(FrameBuilder::management(FrameType::associationResponse, storyClient, storyAP1, storyAP1)
              .statusCode(0)
              .aid(1)
              .time(t + 0.003));
    const auto toClient = [](double at) { return FrameBuilder::data(storyClient, storyAP1, storyAP1).tid(7).time(at); };
    const auto fromClient = [](double at) { return FrameBuilder::data(storyAP1, storyClient, storyAP1).tid(7).time(at); };
    s.add(toClient(t + 0.01).eap(1, 1, 1));
    s.add(fromClient(t + 0.02).eap(2, 1, 1, 20));
    s.add(toClient(t + 0.07).eap(1, 2, 25));
    s.add(fromClient(t + 0.08).eap(2, 2, 25, 100));
    s.add(toClient(t + 0.11).eap(3, 2));
    const std::int64_t keys[] = {0x008A, 0x010A, 0x13CA, 0x030A};
    for (int i = 0; i < 4; ++i) {
        const bool fromAP = i % 2 == 0;
        const double at = t + 0.13 + 0.003 * i;
        const auto tsf = static_cast<std::int64_t>(at * 1e6);
        s.add(FrameBuilder::data(fromAP ? storyClient : storyAP1, fromAP ? storyAP1 : storyClient, storyAP1)
                  .tid(7)
                  .eapolKey(keys[i], i < 2 ? 1 : 2)
                  .tsf(tsf)
                  .time(at));
        if (fromAP) s.add(FrameBuilder(FrameType::ack).ra(storyAP1).tsf(tsf + 60).time(at + 0.00006));
    }
}

std::shared_ptr<const ReplayRecording> loginRecording() {
    static const auto recording = [] {
        std::vector<std::pair<Frame, Radio>> tape;
        testing::SessionTraffic s;
        s.tape = &tape;
        s.beacons(0, 1, -50, -65);
        login(s, 1);
        s.traffic(2, 20);
        s.disconnect(20.5, false, 2);
        std::vector<RadioFrame> frames;
        for (auto& [frame, radio] : tape) frames.push_back({radio, std::move(frame)});
        return ReplayRecording::init(std::move(frames), {}, {}, {}, {}, {});
    }();
    return recording;
}

class TimelinePaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        applyAppearance(Appearance::light);
        Clipboard::install(&clipboard);
        fixture = std::make_unique<testing::StoreFixture>(true, "/bin/true", [](SessionStore::Parameters& p) {
            p.engineOpen = [](const std::filesystem::path&, const std::string&, bool, const HintConfiguration& configuration,
                              std::stop_token) {
                auto engine = ReplayEngine::make(loginRecording(), testing::storyMetadata(), configuration, std::nullopt);
                auto snapshot = engine->toEnd().get();
                return ReplayEngine::Opened{engine, std::move(snapshot)};
            };
        });
        folder.recording(testing::storyMetadata());
        ASSERT_TRUE(fixture->openReady(folder.path));
        ASSERT_TRUE(fixture->store->snapshot());
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        pane = new TimelinePane(*fixture->store, panes);
        layout->addWidget(pane);
        host.resize(1200, 700);
        host.show();
        QApplication::processEvents();
    }
    void TearDown() override {
        Clipboard::install(nullptr);
        delete pane;
        fixture.reset();
    }

    const std::vector<TimelineEntry>& timeline() const { return *fixture->store->snapshot()->timeline; }
    void choose(TimelineTab tab) {
        auto* bar = pane->page()->tabBar();
        ASSERT_NE(bar, nullptr);
        QTest::mouseClick(bar->tab(static_cast<int>(tab)), Qt::LeftButton);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(pane->tab(), tab);
    }
    TimelineEvents* events() const { return pane->events(); }
    QString status() const { return events()->bar()->statusLabel()->text(); }

    RecordingClipboard clipboard;
    testing::Folder folder{"2026-12-28 login"};
    std::unique_ptr<testing::StoreFixture> fixture;
    PaneState panes{Pane::timeline};
    QWidget host;
    TimelinePane* pane = nullptr;
};

TEST_F(TimelinePaneTest, StoryEventsAndHandshakesOfALogin) {
    // Story: phases in order, the last without its line and inset.
    ASSERT_EQ(pane->tab(), TimelineTab::story);
    EXPECT_EQ(pane->searchField(), nullptr) << "the search field is the Events tab's";
    auto phases = childrenOf<TimelinePhase>(*pane);
    ASSERT_FALSE(phases.empty());
    QStringList titles;
    for (auto* label : pane->findChildren<QLabel*>("phaseTitle")) titles << label->text();
    EXPECT_TRUE(titles.contains("Connected")) << titles.join(", ").toStdString();
    EXPECT_FALSE(phases.back()->marker()->joined());
    EXPECT_EQ(phases.back()->bottomInset(), 0);
    if (phases.size() > 1) {
        EXPECT_TRUE(phases.front()->marker()->joined());
        EXPECT_EQ(phases.front()->bottomInset(), 22);
    }
    EXPECT_FALSE(childrenOf<TimelineStoryLine>(*pane).empty());
    const int count = static_cast<int>(timeline().size());
    ASSERT_GT(count, 3);
    EXPECT_EQ(pane->page()->tabBar()->tab(1)->count(), count);
    saveShot(grabbed(host), "timeline-story.png");

    // Events: every entry, the association and key messages with their frame in capA.
    choose(TimelineTab::events);
    EXPECT_EQ(panes.tabs().timeline, TimelineTab::events) << "the window keeps the tab";
    ASSERT_NE(events(), nullptr);
    ASSERT_NE(pane->searchField(), nullptr);
    EXPECT_EQ(pane->searchField()->placeholderText(), "Event, detail or frame");
    EXPECT_EQ(pane->searchField()->accessibleName(), "Search");
    // In the text-field look: 220 wide with its padding inside.
    auto* frame = qobject_cast<FieldFrame*>(pane->searchField()->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width(), 220);
    EXPECT_EQ(pane->searchField()->width(), 220 - 16);
    EXPECT_EQ(status(), QString("%1 of %1 shown").arg(count));
    std::int64_t security = 0;
    for (const auto& entry : timeline()) security += entry.category == Category::security;
    EXPECT_GE(security, 4) << "EAP and the four key messages";
    EXPECT_EQ(events()->bar()->chips()[1]->count(), security);
    bool association = false;
    for (const auto* entry : events()->shown())
        if (entry->category == Category::connection && TimelineRows::frameCell(*entry).find(" in capA") != std::string::npos)
            association = true;
    EXPECT_TRUE(association);
    saveShot(grabbed(host), "timeline-events-login.png");

    // Typing filters the rows and the status; the chip counts stay those of the whole timeline.
    QTest::keyClicks(pane->searchField(), "message");
    const auto shown = events()->shown().size();
    EXPECT_GT(shown, 0u);
    EXPECT_LT(shown, timeline().size());
    EXPECT_EQ(events()->table()->rowCount(), shown);
    EXPECT_EQ(status(), QString("%1 of %2 shown").arg(shown).arg(count));
    EXPECT_EQ(events()->bar()->chips()[1]->count(), security);
    QTest::mouseClick(events()->bar()->chips()[1], Qt::LeftButton);
    EXPECT_FALSE(events()->filter().categories.contains(Category::security));
    EXPECT_EQ(events()->bar()->chips()[1]->toolTip(), plainToolTip("Show keys and eap entries"));

    // Story and back: the text stays, the filters start afresh.
    choose(TimelineTab::story);
    EXPECT_EQ(pane->searchField(), nullptr);
    choose(TimelineTab::events);
    EXPECT_EQ(pane->searchField()->text(), "message");
    EXPECT_EQ(events()->shown().size(), shown);
    EXPECT_TRUE(events()->filter().categories.contains(Category::security));
    EXPECT_EQ(events()->bar()->chips()[1]->toolTip(), plainToolTip("Hide keys and eap entries"));

    // Another pane and back: the search is empty, the tab the one shown last.
    panes.setPane(Pane::overview);
    panes.setPane(Pane::client);
    panes.setPane(Pane::timeline);
    QApplication::processEvents();
    EXPECT_EQ(pane->tab(), TimelineTab::events);
    ASSERT_NE(pane->searchField(), nullptr);
    EXPECT_TRUE(pane->searchField()->text().isEmpty());
    EXPECT_EQ(events()->shown().size(), timeline().size());

    // Handshakes: the login with its handshake's acknowledged messages and steps.
    choose(TimelineTab::handshakes);
    auto* joins = childOf<TimelineJoins>(*pane->page());
    ASSERT_NE(joins, nullptr);
    ASSERT_FALSE(joins->rows().empty());
    EXPECT_TRUE(joins->rows().front()->header()->text().startsWith("Login")) << joins->rows().front()->header()->text().toStdString();
    const QStringList lines = TimelineJoins::joinLines(joins->joins().front(), *fixture->store->snapshot());
    EXPECT_TRUE(lines.join("\n").contains("M1 1 of 1, M3 1 of 1")) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.join("\n").contains("M1 to M4")) << lines.join("\n").toStdString();
    EXPECT_TRUE(joins->open().empty());
    joins->rows().front()->setExpanded(true);
    EXPECT_EQ(joins->open().size(), 1u);
    QApplication::processEvents();
    saveShot(grabbed(host), "timeline-handshakes.png");
    choose(TimelineTab::story);
    choose(TimelineTab::handshakes);
    EXPECT_TRUE(childOf<TimelineJoins>(*pane->page())->open().empty()) << "opened joins start afresh";
}

TEST_F(TimelinePaneTest, TheFilterBarWrapsAndTheTableTurnsCompact) {
    choose(TimelineTab::events);
    auto* bar = events()->bar();
    EXPECT_TRUE(bar->oneRow());
    EXPECT_EQ(bar->statusLabel()->parentWidget()->geometry().center().y() / 4,
              bar->chipGroup()->geometry().center().y() / 4) << "beside the chips";
    EXPECT_FALSE(events()->table()->compact());

    // Too narrow for the status beside the chips: it moves under them, trailing.
    host.resize(800, 700);
    QApplication::processEvents();
    EXPECT_FALSE(bar->oneRow());
    QRect chips = bar->chipGroup()->geometry();
    const QRect statusBox = bar->statusLabel()->parentWidget()->geometry();
    EXPECT_GE(statusBox.top(), chips.bottom()) << "the status under the chips";
    EXPECT_EQ(statusBox.right(), bar->width() - 1) << "trailing";
    EXPECT_EQ(chips.width(), bar->width()) << "the chips across the full width";
    EXPECT_TRUE(events()->table()->compact()) << "below 620";
    saveShot(grabbed(host), "timeline-events-narrow.png");

    // Narrower still: the chips wrap.
    host.resize(520, 700);
    QApplication::processEvents();
    chips = bar->chipGroup()->geometry();
    EXPECT_GT(chips.height(), 2 * bar->chips().front()->height()) << "the chips wrap";
    EXPECT_GE(bar->statusLabel()->parentWidget()->geometry().top(), chips.bottom());
    EXPECT_GT(bar->chips().back()->geometry().top(), bar->chips().front()->geometry().top());
    EXPECT_EQ(bar->chips().front()->geometry().left(), 2) << "rows start at the leading edge";
    host.resize(1200, 700);
    QApplication::processEvents();
    EXPECT_FALSE(events()->table()->compact());
}

TEST_F(TimelinePaneTest, NewSnapshotsRecountAndTheDetailCellsHelp) {
    choose(TimelineTab::events);
    auto* table = events()->table();
    const QRect rows = table->viewport()->rect();
    // The detail column of the first row tells its detail; the time column nothing.
    const auto help = events()->helpAt(QPoint(rows.width() / 2, 13));
    ASSERT_TRUE(help);
    EXPECT_EQ(help->toStdString(), events()->shown().front()->detail);
    EXPECT_FALSE(events()->helpAt(QPoint(100, 13)));
    EXPECT_FALSE(events()->helpAt(QPoint(rows.width() / 2, 26 * 100)));

    // Select the last entry, then a snapshot without it: counts, rows and selection follow.
    table->setSelection(timeline().back().id);
    ASSERT_NE(events()->selectedEntry(), nullptr);
    SessionSnapshot fewer = *fixture->store->snapshot();
    std::vector<TimelineEntry> kept(timeline().begin(), timeline().begin() + 3);
    fewer.timeline = kept;
    fixture->store->setSnapshot(fewer);
    QApplication::processEvents();
    EXPECT_EQ(pane->page()->tabBar()->tab(1)->count(), 3);
    EXPECT_EQ(events()->shown().size(), 3u);
    EXPECT_EQ(status(), "3 of 3 shown");
    EXPECT_EQ(events()->selectedEntry(), nullptr) << "an id no longer in the timeline shows no entry";
    EXPECT_EQ(pane->searchField()->text(), "") << "the pane itself stays";
}

TEST_F(TimelinePaneTest, KeysSelectionFiltersAndCopying) {
    choose(TimelineTab::events);
    auto* table = events()->table();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Down);
    ASSERT_TRUE(events()->selection());
    const TimelineEntry* chosen = events()->selectedEntry();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->id, timeline()[1].id);
    EXPECT_EQ(table->selectedIndex(), 1u);

    // Hidden by a filter, it stays selected and shown beside the table.
    auto filter = events()->filter();
    filter.categories.erase(chosen->category);
    events()->setFilter(filter);
    EXPECT_EQ(events()->selectedEntry(), chosen);
    EXPECT_EQ(table->selectedIndex(), std::nullopt);
    QStringList detail;
    for (auto* label : pane->findChild<QWidget*>("TimelineSelection")->findChildren<QLabel*>()) detail << label->text();
    EXPECT_TRUE(detail.contains(QString::fromStdString(chosen->title)));

    // Every chip off: nothing shown, the note says why.
    TimelineRows::Filter none;
    none.categories.clear();
    events()->setFilter(none);
    EXPECT_EQ(status(), QString("0 of %1 shown").arg(timeline().size()));
    EXPECT_TRUE(events()->emptyNote()->isVisible());
    EXPECT_EQ(events()->emptyNote()->text(), "No entry matches the filters.");

    // "Copy Table" through the table: the shown rows as text, a cell a column.
    events()->setFilter(TimelineRows::Filter{});
    QTest::mouseClick(events()->bar()->problemsBox(), Qt::LeftButton);
    EXPECT_TRUE(events()->filter().onlyProblems);
    ASSERT_FALSE(events()->shown().empty()) << "the deauthentication";
    std::unique_ptr<QMenu> menu(table->menuFor(0));
    const auto actions = menu->actions();
    ASSERT_FALSE(actions.isEmpty());
    actions.back()->trigger();
    ASSERT_EQ(clipboard.copies.size(), 1);
    EXPECT_EQ(clipboard.copies.front(), "Time\tFrom\tEvent\tDetail\tFrame\n"
                                        "00:00:20.500\tAP\tDeauthentication\treason 2 (previous authentication no "
                                        "longer valid)\t272 in capA.pcap");
    EXPECT_TRUE(clipboard.copies.front().contains(" in capA.pcap"));
    EXPECT_EQ(table->accessibleRow(0).toStdString(),
              TimelineRows::spokenText(*events()->shown().front(),
                                       Format::timeOfDay(Format::currentZone(),
                                                         fixture->store->snapshot()->macTime(events()->shown().front()->time))));
}

TEST_F(TimelinePaneTest, ARightClickActsOnTheRowUnderIt) {
    choose(TimelineTab::events);
    auto* table = events()->table();
    ASSERT_GE(table->rowCount(), 3u);
    testing::expectRowMenusActOnTheirRow(*table, clipboard, {0, table->rowCount() / 2});
    EXPECT_EQ(events()->selectedEntry(), events()->shown()[table->rowCount() / 2]) << "the pane follows the row";
}

TEST(TimelineStoryParts, PhaseTimesRingsAndLines) {
    applyAppearance(Appearance::light);
    SessionSnapshot snapshot;
    StoryPhase open;
    open.title = "Connected";
    open.start = 1.2;
    open.end = 7.9;
    open.ongoing = true;
    snapshot.finished = false;
    EXPECT_EQ(TimelinePhase(open, snapshot, true).timeText(), "00:00:01 \u2013\nnow") << "live and open";
    snapshot.finished = true;
    EXPECT_EQ(TimelinePhase(open, snapshot, true).timeText(), "00:00:01 \u2013\n00:00:07") << "the same phase finished";
    StoryPhase brief = open;
    brief.ongoing = false;
    brief.end = 1.9;
    EXPECT_EQ(TimelinePhase(brief, snapshot, true).timeText(), "00:00:01") << "start and end in one second";

    // The last phase has neither the line under its ring nor the inset.
    const TimelinePhase last(brief, snapshot, true), middle(brief, snapshot, false);
    EXPECT_FALSE(last.marker()->joined());
    EXPECT_EQ(last.bottomInset(), 0);
    EXPECT_TRUE(middle.marker()->joined());
    EXPECT_EQ(middle.bottomInset(), 22);

    // Rings: a line-less "Connected" green, another title secondary, one failed line red.
    EXPECT_EQ(middle.marker()->ringColor(), QColor(0x0C, 0xA3, 0x0C));
    StoryPhase roaming = brief;
    roaming.title = "Roaming";
    const TimelinePhase plain(roaming, snapshot, false);
    EXPECT_EQ(plain.marker()->ringColor(), resolve(Ink::secondary(), plain.marker()));
    StoryLine ok;
    ok.id = 1;
    ok.text = "Joined lab";
    ok.severity = TimelineEntry::Severity::success;
    StoryLine failed = ok;
    failed.id = 2;
    failed.text = "Disconnected by the AP";
    failed.severity = TimelineEntry::Severity::failure;
    failed.mist = true;
    failed.note = "reason 2";
    roaming.lines = {ok, failed};
    const TimelinePhase bad(roaming, snapshot, false);
    EXPECT_EQ(bad.marker()->ringColor(), QColor(0xD0, 0x3B, 0x3B));
    const auto lines = childrenOf<TimelineStoryLine>(bad);
    ASSERT_EQ(lines.size(), 2u);
    const auto sources = bad.findChildren<QLabel*>("lineSource");
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(sources[0]->text(), "SENSOR");
    EXPECT_EQ(sources[0]->accessibleName(), "from the sensor");
    EXPECT_EQ(sources[1]->text(), "MIST");
    EXPECT_EQ(sources[1]->accessibleName(), "from Mist");
    ASSERT_EQ(bad.findChildren<QLabel*>("lineNote").size(), 1);
    EXPECT_EQ(bad.findChildren<QLabel*>("lineNote").front()->text(), "reason 2");
    EXPECT_EQ(bad.findChildren<QLabel*>("lineText").front()->textFormat(), Qt::PlainText) << "the air's words as text";
}

TEST(TimelineTabsWithoutData, AnEmptySnapshotShowsTheEmptyStatesAndNoJoins) {
    applyAppearance(Appearance::light);
    const SessionSnapshot empty;
    TimelineStory story(empty);
    EXPECT_NE(childOf<EmptyState>(story), nullptr);
    TimelineKeys keys(empty);
    EXPECT_TRUE(keys.joins()->joins().empty());
    ASSERT_NE(childOf<EmptyNote>(keys), nullptr);
    EXPECT_EQ(childOf<EmptyNote>(keys)->text(), "No joins yet.");
    testing::StoreFixture fixture;
    TimelineEvents events(*fixture.store, empty, QString());
    events.resize(900, 400);
    events.show();
    QApplication::processEvents();
    EXPECT_EQ(events.bar()->statusLabel()->text(), "0 of 0 shown");
    for (auto* chip : events.bar()->chips()) EXPECT_EQ(chip->count(), 0);
    EXPECT_EQ(events.bar()->chips().size(), 8u);
    EXPECT_TRUE(events.emptyNote()->isVisible());
    EXPECT_EQ(events.emptyNote()->text(), "No events yet.");
}

} // namespace
} // namespace veltrane
