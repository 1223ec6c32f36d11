/*
 * Tests the start window as a whole: which parts it shows, how the filter column and the list
 * share one query, what the Return key does, and how recordings are loaded from the folder named
 * in the settings. ViewFixture puts the view into a window and counts or collects the actions it
 * asks for. Tests of layout and keys hand over a ready list, while tests of loading leave it out
 * and write real folders. Where timing matters, a store port held by the test decides when jobs
 * run or pauses end.
 */
#include "StartView.hpp"
#include "host/IsolatedText.hpp"

#include "CheckerRig.hpp"
#include "InUse.hpp"
#include "InkText.hpp"
#include "LoadsRecordings.hpp"
#include "Screens.hpp"
#include "StartFilters.hpp"
#include "StartFixtures.hpp"
#include "StartRecordings.hpp"
#include "StartTiles.hpp"
#include "StorePort.hpp"
#include "FolderScans.hpp"
#include "Screens.hpp"

#include "library/LibraryText.hpp"
#include "library/RecordingLibrary.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <condition_variable>
#include <mutex>

namespace veltrane {
namespace {

using namespace veltrane::updatetest;
using testing::ScriptedDialogs;
using testing::session;
namespace fs = std::filesystem;

// Newest first and an hour apart, so 41 of them spread over more than one day.
std::vector<RecentRecording> many(int count) {
    std::vector<RecentRecording> list;
    for (int i = 0; i < count; ++i)
        list.push_back(RecentRecording::make(fs::path("/recordings") / ("rec " + std::to_string(i)),
                                             session(1'752'580'800.0 - 3600.0 * i)));
    return list;
}

// A start window in a window of its own, its checker having found `offered` once.
struct ViewFixture {
    // The window is declared after the rig, the in-use record and the dialogs, so it goes before
    // them and takes the view, its child, with it. The view therefore never outlives what it was
    // given pointers to.
    CheckerRig rig;
    RecordingsInUse inUse;
    ScriptedDialogs dialogs;
    int newLive = 0;
    int open = 0;
    std::vector<QUrl> folders;
    QWidget window;
    StartView* view;

    explicit ViewFixture(std::optional<std::vector<RecentRecording>> given, std::optional<LatestRelease> offered = {}) {
        // The checker and the list are attached to the window before the view is built under it.
        // Without an offered release the view gets no checker. An empty list and none at all
        // differ: an empty one says that there are no recordings, while nullopt leaves the view to
        // load them from the folder in the settings.
        if (offered) {
            rig.feed->script({*offered});
            rig.checker->start();
            EXPECT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
            setUpdateChecker(&window, rig.checker.get());
        }
        if (given) setRecentRecordings(&window, std::move(*given));
        view = new StartView(rig.settings, {[this] { ++open; }, [this] { ++newLive; }, {}}, &window, &inUse, &dialogs);
        view->setFolderOpener([this](const QUrl& url) { folders.push_back(url); });
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.resize(1200, 800);
    }
    void show() {
        window.show();
        window.activateWindow();
        // A failed ASSERT in a helper returns from the helper only, so the test that called show()
        // goes on after the failure is recorded. The wait matters because focus and activation
        // take effect only in an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QWidget* column() const { return view->findChild<QWidget*>("filterColumn"); }
    StartRecordings* list() const { return view->findChild<StartRecordings*>(); }
    // The list may be missing or merely hidden; both count as not shown.
    bool listShown() const { return list() && list()->isVisible(); }
};

TEST(StartView, WithoutRecordingsOnlyTheHeadingTheReleaseLineAndTheTiles) {
    // Given an empty list, the view must leave out the column and the list, but the release line
    // does not depend on recordings.
    ViewFixture f(std::vector<RecentRecording>{}, LatestRelease{"1.5", "Faster decoding", "https://example.org/1.5"});
    f.show();
    EXPECT_EQ(f.view->findChild<InkLabel*>("startTitle")->text(), "Veltrane");
    EXPECT_EQ(f.view->findChild<InkLabel*>("startSubtitle")->text(),
              "Record one client\u2019s link from beside it and find which side the problem is on.");
    auto* line = f.view->findChild<UpdateLine*>();
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->findChild<InkLabel*>("updateTitle")->text(), "Veltrane 1.5 is out");
    EXPECT_EQ(line->findChild<QWidget*>("updateNotes")->toolTip(), plainToolTip("Faster decoding"));
    EXPECT_FALSE(f.column()->isVisible());
    EXPECT_FALSE(f.listShown());

    QTest::mouseClick(f.view->findChild<StartTile*>("newSession"), Qt::LeftButton);
    QTest::mouseClick(f.view->findChild<StartTile*>("openRecording"), Qt::LeftButton);
    EXPECT_EQ(f.newLive, 1);
    EXPECT_EQ(f.open, 1);
}

TEST(StartView, RecordingsBringTheColumnAndTheListWhichShareOneQuery) {
    ViewFixture f(many(41));
    f.show();
    ASSERT_TRUE(f.column()->isVisible());
    EXPECT_EQ(f.column()->width(), StartFilters::columnWidth);
    ASSERT_TRUE(f.listShown());
    EXPECT_FALSE(f.view->findChild<UpdateLine*>()->isVisible()) << "no checker, no release line";
    EXPECT_EQ(f.view->recordings().size(), 41u);

    auto* search = f.view->findChild<QLineEdit*>("search");
    QTest::keyClicks(search, "rec 4");
    EXPECT_EQ(f.view->query().text, "rec 4");
    EXPECT_EQ(f.list()->query().text, "rec 4");
    // The list's chip clears the text; the column's field follows.
    auto* chip = f.list()->findChild<QWidget*>("filterChip");
    ASSERT_TRUE(chip);
    // This goes the opposite way to the typing above: the list changes the query, the view takes
    // it over, and the field in the column has to be emptied to match.
    QTest::mouseClick(chip->findChild<QAbstractButton*>("clear"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(f.view->query(), RecordingQuery{});
    EXPECT_EQ(search->text(), "");
}

TEST(StartView, ReturnStartsALiveSessionOnlyWhileTheSearchFieldHasNoFocus) {
    ViewFixture f(many(3));
    f.show();
    auto* search = f.view->findChild<QLineEdit*>("search");
    search->setFocus();
    QTRY_VERIFY(f.view->searching());
    // Both the main Return key and the one on the keypad are tried, since Qt reports them as
    // different keys.
    QTest::keyClick(search, Qt::Key_Return);
    QTest::keyClick(search, Qt::Key_Enter);
    EXPECT_EQ(f.newLive, 0);
    auto* tile = f.view->findChild<StartTile*>("openRecording");
    tile->setFocus();
    QTRY_VERIFY(!f.view->searching());
    // The focused tile is the one for opening a recording, yet Return must start a live session:
    // the key belongs to the view here and does not press the tile, so open stays at 0.
    QTest::keyClick(tile, Qt::Key_Return);
    EXPECT_EQ(f.newLive, 1);
    EXPECT_EQ(f.open, 0);
}

TEST(StartView, TheBlockIsAtMostAThousandWideAndCentred) {
    ViewFixture f(many(41));
    f.show();
    // One width leaves room beside the block and one is too narrow for it. In a room of 1400, a
    // block of 1000 would start at (1400 - 1000) / 2 = 200; in the narrow case the block fills the
    // room and starts at 0. One pixel is allowed for rounding.
    for (const int width : {1400, 700}) {
        SCOPED_TRACE(width);
        f.window.resize(width, 800);
        QApplication::processEvents();
        auto* block = f.view->block();
        const int room = block->parentWidget()->width();
        const int expected = std::min(room, StartView::blockWidth);
        EXPECT_EQ(block->width(), expected);
        EXPECT_LE(std::abs(block->x() - (room - expected) / 2), 1);
        if (width == 1400) {
            // Makes sure that the wide round really tests the limit: if the room were no wider
            // than the block, the width check would pass without it.
            EXPECT_GT(room, StartView::blockWidth);
        }
    }
}

// The folder is looked at on a blocking thread (a hung mount holds that thread, never the window),
// one look at a time, and opened only when it is a folder.
TEST(StartView, TheFolderActionOpensOnlyAFolderThatExists) {
    // Made before the view, which they outlive.
    const auto port = std::make_shared<HeldStorePort>();
    FolderScans scans(port, [](const std::filesystem::path& folder) { return scanRecordingFolder(folder); });
    ViewFixture f(many(3));
    f.view->setScans(&scans);
    testing::RecordingsFolder folder;
    f.rig.settings.setRecordingFolder(QString::fromStdString((folder.path / "missing").string()));
    f.view->showRecordingFolder();
    // The job is held by the port and has not run yet, so finding it there shows that the look was
    // handed over instead of being made within the call.
    ASSERT_EQ(port->held(StorePort::Work::blocking), 1u) << "looked at on the main thread";
    port->releaseAll();
    // Running the job is only half of the way; its result may still have to reach the main thread
    // through the event loop.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.folders.empty());
    f.rig.settings.setRecordingFolder(QString::fromStdString(folder.path.string()));
    f.show();
    // Cleared away before the clicks, so that the count of held jobs below is about the folder
    // button alone.
    port->releaseAll(); // the list's scan
    QCoreApplication::processEvents();
    auto* button = f.list()->findChild<QAbstractButton*>("showFolder");
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(port->held(StorePort::Work::blocking), 1u) << "a second look while the first is under way";
    EXPECT_TRUE(f.folders.empty());
    port->releaseAll();
    QCoreApplication::processEvents();
    // Two clicks led to one look, and so the folder is opened once, not twice.
    EXPECT_EQ(f.folders, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder.path.string()))});
}

TEST(StartView, LoadsTheFolderOnceShownNewestFirst) {
    testing::RecordingsFolder folder;
    const char* clients[] = {"a4:83:e7:00:00:01", "a4:83:e7:00:00:02", "a4:83:e7:00:00:03"};
    // The starts are a day apart and the clients end in 1 to 3, so the address in a card's head
    // tells which recording it is: newest first means 3, 2, 1.
    for (int i = 0; i < 3; ++i) folder.recording("2023-11-1" + std::to_string(i), session(1'700'000'000 + i * 86400, clients[i]));
    ViewFixture f(std::nullopt);
    f.rig.settings.setRecordingFolder(QString::fromStdString(folder.path.string()));
    EXPECT_TRUE(f.view->recordings().empty()) << "nothing loads before the view is shown";
    f.show();
    QTRY_COMPARE(f.view->recordings().size(), 3u);
    std::vector<QString> heads;
    for (auto* card : f.list()->findChildren<RecentCard*>()) heads.push_back(card->headText());
    EXPECT_EQ(heads, (std::vector<QString>{"A4:83:E7:00:00:03", "A4:83:E7:00:00:02", "A4:83:E7:00:00:01"}));
    // Waits for the worker threads, so that no scan is still running when the fixture and the
    // folder are destroyed.
    StorePort::qt()->waitForDone();
}

// A live session records into the folder the setting named when it began: once the setting names
// another folder, the start window lists that folder's recordings and, in its place among them, the
// live recording, until the session ends.
TEST(StartView, ALiveRecordingStaysListedAfterTheFolderSettingChanges) {
    // In order of their starts the four are 07, 09 (the live one), 05 and 01. After the change of
    // folder the live one must stand between the two fresh ones, and 01, which lies in the old
    // folder and is not live, must be gone.
    testing::RecordingsFolder old, fresh;
    const auto live = old.recording("2023-11-20 live", session(1'700'900'000, "a4:83:e7:00:00:09"));
    old.recording("2023-11-10", session(1'700'000'000, "a4:83:e7:00:00:01"));
    fresh.recording("2023-11-15", session(1'700'400'000, "a4:83:e7:00:00:05"));
    fresh.recording("2023-11-25", session(1'701'300'000, "a4:83:e7:00:00:07"));
    ViewFixture f(std::nullopt);
    f.rig.settings.setRecordingFolder(QString::fromStdString(old.path.string()));
    f.show();
    QTRY_COMPARE(f.view->recordings().size(), 2u);
    const auto heads = [&] {
        std::vector<QString> shown;
        if (f.list())
            for (auto* card : f.list()->findChildren<RecentCard*>()) shown.push_back(card->headText());
        return shown;
    };
    const auto window = QUuid::createUuid();
    // Marked as live while its folder is still the chosen one, as when a session is already
    // running at the moment the setting changes. The same id has to be used again to end it.
    f.inUse.setRecordingInto(window, live);
    f.rig.settings.setRecordingFolder(QString::fromStdString(fresh.path.string()));
    QTRY_COMPARE(heads(), (std::vector<QString>{"A4:83:E7:00:00:07", "A4:83:E7:00:00:09", "A4:83:E7:00:00:05"}));
    testing::saveShot(testing::grabbed(f.window), "start-live-recording-elsewhere.png");
    f.inUse.setRecordingInto(window, std::nullopt);
    // No setting changes this time: the end of the session alone must take the recording off the
    // list.
    QTRY_COMPARE(heads(), (std::vector<QString>{"A4:83:E7:00:00:07", "A4:83:E7:00:00:05"}));
    StorePort::qt()->waitForDone();
}

// Another app process's changes move no count of this one's: a recording it adds, and one it moves
// away, show in the start window once its window is activated again.
TEST(StartView, AnotherProcesssChangesShowOnceTheWindowIsActivatedAgain) {
    testing::RecordingsFolder folder;
    folder.recording("2023-11-10", session(1'700'000'000, "a4:83:e7:00:00:01"));
    const auto gone = folder.recording("2023-11-11", session(1'700'086'400, "a4:83:e7:00:00:02"));
    ViewFixture f(std::nullopt);
    f.rig.settings.setRecordingFolder(QString::fromStdString(folder.path.string()));
    f.show();
    QTRY_COMPARE(f.view->recordings().size(), 2u);
    // Only the calling thread lives on in a forked child. Letting the workers finish first keeps
    // the child from inheriting a lock that one of them holds and that nobody there could release.
    StorePort::qt()->waitForDone();

    // The other process: its own session, and a folder it took away.
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        folder.recording("2023-11-20", session(1'700'900'000, "a4:83:e7:00:00:09"));
        std::error_code error;
        fs::rename(gone, folder.path / ".elsewhere", error);
        // Leaves the child at once, without running destructors. Returning normally would remove
        // the shared folder through its destructor and run the rest of the test a second time; the
        // exit code tells the parent whether the rename worked.
        std::_Exit(error ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QApplication::processEvents();
    StorePort::qt()->waitForDone();
    QApplication::processEvents();
    EXPECT_EQ(f.view->recordings().size(), 2u) << "read again with nothing of this process changed";

    // The start window is already active, so activating it again would change nothing. Another
    // window has to take the activation first.
    QWidget away;
    away.resize(200, 100);
    away.show();
    away.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&away));
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    const auto heads = [&] {
        std::vector<QString> shown;
        if (f.list())
            for (auto* card : f.list()->findChildren<RecentCard*>()) shown.push_back(card->headText());
        return shown;
    };
    // The recording the child added is there and the one it moved away, 02, is gone.
    QTRY_COMPARE(heads(), (std::vector<QString>{"A4:83:E7:00:00:09", "A4:83:E7:00:00:01"}));
    testing::saveShot(testing::grabbed(f.window), "start-activated-again.png");
    StorePort::qt()->waitForDone();
}

// Scans on the application's threads, pauses on the test's clock.
class ThreadsOnAHeldClock final : public StorePort {
public:
    // Scans really run on other threads, so one of them can hang without stopping the test. Pauses
    // and the time itself both come from the held clock, so a timeout ends only when the test
    // wakes it, not after real waiting.
    void background(Work work, std::function<void()> job) override { StorePort::qt()->background(work, std::move(job)); }
    void sleep(double seconds, QObject* context, std::function<void()> done) override {
        clock.sleep(seconds, context, std::move(done));
    }
    double monotonic() const override { return clock.monotonic(); }
    HeldStorePort clock;
};

// A recordings folder on a mount that never answers: its scan holds the folder's lock for ever.
// Past the loader's patience the list says so; a good folder chosen then lists at once.
TEST(StartView, AFolderThatDoesNotAnswerSaysSoAndAnotherFolderListsAtOnce) {
    testing::RecordingsFolder hung, good;
    good.recording("2023-11-15 Lab", session(1'700'100'000));
    std::mutex mutex;
    std::condition_variable changed;
    bool answer = false;
    const auto port = std::make_shared<ThreadsOnAHeldClock>();
    // Folders are compared in their standardised form. For the hung one the job blocks on the
    // condition variable until the test sets answer; other folders are scanned as usual. The
    // variables are captured by reference and used on a worker thread, so they must exist until
    // that thread is done.
    FolderScans scans(port, [&](const fs::path& folder) {
        if (folder != standardised(hung.path)) return scanRecordingFolder(folder);
        // Stuck in the folder's listing, as a scan of a hung mount is.
        std::lock_guard scanning(RecordingLibrary::shared().scanning(folder));
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return answer; });
        return RecordingLibrary::shared().scan(folder);
    });
    ViewFixture f(std::nullopt);
    f.rig.settings.setRecordingFolder(QString::fromStdString(hung.path.string()));
    f.view->setScans(&scans);
    f.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.view->silence(), std::nullopt) << "a scan is given its time";
    // The one pause held is the loader's patience for this scan; waking it stands for that time
    // having passed.
    ASSERT_EQ(port->clock.pauses.size(), 1u);
    port->clock.wake(LoadsRecordings::patience);
    QTRY_VERIFY(f.view->silence().has_value());
    EXPECT_EQ(*f.view->silence(), "The folder " + QString::fromStdString(isolated(hung.path.string())) + " does not answer.");
    testing::saveShot(testing::grabbed(f.window), "start-folder-does-not-answer.png");

    // The first scan still blocks its thread and holds the lock of its own folder. The good folder
    // must list all the same, and its arrival clears the word of silence.
    f.rig.settings.setRecordingFolder(QString::fromStdString(good.path.string()));
    QTRY_COMPARE(f.view->recordings().size(), 1u);
    EXPECT_EQ(f.view->silence(), std::nullopt);
    EXPECT_TRUE(f.listShown());
    // The good folder answered well within its patience: no word of silence follows.
    port->clock.wake(LoadsRecordings::patience);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.view->silence(), std::nullopt);

    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so the change cannot fall between the worker's test of answer and
        // its going to sleep, which would lose the wake-up. Without this release, waitForDone
        // below would wait for ever.
        answer = true;
    }
    changed.notify_all();
    StorePort::qt()->waitForDone();
    QCoreApplication::processEvents();
    // The hung folder holds no recordings, so taking over its late answer would bring the count
    // from 1 down to 0.
    EXPECT_EQ(f.view->recordings().size(), 1u) << "the hung folder's late list is not shown for the good one";
}

// What the settings file and the thresholds file came to stands under the heading.
TEST(StartView, NoticesStandUnderTheHeading) {
    ViewFixture f(std::vector<RecentRecording>{});
    const QStringList notices{
        "Settings are at their defaults: /home/ana/.config/Veltrane/Veltrane.conf could not be read: it is a FIFO, not a file.",
        "Sessions are judged on the default thresholds: /home/ana/.config/Veltrane/thresholds.json could not be used: "
        "hints.windowLength: the window length must be above 0 s and at most a day (86400 s), not -20 s."};
    f.view->setNotices(notices);
    f.show();
    EXPECT_EQ(f.view->notices(), notices);
    auto* shown = f.view->findChild<QWidget*>("startNotices");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    auto* title = f.view->findChild<QWidget*>("startTitle");
    auto* tiles = f.view->findChild<QWidget*>("newSession");
    // Positions are mapped into the view because the three widgets may have different parents, and
    // their own coordinates could not be compared. From top to bottom the order is title, notices,
    // tiles.
    EXPECT_GT(shown->mapTo(f.view, QPoint(0, 0)).y(), title->mapTo(f.view, QPoint(0, 0)).y());
    EXPECT_LT(shown->mapTo(f.view, QPoint(0, 0)).y(), tiles->mapTo(f.view, QPoint(0, 0)).y());
    for (auto* line : shown->findChildren<QLabel*>())
        EXPECT_LE(line->mapTo(f.view, QPoint(line->width(), 0)).x(), f.view->width()) << "wrapped within the block";
    testing::saveShot(testing::grabbed(f.window), "start-notices.png");
    // An empty list hides the whole notices widget, so no blank strip stays between the heading
    // and the tiles.
    f.view->setNotices({});
    EXPECT_FALSE(shown->isVisible());
    EXPECT_TRUE(f.view->notices().isEmpty());
}

} // namespace
} // namespace veltrane
