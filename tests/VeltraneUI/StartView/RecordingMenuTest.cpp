#include "RecordingMenu.hpp"

#include "InUse.hpp"
#include "InkText.hpp"
#include "Screens.hpp"
#include "StartFixtures.hpp"
#include "SessionStore.hpp"
#include "StorePort.hpp"
#include "kit/HangGuard.hpp"
#include "VeltraneUI/support/ReadingOrder.hpp"
#include "VeltraneUI/support/WhenUp.hpp"
#include "library/RecordingLibrary.hpp"
#include "recording/RecordingReservation.hpp"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace veltrane {
namespace {

using testing::RecordingsFolder;
using testing::ScriptedDialogs;
using testing::session;
namespace fs = std::filesystem;

QStringList entries(RecordingMenu& menu) {
    QStringList names;
    const auto built = menu.makeMenu();
    for (auto* action : built->actions()) names << (action->isSeparator() ? "-" : action->objectName());
    return names;
}

// As popUp does once the menu has returned that entry.
void triggerOnly(RecordingMenu& menu, const char* name) {
    auto built = menu.makeMenu();
    auto* action = built->findChild<QAction*>(name);
    ASSERT_NE(action, nullptr) << name;
    menu.choose(action);
}

// One recording in a folder of its own, scanned once so that the library caches it; the menu's
// changes on disk wait on the held port.
struct MenuFixture {
    RecordingsFolder folder;
    RecordingsInUse inUse;
    ScriptedDialogs dialogs;
    RecordingLibrary library;
    std::shared_ptr<HeldStorePort> port = std::make_shared<HeldStorePort>();
    QWidget view;
    fs::path url;
    std::unique_ptr<RecordingMenu> menu;

    explicit MenuFixture(std::optional<std::string> label = std::nullopt, const std::string& name = "2023-11-14 Office") {
        auto metadata = session(1'700'000'000);
        metadata.label = label;
        url = folder.recording(name, metadata);
        const auto scanned = library.scan(folder.path);
        EXPECT_EQ(scanned.size(), 1u);
        menu = std::make_unique<RecordingMenu>(&view, scanned.at(0), inUse, dialogs, library, port);
    }
    std::optional<std::string> storedLabel() const { return SessionDirectory(url).readMetadata().value().label; }
    // Runs the changes on disk and takes their outcomes.
    void settle() {
        port->releaseAll();
        QCoreApplication::processEvents();
    }
};

void trigger(MenuFixture& f, const char* name) {
    triggerOnly(*f.menu, name);
    f.settle();
}

TEST(RecordingsRegistry, TwoWindowsOnOneFolderProtectItUntilBothLeave) {
    RecordingsFolder folder;
    const auto url = folder.recording("a", session(1'700'000'000));
    RecordingsInUse inUse;
    QSignalSpy windows(&inUse, &RecordingsInUse::byWindowChanged);
    QSignalSpy changes(&inUse, &RecordingsInUse::changesChanged);
    const auto first = QUuid::createUuid(), second = QUuid::createUuid();
    inUse.setRecording(url, first);
    inUse.setRecording(folder.path / "a" / "." / "b" / ".." / ".." / "a", second);
    EXPECT_TRUE(inUse.inUse(url));
    inUse.setRecording(std::nullopt, first);
    EXPECT_TRUE(inUse.inUse(url)) << "the second window still shows it";
    inUse.setRecording(std::nullopt, second);
    EXPECT_FALSE(inUse.inUse(url));
    EXPECT_EQ(windows.count(), 4);
    EXPECT_EQ(changes.count(), 0);
    inUse.noteChange();
    EXPECT_EQ(inUse.changes(), 1);
    EXPECT_EQ(changes.count(), 1);
}

TEST(RecordingMenu, MoveToTrashIsOfferedOnlyWhileNoWindowShowsTheFolder) {
    MenuFixture f;
    EXPECT_EQ(entries(*f.menu), (QStringList{"showInFinder", "rename", "-", "moveToTrash"}));
    const auto window = QUuid::createUuid();
    f.inUse.setRecording(f.url.parent_path() / "." / f.url.filename(), window);
    EXPECT_EQ(entries(*f.menu), (QStringList{"showInFinder", "rename"}));
    f.inUse.setRecording(std::nullopt, window);
    EXPECT_EQ(entries(*f.menu), (QStringList{"showInFinder", "rename", "-", "moveToTrash"}));

    auto built = f.menu->makeMenu();
    EXPECT_EQ(built->findChild<QAction*>("rename")->text(), QString::fromUtf8("Rename\u2026"));
    EXPECT_EQ(built->findChild<QAction*>("showInFinder")->text(), "Show in Finder");
    EXPECT_EQ(built->findChild<QAction*>("moveToTrash")->text(), "Move to Trash");
}

TEST(RecordingMenu, RenameStoresTheTrimmedLabelAndCountsOneChange) {
    struct Case {
        const char* typed;
        std::optional<std::string> stored;
    };
    for (const auto& c : {Case{"  Hall  ", "Hall"}, Case{" \n\t \r\n", std::nullopt}, Case{"", std::nullopt}}) {
        SCOPED_TRACE(c.typed);
        MenuFixture f("Old");
        f.dialogs.answer = QString::fromUtf8(c.typed);
        const auto decodes = f.library.decodes();
        trigger(f, "rename");
        EXPECT_EQ(f.dialogs.asked, (std::vector<QString>{"Old"})) << "the field opens with the label";
        EXPECT_TRUE(f.dialogs.failures.empty());
        EXPECT_EQ(f.storedLabel(), c.stored);
        EXPECT_EQ(f.inUse.changes(), 1);
        // The library forgot the folder: the next scan decodes it again and shows the new label.
        const auto rescanned = f.library.scan(f.folder.path);
        EXPECT_EQ(f.library.decodes(), decodes + 1);
        ASSERT_EQ(rescanned.size(), 1u);
        EXPECT_EQ(rescanned[0]->label, c.stored);
    }
}

TEST(RecordingMenu, CancelLeavesTheFileAsItWas) {
    MenuFixture f;
    const auto before = RecordingsFolder::bytes(f.url / "session.json");
    f.dialogs.answer.reset();
    const auto decodes = f.library.decodes();
    trigger(f, "rename");
    EXPECT_EQ(f.dialogs.asked, (std::vector<QString>{""})) << "no label: the field opens empty";
    EXPECT_EQ(RecordingsFolder::bytes(f.url / "session.json"), before);
    EXPECT_EQ(f.inUse.changes(), 0);
    f.library.scan(f.folder.path);
    EXPECT_EQ(f.library.decodes(), decodes) << "nothing forgotten";
}

TEST(RecordingMenu, ARenameWithoutSessionJSONShowsTheMissingFile) {
    MenuFixture f;
    fs::remove(f.url / "session.json");
    f.dialogs.answer = "Hall";
    trigger(f, "rename");
    ASSERT_EQ(f.dialogs.failures.size(), 1u);
    EXPECT_TRUE(f.dialogs.failures[0].contains("No such file or directory")) << f.dialogs.failures[0].toStdString();
    EXPECT_FALSE(fs::exists(f.url / "session.json")) << "not created";
    EXPECT_EQ(f.inUse.changes(), 0);
}

struct TrashHome {
    QTemporaryDir data{QDir::tempPath() + "/veltrane-trash-XXXXXX"};
    QByteArray saved = qgetenv("XDG_DATA_HOME");
    TrashHome() { qputenv("XDG_DATA_HOME", data.path().toUtf8()); }
    ~TrashHome() {
        if (saved.isEmpty()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", saved);
    }
    fs::path files() const { return fs::path(data.path().toStdString()) / "Trash" / "files"; }
};

TEST(RecordingMenu, MoveToTrashMovesTheFolderIntoTheTrash) {
    TrashHome trash;
    MenuFixture f;
    const auto decodesBefore = f.library.decodes();
    trigger(f, "moveToTrash");
    EXPECT_TRUE(f.dialogs.failures.empty()) << f.dialogs.failures.at(0).toStdString();
    EXPECT_FALSE(fs::exists(f.url));
    EXPECT_TRUE(fs::exists(trash.files() / f.url.filename() / "session.json")) << "moved, not deleted";
    EXPECT_EQ(f.inUse.changes(), 1);
    EXPECT_TRUE(f.library.scan(f.folder.path).empty());
    EXPECT_EQ(f.library.decodes(), decodesBefore);
}

TEST(RecordingMenu, AFolderAlreadyGoneShowsTheAlertAndCountsNothing) {
    TrashHome trash;
    MenuFixture f;
    fs::remove_all(f.url);
    trigger(f, "moveToTrash");
    ASSERT_EQ(f.dialogs.failures.size(), 1u);
    EXPECT_TRUE(f.dialogs.failures[0].contains(QString::fromStdString(f.url.string())));
    EXPECT_EQ(f.inUse.changes(), 0);
}

// A right-to-left override in the folder's name ends with the name: the alert's words after it
// are ours and read left to right.
TEST(RecordingMenu, AnOverrideInTheFolderNameLeavesTheTrashAlertReadingOnward) {
    TrashHome trash;
    MenuFixture f(std::nullopt, "Lab\u202Eevil");
    fs::remove_all(f.url);
    trigger(f, "moveToTrash");
    ASSERT_EQ(f.dialogs.failures.size(), 1u);
    const QString said = f.dialogs.failures[0];
    const QString ours = QStringLiteral(": No such file or directory");
    EXPECT_EQ(said, isolatedName(QString::fromStdString(f.url.string())) + ours);

    // The alert the application shows, on a window of its own.
    QWidget window;
    window.resize(640, 400);
    window.show();
    std::optional<QString> shown;
    uitest::whenUp<QMessageBox>([&](QMessageBox* box) {
        EXPECT_EQ(box->objectName(), "recordingFailure");
        shown = box->informativeText();
        if (const auto* text = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
            EXPECT_TRUE(uitest::richEndsReadingLeftToRight(text->text(), ours, text->font())) << text->text().toStdString();
            EXPECT_FALSE(uitest::richEndsReadingLeftToRight(plainToolTip(QString::fromStdString(f.url.string()) + ours),
                                                            ours, text->font()))
                << "the name alone would turn our words around";
        } else {
            ADD_FAILURE() << "no informative text in the alert";
        }
        testing::saveShot(testing::grabbed(*box), "recording-trash-override-name.png");
        box->accept();
    });
    const testkit::HangGuard guard("the failure alert");
    RecordingDialogs::standard().showFailure(&window, said);
    ASSERT_TRUE(shown) << "the alert was not up";
    EXPECT_EQ(*shown, plainToolTip(said)) << "as plain text, whole";
}

// A recording that a session of another app process holds (its reservation keeps the marker
// locked) offers no Move to Trash, and its rename dialog says it is in use; a move asked for anyway
// is refused. Once that process has ended, the next scan finds the folder free, and the trash is
// back.
TEST(RecordingMenu, AFolderHeldByAnotherProcessOffersNoTrashUntilThatProcessEnds) {
    const testkit::HangGuard guard("a recording held by another process", std::chrono::seconds(60));
    TrashHome trash;
    RecordingsFolder folder;
    const auto url = folder.path / "2023-11-14 Office";
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    StorePort::qt()->waitForDone();
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Only the reservation: nothing here waits for a lock of the test process's threads.
        const auto reservation = RecordingReservation::create(url);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1 || ::read(release[0], &byte, 1) != 1) std::_Exit(2);
        std::_Exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    SessionDirectory(url).writeMetadata(session(1'700'000'000));

    RecordingsInUse inUse;
    ScriptedDialogs dialogs;
    RecordingLibrary library;
    auto port = std::make_shared<HeldStorePort>();
    QWidget view;
    const auto menuOfAScan = [&] {
        const auto scanned = library.scan(folder.path);
        EXPECT_EQ(scanned.size(), 1u);
        return std::make_unique<RecordingMenu>(&view, scanned.at(0), inUse, dialogs, library, port);
    };
    const auto settle = [&] {
        port->releaseAll();
        QCoreApplication::processEvents();
    };
    auto menu = menuOfAScan();
    EXPECT_TRUE(menu->recording()->held);
    EXPECT_EQ(entries(*menu), (QStringList{"showInFinder", "rename"}));
    dialogs.answer = "Hall";
    triggerOnly(*menu, "rename");
    settle();
    EXPECT_EQ(dialogs.inUse, std::vector<bool>{true}) << "the dialog says the recording is in use";
    EXPECT_EQ(SessionDirectory(url).readMetadata()->label, "Hall") << "a label is still given";
    menu->moveToTrash();
    settle();
    ASSERT_EQ(dialogs.failures.size(), 1u);
    EXPECT_EQ(dialogs.failures[0], RecordingMenu::heldText(QString::fromStdString(url.string())));
    EXPECT_TRUE(fs::exists(url / "session.json")) << "moved while held";

    ASSERT_EQ(::write(release[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::exists(url / RecordingReservation::markerName)) << "its marker stays, held by nobody";
    menu = menuOfAScan();
    EXPECT_FALSE(menu->recording()->held);
    EXPECT_EQ(entries(*menu), (QStringList{"showInFinder", "rename", "-", "moveToTrash"}));
    dialogs.failures.clear();
    triggerOnly(*menu, "moveToTrash");
    settle();
    EXPECT_TRUE(dialogs.failures.empty());
    EXPECT_FALSE(fs::exists(url));
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

// The label's write and the move to the trash wait on a thread of their own, the window's thread
// meanwhile free; their outcome comes back once they are done, also when the card went meanwhile.
TEST(RecordingMenu, TheChangesOnDiskRunOffTheMainThread) {
    TrashHome trash;
    for (const char* name : {"rename", "moveToTrash"}) {
        SCOPED_TRACE(name);
        MenuFixture f("Old");
        f.dialogs.answer = "Hall";
        const auto before = RecordingsFolder::bytes(f.url / "session.json");
        triggerOnly(*f.menu, name);
        EXPECT_EQ(f.port->held(StorePort::Work::blocking), 1u);
        QCoreApplication::processEvents();
        EXPECT_EQ(RecordingsFolder::bytes(f.url / "session.json"), before) << "changed on the main thread";
        EXPECT_EQ(f.inUse.changes(), 0);
        f.menu.reset();
        f.settle();
        EXPECT_EQ(f.inUse.changes(), 1);
        EXPECT_TRUE(f.dialogs.failures.empty());
        if (std::string(name) == "rename") EXPECT_EQ(f.storedLabel(), "Hall");
        else EXPECT_FALSE(fs::exists(f.url));
    }
}

// A quit right after a confirmed rename or a move to the trash waits for it within its bound, as a
// slow disk holds it: the label is on disk, the folder in the trash, once the quit's wait returns.
TEST(RecordingMenu, AQuitWaitsForAChangeOnDiskTheUserConfirmed) {
    const testkit::HangGuard guard("a quit's wait for a change on disk", std::chrono::seconds(60));
    TrashHome trash;
    for (const char* name : {"rename", "moveToTrash"}) {
        SCOPED_TRACE(name);
        MenuFixture f("Old");
        f.dialogs.answer = "Hall";
        triggerOnly(*f.menu, name);
        ASSERT_EQ(f.port->held(StorePort::Work::blocking), 1u);
        // The disk: it does the change only once the quit waits.
        std::atomic<bool> waiting{false};
        std::thread disk([&] {
            while (!waiting) std::this_thread::yield();
            f.port->release(0);
        });
        waiting = true;
        SessionStore::awaitQuit({}, std::chrono::steady_clock::now() + std::chrono::seconds(30));
        if (std::string(name) == "rename") EXPECT_EQ(f.storedLabel(), "Hall") << "the quit did not wait for the label";
        else EXPECT_FALSE(fs::exists(f.url)) << "the quit did not wait for the trash";
        disk.join();
        f.settle();
    }
}

TEST(RecordingMenu, TheRenameDialogOpensWithTheLabel) {
    RenameDialog dialog("Ticket 4711");
    EXPECT_EQ(dialog.windowTitle(), "Rename the recording");
    auto* field = dialog.findChild<QLineEdit*>("label");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Ticket 4711");
    dialog.resize(380, dialog.sizeHint().height());
    dialog.show();
    testing::saveShot(testing::grabbed(dialog), "rename-recording.png");
    field->setText("Hall");
    EXPECT_EQ(dialog.label(), "Hall");
}

// The pixels of the image in `rect` that stand out from the menu's background, as text does, and
// how wide they spread.
struct TextInk {
    int pixels = 0;
    int width = 0;
};
TextInk inkIn(const QImage& image, const QRect& rect) {
    // The background is the row's commonest colour.
    std::map<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) ++counts[image.pixel(x, y)];
    const QColor background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                  return a.second < b.second;
                              })->first;
    TextInk ink;
    int left = rect.right(), right = rect.left();
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (std::abs(image.pixelColor(x, y).lightness() - background.lightness()) <= 60) continue;
            ++ink.pixels;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    ink.width = ink.pixels ? right - left + 1 : 0;
    return ink;
}

TEST(RecordingMenu, TheMenuAsDrawn) {
    MenuFixture f;
    auto built = f.menu->makeMenu();
    built->adjustSize();
    built->show();
    const QImage shot = testing::grabbed(*built);
    testing::saveShot(shot, "recording-menu.png");
    ASSERT_EQ(shot.size(), built->size() * built->devicePixelRatio());
    // The three entries drawn top to bottom in their order, each with its text on its row, the
    // separator's row before the last one without any.
    QStringList drawn;
    int below = 0;
    for (auto* action : built->actions()) {
        const QRect row = built->actionGeometry(action);
        EXPECT_GE(row.top(), below) << action->text().toStdString();
        below = row.bottom();
        const auto ink = inkIn(shot, row.adjusted(2, 2, -2, -2)); // inside the menu's frame
        if (action->isSeparator()) {
            EXPECT_LT(ink.pixels, row.width() * 2) << "at most a line";
            continue;
        }
        // As wide as its own text: the row shows that entry's words.
        EXPECT_NEAR(ink.width, built->fontMetrics().horizontalAdvance(action->text()), 4) << action->text().toStdString();
        drawn << action->text();
    }
    EXPECT_EQ(drawn, (QStringList{"Show in Finder", QString::fromUtf8("Rename\u2026"), "Move to Trash"}));
    built->hide();
}

} // namespace
} // namespace veltrane
