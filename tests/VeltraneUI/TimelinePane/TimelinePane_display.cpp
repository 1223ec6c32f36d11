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
#include "snapshot/build/SnapshotBuild.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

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

// A recording of the frames a tape holds, each on its radio.
std::shared_ptr<const ReplayRecording> recordingOf(std::vector<std::pair<Frame, Radio>> tape) {
    std::vector<RadioFrame> frames;
    for (auto& [frame, radio] : tape) frames.push_back({radio, std::move(frame)});
    return ReplayRecording::init(std::move(frames), {}, {}, {}, {}, {});
}

// The login, traffic and the AP's deauthentication; with `again`, a second login after it.
std::shared_ptr<const ReplayRecording> makeLoginRecording(bool again) {
    std::vector<std::pair<Frame, Radio>> tape;
    testing::SessionTraffic s;
    s.tape = &tape;
    s.beacons(0, 1, -50, -65);
    login(s, 1);
    s.traffic(2, 20);
    s.disconnect(20.5, false, 2);
    if (again) {
        login(s, 30);
        s.traffic(31, 40);
    }
    return recordingOf(std::move(tape));
}

std::shared_ptr<const ReplayRecording> loginRecording() {
    static const auto recording = makeLoginRecording(false);
    return recording;
}

// The login, traffic, then 40 deauthentications from the AP half a second apart: one
// "Disconnected" phase of 40 lines, the first of them at 20.5 s.
std::shared_ptr<const ReplayRecording> deauthenticationsRecording() {
    static const auto recording = [] {
        std::vector<std::pair<Frame, Radio>> tape;
        testing::SessionTraffic s;
        s.tape = &tape;
        s.beacons(0, 1, -50, -65);
        login(s, 1);
        s.traffic(2, 20);
        s.beacons(20, 41, -50, -65);
        for (int k = 0; k < 40; ++k) s.disconnect(20.5 + 0.5 * k, false, 2);
        std::stable_sort(tape.begin(), tape.end(), [](const auto& a, const auto& b) { return a.first.time < b.first.time; });
        return recordingOf(std::move(tape));
    }();
    return recording;
}

// Every widget under `root`, watched: one that an update deletes leaves a null pointer behind.
std::vector<QPointer<QWidget>> watched(const QWidget& root) {
    std::vector<QPointer<QWidget>> all;
    for (QWidget* child : root.findChildren<QWidget*>()) all.emplace_back(child);
    return all;
}

// The same widgets as before, none deleted and none added.
void expectSameWidgets(const std::vector<QPointer<QWidget>>& before, const QWidget& root) {
    const auto after = watched(root);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_FALSE(before[i].isNull()) << i;
        EXPECT_EQ(after[i].data(), before[i].data()) << i;
    }
}

// Runs the event loop until a change has been laid out and painted: a layout that changes below
// another widget's tells that widget's layout in the next pass, and so on up; no timer is involved.
void settle() {
    for (int pass = 0; pass < 8; ++pass) QApplication::processEvents();
}

// A tab's view of a snapshot in a scroll area of `size` that fits it to its width, as the Timeline
// pane holds it, and how many widgets of kind Row it has made for its lines.
template <class View, class Row>
struct ScrolledTab {
    ScrolledTab(const SessionSnapshot& snapshot, QSize size) {
        area.resize(size);
        area.setWidgetResizable(true);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view = new View(snapshot);
        area.setWidget(view);
        area.show();
        settle();
    }
    std::size_t made() const { return childrenOf<Row>(*view).size(); }
    void scroll(int value) {
        area.verticalScrollBar()->setValue(value);
        settle();
    }
    QScrollArea area;
    View* view = nullptr;
};

// What the window shows of `widget` now: its window's backing store, with whatever an update left
// unpainted.
QImage onScreen(QWidget& widget) {
    QWidget* window = widget.window();
    const QPoint at = widget.mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget.width(), widget.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// `view`, a window, and a fresh build of the same snapshot at its size paint alike, and show alike.
template <class View>
void expectDrawnAsFresh(View& view, const SessionSnapshot& snapshot) {
    View fresh(snapshot);
    fresh.resize(view.size());
    fresh.show();
    settle();
    EXPECT_TRUE(grabbed(view) == grabbed(fresh)) << "an update in place paints what a fresh build paints";
    const QImage shown = onScreen(view);
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(shown == onScreen(fresh)) << "and leaves nothing of the old story on the screen";
}

class TimelinePaneTest : public ::testing::Test {
protected:
    // The recording the store opens.
    virtual std::shared_ptr<const ReplayRecording> recording() const { return loginRecording(); }

    void SetUp() override {
        applyAppearance(Appearance::light);
        Clipboard::install(&clipboard);
        fixture = std::make_unique<testing::StoreFixture>(true, "/bin/true", [this](SessionStore::Parameters& p) {
            p.engineOpen = [opened = recording()](const std::filesystem::path&, const std::string&, bool,
                                                   const HintConfiguration& configuration, std::stop_token) {
                auto engine = ReplayEngine::make(opened, testing::storyMetadata(), configuration, std::nullopt);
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

// Every tab on the one page the pane keeps: its body scrolls but on Events, whose table takes the
// height below the head; the search field stays the one typed in.
TEST_F(TimelinePaneTest, TheTabsShareOnePage) {
    PanePage* page = pane->page();
    PaneColumn* body = page->bodyColumn();
    ASSERT_NE(page->scrollArea(), nullptr);
    QLineEdit* field = nullptr;
    for (const TimelineTab tab : {TimelineTab::events, TimelineTab::handshakes, TimelineTab::story, TimelineTab::events}) {
        SCOPED_TRACE(std::string(title(tab)));
        choose(tab);
        settle();
        EXPECT_EQ(pane->page(), page);
        EXPECT_EQ(page->bodyColumn(), body);
        EXPECT_EQ(page->scrollArea() != nullptr, tab != TimelineTab::events);
        if (tab != TimelineTab::events) {
            EXPECT_TRUE(page->scrollArea()->isVisible());
            EXPECT_TRUE(page->scrollArea()->isAncestorOf(body));
            continue;
        }
        ASSERT_NE(pane->searchField(), nullptr);
        if (!field) field = pane->searchField();
        EXPECT_EQ(pane->searchField(), field);
        EXPECT_TRUE(pane->searchField()->isVisible());
        // The table reaches down to the body's bottom inset.
        const QRect table(events()->table()->mapTo(page, QPoint(0, 0)), events()->table()->size());
        EXPECT_NEAR(table.bottom(), page->height() - 1 - 24, 2);
    }
    choose(TimelineTab::story);
    EXPECT_FALSE(field->isVisible()) << "the search field is the Events tab's";
}

TEST_F(TimelinePaneTest, StoryAndHandshakesTakeLaterSnapshotsInPlaceAndLookAsBuiltAfresh) {
    const SessionSnapshot end = *fixture->store->snapshot();
    auto engine = ReplayEngine::make(loginRecording(), testing::storyMetadata(), fixture->store->hintConfiguration(),
                                     std::nullopt);
    const auto show = [&](const SessionSnapshot& snapshot) {
        fixture->store->setSnapshot(snapshot);
        settle();
    };

    // The story while the client was still connected, then at the end.
    settle();
    const QImage story = grabbed(host), storyShown = onScreen(host);
    const auto linesAtEnd = childrenOf<TimelineStoryLine>(*pane).size();
    show(engine->seek(10).get());
    EXPECT_LT(childrenOf<TimelineStoryLine>(*pane).size(), linesAtEnd) << "the disconnect is not told yet";
    show(end);
    EXPECT_TRUE(grabbed(host) == story);
    EXPECT_TRUE(onScreen(host) == storyShown);
    saveShot(grabbed(host), "timeline-story-updated.png");

    // The joins before the login and at the end.
    choose(TimelineTab::handshakes);
    settle();
    const QImage keys = grabbed(host), keysShown = onScreen(host);
    show(engine->seek(0.5).get());
    auto* joins = childOf<TimelineJoins>(*pane->page());
    ASSERT_NE(joins, nullptr);
    EXPECT_TRUE(joins->rows().empty());
    show(end);
    EXPECT_EQ(childOf<TimelineJoins>(*pane->page()), joins) << "the same view";
    ASSERT_EQ(joins->rows().size(), 1u);
    EXPECT_TRUE(grabbed(host) == keys);
    EXPECT_TRUE(onScreen(host) == keysShown);
    joins->rows().front()->setExpanded(true);
    settle();
    saveShot(grabbed(host), "timeline-handshakes-updated.png");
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

class TimelinePaneOfDisconnects : public TimelinePaneTest {
protected:
    std::shared_ptr<const ReplayRecording> recording() const override { return deauthenticationsRecording(); }
};

// What a story's widgets read: each phase's time and title, and the texts of each of its lines that
// has a widget, by the phase's place and the line's.
struct StoryTexts {
    std::vector<std::string> heads;
    std::map<std::pair<std::size_t, std::size_t>, std::string> lines;
};

StoryTexts textsOf(const TimelineStory& story) {
    StoryTexts out;
    const auto text = [](const QWidget& widget, const char* name) {
        const auto* label = widget.findChild<QLabel*>(name, Qt::FindDirectChildrenOnly);
        return label ? label->text().toStdString() : std::string("(none)");
    };
    const auto phases = story.phases();
    for (std::size_t i = 0; i < phases.size(); ++i) {
        out.heads.push_back(phases[i]->objectName().toStdString() + " | " + text(*phases[i], "phaseTime") + " | " +
                            text(*phases[i], "phaseTitle"));
        const auto& lines = phases[i]->lines();
        for (std::size_t j = 0; j < lines.size(); ++j)
            if (const auto* line = lines[j])
                out.lines[{i, j}] = text(*line, "lineText") + " | " + text(*line, "lineNote") + " | " +
                                    text(*line, "lineSource") + " | " + text(*line, "lineTime");
    }
    return out;
}

// The replay seeked back from the end into the phase of 40 lines, further back, and on to the end:
// the Story tab follows each snapshot's phase, and every line it shows reads as a story built afresh
// from that snapshot reads.
TEST_F(TimelinePaneOfDisconnects, ASeekBackOverAPhaseOf40LinesShowsEachSnapshotsStory) {
    const SessionSnapshot end = *fixture->store->snapshot();
    ASSERT_FALSE(end.story->empty());
    ASSERT_EQ(end.story->back().lines.size(), 40u) << end.story->back().title;
    settle();
    auto engine = ReplayEngine::make(deauthenticationsRecording(), testing::storyMetadata(),
                                     fixture->store->hintConfiguration(), std::nullopt);
    for (const double at : {30.6, 22.1, 41.0}) {
        SCOPED_TRACE(at);
        const SessionSnapshot snapshot = engine->seek(at).get();
        fixture->store->setSnapshot(snapshot);
        settle();
        const auto& story = *snapshot.story;
        const auto phases = childrenOf<TimelinePhase>(*pane);
        ASSERT_EQ(phases.size(), story.size());
        ASSERT_EQ(phases.back()->lines().size(), story.back().lines.size());
        EXPECT_EQ(phases.back()->timeText().toStdString(),
                  phaseTimeText(story.back(), snapshot.finished, [&](double time) {
                      return Format::clockTime(Format::currentZone(), snapshot.macTime(time));
                  }));
        // A fresh story tall enough to show every line makes a widget for each.
        const auto* shownStory = childOf<TimelineStory>(*pane);
        ASSERT_NE(shownStory, nullptr);
        TimelineStory fresh(snapshot);
        fresh.show();
        // Lines measured as they come into view may take other heights than judged before.
        for (int pass = 0; pass < 2; ++pass) {
            fresh.resize(shownStory->width(), fresh.heightForWidth(shownStory->width()));
            settle();
        }
        const StoryTexts shown = textsOf(*shownStory);
        const StoryTexts built = textsOf(fresh);
        std::size_t lines = 0;
        for (const auto& phase : story) lines += phase.lines.size();
        ASSERT_EQ(built.lines.size(), lines);
        EXPECT_EQ(shown.heads, built.heads);
        EXPECT_FALSE(shown.lines.empty());
        for (const auto& [at, text] : shown.lines) {
            const auto found = built.lines.find(at);
            ASSERT_NE(found, built.lines.end()) << at.first << " " << at.second;
            EXPECT_EQ(text, found->second) << at.first << " " << at.second;
        }
    }
    EXPECT_EQ(childrenOf<TimelinePhase>(*pane).back()->lines().size(), 40u);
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
    // Its lines, as the story shows them.
    SessionSnapshot told = snapshot;
    told.story = std::vector<StoryPhase>{roaming};
    TimelineStory story(told);
    story.resize(900, 400);
    story.show();
    settle();
    const auto lines = childrenOf<TimelineStoryLine>(story);
    ASSERT_EQ(lines.size(), 2u);
    const auto sources = story.findChildren<QLabel*>("lineSource");
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(sources[0]->text(), "SENSOR");
    EXPECT_EQ(sources[0]->accessibleName(), "from the sensor");
    EXPECT_EQ(sources[1]->text(), "MIST");
    EXPECT_EQ(sources[1]->accessibleName(), "from Mist");
    ASSERT_EQ(story.findChildren<QLabel*>("lineNote").size(), 1);
    EXPECT_EQ(story.findChildren<QLabel*>("lineNote").front()->text(), "reason 2");
    EXPECT_EQ(story.findChildren<QLabel*>("lineText").front()->textFormat(), Qt::PlainText) << "the air's words as text";
}

// ---- new snapshots on a shown story ----

StoryLine storyLine(std::int64_t id, double time, std::string text, std::optional<std::string> note = std::nullopt,
                    TimelineEntry::Severity severity = TimelineEntry::Severity::normal) {
    StoryLine line;
    line.id = id;
    line.time = time;
    line.text = std::move(text);
    line.note = std::move(note);
    line.severity = severity;
    line.entries = {id};
    return line;
}

// Connected with two lines, a stretch while connected with three (one from Mist), and the
// disconnect, still open, with two.
std::vector<StoryPhase> threePhases() {
    using Severity = TimelineEntry::Severity;
    StoryPhase connected;
    connected.title = "Connected";
    connected.start = 1;
    connected.end = 2;
    connected.lines = {storyLine(0, 1, "Joined lab on AP1", std::nullopt, Severity::success),
                       storyLine(1, 1.5, "Logged in with 802.1X", "EAP took 120 ms", Severity::success)};
    StoryPhase roaming;
    roaming.id = 1;
    roaming.title = "While connected";
    roaming.start = 62;
    roaming.end = 190;
    roaming.lines = {storyLine(2, 62, "Signal fell to −78 dBm", std::nullopt, Severity::notice),
                     storyLine(3, 125, "Roamed to AP2 on channel 40"),
                     storyLine(4, 190, "Mist saw the client on AP2")};
    roaming.lines.back().mist = true;
    StoryPhase lost;
    lost.id = 2;
    lost.title = "Disconnected";
    lost.start = 250;
    lost.end = 300;
    lost.ongoing = true;
    lost.lines = {storyLine(5, 250, "Deauthenticated by the AP", "reason 2 (previous authentication no longer valid)",
                            Severity::failure),
                  storyLine(6, 300, "Probing for lab")};
    return {connected, roaming, lost};
}

SessionSnapshot withStory(std::vector<StoryPhase> phases) {
    SessionSnapshot snapshot;
    snapshot.now = 300;
    snapshot.story = std::move(phases);
    return snapshot;
}

// The story in a window beside a margin whose width the test may change, so that the story's width
// changes without the window's.
struct ShownStory {
    explicit ShownStory(const SessionSnapshot& snapshot) : view(snapshot) {
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(&view, 1);
        row->addWidget(margin);
        margin->setFixedWidth(100);
        window.resize(1000, 1100);
        window.show();
        settle();
    }
    ~ShownStory() { view.setParent(nullptr); }
    void apply(const SessionSnapshot& snapshot) {
        view.setSnapshot(snapshot);
        settle();
    }
    // The line widgets, phase by phase, watched.
    std::vector<std::vector<QPointer<TimelineStoryLine>>> lines() const {
        std::vector<std::vector<QPointer<TimelineStoryLine>>> all;
        for (auto* phase : view.phases()) {
            all.emplace_back();
            for (auto* line : phase->lines()) all.back().emplace_back(line);
        }
        return all;
    }
    QWidget window;
    QWidget* margin = new QWidget(&window);
    TimelineStory view;
};

// A reconnection a day after the join: the phases' and the lines' times carry their dates, or the
// story would read as 30 s between them.
TEST(TimelineStoryParts, AStoryPastMidnightDatesItsTimes) {
    applyAppearance(Appearance::light);
    ASSERT_STREQ(std::getenv("TZ"), "UTC");
    // 2025-12-29 09:20:00 UTC.
    constexpr double joined = 1767000000;
    constexpr double day = 86'400;
    using Severity = TimelineEntry::Severity;
    StoryPhase connected;
    connected.title = "Connected";
    connected.start = connected.end = joined;
    connected.lines = {storyLine(0, joined, "Joined lab on AP1", std::nullopt, Severity::success)};
    StoryPhase again;
    again.id = 1;
    again.title = "Reconnected";
    again.start = joined + day + 30;
    again.end = joined + day + 60;
    again.lines = {storyLine(1, joined + day + 30, "Joined lab on AP1 again", std::nullopt, Severity::success),
                   storyLine(2, joined + day + 60, "Signal fell to −78 dBm", std::nullopt, Severity::notice)};
    SessionSnapshot snapshot = withStory({connected, again});
    snapshot.finished = true;
    snapshot.now = joined + day + 60;
    ShownStory shown(snapshot);
    QStringList times;
    for (auto* label : shown.view.findChildren<QLabel*>("lineTime")) times << label->text();
    EXPECT_EQ(times, (QStringList{"2025-12-29 09:20:00", "2025-12-30 09:20:30", "2025-12-30 09:21:00"}));
    const auto phases = shown.view.phases();
    ASSERT_EQ(phases.size(), 2u);
    // The narrow time column of a phase puts the date above the clock time.
    EXPECT_EQ(phases[0]->timeText(), "2025-12-29\n09:20:00");
    EXPECT_EQ(phases[1]->timeText(), "2025-12-30\n09:20:30 \u2013\n2025-12-30\n09:21:00");
    for (auto* label : shown.view.findChildren<QLabel*>("phaseTime")) {
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        EXPECT_GE(label->height(), label->sizeHint().height()) << label->text().toStdString();
    }
    // Every dated time shows whole on its card.
    for (auto* label : shown.view.findChildren<QLabel*>("lineTime"))
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    saveShot(grabbed(shown.window), "timeline-story-dated.png");

    // The same story within one day keeps bare clock times.
    again.start = joined + 30;
    again.end = joined + 60;
    again.lines[0].time = joined + 30;
    again.lines[1].time = joined + 60;
    SessionSnapshot sameDay = withStory({connected, again});
    sameDay.finished = true;
    shown.apply(sameDay);
    times.clear();
    for (auto* label : shown.view.findChildren<QLabel*>("lineTime")) times << label->text();
    EXPECT_EQ(times, (QStringList{"09:20:00", "09:20:30", "09:21:00"}));
    EXPECT_EQ(shown.view.phases()[1]->timeText(), "09:20:30 \u2013\n09:21:00");
    expectDrawnAsFresh(shown.view, sameDay);
}

TEST(TimelineStoryUpdates, AnEqualStoryTouchesNoWidget) {
    applyAppearance(Appearance::light);
    const SessionSnapshot first = withStory(threePhases());
    ShownStory shown(first);
    const auto before = watched(shown.view);
    SessionSnapshot copied = first;
    copied.story = threePhases(); // the same story in a box of its own
    SessionSnapshot later = copied;
    later.now = 301;
    for (const SessionSnapshot* next : std::initializer_list<const SessionSnapshot*>{&first, &copied, &later}) {
        shown.apply(*next);
        expectSameWidgets(before, shown.view);
    }
    // And the empty story stays its empty state.
    ShownStory empty(withStory({}));
    const auto none = watched(empty.view);
    empty.apply(withStory({}));
    expectSameWidgets(none, empty.view);
}

// A long phase that loses lines: a few, half of them, or more than half, from 33 to 65 lines.
TEST(TimelineStoryUpdates, APhaseThatLosesLinesShowsWhatAFreshBuildShows) {
    applyAppearance(Appearance::light);
    const auto storyOf = [](std::size_t lines) {
        StoryPhase phase;
        phase.title = "Disconnected";
        phase.start = 100;
        phase.end = 100 + static_cast<double>(lines);
        phase.ongoing = true;
        for (std::size_t i = 0; i < lines; ++i)
            phase.lines.push_back(storyLine(static_cast<std::int64_t>(i), 100 + static_cast<double>(i),
                                            "Disconnected by the AP", "reason 2 (previous authentication no longer valid)"));
        return withStory({phase});
    };
    const std::vector<std::pair<std::size_t, std::size_t>> shrinks{{34, 32}, {34, 31}, {65, 31}, {64, 33}, {33, 32}, {40, 35}};
    for (const auto& [from, to] : shrinks) {
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
        ShownStory shown(storyOf(from));
        const auto before = shown.lines();
        const SessionSnapshot fewer = storyOf(to);
        shown.apply(fewer);
        const auto after = shown.lines();
        ASSERT_EQ(after.size(), 1u);
        ASSERT_EQ(after[0].size(), to);
        for (std::size_t l = 0; l < to; ++l)
            if (before[0][l]) {
                EXPECT_EQ(after[0][l].data(), before[0][l].data()) << "a line kept reads the same: " << l;
            }
        expectDrawnAsFresh(shown.view, fewer);
    }
}

TEST(TimelineStoryUpdates, ASnapshotRemakesOnlyWhatReadsOtherwiseAndPaintsAsAFreshBuild) {
    applyAppearance(Appearance::light);
    using Severity = TimelineEntry::Severity;
    struct Case {
        const char* name;
        std::function<void(std::vector<StoryPhase>&, SessionSnapshot&)> change;
        std::set<std::pair<std::size_t, std::size_t>> remade; ///< (phase, line) of the first story
    };
    const std::vector<Case> cases = {
        {"a new line in the open phase",
         [](auto& phases, auto&) {
             phases[2].lines.push_back(storyLine(7, 305, "Probing for lab"));
             phases[2].end = 305;
         },
         {}},
        {"a new phase after the last",
         [](auto& phases, auto&) {
             phases[2].ongoing = false;
             StoryPhase back;
             back.id = 3;
             back.title = "Reconnected";
             back.start = back.end = 320;
             back.ongoing = true;
             back.lines = {storyLine(7, 320, "Joined lab on AP1", std::nullopt, Severity::success)};
             phases.push_back(back);
         },
         {}},
        {"a line that reads otherwise, and a failure that turns its phase red",
         [](auto& phases, auto&) {
             phases[1].lines[1].text = "Roamed to AP3 on channel 44";
             phases[1].lines[2].severity = Severity::failure;
         },
         {{1, 1}, {1, 2}}},
        {"the open phase gone, the one before open again with a line less",
         [](auto& phases, auto&) {
             phases.pop_back();
             phases[1].lines.pop_back();
             phases[1].ongoing = true;
         },
         {}},
        {"ids moved by a line earlier on",
         [](auto& phases, auto&) {
             phases[0].lines.push_back(storyLine(2, 1.8, "Got an address"));
             for (std::size_t p = 1; p < phases.size(); ++p)
                 for (auto& line : phases[p].lines) ++line.id;
         },
         {}},
        {"the session finished", [](auto&, auto& snapshot) { snapshot.finished = true; }, {}},
        {"a clock measurement that moves every time",
         [](auto&, auto& snapshot) {
             auto metadata = testing::storyMetadata();
             metadata.clock = ClockModel({ClockOffset{-3725, 0.001, 1000}});
             snapshot.metadata = std::optional<SessionMetadata>(metadata);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShownStory shown(withStory(threePhases()));
        const auto before = shown.lines();
        auto phases = threePhases();
        SessionSnapshot next = withStory({});
        c.change(phases, next);
        next.story = phases;
        shown.apply(next);
        const auto after = shown.lines();
        ASSERT_EQ(after.size(), phases.size());
        for (std::size_t p = 0; p < phases.size(); ++p) ASSERT_EQ(after[p].size(), phases[p].lines.size()) << p;
        for (std::size_t p = 0; p < before.size(); ++p)
            for (std::size_t l = 0; l < before[p].size(); ++l) {
                const bool remade = c.remade.contains({p, l});
                if (p >= after.size() || l >= after[p].size()) {
                    EXPECT_TRUE(before[p][l].isNull()) << "a line gone is deleted: " << p << ", " << l;
                    continue;
                }
                EXPECT_EQ(before[p][l].isNull(), remade) << p << ", " << l;
                if (!remade) {
                    EXPECT_EQ(after[p][l].data(), before[p][l].data()) << p << ", " << l;
                }
            }
        expectDrawnAsFresh(shown.view, next);
    }
}

// A long open phase in a scrolling page: widgets for the lines near the visible part only, placed
// and drawn where a fresh story scrolled alike draws them; 2,000 more lines in one snapshot make
// none far from it.
TEST(TimelineStoryUpdates, OnlyTheLinesNearTheVisiblePartHaveWidgets) {
    applyAppearance(Appearance::light);
    const auto withLines = [](std::size_t count) {
        auto phases = threePhases();
        auto& open = phases[2];
        for (std::size_t i = open.lines.size(); i < count; ++i) {
            const auto id = static_cast<std::int64_t>(7 + i);
            open.lines.push_back(
                i % 3 == 0 ? storyLine(id, 300 + 0.001 * static_cast<double>(i), "Disconnect with the AP\u2019s address, which the AP did not send",
                                       "\u221235 dB from the AP\u2019s beacons, reason 7", TimelineEntry::Severity::notice)
                           : storyLine(id, 300 + 0.001 * static_cast<double>(i), "SA Query " + std::to_string(i % 11)));
        }
        open.end = open.lines.back().time;
        return withStory(phases);
    };
    struct Scrolled : ScrolledTab<TimelineStory, TimelineStoryLine> {
        explicit Scrolled(const SessionSnapshot& snapshot) : ScrolledTab(snapshot, QSize(1000, 700)) {}
    };
    const SessionSnapshot first = withLines(3000);
    Scrolled shown(first);
    EXPECT_GT(shown.view->height(), 3000 * 30) << "the whole story laid out";
    EXPECT_LT(shown.made(), 150u);
    for (const double at : {0.5, 1.0, 0.0}) {
        SCOPED_TRACE(at);
        const int value = static_cast<int>(at * shown.area.verticalScrollBar()->maximum());
        shown.scroll(value);
        EXPECT_LT(shown.made(), 150u);
        // Every line widget tells the line at its place.
        const auto phases = shown.view->phases();
        ASSERT_FALSE(phases.empty());
        std::size_t inView = 0;
        for (auto* phase : phases) {
            const auto index = static_cast<std::size_t>(phase->objectName().mid(QStringLiteral("TimelinePhase-").size()).toInt());
            const auto& lines = phase->lines();
            ASSERT_EQ(lines.size(), (*first.story)[index].lines.size());
            for (std::size_t j = 0; j < lines.size(); ++j) {
                if (!lines[j]) continue;
                EXPECT_EQ(lines[j]->findChild<QLabel*>("lineText")->text().toStdString(), (*first.story)[index].lines[j].text);
                const QRect seen = QRect(lines[j]->mapTo(&shown.area, QPoint(0, 0)), lines[j]->size()) & shown.area.viewport()->geometry();
                inView += !seen.isEmpty();
            }
        }
        EXPECT_GT(inView, 10u) << "the lines in view have widgets";
        Scrolled fresh(first);
        fresh.scroll(value);
        EXPECT_TRUE(grabbed(*shown.area.viewport()) == grabbed(*fresh.area.viewport())) << "drawn as a fresh story";
        if (at == 0.5) saveShot(grabbed(shown.area), "timeline-story-long.png");
    }
    // 2,000 more lines at the end, the view at the top, then at the end.
    const SessionSnapshot grown = withLines(5000);
    shown.view->setSnapshot(grown);
    settle();
    EXPECT_LT(shown.made(), 150u);
    shown.scroll(shown.area.verticalScrollBar()->maximum());
    EXPECT_LT(shown.made(), 150u);
    const auto last = shown.view->phases().back()->lines();
    ASSERT_EQ(last.size(), 5000u);
    EXPECT_NE(last.back(), nullptr) << "the last line shown at the end";
    Scrolled fresh(grown);
    fresh.scroll(fresh.area.verticalScrollBar()->maximum());
    EXPECT_EQ(fresh.area.verticalScrollBar()->maximum(), shown.area.verticalScrollBar()->maximum());
    EXPECT_TRUE(grabbed(*shown.area.viewport()) == grabbed(*fresh.area.viewport()));
}

// Lines whose notes wrap over one to six rows, as a flood of forged frames writes them: those away
// from the visible part are judged, not measured, and measured as the view comes near them. The view
// scrolled by some pixels moves what it shows by exactly that much, however the lines it came near
// were corrected; each card lies where the one above it ends and reads its line.
TEST(TimelineStoryUpdates, LinesMeasuredAsTheViewComesNearLeaveWhatIsSeenInPlace) {
    applyAppearance(Appearance::light);
    auto phases = threePhases();
    auto& open = phases[2];
    for (std::size_t i = open.lines.size(); i < 3000; ++i) {
        const auto id = static_cast<std::int64_t>(7 + i);
        std::string note = "reason " + std::to_string(1 + (i * 37) % 65000) + ", " + std::to_string(-20 - static_cast<int>(i % 50)) + " dB";
        // Wide letters: more rows than their number tells.
        for (std::size_t word = 0; word < (i * 7) % 61; ++word) note += word % 2 ? " forged" : " MWMWMW";
        open.lines.push_back(storyLine(id, 300 + 0.001 * static_cast<double>(i), "Disconnect with the AP\u2019s address", note,
                                       TimelineEntry::Severity::notice));
    }
    open.end = open.lines.back().time;
    const SessionSnapshot snapshot = withStory(phases);
    ScrolledTab<TimelineStory, TimelineStoryLine> shown(snapshot, QSize(1000, 700));
    auto* bar = shown.area.verticalScrollBar();
    shown.scroll(bar->maximum() * 6 / 10);
    // The line cards with their places in the viewport, by line.
    const auto cards = [&] {
        std::map<std::size_t, QRect> out;
        for (auto* phase : shown.view->phases()) {
            if (phase->objectName() != QStringLiteral("TimelinePhase-2")) continue;
            const auto& lines = phase->lines();
            for (std::size_t j = 0; j < lines.size(); ++j)
                if (auto* line = lines[j]) {
                    EXPECT_EQ(line->findChild<QLabel*>("lineNote")->text().toStdString(), *open.lines[j].note) << j;
                    out[j] = QRect(line->mapTo(shown.area.viewport(), QPoint(0, 0)), line->size());
                }
        }
        return out;
    };
    for (const int step : {-300, -300, -600, 450, 900, -1200}) {
        SCOPED_TRACE(step);
        const auto before = cards();
        ASSERT_FALSE(before.empty());
        const int value = bar->value();
        // The scroll bar's value also takes what the lines above the view were corrected by.
        shown.scroll(value + step);
        const auto after = cards();
        std::size_t seen = 0;
        for (const auto& [j, rect] : before) {
            if (rect.bottom() < 0 || rect.top() >= shown.area.viewport()->height()) continue;
            const auto found = after.find(j);
            if (found == after.end()) continue;
            ++seen;
            EXPECT_EQ(found->second.top(), rect.top() - step) << j;
            EXPECT_EQ(found->second.height(), rect.height()) << j;
        }
        EXPECT_GT(seen, 3u) << "lines seen before and after";
        for (auto it = after.begin(); std::next(it) != after.end(); ++it)
            if (std::next(it)->first == it->first + 1) {
                EXPECT_EQ(std::next(it)->second.top(), it->second.bottom() + 1) << it->first;
            }
    }
    saveShot(grabbed(shown.area), "timeline-story-wrapped.png");
    // Every card shown takes the height a card of its line takes.
    const auto shownCards = cards();
    for (const auto& [j, rect] : shownCards) {
        TimelineStoryLine card(open.lines[j], QStringLiteral("00:00:00"));
        EXPECT_EQ(card.heightForWidth(rect.width()), rect.height()) << j;
    }
}

// A clock measurement that moves the Mac's times by 0.6 s changes the clock text of one line: only
// that line's time is written, and nothing of the story is laid out, moved or resized again.
TEST(TimelineStoryUpdates, ANewClockWritesOnlyTheTimesThatChanged) {
    applyAppearance(Appearance::light);
    const SessionSnapshot first = withStory(threePhases());
    ShownStory shown(first);
    const auto before = watched(shown.view);
    const auto times = [&] {
        QStringList texts;
        for (auto* label : shown.view.findChildren<QLabel*>("lineTime")) texts << label->text();
        return texts;
    };
    const QStringList was = times();
    struct Counter : QObject {
        std::map<QObject*, int> seen;
        bool eventFilter(QObject* watched, QEvent* event) override {
            const auto type = event->type();
            if (type == QEvent::LayoutRequest || type == QEvent::Move || type == QEvent::Resize) ++seen[watched];
            return false;
        }
    } counter;
    for (const auto& widget : before) widget->installEventFilter(&counter);
    SessionSnapshot moved = first;
    auto metadata = testing::storyMetadata();
    metadata.clock = ClockModel({ClockOffset{-0.6, 0.001, 1000}});
    moved.metadata = std::optional<SessionMetadata>(metadata);
    shown.apply(moved);
    expectSameWidgets(before, shown.view);
    const QStringList now = times();
    ASSERT_EQ(now.size(), was.size());
    std::vector<int> changed;
    for (int i = 0; i < now.size(); ++i)
        if (now[i] != was[i]) changed.push_back(i);
    ASSERT_EQ(changed, std::vector<int>{1}) << "the line at 1.5 s, now 2.1 s";
    auto* retimed = shown.view.findChildren<QLabel*>("lineTime")[1];
    for (const auto& [object, count] : counter.seen) {
        const bool ofTheRetimedLine = object == retimed || object == retimed->parentWidget();
        EXPECT_TRUE(ofTheRetimedLine) << object->objectName().toStdString() << " " << count;
    }
    for (const auto& widget : before) widget->removeEventFilter(&counter);
    expectDrawnAsFresh(shown.view, moved);
}

TEST(TimelineStoryUpdates, AStoryUpdatedInPlaceRewrapsOnTheScreenAsAFreshOne) {
    // What holds the lines repaints only where they changed: a window made narrower or wider
    // after an update must still show every card whole at its new size.
    applyAppearance(Appearance::light);
    ShownStory shown(withStory(threePhases()));
    auto phases = threePhases();
    phases[2].lines.push_back(storyLine(7, 305, "Probed for lab on every channel of the 5 GHz band without an answer",
                                        "the AP lab-2 answered none of the 14 probe requests"));
    SessionSnapshot next = withStory(phases);
    shown.apply(next);
    for (const int margin : {520, 0}) {
        SCOPED_TRACE(margin);
        shown.margin->setFixedWidth(margin);
        settle();
        expectDrawnAsFresh(shown.view, next);
    }
}

TEST(TimelineStoryUpdates, ASelectedTextStaysSelectedAcrossSnapshots) {
    applyAppearance(Appearance::light);
    ShownStory shown(withStory(threePhases()));
    const auto texts = shown.view.findChildren<QLabel*>("lineText");
    ASSERT_EQ(texts.size(), 7);
    QPointer<QLabel> open = texts[5];  // the open phase's deauthentication
    QPointer<QLabel> earlier = texts[3];
    ASSERT_EQ(open->text(), "Deauthenticated by the AP");
    open->setSelection(0, 15);
    earlier->setSelection(10, 3);
    ASSERT_EQ(open->selectedText(), "Deauthenticated");

    // The live session's next seconds: a line in the open phase, then a new clock measurement.
    auto phases = threePhases();
    phases[2].lines.push_back(storyLine(7, 305, "Probing for lab"));
    phases[2].end = 305;
    SessionSnapshot next = withStory(phases);
    next.now = 305;
    shown.apply(next);
    auto metadata = testing::storyMetadata();
    metadata.clock = ClockModel({ClockOffset{-2, 0.001, 1000}});
    next.metadata = std::optional<SessionMetadata>(metadata);
    shown.apply(next);
    ASSERT_FALSE(open.isNull());
    ASSERT_FALSE(earlier.isNull());
    EXPECT_EQ(open->selectedText(), "Deauthenticated");
    EXPECT_EQ(earlier->selectedText(), "AP2");
}

// ---- new snapshots on a shown joins view ----

TEST(TimelineJoinsUpdates, RowsStayAndAnOpenRowShowsTheLinesOfTheSnapshotShown) {
    applyAppearance(Appearance::light);
    auto engine = ReplayEngine::make(makeLoginRecording(true), testing::storyMetadata(), HintConfiguration{}, std::nullopt);
    const SessionSnapshot one = engine->seek(25).get();
    const SessionSnapshot both = engine->toEnd().get();
    TimelineJoins joins(one);
    joins.resize(900, 400);
    joins.show();
    settle();
    ASSERT_EQ(joins.rows().size(), 1u);
    const QPointer<HouseDisclosure> first = joins.rows()[0];
    const auto labels = [](const HouseDisclosure& row) {
        QStringList texts;
        for (auto* label : row.content()->findChildren<QLabel*>()) texts << label->text();
        return texts;
    };

    // The same snapshot again touches nothing; a later one adds the second join's row beside it.
    const auto before = watched(joins);
    joins.setSnapshot(one);
    settle();
    expectSameWidgets(before, joins);
    joins.setSnapshot(both);
    settle();
    ASSERT_EQ(joins.rows().size(), 2u);
    EXPECT_EQ(joins.rows()[0], first.data());
    expectDrawnAsFresh(joins, both);

    // A row opened shows its join's lines then; they stay while nothing changes.
    auto* second = joins.rows()[1];
    second->setExpanded(true);
    EXPECT_EQ(labels(*second), TimelineJoins::joinLines(joins.joins()[1], both));
    EXPECT_FALSE(labels(*second).isEmpty());
    const auto opened = watched(joins);
    joins.setSnapshot(both);
    settle();
    expectSameWidgets(opened, joins);

    // Back to the earlier moment and on again: the second join's row comes back open.
    joins.setSnapshot(one);
    settle();
    ASSERT_EQ(joins.rows().size(), 1u);
    EXPECT_EQ(joins.rows()[0], first.data());
    joins.setSnapshot(both);
    settle();
    ASSERT_EQ(joins.rows().size(), 2u);
    EXPECT_TRUE(joins.rows()[1]->isExpanded());
    EXPECT_EQ(labels(*joins.rows()[1]), TimelineJoins::joinLines(joins.joins()[1], both));
    first->setExpanded(true);
    EXPECT_EQ(labels(*first), TimelineJoins::joinLines(joins.joins()[0], both)) << "filled when it opens";
}

// The acknowledgement of the login's message 1 comes after it, with no event of its own: the open
// join then counts it acknowledged.
TEST(TimelineJoinsUpdates, AnAcknowledgementWithoutANewEventReachesAnOpenRow) {
    applyAppearance(Appearance::light);
    auto engine = ReplayEngine::make(loginRecording(), testing::storyMetadata(), HintConfiguration{}, std::nullopt);
    // Message 1 at 1.13 s, the client's acknowledgement 60 µs later.
    const SessionSnapshot sent = engine->seek(1.13003).get();
    const SessionSnapshot acknowledged = engine->seek(1.13009).get();
    ASSERT_EQ(sent.analyzer->client->events().size(), acknowledged.analyzer->client->events().size());
    TimelineJoins joins(sent);
    joins.resize(900, 400);
    joins.show();
    settle();
    ASSERT_EQ(joins.rows().size(), 1u);
    joins.rows().front()->setExpanded(true);
    const auto lines = [&] {
        QStringList texts;
        for (auto* label : joins.rows().front()->content()->findChildren<QLabel*>()) texts << label->text();
        return texts.join("\n");
    };
    EXPECT_TRUE(lines().contains("acknowledged M1 0 of 1")) << lines().toStdString();
    joins.setSnapshot(acknowledged);
    settle();
    EXPECT_TRUE(lines().contains("acknowledged M1 1 of 1")) << lines().toStdString();
    EXPECT_EQ(joins.joins(), Join::joins(acknowledged.analyzer->client->events(),
                                         acknowledged.analyzer->client->eapExchanges(),
                                         acknowledged.analyzer->client->keyHandshakes()));
}

// A flood of forged associations, each followed by a message 1: a join a pair, 3,000 of them, in a
// scrolling page. Rows are made in and near the visible part only, and an open row stays while
// it is scrolled away; wherever the page is scrolled it shows what a fresh view scrolled alike
// shows, the new snapshot's last join at the end.
TEST(TimelineJoinsUpdates, OnlyTheRowsNearTheVisiblePartAreMade) {
    applyAppearance(Appearance::light);
    using testing::FrameBuilder;
    namespace FrameType = testing::FrameType;
    testing::SessionTraffic s;
    s.beacons(0, 1, -50, -65);
    login(s, 1);
    const auto pair = [&](double t) {
        s.add(FrameBuilder::management(FrameType::associationResponse, testing::storyClient, testing::storyAP1,
                                       testing::storyAP1)
                  .statusCode(0)
                  .aid(1)
                  .time(t));
        s.add(FrameBuilder::data(testing::storyClient, testing::storyAP1, testing::storyAP1)
                  .tid(7)
                  .eapolKey(0x008A, 1)
                  .time(t + 0.0001));
    };
    for (int k = 0; k < 3000; ++k) pair(2 + 0.0005 * k);
    const SessionSnapshot shorter(s.analyzer, nullptr, true);
    pair(2 + 0.0005 * 3000);
    const SessionSnapshot longer(s.analyzer, nullptr, true);
    struct Scrolled : ScrolledTab<TimelineJoins, HouseDisclosure> {
        explicit Scrolled(const SessionSnapshot& snapshot) : ScrolledTab(snapshot, QSize(900, 600)) {}
    };
    Scrolled shown(shorter);
    ASSERT_EQ(shown.view->joins().size(), 3001u) << "the login and a join a pair";
    EXPECT_GT(shown.view->height(), 3001 * 20) << "every row laid out";
    EXPECT_LT(shown.made(), 150u);
    // The login's row opened, then the page scrolled away from it: it stays open and made.
    shown.view->rows().front()->setExpanded(true);
    settle();
    const QPointer<HouseDisclosure> opened = shown.view->rows().front();
    const int middle = shown.area.verticalScrollBar()->maximum() / 2;
    shown.scroll(middle);
    ASSERT_FALSE(opened.isNull());
    EXPECT_TRUE(opened->isExpanded());
    EXPECT_LT(shown.made(), 150u);
    Scrolled fresh(shorter);
    fresh.view->rows().front()->setExpanded(true);
    settle();
    fresh.scroll(middle);
    EXPECT_TRUE(grabbed(*shown.area.viewport()) == grabbed(*fresh.area.viewport())) << "drawn as a fresh view";
    // The next snapshot at the end: its last join's row.
    shown.view->setSnapshot(longer);
    settle();
    shown.scroll(shown.area.verticalScrollBar()->maximum());
    const auto rows = shown.view->rows();
    ASSERT_EQ(rows.size(), 3002u);
    ASSERT_NE(rows.back(), nullptr);
    EXPECT_EQ(rows.back()->header()->text(), TimelineJoins::joinTitle(shown.view->joins().back(), longer));
    EXPECT_LT(shown.made(), 150u);
    Scrolled last(longer);
    last.view->rows().front()->setExpanded(true);
    settle();
    last.scroll(last.area.verticalScrollBar()->maximum());
    EXPECT_EQ(last.area.verticalScrollBar()->maximum(), shown.area.verticalScrollBar()->maximum());
    EXPECT_TRUE(grabbed(*shown.area.viewport()) == grabbed(*last.area.viewport()));
    saveShot(grabbed(shown.area), "timeline-handshakes-long.png");
}

// ---- new snapshots on a shown events table ----

TEST(TimelineEventsUpdates, EachSnapshotShowsWhatTheFiltersAndTheSearchKeepOfItsTimeline) {
    applyAppearance(Appearance::light);
    using Severity = TimelineEntry::Severity;
    const auto timelineOf = [](std::size_t count, std::function<void(std::vector<TimelineEntry>&)> change = {}) {
        std::vector<TimelineEntry> timeline;
        for (std::size_t i = 0; i < count; ++i) {
            TimelineEntry e;
            e.time = 100 + 0.5 * static_cast<double>(i);
            e.frame = static_cast<std::int64_t>(10 * i + 3);
            e.category = i % 3 == 0 ? Category::roaming : i % 3 == 1 ? Category::security : Category::connection;
            e.severity = i % 4 == 0 ? Severity::notice : Severity::normal;
            e.title = i % 3 == 0 ? "Roamed" : i % 3 == 1 ? "4-way M1" : "Deauthentication";
            e.detail = "to AP-" + std::to_string(i % 7);
            timeline.push_back(std::move(e));
        }
        if (change) change(timeline);
        for (std::size_t i = 0; i < timeline.size(); ++i) timeline[i].id = static_cast<std::int64_t>(i);
        return timeline;
    };
    const auto snapshotOf = [](std::vector<TimelineEntry> timeline, double offset = 0) {
        SessionSnapshot snapshot;
        snapshot.timeline = std::move(timeline);
        auto metadata = testing::storyMetadata();
        metadata.clock = ClockModel({ClockOffset{offset, 0.001, 1000}});
        snapshot.metadata = std::optional<SessionMetadata>(metadata);
        return snapshot;
    };
    TimelineEntry inserted;
    inserted.time = 105.2;
    inserted.category = Category::roaming;
    inserted.title = "Roamed";
    inserted.detail = "to AP-9";
    // One after another, as a running session or a replay brings them.
    const std::vector<std::pair<const char*, SessionSnapshot>> snapshots{
        {"three more at the end", snapshotOf(timelineOf(43))},
        {"the same in a box of its own", snapshotOf(timelineOf(43))},
        {"one late entry in the middle", snapshotOf(timelineOf(44, [&](auto& t) { t.insert(t.begin() + 11, inserted); }))},
        {"an earlier entry told otherwise",
         snapshotOf(timelineOf(44, [&](auto& t) {
             t.insert(t.begin() + 11, inserted);
             t[3].detail = "to AP-8";
             t[3].severity = Severity::failure;
         }))},
        {"fewer, as after a seek back", snapshotOf(timelineOf(12))},
        {"grown again with another clock", snapshotOf(timelineOf(60), -0.75)},
        {"none", snapshotOf({})},
        {"grown from none", snapshotOf(timelineOf(5))},
    };
    struct Filtering {
        const char* name;
        QString search;
        std::function<void(TimelineRows::Filter&)> filter;
    };
    const std::vector<Filtering> filterings{
        {"all", QString(), {}},
        {"a search", QStringLiteral(" ap-1 "), {}},
        {"problems, without the keys", QString(),
         [](TimelineRows::Filter& f) {
             f.onlyProblems = true;
             f.categories.erase(Category::security);
         }},
        {"a search for a frame number", QStringLiteral("3"), [](TimelineRows::Filter& f) { f.categories.erase(Category::roaming); }},
    };
    testing::StoreFixture fixture;
    // Each snapshot as it stands (what both timelines begin with is found by comparing), and as
    // the builds of a live session give them, each timeline knowing what it kept of the one before.
    for (const bool built : {false, true})
    for (const auto& filtering : filterings) {
        SCOPED_TRACE(filtering.name);
        SCOPED_TRACE(built ? "as built" : "compared");
        SessionSnapshot first = snapshotOf(timelineOf(40));
        if (built) SnapshotBuild::followShown(first, std::nullopt);
        SessionSnapshot shownBefore = first;
        TimelineEvents view(*fixture.store, first, filtering.search);
        TimelineRows::Filter filter;
        if (filtering.filter) filtering.filter(filter);
        view.setFilter(filter);
        view.resize(900, 500);
        view.show();
        settle();
        for (auto [name, snapshot] : snapshots) {
            SCOPED_TRACE(name);
            if (built) {
                SnapshotBuild::followShown(snapshot,
                                           SnapshotBuild::ShownTimeline{shownBefore.timeline, shownBefore.timelineChange});
                shownBefore = snapshot;
            }
            view.setSnapshot(snapshot);
            settle();
            const auto& timeline = *snapshot.timeline;
            const auto expected = TimelineRows::shownEntries(timeline, filter, filtering.search.toStdString());
            ASSERT_EQ(view.shown(), expected) << "the entries of the snapshot's own timeline";
            ASSERT_EQ(view.table()->rows().size(), expected.size());
            for (std::size_t k = 0; k < expected.size(); ++k) {
                EXPECT_EQ(view.table()->rows()[k].place, static_cast<std::size_t>(expected[k] - timeline.data())) << k;
                EXPECT_EQ(view.table()->rows()[k].id, expected[k]->id) << k;
                EXPECT_EQ(view.table()->rows()[k].macTime, snapshot.macTime(expected[k]->time)) << k;
            }
            EXPECT_EQ(view.bar()->statusLabel()->text().toStdString(),
                      TimelineRows::statusText(expected.size(), timeline.size()));
            const auto counts = TimelineRows::chipCounts(timeline);
            for (std::size_t c = 0; c < counts.size(); ++c) EXPECT_EQ(view.bar()->chips()[c]->count(), counts[c]) << c;
        }
    }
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

// A network and an AP named with a right-to-left override: the join line keeps our words in their
// order ("Joined … via …"), each name isolated in the label's text as in the model's sentence.
TEST(TimelineStoryNames, ANameWithAnOverrideLeavesOurWordsInOrder) {
    applyAppearance(Appearance::light);
    const std::string ssid = "Lab\u202Eevil", ap = "Hall\u202Eevil";
    testing::SessionTraffic s;
    Elements network = testing::networkElements();
    network.ssid = SSID{std::vector<std::uint8_t>(ssid.begin(), ssid.end())};
    // The traffic's air is AP1 beaconing the hostile name, as before the join.
    s.air = [&network](testing::SessionTraffic& feed, double t) { feed.beacon(t, testing::storyAP1, -50, network); };
    s.air(s, 0);
    s.join(1, testing::storyAP1);
    s.traffic(2, 10);
    auto metadata = testing::storyMetadata();
    SessionMetadata::AP named;
    named.bssid = testing::storyAP1;
    named.name = ap;
    metadata.aps = std::vector<SessionMetadata::AP>{named};
    const auto snapshot = SnapshotBuild::live(s.analyzer, std::move(metadata), HintConfiguration::defaults(),
                                              std::nullopt, WindowSelection::whole(), true);
    TimelineStory story(snapshot);
    story.resize(700, 300);
    story.show();
    settle();
    QStringList texts;
    for (const auto* label : story.findChildren<QLabel*>("lineText")) texts << label->text();
    EXPECT_TRUE(texts.contains(QString::fromUtf8("Joined \u2068Lab\u202Eevil\u2069 via \u2068Hall\u202Eevil\u2069")))
        << texts.join(" | ").toStdString();
    saveShot(grabbed(story), "timeline-story-override-name.png");
}

} // namespace
} // namespace veltrane
