// The Overview pane as the session window shows it, over a recording written with the test kit and
// opened through the real store, replay engine and pinned tshark. On a real X server the same
// writes overview-verdict.png into the build folder.

#include "OverviewFinding.hpp"
#include "OverviewPane.hpp"
#include "OverviewVerdict.hpp"

#include "AppSettings.hpp"
#include "InkText.hpp"
#include "SessionCommands.hpp"
#include "SessionWindow.hpp"
#include "SettingsBackend.hpp"
#include "Screens.hpp"
#include "Theme.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/hints/engine/JoinedRecording.hpp"
#include "host/Reaper.hpp"
#include "recording/SessionDirectory.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testing::RefusedJoinRecording;

// Hidden widgets can carry the same object name, so this takes the first one not hidden below
// `in`, and null if there is none.
template <class T = QWidget>
T* shown(QWidget* in, const char* name) {
    for (auto* found : in->findChildren<T*>(name))
        if (found->isVisibleTo(in)) return found;
    return nullptr;
}

// Goes by the number on the card and not by the order of the children. Null while no such card is
// visible, so it can be polled.
OverviewFinding* finding(QWidget* pane, int number) {
    for (auto* card : pane->findChildren<OverviewFinding*>("OverviewFinding"))
        if (card->isVisibleTo(pane) && card->inputs().number == number) return card;
    return nullptr;
}

// Goes the way of a user: the window opens the folder, builds the pane, and a click on the first
// finding's time narrows the store's window until the card carries a badge. Each stage finishes
// later than the call that starts it, hence the polling.
TEST(OverviewInTheWindow, TheVerdictAndTheFirstFindingsWindow) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    char pattern[] = "/tmp/veltrane-overview-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = fs::path(pattern) / "2026-12-28 Refused then joined";
    fs::create_directories(folder);
    const auto story = RefusedJoinRecording::joinedStory("veltrane-overview");
    writeJoinedRecording(story, folder);
    {
        // The inner block ends the session window, and the store it owns, before the folder is
        // deleted at the end of the test.
        SessionStore::Parameters p;
        p.tsharkPath = tshark;
        // Settings and commands are declared before the window that is built on them, so they are
        // destroyed after it.
        AppSettings settings{std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({})};
        SessionCommands commands;
        SessionWindow window_(std::make_unique<SessionStore>(std::move(p)), settings, commands, {});
        window_.resize(1400, 900);
        window_.show();
        window_.requestOpen(folder);
        // The message is read only when the check fails, so it shows the state the store ended up
        // in.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window_.store().state() == SessionStore::State::ready(); }, 120000))
            << window_.store().state().text;
        OverviewPane* pane = nullptr;
        // The pane is searched for on every turn, and it counts only once it is visible and has a
        // model; the banner and the cards are read from it right after.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            pane = window_.findChild<OverviewPane*>("OverviewPane");
            return pane && pane->isVisible() && pane->model();
        }, 10000));
        auto* banner = shown<OverviewBanner>(pane, "OverviewBanner");
        ASSERT_NE(banner, nullptr);
        auto* overline = shown<LineText>(banner, "bannerOverline");
        ASSERT_NE(overline, nullptr);
        EXPECT_EQ(overline->text(), "MOST LIKELY");
        EXPECT_EQ(banner->colors(), BannerColors::blue);
        EXPECT_EQ(shown<LineText>(banner, "bannerTitle")->text(), "On the AP side");
        OverviewFinding* first = nullptr;
        // The assignment inside the condition keeps the card that ended the wait, so it need not
        // be looked up again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (first = finding(pane, 1)) != nullptr; }, 5000));
        EXPECT_EQ(shown<FindingNumber>(first, "FindingNumber")->ink(), BannerColors::blue.ink);
        auto* link = shown<FindingButton>(first, "timeLink");
        ASSERT_NE(link, nullptr);
        if (QGuiApplication::platformName() == "xcb") {
            // Once the list stands at the height its card asks for.
            auto* list = shown<FindingsList>(pane, "findingsList");
            ASSERT_NE(list, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return list->height() == first->heightForWidth(list->viewport()->width()) && first->height() == list->height();
            }, 5000));
            // A few more event rounds let pending layout and paint events run before the window is
            // grabbed.
            for (int i = 0; i < 6; ++i) QApplication::processEvents();
            testing::saveShot(testing::grabbed(window_), "overview-verdict.png");
        }
        // Copied before the click, since the card is looked up anew afterwards and these bounds
        // are still compared with the timeframe at the end.
        const auto window = *first->inputs().finding.window;
        const double start = window_.store().snapshot()->start;
        QTest::mouseClick(link, Qt::LeftButton);
        EXPECT_EQ(window_.store().window(), WindowSelection::span(window.start - start, window.end - start));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // Both the pane and the card are fetched again, because the pointers from before the
            // click may not survive the rebuilt snapshot.
            pane = window_.findChild<OverviewPane*>("OverviewPane");
            return pane && finding(pane, 1) && shown<FindingButton>(finding(pane, 1), "windowBadge");
        }, 120000)) << "the store's rebuilt snapshot judges the window";
        EXPECT_EQ(shown<FindingButton>(finding(pane, 1), "windowBadge")->text().toStdString(),
                  window_.store().snapshot()->clockSpan(window));
        auto* timeframe = shown<OverviewTimeframe>(pane, "OverviewTimeframe");
        ASSERT_NE(timeframe, nullptr);
        EXPECT_EQ(timeframe->window().toStdString(), window_.store().snapshot()->clockSpan(window));
    }
    // `pattern` holds the folder that mkdtemp made, so this removes the recording together with
    // its parent.
    fs::remove_all(fs::path(pattern));
    Reaper::shared().drain();
}

} // namespace
} // namespace veltrane
