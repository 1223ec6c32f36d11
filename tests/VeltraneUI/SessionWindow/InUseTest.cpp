/*
 * Exercises the two process-wide registries that a RecordingInUse feeds from one session store:
 * SensorInUse, keyed by window id for live runs, and RecordingsInUse, which maps a window id to
 * the folder it shows. The tests drive the store (start a run, hand it a state, open a folder) and
 * read back what the registries hold for a fresh id. Both registries outlive a test, so an entry
 * has to go with its RecordingInUse or by an explicit nullopt, and call counts are taken relative
 * to a starting point.
 */
#include "InUse.hpp"

#include "LiveFixture.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using testing::Folder;
using testing::LiveFixture;
using testing::StoreFixture;
namespace fs = std::filesystem;

// Builds the state of a run that holds the sensor and is still focusing. The fourth member, true,
// is holdsSensor, which the first test later clears to play the release.
LiveRun::State holdingState(bool simulated, std::optional<fs::path> record) {
    LiveRun::State state{LiveState(testing::liveClient(), std::nullopt, "sensor", simulated, std::move(record), 0),
                         std::nullopt, std::nullopt, true, nullptr, nullptr};
    state.live.phase = LiveState::Phase::Focusing{};
    return state;
}

TEST(InUse, ARealLiveSessionHoldsTheSensorASimulatedOneDoesNot) {
    for (const bool simulated : {false, true}) {
        SCOPED_TRACE(simulated ? "simulated" : "real");
        Folder record("live");
        LiveFixture f;
        f.firstState = holdingState(simulated, record.path);
        const auto id = QUuid::createUuid();
        auto inUse = std::make_unique<RecordingInUse>(*f.store, id);
        EXPECT_EQ(SensorInUse::shared().holding().count(id), 0u);
        f.startLive();
        EXPECT_TRUE(f.store->holdsSensor());
        // The store reports holdsSensor in both cases, so the registry must also look at whether
        // the run is simulated: the count is 1 for the real run and 0 for the simulated one.
        EXPECT_EQ(SensorInUse::shared().holding().count(id), simulated ? 0u : 1u);
        // The live session's recording folder is the one in use.
        EXPECT_TRUE(RecordingsInUse::shared().inUse(record.path));

        // The run lets the sensor go.
        auto released = holdingState(simulated, record.path);
        released.holdsSensor = false;
        f.handle({released, std::nullopt});
        EXPECT_EQ(SensorInUse::shared().holding().count(id), 0u);
        f.handle({holdingState(simulated, record.path), std::nullopt});

        // The window closes: both registries forget it.
        inUse.reset();
        // The state before this held the sensor again, so for the real run there is an entry to
        // remove here.
        EXPECT_EQ(SensorInUse::shared().holding().count(id), 0u);
        EXPECT_EQ(RecordingsInUse::shared().byWindow().count(id), 0u);
        EXPECT_FALSE(RecordingsInUse::shared().inUse(record.path));
    }
}

TEST(InUse, TheShownFolderIsTheOneRecorded) {
    Folder folder("rec");
    folder.recording(std::nullopt);
    StoreFixture f;
    const auto id = QUuid::createUuid();
    QSignalSpy told(&RecordingsInUse::shared(), &RecordingsInUse::byWindowChanged);
    RecordingInUse inUse(*f.store, id);
    // Nothing shown: no entry.
    EXPECT_EQ(RecordingsInUse::shared().byWindow().count(id), 0u);
    // Construction announces the window once even though it shows nothing, which is why the total
    // below is 2 and not 1.
    EXPECT_EQ(told.count(), 1);
    // A folder only being opened is already in use.
    f.store->open(folder.path / "." / ".." / "rec");
    // The store's work is still held at this point, so the entry comes from the request to open
    // and not from a finished load.
    ASSERT_EQ(RecordingsInUse::shared().byWindow().count(id), 1u);
    EXPECT_EQ(RecordingsInUse::shared().byWindow().at(id), folder.path);
    ASSERT_TRUE(f.releaseUntil([&] { return f.store->state() == SessionStore::State::ready(); }));
    EXPECT_EQ(RecordingsInUse::shared().byWindow().at(id), folder.path);
    EXPECT_EQ(told.count(), 2) << "the replayed folder is the opened one: told once";
}

TEST(InUse, DotAndDotDotNameOneFolder) {
    auto& registry = RecordingsInUse::shared();
    const auto first = QUuid::createUuid(), second = QUuid::createUuid();
    // Both spellings reduce to /data/recs/a: the dot goes, a/.. cancels out and the trailing slash
    // is dropped. No such folder is needed, since the comparison works on the path's text.
    registry.setRecording(fs::path("/data/recs/./a/../a/"), first);
    registry.setRecording(fs::path("/data/recs/a"), second);
    EXPECT_EQ(registry.byWindow().at(first), registry.byWindow().at(second));
    EXPECT_TRUE(registry.inUse("/data/recs/b/../a"));
    registry.setRecording(std::nullopt, first);
    EXPECT_TRUE(registry.inUse("/data/recs/a")) << "still shown by the second window";
    registry.setRecording(std::nullopt, second);
    EXPECT_FALSE(registry.inUse("/data/recs/a"));
}

TEST(InUse, AChangeOnDiskRefreshesTheShownLabel) {
    Folder folder("labelled");
    SessionMetadata metadata = testing::storyMetadata();
    folder.recording(metadata);
    StoreFixture f;
    ASSERT_TRUE(f.openReady(folder.path));
    RecordingInUse inUse(*f.store, QUuid::createUuid());
    const auto before = RecordingsInUse::shared().changes();
    SessionDirectory(folder.path).setLabel("Kitchen");
    // Writing the label to disk does not reach the store by itself; noteChange is what prompts the
    // new read.
    EXPECT_NE(f.store->label(), std::optional<std::string>("Kitchen"));
    RecordingsInUse::shared().noteChange();
    EXPECT_EQ(RecordingsInUse::shared().changes(), before + 1);
    // Read off the main thread.
    EXPECT_EQ(f.port->held(StorePort::Work::blocking), 1u);
    EXPECT_TRUE(f.releaseUntil([&] { return f.store->label() == std::optional<std::string>("Kitchen"); }));
}

} // namespace
} // namespace veltrane
