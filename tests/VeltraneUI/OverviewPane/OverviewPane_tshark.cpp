// The Overview pane over a recording written with the test kit, opened in the real session store
// through the replay engine and the pinned tshark: the AP refuses the client for half a minute,
// then lets it in and sends it block-acknowledged data. Shown in a plain host widget; on a real X
// server the same writes overview-verdict-host.png into the build folder.

#include "OverviewFinding.hpp"
#include "OverviewPane.hpp"
#include "OverviewVerdict.hpp"

#include "AppSettings.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "OpenRequests.hpp"
#include "OverviewPath.hpp"
#include "SeenBeforeView.hpp"
#include "SettingsBackend.hpp"
#include "Panes.hpp"
#include "Screens.hpp"
#include "SessionStore.hpp"
#include "Theme.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/hints/engine/JoinedRecording.hpp"
#include "host/Reaper.hpp"
#include "overview/WiresharkFilter.hpp"
#include "recording/SessionDirectory.hpp"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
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

// Finds the first descendant of that type and object name that is not hidden within `in`.
// findChildren searches the whole subtree and also returns hidden widgets, and isVisibleTo asks
// whether the widget would show if `in` were shown, so the top-level window's own state does not
// matter. Null means nothing matches yet, which lets the tests poll it inside qWaitFor.
template <class T = QWidget>
T* shown(QWidget* in, const char* name) {
    for (auto* found : in->findChildren<T*>(name))
        if (found->isVisibleTo(in)) return found;
    return nullptr;
}

// The steps build on each other: SetUp writes the recording, a test may add a neighbour with
// writeEarlier, showJudged opens the store and returns once a finding card is up, and settle then
// waits for the final layout. Members set by one step are empty or null before it.
class OverviewOfRecording : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip returns from SetUp before `folder` is set, and GoogleTest still calls TearDown
        // afterwards, which is why TearDown checks for an empty path.
        tshark = testing::pinnedTshark();
        if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal. After the call it holds the real path used below.
        char pattern[] = "/tmp/veltrane-overview-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The recording sits one level below the temporary folder, so that writeEarlier can put a
        // second one beside it and TearDown can remove both by deleting the parent.
        folder = fs::path(pattern) / "2026-12-28 Refused then joined";
        fs::create_directories(folder);
        const auto story = RefusedJoinRecording::joinedStory("veltrane-overview");
        writeJoinedRecording(story, folder);
    }
    void TearDown() override {
        if (!folder.empty()) fs::remove_all(folder.parent_path());
        Reaper::shared().drain();
    }

    // An earlier recording of the same AP beside it, judged on the client side.
    fs::path writeEarlier() {
        const fs::path earlier = folder.parent_path() / "2026-12-27 Earlier";
        fs::create_directories(earlier);
        // The same story as in SetUp, so both recordings share their client and their AP.
        const auto story = RefusedJoinRecording::joinedStory("veltrane-overview");
        story.writeJoinedFolder(earlier);
        // Starts from the story's own session JSON, so only the start, the outcome and the AP list
        // differ from what the story describes.
        auto metadata = nlohmann::json::parse(story.sessionJSON()).get<SessionMetadata>();
        // One day in seconds, which matches the folder names: the 27th beside the 28th.
        metadata.started -= 86400;
        metadata.outcome = Outcome::clientSide;
        SessionMetadata::AP ap;
        ap.bssid = RefusedJoinRecording::ap1();
        metadata.aps = std::vector<SessionMetadata::AP>{ap};
        SessionDirectory(earlier).writeMetadata(metadata);
        return earlier;
    }

    // The judged recording in the pane; the finding cards in their order.
    void showJudged(AppSettings* settings = nullptr) {
        // The ASSERT macros leave only the function they stand in and need it to return void, so
        // the result is handed over in `store` and `pane` instead of a return value.
        SessionStore::Parameters p;
        p.tsharkPath = tshark;
        store = std::make_unique<SessionStore>(std::move(p));
        host.resize(1280, 760);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout reparents the pane to `host`, which then deletes it; `pane` is only a
        // borrowed pointer.
        pane = new OverviewPane(*store, panes, std::nullopt, nullptr, settings);
        layout->addWidget(pane);
        host.show();
        store->open(folder);
        // Waits for the end of loading, not for the ready state, so a recording that fails to open
        // ends the wait at once and the next line prints the store's text instead of running into
        // the two minutes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return store->state().kind != SessionStore::State::Kind::loading; }, 120000));
        ASSERT_EQ(store->state(), SessionStore::State::ready()) << store->state().text;
        // A ready store does not mean that the cards are laid out already, so this polls for the
        // first visible one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown<OverviewFinding>(pane, "OverviewFinding") != nullptr; }, 5000));
    }
    // Waits for the list of findings to stand at the height its first card asks for, and the next
    // step 18 points below the block: the layout a real window server settles on after some turns.
    void settle() {
        auto* first = finding(1);
        ASSERT_NE(first, nullptr);
        auto* list = shown<FindingsList>(pane, "findingsList");
        ASSERT_NE(list, nullptr);
        // The height is asked for again on every turn because the viewport's width can still
        // change, and with it the wrapped height of the card. The second condition makes sure the
        // card has really been given the height that the list has taken.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return list->height() == first->heightForWidth(list->viewport()->width()) &&
                   first->height() == list->height();
        }, 5000)) << list->height() << " " << first->height() << " " << first->heightForWidth(list->viewport()->width())
                    << " " << list->viewport()->width() << " " << first->width() << " " << first->sizeHint().height()
                    << " " << first->minimumSizeHint().height();
        auto* verdict = shown<OverviewVerdict>(pane, "OverviewVerdict");
        auto* next = shown<OverviewNext>(pane, "OverviewNext");
        ASSERT_TRUE(verdict && next);
        // The list's geometry is taken relative to the verdict, hence the verdict's top is added.
        // QRect::bottom() is top + height - 1, so the + 1 reaches the first row below the list:
        // with the verdict at 40 and a list at 100 that is 200 high, bottom is 299 and the next
        // step must start at 40 + 299 + 1 + 18 = 358.
        const bool settled = QTest::qWaitFor([&] {
            return next->geometry().top() == verdict->geometry().top() + list->geometry().bottom() + 1 + 18;
        }, 5000);
        EXPECT_TRUE(settled) << next->geometry().top() << " " << verdict->geometry().top() << " " << verdict->height()
                             << " " << list->geometry().bottom();
    }
    // Matches the number that the card was given, which starts at 1. Look the card up again after
    // anything that rebuilds the snapshot, as a pointer from before may no longer be the card on
    // show.
    OverviewFinding* finding(int number) const {
        for (auto* card : pane->findChildren<OverviewFinding*>("OverviewFinding"))
            if (card->isVisibleTo(pane) && card->inputs().number == number) return card;
        return nullptr;
    }

    std::optional<std::string> tshark;
    fs::path folder;
    // Members are destroyed in reverse order: `host` goes first and takes the pane with it, then
    // `panes` and `store`, which the pane was built on. Keep this order when adding members.
    std::unique_ptr<SessionStore> store;
    PaneState panes;
    QWidget host;
    OverviewPane* pane = nullptr;
};

TEST_F(OverviewOfRecording, ThePathPointsAtTheAPAndAnEarlierRecordingOfItIsSeenBefore) {
    const fs::path earlier = writeEarlier();
    AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain());
    // The parent folder holds both recordings. It has to be set before showJudged, which hands the
    // settings to the pane.
    settings.setRecordingFolder(QString::fromStdString(folder.parent_path().string()));
    showJudged(&settings);

    auto* path = shown<OverviewPath>(pane, "OverviewPath");
    ASSERT_NE(path, nullptr);
    // The zones are indexed by the value of PathZone, so their order has to follow that enum.
    auto* ap = path->zones()[std::size_t(PathZone::ap)];
    EXPECT_TRUE(ap->state().hit);
    EXPECT_EQ(ap->ink(), BannerColors::blue.ink);
    EXPECT_NE(shown(ap, "mostLikelyHere"), nullptr);
    const auto numbers = ap->findChildren<FindingNumber*>("FindingNumber");
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers[0]->number(), 1);
    EXPECT_EQ(numbers[0]->ink(), BannerColors::blue.ink);
    // The AP is hit and no other zone is.
    for (auto* zone : path->zones()) EXPECT_EQ(zone->state().hit, zone == ap);

    const auto& tiles = pane->model()->tiles;
    // The delivery rows start with the second tile, so index 1 must exist before the comparisons
    // below.
    ASSERT_GE(tiles.size(), 2u);
    const auto rows = path->findChildren<PathDeliveryRow*>("PathDeliveryRow");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0]->row().first, tiles[1].label + " " + tiles[1].value);
    EXPECT_EQ(rows[0]->row().pill, deliveryPillText(tiles[1]));
    EXPECT_EQ(rows[0]->accessibleName().toStdString(), tiles[1].label);

    // The folder is read off the main thread; its earlier recording of the AP comes back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown<OverviewSeenBefore>(pane, "OverviewSeenBefore") != nullptr; }, 60000));
    auto* seen = shown<OverviewSeenBefore>(pane, "OverviewSeenBefore");
    ASSERT_EQ(seen->seen().ap.size(), 1u);
    // Both recordings also share the client, yet the earlier one may be listed only once, under
    // the AP.
    EXPECT_TRUE(seen->seen().client.empty()) << "the same client is counted with the AP";
    const auto squares = seen->findChildren<SeenBeforeSquare*>("SeenBeforeSquare");
    ASSERT_EQ(squares.size(), 1);
    // The square takes the outcome that writeEarlier stored, the client side's violet, and not the
    // blue of the recording that is open.
    EXPECT_EQ(squares[0]->color(), BannerColors::violet.ink);
    if (QGuiApplication::platformName() == "xcb") {
        // Once the findings list stands at the height of its card again.
        auto* list = shown<FindingsList>(pane, "findingsList");
        ASSERT_NE(list, nullptr);
        auto* next = shown<OverviewNext>(pane, "OverviewNext");
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // The list and the next step are both mapped to the pane, so their y values can be
            // compared whatever widgets lie between. The card is looked up on each turn and may be
            // missing for a moment.
            return finding(1) && list->height() == finding(1)->heightForWidth(list->viewport()->width()) &&
                   next->mapTo(pane, QPoint()).y() == list->mapTo(pane, QPoint()).y() + list->height() + 18;
        }, 5000));
        testing::saveShot(testing::grabbed(host), "overview-path-pane.png");
    }

    seen->showList();
    const auto links = seen->list()->findChildren<SeenBeforeLink*>("SeenBeforeLink");
    ASSERT_EQ(links.size(), 1);
    auto& requests = OpenRequests::shared();
    // The request queue is shared by the whole process. It is emptied first so that the count of
    // one below can only come from this click, and again at the end so that nothing is left for a
    // later test.
    while (requests.take()) {
    }
    QTest::mouseClick(links[0], Qt::LeftButton);
    ASSERT_EQ(requests.pending().size(), 1u);
    // Compares the folders on disk and not the spelling of their paths; both must still exist, so
    // this cannot move behind the clean-up.
    EXPECT_TRUE(fs::equivalent(requests.pending().front(), earlier));
    while (requests.take()) {
    }
}

TEST_F(OverviewOfRecording, TheVerdictOnTheAPSideAndItsFirstFindingsWindow) {
    showJudged();
    auto* banner = shown<OverviewBanner>(pane, "OverviewBanner");
    ASSERT_NE(banner, nullptr);
    auto* overline = shown<LineText>(banner, "bannerOverline");
    ASSERT_NE(overline, nullptr);
    // The banner shows the verdict's lead in capitals.
    EXPECT_EQ(overline->text(), "MOST LIKELY");
    EXPECT_EQ(banner->colors(), BannerColors::blue);
    EXPECT_EQ(overline->palette().color(QPalette::WindowText).isValid(), true);
    auto* title = shown<LineText>(banner, "bannerTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "On the AP side");
    // text() alone would not notice a shortened title; shownText() has to equal it at the host's
    // width of 1280.
    EXPECT_EQ(title->shownText(), "On the AP side") << "the title fits at this width";

    auto* first = finding(1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->inputs().decides);
    auto* number = shown<FindingNumber>(first, "FindingNumber");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->accessibleName(), "Finding 1");
    EXPECT_EQ(number->ink(), BannerColors::blue.ink);
    auto* link = shown<FindingButton>(first, "timeLink");
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(first->inputs().finding.when);
    EXPECT_EQ(link->text().toStdString(), *first->inputs().finding.when);

    if (QGuiApplication::platformName() == "xcb") {
        settle();
        testing::saveShot(testing::grabbed(host), "overview-verdict-host.png");
    }

    // A copy, because the click further down makes the store rebuild its snapshot while these
    // bounds are still needed for the comparisons. They are absolute times; the store's window
    // counts from the session's start, so with a start of 1700000000 a window from 1700000010 to
    // 1700000070 becomes span(10, 70).
    const auto window = *first->inputs().finding.window;
    const double start = store->snapshot()->start;
    RecordingClipboard clipboard;
    Clipboard::install(&clipboard);
    // The menu is made without a parent, so the unique_ptr is what deletes it.
    std::unique_ptr<QMenu> menu(first->makeMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions()[0]->trigger();
    // Takes the recording clipboard out again before the local object it points to goes away.
    Clipboard::install(nullptr);
    ASSERT_EQ(clipboard.copies.size(), 1);
    EXPECT_EQ(clipboard.copies[0].toStdString(),
              WiresharkFilter::expression({RefusedJoinRecording::client()}, window.start, window.end));
    // The check above builds its expected text with WiresharkFilter itself; this one pins the
    // address clause literally, in lower case.
    EXPECT_NE(clipboard.copies[0].indexOf(" && wlan.addr == 02:cc:dd:ee:00:01"), -1);
    QTest::mouseClick(link, Qt::LeftButton);
    // The store's window changes within the click, so there is no wait here. The badge needs a
    // newly judged snapshot, which is why the next check polls.
    EXPECT_EQ(store->window(), WindowSelection::span(window.start - start, window.end - start));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finding(1) && shown<FindingButton>(finding(1), "windowBadge"); }, 120000))
        << "the store's rebuilt snapshot judges the window";
    EXPECT_EQ(shown<FindingButton>(finding(1), "windowBadge")->text().toStdString(), store->snapshot()->clockSpan(window));
    auto* timeframe = shown<OverviewTimeframe>(pane, "OverviewTimeframe");
    ASSERT_NE(timeframe, nullptr);
    EXPECT_EQ(timeframe->window().toStdString(), store->snapshot()->clockSpan(window));
}

// The judged recording's pane drawn by a real X server: the banner's overline and the first
// finding's number on the AP's zone in the ink of the outcome, the AP side's blue.
class OverviewOnX : public OverviewOfRecording {
protected:
    // Checked before the base SetUp, so without an X server no recording is written and `folder`
    // stays empty for TearDown.
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "no X server: this runs under xvfb-run (test ui_overview_verdict_xvfb)";
        OverviewOfRecording::SetUp();
    }
};

TEST_F(OverviewOnX, RunsOnARealXServer) {
    showJudged();
    ASSERT_TRUE(pane->model());
    // Fixes the outcome first, so that a failed colour count below means wrong drawing and not a
    // different verdict.
    ASSERT_EQ(pane->model()->verdict.outcome, Outcome::apSide);
    settle();
    auto* banner = shown<OverviewBanner>(pane, "OverviewBanner");
    ASSERT_NE(banner, nullptr);
    auto* path = shown<OverviewPath>(pane, "OverviewPath");
    ASSERT_NE(path, nullptr);
    auto* number = shown<FindingNumber>(path->zones()[std::size_t(PathZone::ap)], "FindingNumber");
    ASSERT_NE(number, nullptr);
    const QImage shot = testing::grabbed(host);
    testing::saveShot(shot, "overview-on-x.png");
    const qreal scale = host.devicePixelRatio();
    // The shot is in device pixels: a host of 1280 x 760 at a ratio of 2 gives 2560 x 1520. The
    // cut-outs below rely on this.
    ASSERT_EQ(shot.size(), host.size() * scale);
    // Cuts one widget out of the shot. Its origin is mapped to the host and then scaled, so at a
    // ratio of 2 a widget at (20, 30) of 100 x 40 is copied from (40, 60) with 200 x 80 pixels.
    const auto part = [&](QWidget* widget) {
        return shot.copy(QRect(widget->mapTo(&host, QPoint(0, 0)) * scale, widget->size() * scale));
    };
    const QRgb blue = resolve(Ink(BannerColors::blue.ink), &host).rgb();
    // A lower bound and not an exact count, because the number of pixels in full ink depends on
    // the font and its smoothing.
    EXPECT_GT(testing::countPixels(part(banner), blue, 30), 20) << "the overline";
    EXPECT_GT(testing::countPixels(part(number), blue, 30), 20) << "the finding's number on the AP";
    EXPECT_EQ(testing::countPixels(part(banner), resolve(Ink(BannerColors::violet.ink), &host).rgb(), 30), 0)
        << "not the client side's violet";
}

} // namespace
} // namespace veltrane
