// The window's sheets through test sheets made by its factories: the new-session sheet's model, limit
// and start through the leave flow, the import sheet's file, finish and cancel; whether another
// window holds the sensor.

// First: the import's captures use the test kit's frame names, which the decoder's would hide.
#include "ImportFixture.hpp"

#include "WindowFixture.hpp"

#include "ImportCaptureModel.hpp"
#include "ImportCaptureSheet.hpp"
#include "InUse.hpp"
#include "NewSessionModel.hpp"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using testing::capturing;
using testing::Folder;
using testing::runState;
using testing::WindowFixture;
using Command = SessionCommands::Command;
using Phase = LiveState::Phase;
namespace fs = std::filesystem;

// A new-session sheet that only hands on what the test does with it.
class TestSessionSheet final : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
    std::shared_ptr<NewSessionModel> model;
    std::optional<double> maxHeight;
    std::vector<double> limits; // what setMaxHeight was told later
    std::function<void(SessionStart)> start;
    std::function<void()> cancel;

public Q_SLOTS:
    void setMaxHeight(double height) { limits.push_back(height); }
};

class TestImportSheet final : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
    ImportCaptureModel* model = nullptr;
    std::function<void(fs::path)> finished;
    std::function<void()> cancel;
};

// A window whose sheets are the test's.
struct Sheets : WindowFixture {
    // The import's work, read by the models the window makes.
    importtest::FakeWork fake;
    std::vector<QPointer<TestSessionSheet>> sessionSheets;
    std::vector<QPointer<TestImportSheet>> importSheets;
    std::optional<fs::path> captureFile; // the capture file panel's answer
    int panels = 0;

    static SessionWindow::Hooks withSheets(Sheets& self) {
        SessionWindow::Hooks hooks;
        hooks.makeNewSessionSheet = [&self](std::shared_ptr<NewSessionModel> model, std::optional<double> maxHeight,
                                            std::function<void(SessionStart)> start, std::function<void()> cancel,
                                            QWidget* parent) -> QDialog* {
            auto* sheet = new TestSessionSheet(parent);
            sheet->model = std::move(model);
            sheet->maxHeight = maxHeight;
            sheet->start = std::move(start);
            sheet->cancel = std::move(cancel);
            self.sessionSheets.push_back(sheet);
            return sheet;
        };
        hooks.makeImportSheet = [&self](ImportCaptureModel* model, std::function<void(fs::path)> finished,
                                        std::function<void()> cancel, QWidget* parent) -> QDialog* {
            auto* sheet = new TestImportSheet(parent);
            sheet->model = model;
            sheet->finished = std::move(finished);
            sheet->cancel = std::move(cancel);
            self.importSheets.push_back(sheet);
            return sheet;
        };
        hooks.importWork = [&self] { return self.fake.work(); };
        hooks.chooseCaptureFile = [&self] {
            ++self.panels;
            return self.captureFile;
        };
        return hooks;
    }
    Sheets() : WindowFixture(true, [this] { return withSheets(*this); }) {}

    TestSessionSheet* sessionSheet() { return qobject_cast<TestSessionSheet*>(window->newSessionSheet()); }
    TestImportSheet* importSheet() { return qobject_cast<TestImportSheet*>(window->importSheet()); }
    QPushButton* questionButton(const char* name) {
        return window->question() ? window->question()->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
    }
};

TEST(SessionSheets, TheNewSessionSheetGetsANewModelItsLimitAndTheWindowsLocale) {
    Sheets f;
    // Not measured yet: no limit.
    f.action(Command::newSession)->trigger();
    auto* sheet = f.sessionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(f.window->startingLive());
    EXPECT_EQ(sheet->maxHeight, std::nullopt);
    EXPECT_EQ(sheet->parent(), f.window.data());
    EXPECT_EQ(sheet->locale().name(), "en_US");
    ASSERT_TRUE(sheet->model);
    EXPECT_EQ(&sheet->model->settings(), &f.settings);
    const std::weak_ptr<NewSessionModel> first = sheet->model;
    f.window->newSession();
    EXPECT_EQ(f.sessionSheets.size(), 1u) << "one sheet while one is shown";
    sheet->cancel();
    EXPECT_FALSE(f.window->startingLive());
    EXPECT_FALSE(f.window->newSessionSheet());
    QTRY_VERIFY(!f.sessionSheets[0]);
    QTRY_VERIFY(first.expired()); // the closed sheet and its model are gone

    // Measured: the content's height less 24, and each later height.
    f.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.window));
    const int chrome = f.window->height() - f.window->centralWidget()->height();
    f.window->resize(1000, 700 + chrome);
    QTRY_COMPARE(f.window->contentHeight(), 700.0);
    f.window->newSession();
    sheet = f.sessionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->maxHeight, 676.0);
    EXPECT_TRUE(sheet->model);
    f.window->resize(1000, 760 + chrome);
    QTRY_COMPARE(sheet->limits, std::vector<double>{736.0});

    // Closed in its own way (Esc), it is gone as after its cancel.
    sheet->reject();
    EXPECT_FALSE(f.window->startingLive());
    EXPECT_FALSE(f.window->newSessionSheet());
}

TEST(SessionSheets, AnotherWindowHoldingTheSensorCountsUnlessSimulated) {
    struct Case {
        const char* name;
        QString simulated;
        bool otherHolds;
        bool thisHolds;
        bool elsewhere;
    };
    const Case cases[] = {
        {"nobody holds it", {}, false, false, false},
        {"another window holds it", {}, true, false, true},
        {"only this window holds it", {}, false, true, false},
        {"both hold it", {}, true, true, true},
        {"another holds it, a simulated session is set", QStringLiteral("/tmp/kit"), true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sheets f;
        const QUuid other = QUuid::createUuid();
        f.settings.setSimulatedSession(c.simulated);
        if (c.otherHolds) SensorInUse::shared().insert(other);
        if (c.thisHolds) SensorInUse::shared().insert(f.window->windowID());
        EXPECT_EQ(SessionWindow::sensorHeldElsewhere(f.settings, f.window->windowID()), c.elsewhere);
        // The sheet's model asks the same, for this window.
        f.window->newSession();
        ASSERT_TRUE(f.sessionSheet());
        EXPECT_EQ(f.sessionSheet()->model->heldElsewhere(), c.elsewhere);
        SensorInUse::shared().remove(other);
        SensorInUse::shared().remove(f.window->windowID());
        EXPECT_FALSE(f.sessionSheet()->model->heldElsewhere()) << "asked anew each time";
    }
}

TEST(SessionSheets, StartFromTheSheetGoesThroughTheLeaveFlowAskingOnTheSheet) {
    {
        // Nothing to leave: the sheet closes and the session starts.
        Sheets f;
        f.window->newSession();
        ASSERT_TRUE(f.sessionSheet());
        f.sessionSheet()->start(testing::LiveFixture::start("Hall"));
        EXPECT_FALSE(f.window->startingLive());
        EXPECT_FALSE(f.window->newSessionSheet());
        ASSERT_EQ(f.runs.size(), 1u);
        EXPECT_EQ(f.st().mode(), SessionStore::Mode::live);
    }
    Sheets f;
    f.window->show();
    auto& run = f.live(capturing());
    f.show(capturing());
    f.window->newSession();
    auto* sheet = f.sessionSheet();
    ASSERT_TRUE(sheet);
    sheet->start(testing::LiveFixture::start("Next"));
    ASSERT_TRUE(f.window->question());
    EXPECT_EQ(f.window->question()->parent(), sheet) << "asked on the sheet";
    EXPECT_EQ(f.window->question()->text(), "The radios are still capturing");
    // Cancel keeps the sheet and its form.
    QTest::mouseClick(f.questionButton("cancel"), Qt::LeftButton);
    f.settleEvents();
    EXPECT_FALSE(f.window->question());
    EXPECT_EQ(f.sessionSheet(), sheet);
    EXPECT_TRUE(f.window->startingLive());
    EXPECT_EQ(run.count("stopToLeave"), 0u);
    // Stop and Leave closes the sheet; the new session starts once the sensor is let go.
    sheet->start(testing::LiveFixture::start("Next"));
    ASSERT_TRUE(f.questionButton("stopAndLeave"));
    QTest::mouseClick(f.questionButton("stopAndLeave"), Qt::LeftButton);
    f.settleEvents();
    EXPECT_EQ(run.count("stopToLeave"), 1u);
    EXPECT_FALSE(f.window->startingLive());
    EXPECT_FALSE(f.window->newSessionSheet());
    EXPECT_FALSE(f.window->question());
    EXPECT_EQ(f.runs.size(), 1u);
    f.show(runState(Phase::Finished{}));
    f.settleEvents();
    EXPECT_EQ(f.runs.size(), 2u) << "the new session started";
}

TEST(SessionSheets, AClosingAskedWhileTheSheetAsksTakesTheQuestionToTheWindow) {
    Sheets f;
    f.window->show();
    f.live(capturing());
    f.show(capturing());
    f.window->newSession();
    f.sessionSheet()->start(testing::LiveFixture::start());
    ASSERT_TRUE(f.window->question());
    EXPECT_FALSE(f.window->close());
    f.settleEvents();
    EXPECT_FALSE(f.window->newSessionSheet());
    ASSERT_TRUE(f.window->question());
    EXPECT_EQ(f.window->question()->parent(), f.window.data());
    EXPECT_TRUE(f.window->question()->isVisible());
}

TEST(SessionSheets, AnImportedCaptureOpensItsSheetAndThenItsRecording) {
    Sheets f;
    Folder imported("Imported");
    imported.recording(std::nullopt);
    // A cancelled panel opens nothing.
    f.action(Command::importCapture)->trigger();
    EXPECT_EQ(f.panels, 1);
    EXPECT_FALSE(f.window->importSheet());
    EXPECT_FALSE(f.window->importedFile());

    f.captureFile = imported.path.parent_path() / "air.pcapng";
    f.action(Command::importCapture)->trigger();
    auto* sheet = f.importSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(f.window->importedFile(), f.captureFile);
    ASSERT_TRUE(sheet->model);
    EXPECT_EQ(sheet->model->url(), *f.captureFile);
    EXPECT_EQ(&sheet->model->settings(), &f.settings);
    EXPECT_TRUE(std::holds_alternative<ImportCaptureModel::Reading>(sheet->model->state()));
    EXPECT_EQ(sheet->model->parent(), sheet);
    EXPECT_EQ(sheet->locale().name(), "en_US");
    sheet->cancel();
    EXPECT_FALSE(f.window->importSheet());
    EXPECT_FALSE(f.window->importedFile());
    EXPECT_EQ(f.st().state(), SessionStore::State::empty());

    // Another file: a new sheet; its finish closes it, tells the lists and opens the recording.
    f.captureFile = imported.path.parent_path() / "second.pcap";
    f.window->importCapture();
    sheet = f.importSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(f.importSheets.size(), 2u);
    EXPECT_EQ(sheet->model->url(), *f.captureFile);
    const auto changes = RecordingsInUse::shared().changes();
    sheet->finished(imported.path);
    EXPECT_FALSE(f.window->importSheet());
    EXPECT_FALSE(f.window->importedFile());
    EXPECT_EQ(RecordingsInUse::shared().changes(), changes + 1);
    ASSERT_TRUE(f.releaseUntil([&] { return f.st().state() == SessionStore::State::ready(); }));
    EXPECT_EQ(f.opened, std::vector<fs::path>{imported.path});
}

TEST(SessionSheets, AnImportFinishedWhileCapturingAsksBeforeItOpens) {
    Sheets f;
    Folder imported("Imported");
    imported.recording(std::nullopt);
    f.window->show();
    f.live(capturing());
    f.show(capturing());
    f.window->openImport(imported.path.parent_path() / "air.pcapng");
    ASSERT_TRUE(f.importSheet());
    f.importSheet()->finished(imported.path);
    EXPECT_FALSE(f.window->importSheet());
    ASSERT_TRUE(f.window->question());
    EXPECT_EQ(f.window->question()->parent(), f.window.data());
    EXPECT_TRUE(f.opened.empty());
    QTest::mouseClick(f.questionButton("stopAndLeave"), Qt::LeftButton);
    f.settleEvents();
    EXPECT_TRUE(f.opened.empty()) << "not before the sensor is let go";
    f.show(runState(Phase::Finished{}));
    f.settleEvents();
    ASSERT_TRUE(f.releaseUntil([&] { return f.st().state() == SessionStore::State::ready(); }));
    EXPECT_EQ(f.opened, std::vector<fs::path>{imported.path});
}

// An import still running when the application quits, or when its sheet is cancelled by a window
// closing under it, is stopped: the folder it reserved goes, and the quit goes on only once it has.
TEST(SessionSheets, AnImportRunningAtCloseOrQuitIsStoppedAndLeavesNoFolder) {
    for (const bool quitting : {false, true}) {
        SCOPED_TRACE(quitting ? "quit" : "close");
        Sheets f;
        Folder place("import");
        const auto recordings = place.path / "recordings";
        f.settings.setRecordingFolder(QString::fromStdString(recordings.string()));
        const auto file = place.path / "air.pcap";
        testkit::writeFile(file, importtest::capture(true, true));
        f.fake.blockUntilStopped = true;
        f.window->show();
        f.window->openImport(file);
        ASSERT_TRUE(f.importSheet());
        auto* model = f.importSheet()->model;
        model->readCapture();
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<ImportCaptureModel::Choosing>(model->state()); }));
        ASSERT_TRUE(model->importCapture({}));
        {
            std::unique_lock lock(f.fake.mutex);
            f.fake.started.wait(lock, [&] { return f.fake.running; });
        }
        ASSERT_FALSE(fs::is_empty(recordings)) << "the folder is reserved";
        if (quitting) {
            SessionWindow::endForQuit({f.window.data()}, 30);
        } else {
            // The sheet holds its window while it is up: the close waits until the user has
            // cancelled it, which stops the import.
            EXPECT_FALSE(f.window->close());
            f.settleEvents();
            ASSERT_TRUE(f.window);
            EXPECT_TRUE(f.importSheet());
            f.importSheet()->cancel();
            f.settleEvents();
            ASSERT_FALSE(f.window);
            // The last window closed, the application quits.
            SessionWindow::endForQuit({}, 30);
        }
        EXPECT_TRUE(fs::is_empty(recordings));
    }
}

TEST(SessionSheets, WithoutAFactoryTheImportSheetIsTheWindowsOwn) {
    WindowFixture f;
    Folder place("place");
    const auto file = place.path / "missing.pcapng";
    f.window->show();
    f.window->openImport(file);
    auto* sheet = qobject_cast<ImportCaptureSheet*>(f.window->importSheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->model().url(), file);
    EXPECT_TRUE(sheet->isVisible());
    // Its own failure to read, then its Cancel.
    QTRY_VERIFY(std::holds_alternative<ImportCaptureModel::Failed>(sheet->model().state()));
    sheet->cancelSheet();
    EXPECT_FALSE(f.window->importSheet());
    EXPECT_FALSE(f.window->importedFile());
}

} // namespace
} // namespace veltrane

#include "SessionSheetsTest.moc"
