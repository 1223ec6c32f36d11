/*
 * Tests the upper part of the start window: the line that announces a newer release, and the tiles
 * that start an action. The line reads an update checker whose feed is scripted, so a test decides
 * which release is found: it scripts the feed, starts the checker and then looks at what the line
 * shows or opens. The last test draws both parts together in the light and the dark look.
 */
#include "StartTiles.hpp"

#include "CheckerRig.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "SettingsBackend.hpp"
#include "VeltraneUI/support/ReadOnlySettings.hpp"
#include "SheetParts.hpp"
#include "Screens.hpp"
#include "SnapshotRenderer.hpp"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::updatetest;

namespace {

// A checker that has looked once and found `offered`.
struct LookedRig : CheckerRig {
    // The feed must be scripted before the checker starts, because the first look takes its answer
    // from there. The line in a test is then built on a checker that already knows the release.
    explicit LookedRig(const LatestRelease& offered) {
        feed->script({offered});
        checker->start();
        EXPECT_TRUE(waiting(1, UpdateChecker::dailyWait));
    }
};

} // namespace

TEST(UpdateLine, ShowsOnlyANewerReleaseWithItsNotesAndOpensOnlyHttps) {
    // Without a checker there is nothing to announce, and the line must cope with the null
    // pointer.
    EXPECT_TRUE(UpdateLine(nullptr).isHidden());
    {
        LookedRig rig(release("1.4")); // the running version: up to date
        UpdateLine line(rig.checker.get());
        EXPECT_TRUE(line.isHidden());
    }
    struct Case {
        const char* name;
        std::string notes;
        std::string download;
        bool opens;
    };
    // The first case has three lines of notes, of which at most two may be shown while the tooltip
    // keeps them all. The last has a newer release with a file link: the line still appears, but a
    // click on its button must not reach the opener.
    for (const Case& c : {Case{"notes", "Faster decoding\nSecond line\nThird line", "https://example.org/v", true},
                          Case{"no notes", "", "https://example.org/v", true},
                          Case{"file link", "Faster decoding", "file:///etc/passwd", false}}) {
        SCOPED_TRACE(c.name);
        LookedRig rig({"1.5", c.notes, c.download});
        std::vector<QUrl> opened;
        UpdateLine line(rig.checker.get(), [&](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        line.resize(600, 80);
        line.show();
        EXPECT_TRUE(line.isVisible());
        EXPECT_EQ(line.findChild<InkLabel*>("updateTitle")->text(), "Veltrane 1.5 is out");
        auto* notes = line.findChild<ClampedText*>("updateNotes");
        EXPECT_EQ(notes->isVisible(), !c.notes.empty());
        EXPECT_FALSE(line.findChild<InkLabel*>("updateSaveProblem")->isVisible()) << "the settings were saved";
        EXPECT_EQ(notes->toolTip(), plainToolTip(QString::fromStdString(c.notes)));
        EXPECT_LE(notes->shownLines().size(), 2);
        QTest::mouseClick(line.findChild<QPushButton*>("download"), Qt::LeftButton);
        if (c.opens) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], QUrl(QString::fromStdString(c.download)));
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
}

TEST(UpdateLine, HidesWhenCheckingIsTurnedOff) {
    LookedRig rig(release("1.5"));
    UpdateLine line(rig.checker.get());
    line.show();
    EXPECT_TRUE(line.isVisible());
    rig.settings.setCheckForUpdates(false);
    // The checker is told of the change by hand. No events are processed before the next check, so
    // the line has to hide within this call.
    rig.checker->settingChanged();
    EXPECT_FALSE(line.isVisible());
}

// The release it records as announced is announced again at the next start while the settings file
// refuses the save: the line says so, and no more once a save keeps everything.
TEST(UpdateLine, SaysWhileTheSettingsCannotBeSaved) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("Veltrane.conf");
    const auto backend = veltrane::testing::readOnlySettings(file);
    AppSettings settings(backend, ArgumentDomain::parse({}));
    const auto feed = std::make_shared<ScriptedFeed>();
    feed->script({release("1.5")});
    const auto clock = std::make_shared<ManualClock>(1'800'000'000);
    auto checker = std::make_unique<UpdateChecker>(
        settings, UpdateChecker::Parts{feed, "1.4", std::make_shared<RecordingNotifier>(settings), clock, [] { return false; }});
    // Unlike in the tests above, the line exists before the checker starts, so it has to appear by
    // itself when the release is found.
    UpdateLine line(checker.get());
    line.resize(600, 120);
    line.show();
    checker->start();
    QTRY_VERIFY(line.isVisible());
    // Recording the release as announced is itself a change of the settings, so the refused save
    // comes about without the test setting a value.
    ASSERT_TRUE(backend->waitForSaves(10));
    auto* problem = line.findChild<InkLabel*>("updateSaveProblem");
    ASSERT_NE(problem, nullptr);
    QTRY_COMPARE(problem->text(), "Settings cannot be saved: " + file + " is not writable.");
    EXPECT_TRUE(problem->isVisible());
    veltrane::testing::saveShot(line.grab().toImage(), "update-line-save-problem.png");

    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Now that the file is writable, changing an unrelated setting brings about another save. Only
    // the warning goes; the release stays announced.
    settings.setSensorHost("pi-2");
    ASSERT_TRUE(backend->waitForSaves(10));
    QTRY_VERIFY(!problem->isVisible());
    EXPECT_TRUE(line.isVisible());
    // The checker is destroyed before the drain and while the line still exists, so the line
    // outlives the checker it was given.
    checker.reset();
    Reaper::shared().drain();
}

TEST(StartTile, AClickAnywhereRunsItsAction) {
    int runs = 0;
    StartTile tile("Live session", "Capture the client's link now", "dot.radiowaves.left.and.right",
                   BannerColors::blue, [&] { ++runs; });
    tile.resize(460, tile.sizeHint().height());
    tile.show();
    // The left part, a point 4 pixels from the right edge and one 3 pixels below the top: each
    // click must count once, which makes three runs.
    for (const QPoint at : {QPoint(40, tile.height() / 2), QPoint(tile.width() - 4, tile.height() / 2),
                            QPoint(tile.width() / 2, 3)})
        QTest::mouseClick(&tile, Qt::LeftButton, {}, at);
    EXPECT_EQ(runs, 3);
}

TEST(StartTiles, Screenshots) {
    LookedRig rig({"1.5", "Faster decoding of long captures, a clearer roam story and the new sensor package "
                          "with its own updater, which this line cuts after two lines of text at this width",
                   "https://example.org/v"});
    QImage light;
    // The renderer takes the page over, so each look gets a new one, while the rig outside the
    // loop serves both. Light has to come first: its picture is kept and the dark one is compared
    // with it.
    for (const bool dark : {false, true}) {
        auto page = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(page.get());
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(14);
        column->addWidget(new UpdateLine(rig.checker.get(), {}, page.get()));
        auto* tiles = new QHBoxLayout();
        tiles->addWidget(new StartTile("Live session", "Capture the client's link now", "dot.radiowaves.left.and.right",
                                       BannerColors::blue, {}, page.get()));
        tiles->addWidget(new StartTile("Open a recording", "Play it back, or drop a folder here", "folder",
                                       BannerColors::grey, {}, page.get()));
        column->addLayout(tiles);
        column->addStretch(1);
        const auto png = SnapshotRenderer::render(std::move(page), dark, false, 720, 260, 0.05);
        ASSERT_TRUE(png.has_value());
        QImage shot;
        ASSERT_TRUE(shot.loadFromData(*png, "PNG"));
        shot = shot.convertToFormat(QImage::Format_RGB32);
        veltrane::testing::saveShot(shot, dark ? "start-tiles-dark.png" : "start-tiles-light.png");
        EXPECT_GT(veltrane::testing::countPixels(shot, resolve(BannerColors::blue.fill, dark ? Look::dark : Look::light).rgb(), 2), 2000);
        if (!dark) light = shot;
        else EXPECT_NE(shot, light);
    }
}
