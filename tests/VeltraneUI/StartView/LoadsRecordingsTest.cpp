/*
 * Checks when LoadsRecordings scans the recordings folder and which scan's list it hands to its
 * setter. The Loader fixture's setter keeps the last list and counts the writes, so a test can
 * tell a late, doubled or dropped result from a right one. Scans run off the main thread and their
 * lists arrive through the event loop, so tests wait or process events before they look. Where
 * timing matters, a promise or a HeldStorePort holds a scan back until the test lets it go.
 */
#include "LoadsRecordings.hpp"

#include "AppSettings.hpp"
#include "FolderScans.hpp"
#include "InUse.hpp"
#include "SettingsBackend.hpp"
#include "StartFixtures.hpp"
#include "library/RecordingLibrary.hpp"

#include <QTest>
#include "StorePort.hpp"

#include <QWidget>

#include <gtest/gtest.h>

#include <future>
#include <memory>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// Keeps the list's order, so comparing names also checks that the newest recording comes first.
std::vector<std::string> names(const std::vector<RecentRecording>& recordings) {
    std::vector<std::string> out;
    for (const auto& recording : recordings) out.push_back(recording->name);
    return out;
}

struct Loader : ::testing::Test {
    AppSettings settings{std::make_shared<MemorySettingsBackend>(), ArgumentDomain()};
    RecordingsInUse inUse;
    QWidget host;
    // Empty until the setter first runs, which keeps "nothing delivered yet" apart from a
    // delivered list without recordings.
    std::optional<std::vector<RecentRecording>> shown;
    int writes = 0;
    LoadsRecordings::Setter setter() {
        return [this](std::vector<RecentRecording> list) {
            shown = std::move(list);
            ++writes;
        };
    }
    // Runs before the members are destroyed, so a scan still under way ends while the settings,
    // the host and the lists exist.
    ~Loader() override { StorePort::qt()->waitForDone(); }
};

} // namespace

TEST_F(Loader, LoadsAgainOnEachChangeAndFolder) {
    RecordingsFolder first, second;
    first.recording("2023-11-14 Office", session(1'700'000'000));
    second.recording("2023-11-15 Lab", session(1'700'100'000));
    second.recording("2023-11-16 Hall", session(1'700'200'000));
    settings.setRecordingFolder(QString::fromStdString(first.path.string()));
    new LoadsRecordings(&host, settings, inUse, setter());
    QTRY_VERIFY(shown.has_value());
    EXPECT_EQ(names(*shown), std::vector<std::string>{"2023-11-14 Office"});

    first.recording("2023-11-17 Porch", session(1'700'300'000));
    // Read before the change is noted, so the wait below ends on the write this change causes and
    // not on an earlier one.
    const int before = writes;
    inUse.noteChange();
    QTRY_COMPARE(writes, before + 1);
    EXPECT_EQ(names(*shown), (std::vector<std::string>{"2023-11-17 Porch", "2023-11-14 Office"}));

    // The folder setting alone must start a load; no change is noted here.
    settings.setRecordingFolder(QString::fromStdString(second.path.string()));
    QTRY_COMPARE(names(*shown), (std::vector<std::string>{"2023-11-16 Hall", "2023-11-15 Lab"}));

    settings.setRecordingFolder(QString::fromStdString((second.path / "missing").string()));
    // A missing folder gives an empty list; the recordings of the folder before it must not stay
    // on show.
    QTRY_VERIFY(shown->empty());
}

TEST_F(Loader, AnOldScanEndingLastDoesNotPutItsListBack) {
    RecordingsFolder first, second;
    first.recording("2023-11-14 Office", session(1'700'000'000));
    second.recording("2023-11-15 Lab", session(1'700'100'000));
    settings.setRecordingFolder(QString::fromStdString(first.path.string()));
    std::promise<void> release;
    auto held = release.get_future().share();
    std::atomic<int> secondEnded{0};
    auto scan = [&, held](const std::filesystem::path& folder) {
        // Only the first folder's scan waits. The second one runs past it on the same port, so the
        // older scan is sure to end last.
        if (folder == first.path) held.wait();
        auto list = scanRecordingFolder(folder);
        if (folder != first.path) ++secondEnded;
        return list;
    };
    FolderScans scans(StorePort::qt(), scan);
    new LoadsRecordings(&host, settings, inUse, setter(), &scans);
    settings.setRecordingFolder(QString::fromStdString(second.path.string()));
    QTRY_VERIFY(shown.has_value());
    EXPECT_EQ(names(*shown), std::vector<std::string>{"2023-11-15 Lab"});
    EXPECT_EQ(secondEnded.load(), 1);

    release.set_value();
    StorePort::qt()->waitForDone();
    // The end of the work on the port is not yet its delivery: the result comes through this
    // thread's event queue. Without these passes the check below could succeed simply because the
    // old list had not arrived.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(names(*shown), std::vector<std::string>{"2023-11-15 Lab"});
    // One write in all: the old list was never handed over, not even for a moment before being
    // replaced.
    EXPECT_EQ(writes, 1);
}

TEST_F(Loader, AGivenListReplacesAllLoadingEvenAnEmptyOne) {
    RecordingsFolder folder;
    folder.recording("2023-11-14 Office", session(1'700'000'000));
    settings.setRecordingFolder(QString::fromStdString(folder.path.string()));
    // The list is given to the host while the loader sits on this child, so it has to be found
    // through the parent.
    QWidget child(&host);
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty);
        std::vector<RecentRecording> given;
        if (!empty) given = scanRecordingFolder(folder.path);
        setRecentRecordings(&host, given);
        // Counted after the scan that makes the given list, since that scan may decode recordings
        // itself; from here on the number must stand still.
        const auto decodes = RecordingLibrary::shared().decodes();
        shown.reset();
        auto* loader = new LoadsRecordings(&child, settings, inUse, setter());
        inUse.noteChange();
        // Checked without waiting: a given list arrives at once, with no scan or event loop
        // between.
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->size(), given.size());
        StorePort::qt()->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(names(*shown), names(given));
        EXPECT_EQ(RecordingLibrary::shared().decodes(), decodes);
        // The child outlives this turn, so a loader left on it would still be there to write to
        // the same setter in the next one.
        delete loader;
    }
}

TEST_F(Loader, AScanEndingAfterItsHostIsGoneIsDropped) {
    RecordingsFolder folder;
    folder.recording("2023-11-14 Office", session(1'700'000'000));
    settings.setRecordingFolder(QString::fromStdString(folder.path.string()));
    std::promise<void> release;
    auto held = release.get_future().share();
    auto host2 = std::make_unique<QWidget>();
    FolderScans scans(StorePort::qt(), [held](const std::filesystem::path& path) {
        held.wait();
        return scanRecordingFolder(path);
    });
    new LoadsRecordings(host2.get(), settings, inUse, setter(), &scans);
    // The host takes its loader with it while the scan is held. The setter writes into the
    // fixture, which lives on, so a list delivered late would be seen in shown.
    host2.reset();
    release.set_value();
    StorePort::qt()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown.has_value());
}

// A recordings folder on a hung disk: ten changes, seen by two lists, start one scan between them.
// Once it answers, one more scan, started after their last change, gives both lists the folder as
// it now is.
TEST_F(Loader, TenChangesOverAHungFolderStartOneScan) {
    auto port = std::make_shared<HeldStorePort>();
    std::atomic<int> scanned{0};
    FolderScans scans(port, [&](const std::filesystem::path& folder) {
        ++scanned;
        return scanRecordingFolder(folder);
    });
    RecordingsFolder folder;
    folder.recording("2023-11-14 Office", session(1'700'000'000));
    settings.setRecordingFolder(QString::fromStdString(folder.path.string()));
    QWidget other;
    std::optional<std::vector<RecentRecording>> otherShown;
    new LoadsRecordings(&host, settings, inUse, setter(), &scans);
    new LoadsRecordings(&other, settings, inUse, [&](std::vector<RecentRecording> list) { otherShown = std::move(list); },
                        &scans);
    for (int change = 0; change < 10; ++change) inUse.noteChange();
    // Two loaders and ten changes leave a single piece of blocking work, because requests for the
    // same folder share it.
    EXPECT_EQ(port->held(StorePort::Work::blocking), 1u) << "a scan for each list or change";
    EXPECT_EQ(scanned.load(), 0) << "scanned on the main thread";

    // Added while the first scan is still held, so that scan would find it too. Its list is
    // refused all the same: what counts is when a scan started, not what it read.
    folder.recording("2023-11-15 Lab", session(1'700'100'000));
    port->release();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown.has_value()) << "a list took a scan that started before its last change";
    ASSERT_EQ(port->held(StorePort::Work::blocking), 1u);
    port->release();
    QCoreApplication::processEvents();
    ASSERT_TRUE(shown && otherShown);
    EXPECT_EQ(names(*shown), (std::vector<std::string>{"2023-11-15 Lab", "2023-11-14 Office"}));
    EXPECT_EQ(names(*otherShown), names(*shown));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(scanned.load(), 2);
    EXPECT_EQ(scans.underWay(), 0u);
}

// Each activation of a start window asks for a refresh: a folder whose scan took 3 s is scanned
// again only once 3 s have passed since that scan ended.
TEST_F(Loader, RefreshesNoCloserTogetherThanTheLastScanTook) {
    auto port = std::make_shared<HeldStorePort>();
    FolderScans scans(port, [](const std::filesystem::path& folder) { return scanRecordingFolder(folder); });
    RecordingsFolder folder;
    folder.recording("2023-11-14 Office", session(1'700'000'000));
    settings.setRecordingFolder(QString::fromStdString(folder.path.string()));
    auto* loader = new LoadsRecordings(&host, settings, inUse, setter(), &scans);
    // The clock moves before the scan is let go, so the scan appears to have taken that long. The
    // events then deliver its list, and with it the end time that the spacing is counted from.
    const auto scanFor = [&](double seconds) {
        port->clock += seconds;
        port->release();
        QCoreApplication::processEvents();
    };
    ASSERT_EQ(port->held(StorePort::Work::blocking), 1u);
    scanFor(3);
    ASSERT_TRUE(shown);

    // In order: the clock when the window is activated, whether that scans, how long the scan takes.
    struct Step {
        const char* name;
        double clock;
        bool scans;
        double takes;
    };
    // The first scan ends at 3.0 after 3 s, so the next may start at 6.0. That one ends at 6.5
    // after 0.5 s, which allows another at 7.0; it ends at 7.5, and the next is due at 8.0.
    const std::vector<Step> steps = {
        {"at once after the 3 s scan", 3.0, false, 0},
        {"2.9 s after it", 5.9, false, 0},
        {"3 s after it", 6.0, true, 0.5},
        {"0.4 s after the half-second scan", 6.9, false, 0},
        {"0.5 s after it", 7.0, true, 0.5},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        port->clock = step.clock;
        loader->refresh();
        EXPECT_EQ(port->held(StorePort::Work::blocking), step.scans ? 1u : 0u);
        if (step.scans) scanFor(step.takes);
    }
    // Activations asked too soon are not lost: one scan follows once the spacing has passed.
    port->clock = 7.8;
    // At 7.8 both calls come before 8.0, so neither scans now. They leave a pause behind, and
    // waking it must start one scan, not two.
    loader->refresh();
    loader->refresh();
    EXPECT_EQ(port->held(StorePort::Work::blocking), 0u);
    ASSERT_FALSE(port->pauses.empty());
    port->wake(port->pauses.front().seconds);
    QCoreApplication::processEvents();
    EXPECT_EQ(port->held(StorePort::Work::blocking), 1u);
    port->drop();
}
