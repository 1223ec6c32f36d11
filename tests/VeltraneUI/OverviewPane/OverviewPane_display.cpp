// The Overview pane in a plain host widget over the real session store, on Qt's offscreen platform:
// found by object name, driven by clicks, waited for as the store's held jobs run.

#include "OverviewFinding.hpp"
#include "OverviewLatest.hpp"
#include "OverviewLock.hpp"
#include "SeenBeforeView.hpp"
#include "LoadsRecordings.hpp"
#include "OverviewPane.hpp"
#include "OverviewVerdict.hpp"
#include "PaneSymbols.hpp"
#include "WindowPicker.hpp"

#include "AppSettings.hpp"
#include "Appearance.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "Panes.hpp"
#include "StoreFixture.hpp"
#include "Theme.hpp"
#include "Screens.hpp"
#include "SessionDetail.hpp"
#include "SettingsBackend.hpp"

#include "hints/rules/RuleNames.hpp"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testing::Folder;
using testing::StoreFixture;

// A pane (and a picker beside it) in a host window over a store on the held port.
struct PaneHost {
    // Declared first so that it is destroyed last: host, declared later, deletes the pane and the
    // picker while the store and the PaneState they were given references to still exist.
    StoreFixture fx;
    PaneState panes;
    QWidget host;
    // Built with host as its parent, so host must be declared before it. Widgets added to this
    // layout become children of host and are deleted with it, which is why the destructor frees
    // nothing itself.
    QVBoxLayout* layout = new QVBoxLayout(&host);
    // Not an owning pointer in the end: host deletes the current pane, while show() deletes and
    // replaces it earlier. A pointer to the pane or to one of its children is dead after show().
    OverviewPane* pane = nullptr;
    WindowPicker* picker = nullptr;

    // The adjust function reaches the fixture in the initializer list, before the picker and the
    // pane are made over the store, so what it changes in the parameters is in force from the
    // first widget on.
    explicit PaneHost(std::optional<LiveState> live = std::nullopt,
                      const std::function<void(SessionStore::Parameters&)>& adjust = {})
        : fx(true, "/bin/true", adjust) {
        host.resize(1100, 900);
        picker = new WindowPicker(*fx.store);
        layout->addWidget(picker);
        show(std::move(live));
        host.show();
    }
    // A test may have installed a clipboard that is its own local variable. Taking it out here
    // also covers a test that an ASSERT ends early.
    ~PaneHost() { Clipboard::install(nullptr); }
    // Stands for leaving the pane and coming back: the pane is made anew while the store and the
    // PaneState stay. Without an argument the new pane has no live state of its own and follows
    // the store's.
    void show(std::optional<LiveState> live = std::nullopt) {
        delete pane;
        pane = new OverviewPane(*fx.store, panes, std::move(live));
        layout->addWidget(pane, 1);
        pane->show();
    }
    // Gives the visible cards in the order of their finding numbers. Visibility is asked relative
    // to the pane, so it does not depend on the host being on screen.
    std::vector<OverviewFinding*> cards() const {
        std::vector<OverviewFinding*> out;
        for (auto* card : pane->findChildren<OverviewFinding*>("OverviewFinding"))
            if (card->isVisibleTo(pane)) out.push_back(card);
        // findChildren follows the object tree, which need not be the order of the findings, so
        // tests that index the result or compare two results need this sort.
        std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->inputs().number < b->inputs().number; });
        return out;
    }
    // Looks the card up afresh at each call and gives null when no visible card has the rule.
    // Tests keep the rule and ask again, since a snapshot may remove a card.
    OverviewFinding* card(const RuleName& rule) const {
        for (auto* c : cards())
            if (c->inputs().finding.rule == rule) return c;
        return nullptr;
    }
    // The first card with a time link.
    OverviewFinding* linked() const;
    // The chip can exist while hidden, so a pointer that is not null does not mean that it is
    // shown; timeframeShown() checks both.
    OverviewTimeframe* timeframe() const { return pane->findChild<OverviewTimeframe*>("OverviewTimeframe"); }
    bool timeframeShown() const { return timeframe() && timeframe()->isVisibleTo(pane); }
    template <class Done>
    bool until(Done done) {
        // The predicate is asked again as the store's jobs are let go, so it should look widgets
        // up through h on each call and not hold on to ones a new snapshot may replace.
        return fx.releaseUntil(done);
    }
};

// Qt's own waiting assertions report to a Qt test object, which these tests do not run under.
template <class Done>
bool soon(Done done) {
    // Runs the event loop until the predicate holds, or gives false after 5000 ms. Unlike
    // PaneHost::until() it does not ask the fixture to release jobs, so it suits waits for layout
    // and focus and not for a new snapshot from the store.
    return QTest::qWaitFor(done, 5000);
}

// Runs the posted layout requests, which post further ones up the column, before a screenshot.
void settle() {
    // One round is not enough, because a layout request handled in it can post another for the
    // parent. The fixed count keeps the loop bounded even if something keeps posting events.
    for (int i = 0; i < 6; ++i) QApplication::processEvents();
}

// The shown child of that name (a rebuilt card's old content lingers hidden until it is deleted).
template <class T = QWidget>
T* shown(QWidget* in, const char* name) {
    // A null parent gives null, so button(h.card(rule), "windowBadge") can be written without
    // first checking the card. Predicates given to until() rely on this while a card may be
    // absent.
    if (!in) return nullptr;
    for (auto* found : in->findChildren<T*>(name))
        if (found->isVisibleTo(in)) return found;
    return nullptr;
}

FindingButton* button(QWidget* card, const char* name) { return shown<FindingButton>(card, name); }

// The store's snapshot with the findings of `hints`, the report judging `window`.
SessionSnapshot withHints(SessionSnapshot snapshot, std::vector<Hint> hints, std::optional<TimeWindow> window = std::nullopt) {
    // Works on copies, so a base snapshot can be reused for several calls. The snapshot must
    // already carry a report, since it is dereferenced here; the tests open the session before
    // they call this.
    HintReport report = *snapshot.report;
    report.hints = std::move(hints);
    report.outcome = Outcome::apSide;
    // Left out, the window is cleared even if the incoming report had one, so the report then
    // judges the whole session.
    report.window = window;
    snapshot.report = report;
    return snapshot;
}

// Makes a finding whose texts all follow from its rule: "flood" gives the title "Title of flood",
// the short text "Short of flood" and the text "Short of flood.". The full text adds nothing but
// the period, so tests that open a card put a longer one in its place.
Hint hint(std::string rule, std::optional<TimeWindow> window) {
    Hint h;
    h.rule = RuleName(std::move(rule));
    h.outcome = Outcome::apSide;
    h.title = "Title of " + h.rule.rawValue;
    h.shortText = "Short of " + h.rule.rawValue;
    h.text = h.shortText + ".";
    h.window = window;
    return h;
}

// The address is the one that the copied filter names for the recorded session, so this live state
// is about the same client as the recording.
LiveState liveState() { return LiveState(*MACAddress::parse("02:00:00:00:00:c1"), std::nullopt, "Sensor", true, std::nullopt, 0); }

// Goes by the visible link and not by the finding's window, because a window alone does not give a
// card its time link. Null means that no card has one.
OverviewFinding* PaneHost::linked() const {
    for (auto* card : cards())
        if (button(card, "timeLink")) return card;
    return nullptr;
}

class OverviewPaneTest : public ::testing::Test {
protected:
    // Writes the recording anew for each test, as GoogleTest makes a fresh fixture object per
    // test. The tests then open it through folder.path.
    void SetUp() override { folder.recording(testing::storyMetadata()); }
    Folder folder{"2026-12-27 Lossy"};
};

// Follows one choice of window through its whole round. A click changes the store's window at
// once, while the chip, the badge and the picker's label change when the snapshot judged for that
// window arrives. The checks straight after a click and those after until() are therefore about
// different moments.
TEST_F(OverviewPaneTest, TheTimeLinkThePickerTheBadgeAndTheChipChooseTheStoresWindow) {
    PaneHost h;
    ASSERT_TRUE(h.fx.openReady(folder.path));
    ASSERT_TRUE(h.until([&] { return !h.cards().empty(); }));
    OverviewFinding* linked = h.linked();
    ASSERT_NE(linked, nullptr) << "no finding with a time link";
    // Rule and window are copied out of the card before the click, as the card's inputs are
    // replaced with later snapshots.
    const RuleName rule = linked->inputs().finding.rule;
    const TimeWindow window = *linked->inputs().finding.window;
    // A finding's window is in absolute time, while the store's span counts from the session's
    // start. With a start of 1000, a window from 1005 to 1020 is chosen as the span from 5 to 20.
    const double start = h.fx.store->snapshot()->start;
    EXPECT_FALSE(h.timeframeShown());

    QTest::mouseClick(button(linked, "timeLink"), Qt::LeftButton);
    // Checked before any further job is released: the selection is set by the click itself and
    // does not wait for the new judgement.
    EXPECT_EQ(h.fx.store->window(), WindowSelection::span(window.start - start, window.end - start));
    EXPECT_EQ(h.pane->activeRule(), rule);
    ASSERT_TRUE(h.until([&] { return h.timeframeShown(); })) << "the store's next snapshot judges the window";
    const auto text = *h.pane->model()->verdict.window;
    EXPECT_EQ(text, h.fx.store->snapshot()->clockSpan(window));
    EXPECT_EQ(h.timeframe()->window().toStdString(), text);
    auto* badge = button(h.card(rule), "windowBadge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text().toStdString(), text);
    EXPECT_EQ(button(h.card(rule), "timeLink"), nullptr);
    EXPECT_EQ(h.picker->label().toStdString(), text);
    // The four choices listed further down for the whole session, plus one for the span just
    // chosen.
    EXPECT_EQ(h.picker->optionTexts().size(), 5);
    settle();
    testing::saveShot(testing::grabbed(h.host), "overview-timeframe.png");

    // Another way of choosing leaves no finding active; coming back to the same window makes it
    // active again.
    const int last60 = int(h.picker->optionTexts().indexOf("Last 60 s"));
    // indexOf gives -1 for a missing entry, which must not be passed on to choose().
    ASSERT_GE(last60, 0);
    h.picker->choose(last60);
    EXPECT_EQ(h.fx.store->window(), WindowSelection::trailing(60));
    EXPECT_EQ(h.pane->activeRule(), std::nullopt);
    // The chip is still shown from the earlier window, so its visibility alone would end the wait
    // too soon. The changed text tells that the snapshot for the last 60 s has arrived.
    ASSERT_TRUE(h.until([&] { return h.picker->label() == "Last 60 s" && h.timeframeShown() &&
                                     h.timeframe()->window().toStdString() != text; }));
    for (auto* card : h.cards()) EXPECT_EQ(button(card, "windowBadge"), nullptr) << card->inputs().finding.rule.rawValue;
    // Set directly on the store, without a click on the card. The pane still knows which finding
    // it chose from, so the rule is active again as soon as the store's window equals that
    // finding's window; the badge follows with the snapshot.
    h.fx.store->setWindow(WindowSelection::span(window.start - start, window.end - start));
    EXPECT_EQ(h.pane->activeRule(), rule);
    ASSERT_TRUE(h.until([&] { return button(h.card(rule), "windowBadge") != nullptr; }));

    // The chip judges the whole session: chip and badge go, the link is back.
    QTest::mouseClick(h.timeframe(), Qt::LeftButton);
    EXPECT_EQ(h.fx.store->window(), WindowSelection::whole());
    ASSERT_TRUE(h.until([&] { return !h.timeframeShown(); }));
    for (auto* card : h.cards()) EXPECT_EQ(button(card, "windowBadge"), nullptr);
    // The span is no longer among the choices once it is not the selected window.
    EXPECT_EQ(h.picker->optionTexts(), (QStringList{"Whole session", "Last 60 s", "Last 120 s", "Last 300 s"}));
    ASSERT_NE(button(h.card(rule), "timeLink"), nullptr);

    // The badge, too, leads back to the whole session.
    QTest::mouseClick(button(h.card(rule), "timeLink"), Qt::LeftButton);
    ASSERT_TRUE(h.until([&] { return button(h.card(rule), "windowBadge") != nullptr; }));
    QTest::mouseClick(button(h.card(rule), "windowBadge"), Qt::LeftButton);
    EXPECT_EQ(h.fx.store->window(), WindowSelection::whole());
    ASSERT_TRUE(h.until([&] { return !h.timeframeShown() && button(h.card(rule), "timeLink"); }));
}

// Until the Capture pane shows the thresholds, the Overview says, above the verdict, that a
// thresholds file that could not be used leaves every session on the defaults; it says so once the
// file has been read, which the open's first look at the folder does off the main thread.
TEST_F(OverviewPaneTest, AThresholdsFileThatCannotBeUsedIsSaidAboveTheVerdict) {
    const std::string problem = "/home/ana/.config/Veltrane/thresholds.json could not be used: hints.windowStep: the step "
                                "must be above 0 s and at most a day (86400 s), not 1e+308 s.";
    // The loader is a function, so the test gives the outcome of reading directly and needs no
    // file. It holds its own copy of the text, because the store runs it later.
    const auto thresholds = std::make_shared<ThresholdsFile>([problem] {
        ThresholdsFile::Loaded loaded;
        loaded.problem = problem;
        return loaded;
    });
    PaneHost h(std::nullopt, [&](SessionStore::Parameters& p) { p.thresholds = thresholds; });
    auto* line = h.pane->findChild<QLabel*>("thresholdsProblem");
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisibleTo(h.pane)) << "nothing is known before the file is read";
    ASSERT_TRUE(h.fx.openReady(folder.path));
    // Waits for the cards as well as for the line, so that the verdict is in place when the two
    // positions are compared.
    ASSERT_TRUE(h.until([&] { return line->isVisibleTo(h.pane) && !h.cards().empty(); }));
    EXPECT_EQ(line->text().toStdString(), ThresholdsFile::notice(problem));
    auto* verdict = h.pane->findChild<QWidget*>("OverviewVerdict");
    ASSERT_NE(verdict, nullptr);
    // Both positions are mapped into the pane, because y() counts from a widget's own parent and
    // the two need not share one.
    EXPECT_LT(line->mapTo(h.pane, QPoint(0, 0)).y(), verdict->mapTo(h.pane, QPoint(0, 0)).y());
    settle();
    testing::saveShot(testing::grabbed(h.host), "overview-thresholds-problem.png");
    // Another pane over the same store knows it at once.
    h.show();
    // The pane has been replaced, so the earlier label is gone and must be looked up again. No job
    // is released in between: the new pane takes the problem from what the store already knows.
    line = h.pane->findChild<QLabel*>("thresholdsProblem");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisibleTo(h.pane));
}

// A file used in part says so in the same place: the keys not known and the values refused.
TEST_F(OverviewPaneTest, AThresholdsFileUsedInPartIsSaidAboveTheVerdict) {
    const auto thresholds = std::make_shared<ThresholdsFile>([] {
        // The file exists only while the loader runs: it is written, read and removed in one call,
        // whenever the store makes it. Of its three entries one is taken, one is adjusted and one
        // has an unknown key.
        const auto path = std::filesystem::temp_directory_path() / "overview-partly-thresholds.json";
        { std::ofstream(path) << R"({"hints": {"windowLength": 5, "windowStep": 60, "radiusSlwo": 3}})"; }
        // The stream has ended with the block above, so its contents are flushed and closed before
        // the file is read.
        auto loaded = ThresholdsFile::readFile(path);
        std::filesystem::remove(path);
        return loaded;
    });
    PaneHost h(std::nullopt, [&](SessionStore::Parameters& p) { p.thresholds = thresholds; });
    auto* line = h.pane->findChild<QLabel*>("thresholdsProblem");
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(h.fx.openReady(folder.path));
    ASSERT_TRUE(h.until([&] { return line->isVisibleTo(h.pane) && !h.cards().empty(); }));
    const auto text = line->text().toStdString();
    // U+2069 ends a directional isolate, so the path is set apart from the sentence around it and
    // its characters cannot reorder the text. The search includes it because it stands between the
    // file name and the words that follow.
    EXPECT_NE(text.find("overview-partly-thresholds.json\u2069 was used in part: Not known, so not used: hints.radiusSlwo."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("hints.windowStep: a step of 60 s is longer than the window (5 s)"), std::string::npos) << text;
    EXPECT_EQ(h.fx.store->hintConfiguration().windowLength, 5);
    // A step may not be longer than the window, so the 60 s from the file become 5 s, the window
    // length that the same file set. The accepted value is kept although another was refused.
    EXPECT_EQ(h.fx.store->hintConfiguration().windowStep, 5);
}

// Puts made-up snapshots straight into the store, which the pane shows at once, so no jobs are
// released between the steps. A finding's own window and the window of the whole report are tried
// separately, as both can give the menu its filter.
TEST_F(OverviewPaneTest, AFindingsWindowGivesItsTimeLinkAndItsFilter) {
    PaneHost h;
    ASSERT_TRUE(h.fx.openReady(folder.path));
    // A copy, since each setSnapshot() below replaces what the store holds and the later snapshots
    // must all start from the same base.
    const auto base = *h.fx.store->snapshot();
    RecordingClipboard clipboard;
    Clipboard::install(&clipboard);

    // No window: no time link, no menu item. A window without a time to name: the item only.
    h.fx.store->setSnapshot(withHints(base, {hint("no-window", std::nullopt)}));
    auto* bare = h.card(RuleName("no-window"));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(button(bare, "timeLink"), nullptr);
    // The menu is made without a parent, so the caller owns it and the unique_ptr deletes it.
    EXPECT_TRUE(std::unique_ptr<QMenu>(bare->makeMenu(nullptr))->actions().isEmpty());

    // The finding still has no window of its own; here the report's window supplies the filter.
    // The card gets a menu item but no time link.
    h.fx.store->setSnapshot(withHints(base, {hint("no-window", std::nullopt)}, TimeWindow{100.0, 160.5}));
    auto* judged = h.card(RuleName("no-window"));
    ASSERT_EQ(judged, bare) << "the card of one rule is kept";
    EXPECT_FALSE(judged->inputs().finding.when);
    EXPECT_EQ(button(judged, "timeLink"), nullptr);
    std::unique_ptr<QMenu> menu(judged->makeMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Copy Filter");
    menu->actions()[0]->trigger();
    ASSERT_EQ(clipboard.copies.size(), 1);
    // Both bounds are inclusive and written with three decimals, so 160.5 becomes 160.500. The
    // address limits the filter to the client.
    EXPECT_EQ(clipboard.copies[0].toStdString(),
              "frame.time_epoch >= 100.000 && frame.time_epoch <= 160.500 && wlan.addr == 02:00:00:00:00:c1");

    // Now the finding has its own window, inside the session, and the report has none. Link and
    // menu item both come from the finding.
    h.fx.store->setSnapshot(withHints(base, {hint("windowed", TimeWindow{base.start + 5, base.start + 20})}));
    auto* windowed = h.card(RuleName("windowed"));
    ASSERT_NE(windowed, nullptr);
    ASSERT_NE(button(windowed, "timeLink"), nullptr);
    EXPECT_EQ(button(windowed, "timeLink")->text().toStdString(), *windowed->inputs().finding.when);
    EXPECT_EQ(std::unique_ptr<QMenu>(windowed->makeMenu(nullptr))->actions().size(), 1);
    EXPECT_EQ(h.card(RuleName("no-window")), nullptr) << "a gone finding's card is removed";
}

// Separates what the store keeps from what the pane keeps. The chosen window lives in the store
// and outlasts the pane; the finding it was chosen from and the set of open cards live in the pane
// and start empty in a new one.
TEST_F(OverviewPaneTest, AnotherPaneAndBackKeepsTheStoresWindowAndNoFindingActive) {
    PaneHost h;
    ASSERT_TRUE(h.fx.openReady(folder.path));
    ASSERT_TRUE(h.until([&] { return !h.cards().empty(); }));
    OverviewFinding* linked = h.linked();
    ASSERT_NE(linked, nullptr);
    const RuleName rule = linked->inputs().finding.rule;
    QTest::mouseClick(button(linked, "timeLink"), Qt::LeftButton);
    ASSERT_TRUE(h.until([&] { return button(h.card(rule), "windowBadge") != nullptr; }));
    const auto chosen = h.fx.store->window();

    h.show();
    EXPECT_EQ(h.fx.store->window(), chosen);
    EXPECT_EQ(h.pane->chosenFrom(), std::nullopt);
    EXPECT_TRUE(h.pane->open().empty());
    ASSERT_NE(h.card(rule), nullptr);
    // The store's window still equals this finding's window, yet there is no badge: being active
    // also needs the choice to have been made in this pane.
    EXPECT_EQ(button(h.card(rule), "windowBadge"), nullptr);
    EXPECT_EQ(h.pane->activeRule(), std::nullopt);
    EXPECT_TRUE(h.timeframeShown()) << "the verdict still judges the chosen window";
}

TEST_F(OverviewPaneTest, TheNotSeenWarningAndTheReconnectBanner) {
    PaneHost h;
    ASSERT_TRUE(h.fx.openReady(folder.path));
    auto snapshot = *h.fx.store->snapshot();
    struct Row {
        const char* name;
        LiveState::Phase phase;
        double gap;
        const char* text;
        const char* symbol;
    };
    // The gap is in seconds since the client was last counted. Fractions are dropped, so 75.9 s
    // reads 1:15, and minutes do not turn into hours, so 3725 s is 62 minutes and 5 seconds and
    // reads 62:05.
    const Row rows[] = {
        {"focusing", LiveState::Phase::Focusing{}, 75.9, "Client not seen for 1:15", "exclamationmark.triangle.fill"},
        {"searching", LiveState::Phase::Searching{}, 3725, "Client not seen for 62:05, searching", "magnifyingglass"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LiveState live = liveState();
        live.phase = row.phase;
        live.started = 1; // before the client's request: its profile is known, no reconnect is asked
        h.show(live);
        const auto& link = snapshot.analyzer->client;
        ASSERT_TRUE(link && link->lastCounted());
        auto late = snapshot;
        // Silence is made by moving the snapshot's present time past the client's last counted
        // frame, so no time has to pass in the test. Starting from the copy keeps the second row
        // free of the first row's gap.
        late.now = *link->lastCounted() + row.gap;
        h.fx.store->setSnapshot(late);
        auto* text = h.pane->findChild<InkLabel*>("notSeenText");
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isVisibleTo(h.pane));
        EXPECT_EQ(text->text().toStdString(), row.text);
        auto* warning = text->parentWidget();
        bool symbol = false;
        // The warning may hold more than one symbol view, so it is enough that one of them has the
        // expected name.
        for (auto* mark : warning->findChildren<SymbolView*>("symbol")) symbol = symbol || mark->name() == row.symbol;
        EXPECT_TRUE(symbol);
        settle();
        testing::saveShot(testing::grabbed(h.host), QStringLiteral("overview-not-seen-%1.png").arg(row.name));
    }

    // Only a reconnect would reveal the client: its banner stands alone.
    // A session in which the client was never heard.
    SessionSnapshot unheard;
    // Only the times are filled in. Without an analyzer and a report there is no client link and
    // nothing to judge, which together with reconnectMode leads to the banner.
    unheard.start = snapshot.start;
    unheard.now = snapshot.now;
    LiveState waiting = liveState();
    waiting.phase = LiveState::Phase::Focusing{};
    waiting.reconnectMode = true;
    h.show(waiting);
    h.fx.store->setSnapshot(unheard);
    auto* reconnect = h.pane->findChild<OverviewReconnectNeeded*>("OverviewReconnectNeeded");
    ASSERT_NE(reconnect, nullptr);
    EXPECT_TRUE(reconnect->isVisibleTo(h.pane));
    auto* verdict = h.pane->findChild<OverviewVerdict*>("OverviewVerdict");
    // The verdict may be missing or merely hidden; either means that the banner stands alone.
    EXPECT_TRUE(!verdict || !verdict->isVisibleTo(h.pane));
    EXPECT_TRUE(h.cards().empty());
    EXPECT_FALSE(h.timeframeShown());
    auto* banner = reconnect->findChild<OverviewBanner*>("OverviewBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->colors(), BannerColors::amber);
    EXPECT_EQ(banner->texts().title, "Not heard on the air");
    settle();
    testing::saveShot(testing::grabbed(h.host), "overview-reconnect.png");
}

// Checks by pointer that live updates reuse widgets. The cards and labels taken at the start are
// compared with those found after each snapshot, so a rebuilt card fails even when it looks the
// same.
TEST_F(OverviewPaneTest, ALiveSnapshotUpdatesTheStandingListInPlace) {
    LiveState live = liveState();
    live.phase = LiveState::Phase::Focusing{};
    live.started = 1;
    PaneHost h(live);
    ASSERT_TRUE(h.fx.openReady(folder.path));
    auto base = *h.fx.store->snapshot();
    std::vector<Hint> hints;
    for (const char* rule : {"first", "second", "third"}) {
        auto made = hint(rule, TimeWindow{base.start + 5, base.start + 20});
        made.evidence = {{"BA success downlink", "61%", "< 90%", Evidence::Source::sensor}};
        // Longer than the short text, so that opening the card has more to show.
        made.text = "The longer text of " + made.rule.rawValue + ", which says more than the short one.";
        hints.push_back(made);
    }
    h.fx.store->setSnapshot(withHints(base, hints));
    ASSERT_TRUE(h.pane->model()->recording);
    const auto cards = h.cards();
    ASSERT_EQ(cards.size(), 3u);
    auto* list = h.pane->findChild<FindingsList*>("findingsList");
    ASSERT_NE(list, nullptr);
    // The cards' heights as their layouts give them at the list's width.
    const auto heights = [&](std::size_t count) {
        // Takes the width from the viewport, as that is the room the cards really get. The sum has
        // no spacing between cards, so the list's height must equal it exactly.
        int sum = 0;
        for (std::size_t i = 0; i < count; ++i) sum += cards[i]->heightForWidth(list->viewport()->width());
        return sum;
    };
    // While every card is closed the list is as high as its first two cards, and the third is
    // reached by scrolling. The wait is for the posted layout requests.
    ASSERT_TRUE(soon([&] { return list->height() == heights(2); })) << list->height() << " vs " << heights(2);
    EXPECT_EQ(list->heightRule(), OverviewRules::ListHeight::firstTwo);
    EXPECT_EQ(cards[0]->findChild<FindingNumber*>("FindingNumber")->accessibleName(), "Finding 1");
    EXPECT_EQ(cards[2]->findChild<FindingNumber*>("FindingNumber")->accessibleName(), "Finding 3");

    // Opening one shows them all in full.
    auto* why = button(cards[2], "disclosure");
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(why->text(), "Why?");
    QTest::mouseClick(why, Qt::LeftButton);
    EXPECT_EQ(h.pane->open(), (std::set<RuleName>{RuleName("third")}));
    EXPECT_EQ(list->heightRule(), OverviewRules::ListHeight::full);
    EXPECT_EQ(button(cards[2], "disclosure")->text(), "Hide");
    ASSERT_NE(shown(cards[2], "evidence"), nullptr);
    ASSERT_TRUE(soon([&] { return list->height() == heights(3); })) << list->height() << " vs " << heights(3);
    // The difference of the two sums is the height of the third card alone, now open, and is
    // compared with the first card, which is closed.
    EXPECT_GT(heights(3) - heights(2), cards[0]->heightForWidth(list->viewport()->width())) << "the open card is taller";
    // The list reaches its height before its cards are necessarily laid out, so the open card's
    // own geometry is waited for as well.
    ASSERT_TRUE(soon([&] { return cards[2]->height() == cards[2]->heightForWidth(list->viewport()->width()); })) << cards[2]->height() << " vs " << cards[2]->heightForWidth(list->viewport()->width());
    auto* verdict = shown<OverviewVerdict>(h.pane, "OverviewVerdict");
    ASSERT_NE(verdict, nullptr);
    // Nothing above the list clips it: the block and the column grew with it.
    ASSERT_TRUE(soon([&] {
        return verdict->height() > list->geometry().bottom() &&
               verdict->parentWidget()->height() > verdict->geometry().bottom();
    }));
    testing::saveShot(testing::grabbed(h.host), "overview-findings.png");
    // The dark look recolours the same widgets: the deciding number takes the blue set's dark ink.
    const QPalette light = h.host.palette();
    h.host.setPalette(lookPalette(true));
    Environment::setAppearance(&h.host, Look::dark);
    settle();
    const QImage dark = testing::grabbed(*cards[0]);
    // Counts both inks: the dark one must appear and the light one must be gone, so a label that
    // kept its old colour would be noticed.
    EXPECT_GT(testing::countPixels(dark, BannerColors::blue.ink.dark, 8), 20);
    EXPECT_EQ(testing::countPixels(dark, BannerColors::blue.ink.light, 8), 0);
    testing::saveShot(testing::grabbed(h.host), "overview-findings-dark.png");
    Environment::setAppearance(&h.host, Look::light);
    h.host.setPalette(light);

    // The next live snapshot builds the model once and keeps every card, the open one open.
    const int builds = h.pane->builds();
    auto later = withHints(base, hints);
    later.now += 1;
    h.fx.store->setSnapshot(later);
    EXPECT_EQ(h.pane->builds(), builds + 1);
    EXPECT_EQ(h.cards(), cards);
    EXPECT_NE(shown(cards[2], "evidence"), nullptr);

    // New numbers in the texts are set into the card's own labels: nothing is made anew.
    auto* shortLabel = shown<QLabel>(cards[0], "findingShort");
    // An evidence row has its name at index 0 and its value at index 1, so this is the value of
    // the first row.
    auto* value = shown(cards[2], "evidence")->findChildren<QLabel*>().at(1);
    auto changed = hints;
    changed[0].shortText = "Short of first, 12% now";
    changed[2].evidence[0].value = "58%";
    later.now += 1;
    // Changes one closed card and the open one in the same snapshot, so both ways of updating a
    // label are covered.
    h.fx.store->setSnapshot(withHints(later, changed));
    EXPECT_EQ(h.cards(), cards);
    EXPECT_EQ(shown<QLabel>(cards[0], "findingShort"), shortLabel);
    EXPECT_EQ(shortLabel->text(), "Short of first, 12% now");
    EXPECT_EQ(shown(cards[2], "evidence")->findChildren<QLabel*>().at(1), value);
    // The label joins the value and its threshold: "58%" and "< 90%" give this text.
    EXPECT_EQ(value->text(), "58% (rule < 90%)");

    // Closing it again returns the list to the height of the first two.
    QTest::mouseClick(button(cards[2], "disclosure"), Qt::LeftButton);
    EXPECT_TRUE(h.pane->open().empty());
    ASSERT_TRUE(soon([&] { return list->height() == heights(2); })) << list->height() << " vs " << heights(2);
}

// A model that came with the snapshot is shown as it is, built by nobody here; one set without it,
// or a live change after it, is built by the pane, and shows the same. A closed card whose evidence
// grows keeps its widgets; opened, it lists every row.
TEST_F(OverviewPaneTest, AModelThatCameWithTheSnapshotIsShownUnbuiltAndAClosedCardIgnoresItsEvidence) {
    PaneHost h;
    ASSERT_TRUE(h.fx.openReady(folder.path));
    auto base = *h.fx.store->snapshot();
    // Makes a snapshot with a single finding and as many evidence rows as asked for. Its time
    // moves on by the same number, so the snapshots for 2 and 40 rows differ in time as well.
    auto flooded = [&](int rows) {
        auto made = hint("flood", TimeWindow{base.start + 5, base.start + 20});
        for (int i = 0; i < rows; ++i)
            made.evidence.push_back({"Forged sender " + std::to_string(i), std::to_string(-40 - i) + " dBm", std::nullopt,
                                     Evidence::Source::sensor});
        made.text = "The longer text of the flood, which says more than the short one.";
        auto snapshot = withHints(base, {made});
        snapshot.now += rows;
        return snapshot;
    };
    const auto first = flooded(2);
    // Passes a ready model along with the snapshot, built for no live state, which is also what
    // the store has at this point.
    h.fx.store->setSnapshot(first, SessionStore::buildOverview(first, std::nullopt, h.fx.store->sharedOverviewCache()));
    settle();
    const int builds = h.pane->builds();
    ASSERT_EQ(h.cards().size(), 1u);
    auto* card = h.cards().front();
    auto* shortLabel = shown<QLabel>(card, "findingShort");
    ASSERT_NE(shortLabel, nullptr);

    const auto grown = flooded(40);
    const auto ready = SessionStore::buildOverview(grown, std::nullopt, h.fx.store->sharedOverviewCache());
    h.fx.store->setSnapshot(grown, ready);
    EXPECT_EQ(h.pane->builds(), builds);
    // Compares the pointers: the pane shows the very model it was handed and no equal copy. The
    // later check after a build of its own compares the contents instead.
    EXPECT_EQ(h.pane->model(), ready);
    EXPECT_EQ(h.cards(), std::vector<OverviewFinding*>{card});
    EXPECT_EQ(shown<QLabel>(card, "findingShort"), shortLabel) << "a closed card is not made again";

    h.fx.store->setSnapshot(grown);
    EXPECT_EQ(h.pane->builds(), builds + 1);
    ASSERT_TRUE(h.pane->model());
    EXPECT_EQ(*h.pane->model(), *ready);
    h.fx.store->setSnapshot(grown, ready);
    h.fx.store->setLive(liveState());
    // The ready model adds no build, but the change of live state does: one for the snapshot
    // without a model and one here make two. The store drops its overview too, since that was
    // built for no live state.
    EXPECT_EQ(h.pane->builds(), builds + 2) << "the model came with the live state before";
    EXPECT_FALSE(h.fx.store->overview());
    h.fx.store->setLive(std::nullopt);
    h.fx.store->setSnapshot(grown, ready);

    QTest::mouseClick(button(card, "disclosure"), Qt::LeftButton);
    settle();
    auto* evidence = shown(card, "evidence");
    ASSERT_NE(evidence, nullptr);
    // Three labels to a row make 120 for 40 rows, and index 39 * 3 = 117 is the first label of the
    // last row. The rows that came while the card was closed are all there once it opens.
    EXPECT_EQ(evidence->findChildren<QLabel*>().size(), 40u * 3);
    EXPECT_EQ(evidence->findChildren<QLabel*>().at(39 * 3)->text(), "Forged sender 39");
}

TEST_F(OverviewPaneTest, ASnapshotKeepsTheScrollPositionAndTheFocusAndShowAllSelectsTheTimeline) {
    PaneHost h;
    // A low window makes the twelve cards overflow, without which there would be no scroll range
    // to test.
    h.host.resize(1100, 300);
    ASSERT_TRUE(h.fx.openReady(folder.path));
    auto base = *h.fx.store->snapshot();
    std::vector<Hint> hints;
    for (int i = 0; i < 12; ++i) hints.push_back(hint("rule-" + std::to_string(i), TimeWindow{base.start + i, base.start + i + 10}));
    h.fx.store->setSnapshot(withHints(base, hints));
    auto* bar = h.pane->scrollArea()->verticalScrollBar();
    // The range grows only once the layout has run, and a scroll bar clamps its value to the
    // maximum, so setting 200 any earlier could leave it at a smaller value.
    ASSERT_TRUE(soon([&] { return bar->maximum() > 200; })) << bar->maximum();
    bar->setValue(200);
    auto* link = button(h.card(RuleName("rule-5")), "timeLink");
    ASSERT_NE(link, nullptr);
    link->setFocus();
    ASSERT_TRUE(soon([&] { return link->hasFocus(); }));

    auto later = withHints(base, hints);
    later.now += 1;
    h.fx.store->setSnapshot(later);
    // Lets the layout requests of the new snapshot run first, as they are what could move the
    // scroll position.
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 200);
    EXPECT_TRUE(link->hasFocus());
    EXPECT_EQ(button(h.card(RuleName("rule-5")), "timeLink"), link);

    h.pane->showAll();
    EXPECT_EQ(h.panes.pane(), Pane::timeline);
}

// A live state given to the constructor takes precedence over the store's for as long as that pane
// exists. The build count shows that a change in the store does not even cause the pane to
// rebuild.
TEST_F(OverviewPaneTest, AGivenLiveStateStandsInForTheStores) {
    LiveState live = liveState();
    live.phase = LiveState::Phase::Focusing{};
    live.started = 1;
    PaneHost h(live);
    ASSERT_TRUE(h.fx.openReady(folder.path));
    EXPECT_TRUE(h.pane->model()->recording);
    const int builds = h.pane->builds();
    auto other = liveState();
    other.phase = LiveState::Phase::Finished{};
    h.fx.store->setLive(other);
    EXPECT_EQ(h.pane->builds(), builds) << "the store's live state is not the pane's";
    EXPECT_TRUE(h.pane->model()->recording);

    // Without one, the store's live state is followed and each change builds the model once.
    h.show();
    // The new pane has its own counter and may have built a model already when it was made, so the
    // count is read before the change.
    const int fresh = h.pane->builds();
    h.fx.store->setLive(live);
    EXPECT_EQ(h.pane->builds(), fresh + 1);
    EXPECT_TRUE(h.pane->model()->recording);
}

// A story of one phase with `count` distinct lines, a minute apart.
SessionSnapshot withStory(SessionSnapshot snapshot, int count) {
    StoryPhase phase;
    phase.title = "Connected";
    phase.start = snapshot.start;
    // Line i is at 60 * i seconds and the phase ends a minute after its last line: five lines
    // stand at 0 to 240 s and the phase ends at 300 s.
    phase.end = snapshot.start + 60.0 * count;
    for (int i = 0; i < count; ++i) {
        StoryLine line;
        line.id = i;
        line.time = snapshot.start + 60.0 * i;
        line.text = "Story line " + std::to_string(i);
        phase.lines.push_back(line);
    }
    // Replaces the story the snapshot had, so the lines made here are the only ones.
    snapshot.story = std::vector<StoryPhase>{phase};
    return snapshot;
}

TEST_F(OverviewPaneTest, WhileRecordingTheNewestThreeLinesShowAndShowAllSelectsTheTimeline) {
    LiveState live = liveState();
    live.phase = LiveState::Phase::Focusing{};
    live.started = 1;
    PaneHost h(live);
    ASSERT_TRUE(h.fx.openReady(folder.path));
    h.fx.store->setSnapshot(withStory(*h.fx.store->snapshot(), 5));
    ASSERT_TRUE(h.pane->model()->recording);
    auto* card = shown<OverviewLatestEvents>(h.pane, "OverviewLatestEvents");
    ASSERT_NE(card, nullptr);
    QStringList texts;
    for (auto* label : card->findChildren<QLabel*>("lineText")) texts << label->text();
    // Of the five lines, numbered 0 to 4, the last three remain, with the oldest of them first.
    EXPECT_EQ(texts, (QStringList{"Story line 2", "Story line 3", "Story line 4"}));
    // The card comes after the next step.
    auto* stack = h.pane->findChild<QWidget*>("overviewStack");
    auto* next = shown(h.pane, "OverviewNext");
    ASSERT_NE(next, nullptr);
    // Mapped into the stack that holds both, so the two heights are measured from the same origin.
    EXPECT_GT(card->mapTo(stack, QPoint()).y(), next->mapTo(stack, QPoint()).y());

    QTest::mouseClick(card->findChild<QAbstractButton*>("showAll"), Qt::LeftButton);
    EXPECT_EQ(h.panes.pane(), Pane::timeline);

    // A replay records nothing: no card.
    h.show();
    EXPECT_FALSE(h.pane->model()->recording);
    EXPECT_EQ(shown<OverviewLatestEvents>(h.pane, "OverviewLatestEvents"), nullptr);
}

TEST_F(OverviewPaneTest, WhileRecordingTheListeningCardStandsBesideTheLatestLines) {
    LiveState live = liveState();
    live.phase = LiveState::Phase::Focusing{};
    live.started = 1;
    live.lock = LockProposal{};
    // Gives the card one radio to list, capA on channel 36 at 80 MHz. No sensor status is set yet,
    // and in that case changing the target is offered.
    live.lock->capA = LockProposal::Lock(Radio::capA, std::nullopt, ChannelInfo::make(Band::ghz5, 36, 80),
                                         LockProposal::Reason::Serving{});
    PaneHost h(live);
    ASSERT_TRUE(h.fx.openReady(folder.path));
    ASSERT_TRUE(h.pane->model()->canChangeTarget);
    auto* card = shown<OverviewLock>(h.pane, "OverviewLock");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->inputs().rows, h.pane->model()->lock);
    EXPECT_EQ(card->inputs().status, h.pane->model()->statusLine);
    ASSERT_NE(card->changeButton(), nullptr);
    // Top-aligned beside the latest lines, on the leading side.
    auto* latest = shown<OverviewLatestEvents>(h.pane, "OverviewLatestEvents");
    ASSERT_NE(latest, nullptr);
    settle();
    EXPECT_EQ(card->y(), latest->y());
    // The space from the card's right edge to the left edge of the latest lines. Both checks
    // compare raw positions, which works as the two are laid out side by side.
    EXPECT_EQ(latest->x() - (card->x() + card->width()), 40);

    // capB out of the sensor: the card stays, without the button and its popup.
    QTest::mouseClick(card->changeButton(), Qt::LeftButton);
    ASSERT_TRUE(card->changing());
    // Replaces the pane while its popup is still open, so taking the pane down in that state is
    // covered too.
    h.show(std::nullopt);
    SensorStatus status;
    // The status names capA alone, at 5180 MHz, which is the centre of channel 36. With a status
    // known and capB absent from it, the target can no longer be changed.
    status.radios.push_back({Radio::capA, true, "monitor", 5180, 80, 5000});
    live.sensor = status;
    h.show(live);
    card = shown<OverviewLock>(h.pane, "OverviewLock");
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(h.pane->model()->canChangeTarget);
    EXPECT_EQ(card->changeButton(), nullptr);

    // A replay records nothing: no card.
    h.show();
    EXPECT_EQ(shown<OverviewLock>(h.pane, "OverviewLock"), nullptr);
}

TEST_F(OverviewPaneTest, SeenBeforeComesFromTheGivenListAndAnEmptyListHidesIt) {
    PaneHost h;
    ASSERT_TRUE(h.fx.openReady(folder.path));
    const auto session = SeenBefore::Session::make(*h.fx.store->snapshot(), h.fx.store->shownDirectory());
    ASSERT_TRUE(session);
    ASSERT_FALSE(session->aps.empty());
    // An earlier recording counts as seen before when it shares an access point with this session.
    // This one starts 86400 s, a day, earlier and has the session's first access point; its folder
    // is just a path that the test does not create.
    RecentRecording::Fields earlier;
    earlier.url = folder.path.parent_path() / "earlier";
    earlier.name = "earlier";
    earlier.started = session->started - 86400;
    earlier.outcome = Outcome::apSide;
    earlier.aps = {session->aps.front()};
    // Set on the host and not on the pane, which finds the list through its parent widget.
    setRecentRecordings(&h.host, std::vector<RecentRecording>{RecentRecording(earlier)});
    // Holds the present at the session's start, so the age of the earlier recording does not
    // depend on when the test runs.
    h.pane->setClock([&] { return session->started; });
    auto* seen = shown<OverviewSeenBefore>(h.pane, "OverviewSeenBefore");
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->seen().ap.size(), 1u);
    EXPECT_EQ(seen->findChildren<SeenBeforeSquare*>().size(), 1);
    auto* stack = h.pane->findChild<QWidget*>("overviewStack");
    EXPECT_GT(seen->mapTo(stack, QPoint()).y(), shown(h.pane, "OverviewNext")->mapTo(stack, QPoint()).y());

    // A new snapshot of the same session asks the cache, which answers without a search, and the
    // line is not rebuilt.
    const auto finds = h.pane->seenBeforeFinds();
    const int builds = seen->builds();
    // Other findings but the same session, so the answer found before still applies: neither
    // counter may move.
    h.fx.store->setSnapshot(withHints(*h.fx.store->snapshot(), {hint("another", std::nullopt)}));
    EXPECT_EQ(h.pane->seenBeforeFinds(), finds);
    EXPECT_EQ(seen->builds(), builds);

    setRecentRecordings(&h.host, std::vector<RecentRecording>{});
    h.fx.store->setSnapshot(withHints(*h.fx.store->snapshot(), {}));
    EXPECT_EQ(shown<OverviewSeenBefore>(h.pane, "OverviewSeenBefore"), nullptr);
    // No list at all, which differs from the empty list above: that one says there are no
    // recordings.
    setRecentRecordings(&h.host, std::nullopt);
}

// Covers both ways the settings arrive: given when the detail is made, and given afterwards, when
// an Overview is already shown.
TEST_F(OverviewPaneTest, TheSessionDetailHandsItsSettingsToTheOverviewItMakes) {
    StoreFixture fx;
    PaneState panes;
    AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain());
    SessionDetail detail(*fx.store, panes, nullptr, &settings);
    ASSERT_TRUE(fx.openReady(folder.path));
    auto* pane = qobject_cast<OverviewPane*>(detail.content());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->settings(), &settings);

    // Settings given later reach a new Overview in place of the shown one; none take them away.
    SessionDetail later(*fx.store, panes);
    ASSERT_NE(qobject_cast<OverviewPane*>(later.content()), nullptr);
    EXPECT_EQ(qobject_cast<OverviewPane*>(later.content())->settings(), nullptr);
    // This puts a new Overview in place of the old one, so content() is asked again in each check
    // and its result is not kept.
    later.setSettings(&settings);
    ASSERT_NE(qobject_cast<OverviewPane*>(later.content()), nullptr);
    EXPECT_EQ(qobject_cast<OverviewPane*>(later.content())->settings(), &settings);
    later.setSettings(nullptr);
    EXPECT_EQ(qobject_cast<OverviewPane*>(later.content())->settings(), nullptr);
}

// The line of a finished session says whether its capture files reached the disk: with every sync
// held it reads "Recording complete." beside the check; with capA.pcap's syncs failed it says that
// the file may lack frames, without the check.
TEST(OverviewPaneRecordingLine, AFinishedSessionSaysWhetherItsCaptureFilesWereSynced) {
    struct Case {
        const char* name;
        // Empty means that no sync failure was recorded for the session; otherwise the entries
        // name the radio whose file was affected.
        std::optional<std::vector<SessionMetadata::SyncFailure>> failures;
        QString line;
        bool check;
    };
    const std::vector<Case> cases{
        {"synced", std::nullopt, "Recording complete.", true},
        {"unsynced", std::vector<SessionMetadata::SyncFailure>{{Radio::capA, 59, "Input/output error"}},
         "Recording may lack frames: capA.pcap could not be synced to disk.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own recording, because the sync failures are read from the metadata
        // in the folder. That is also why this test does without the shared fixture.
        Folder folder{"2026-12-27 Lossy"};
        auto metadata = testing::storyMetadata();
        metadata.ended = 1120;
        metadata.syncFailures = c.failures;
        folder.recording(metadata);
        LiveState live = liveState();
        live.phase = LiveState::Phase::Finished{};
        PaneHost h(live);
        ASSERT_TRUE(h.fx.openReady(folder.path));
        ASSERT_FALSE(h.pane->model()->recording);
        auto* next = shown(h.pane, "OverviewNext");
        ASSERT_NE(next, nullptr);
        auto* line = next->findChild<QLabel*>("nextLine");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), c.line);
        // The model's flag behind the check mark, which must agree with the wording of the line.
        EXPECT_EQ(h.pane->model()->next.ready, c.check);
        settle();
        testing::saveShot(testing::grabbed(h.host), QStringLiteral("overview-recording-line-%1.png").arg(c.name));
    }
}

TEST(OverviewPaneViews, TheTitleShrinksBeforeItIsCutAndAPlainChipStandsAlone) {
    OverviewRules::BannerTexts texts{"Most likely", "In the radio environment", std::string("A line")};
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* banner = new OverviewBanner(BannerColors::orange, texts, nullptr);
    layout->addWidget(banner);
    auto* title = banner->findChild<LineText*>("bannerTitle");
    ASSERT_NE(title, nullptr);
    host.resize(1000, 200);
    host.show();
    ASSERT_TRUE(soon([&] { return title->width() > 0; }));
    EXPECT_EQ(title->shownPixelSize(), 38);
    EXPECT_EQ(title->shownText(), title->text());
    // The width the whole title needs at its full size of 38 pixels, taken before the host is
    // narrowed; the later widths are fractions of it.
    const int natural = title->sizeHint().width();
    // Room for 85 % of it: a smaller size, the whole text.
    host.resize(int(natural * 0.85), 200);
    ASSERT_TRUE(soon([&] { return title->width() < natural * 0.9; }));
    EXPECT_LT(title->shownPixelSize(), 38);
    EXPECT_GE(title->shownPixelSize(), std::floor(38 * 0.7));
    EXPECT_EQ(title->shownText(), title->text());
    // Keeps the title from shrinking further than it must, with one pixel allowed for rounding. A
    // title given 80 % of its natural width would have 38 * 0.8 = 30.4, so at least 29 pixels are
    // expected.
    EXPECT_GE(title->shownPixelSize(), std::floor(38.0 * title->width() / natural) - 1) << "the largest size that fits";
    // Room for half of it: 70 %, then cut.
    host.resize(natural / 2, 200);
    ASSERT_TRUE(soon([&] { return title->width() <= natural / 2; }));
    // The smallest size is 38 * 0.7 = 26.6, rounded down to 26. At half the width even that is too
    // wide for the whole text, so it must be cut.
    EXPECT_EQ(title->shownPixelSize(), std::floor(38 * 0.7));
    EXPECT_NE(title->shownText(), title->text());
    auto* overline = banner->findChild<LineText*>("bannerOverline");
    EXPECT_EQ(overline->text(), "MOST LIKELY");
    // A line heard on the air is shown as it stands, never as markup, in its help text too.
    banner->setBanner(BannerColors::orange, {texts.overline, texts.title, std::string("SSID <b>x</b> & co")});
    auto* line = banner->findChild<LineText*>("bannerLine");
    EXPECT_EQ(line->text(), "SSID <b>x</b> & co");
    // Qt shows a tooltip that looks like rich text as markup, so the text is escaped and wrapped
    // in a span that keeps its spaces. The label needs no escaping.
    EXPECT_EQ(line->toolTip(), "<span style=\"white-space: pre-wrap\">SSID &lt;b&gt;x&lt;/b&gt; &amp; co</span>");

    int cleared = 0;
    // An empty function means there is nothing to go back to, so the chip disables itself and
    // serves as a plain label.
    OverviewTimeframe without(QStringLiteral("10:00:00\u201310:01:00"), {});
    EXPECT_FALSE(without.isEnabled()) << "no way back: disabled";
    OverviewTimeframe with(QStringLiteral("10:00:00\u201310:01:00"), [&] { ++cleared; });
    // The chip has no parent and no layout here, so it must be given its size by hand before it is
    // shown and clicked.
    with.resize(with.sizeHint());
    with.show();
    EXPECT_TRUE(with.isEnabled());
    EXPECT_EQ(with.toolTip(), plainToolTip("Back to the whole session"));
    QTest::mouseClick(&with, Qt::LeftButton);
    EXPECT_EQ(cleared, 1);
    // A window of a session past midnight carries its date, and the chip grows to hold it.
    OverviewTimeframe dated(QStringLiteral("2025-12-30 09:20:30\u201309:20:50"), [] {});
    dated.resize(dated.sizeHint());
    dated.show();
    EXPECT_GT(dated.sizeHint().width(), with.sizeHint().width());
    testing::saveShot(testing::grabbed(dated), "overview-timeframe-dated.png");

    OverviewChips chips({{"Replay", OverviewModel::Chip::Kind::plain}, {"2 radios", OverviewModel::Chip::Kind::good}});
    const auto views = chips.findChildren<QWidget*>("chip");
    ASSERT_EQ(views.size(), 2);
    // A plain chip has text in the primary ink and no symbol, while a good one adds a check mark
    // and turns its text green.
    EXPECT_TRUE(views[0]->findChildren<SymbolView*>().isEmpty());
    auto* plain = views[0]->findChild<InkLabel*>("chipText");
    EXPECT_EQ(plain->text(), "Replay");
    EXPECT_EQ(plain->ink(), Ink::primary());
    ASSERT_EQ(views[1]->findChildren<SymbolView*>().size(), 1);
    EXPECT_EQ(views[1]->findChild<SymbolView*>()->name(), "checkmark");
    EXPECT_EQ(views[1]->findChild<InkLabel*>("chipText")->ink(), Ink(Palette::green));
}

} // namespace
} // namespace veltrane
