/*
 * Drives LiveSession::fetchRecorder against a scripted sensor and checks what is merged into the
 * session, what is reported as failure and what is removed from the sensor. A test fills the
 * listing and the answers of sensor_, then calls the fixture's fetch(), which runs the fetch on a
 * second thread while the test thread moves the manual clock whenever something sleeps on it. The
 * checks read the returned result, the commands the sensor noted, the pauses seen on the clock and
 * the log lines added since SetUp. The recurring rule is that removal follows merging: a recording
 * goes whole when nothing of it has to stay, by file name when something does, and not at all
 * after a failed sync.
 */
#include "live/runner/LiveSession.hpp"

#include "FetchStories.hpp"
#include "VeltraneKit/recording/FakeRecordingFile.hpp"
#include "VeltraneKit/recording/RecorderStreams.hpp"
#include "VeltraneKit/recording/RecordingFolder.hpp"
#include "host/Log.hpp"
#include "kit/HangGuard.hpp"
#include "live/runner/SensorWatches.hpp"
#include "recording/CaptureRecorder.hpp"
#include "recording/RecordingReservation.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
namespace tk = veltrane::testkit;
using fetchtest::FakeSensor;
using Fetched = SessionMetadata::Detachment::Fetched;
using Remove = SensorCommand::RecordRemove;

// The sender of each beacon that beacons() builds, and the BSS that the last test puts into
// watched_.
const auto watchedAP = tk::mac("02:aa:00:00:00:01");
// Expected when the listing says state=running and holds one part file.
const std::string stillOpen = "1 file still open on the sensor, from the last minute before it lost power";
// Closes the failure text once a listing was had and something stays behind; the failures of a
// missing, empty or cut-off listing are compared without it.
const std::string rest = "; the rest of the recording stays on the sensor";

// Beacons of the watched AP at sensor times 1000 + i, i from `first` to `last`; from `aheadFrom` on
// the AP's clock runs `ahead` seconds in front of the sensor's.
std::string beacons(int first, int last, int aheadFrom = 1'000'000, double ahead = 0) {
    // Bytes depend on the arguments alone, so two calls with overlapping ranges give identical
    // frames where they overlap. The last test needs this to have frames recognised as repeated.
    tk::PcapWriter writer;
    for (int i = first; i <= last; ++i) {
        const double time = 1000 + i;
        // The TSF counts microseconds. For beacons(20, 23, 20, 3), frame 20 is captured at 1020 s
        // but carries a TSF of 1,023,000,000, while with the defaults both clocks agree because no
        // test reaches i = 1,000,000.
        const auto tsf = static_cast<std::uint64_t>((time + (i >= aheadFrom ? ahead : 0)) * 1e6);
        writer.add(time, tk::packet(tk::Radiotap().tsft(tsf).channel(5180),
                                    tk::beacon(watchedAP, {tk::ssid("Lab")}).seq(static_cast<std::uint16_t>(i))));
    }
    return writer.bytes();
}

// Size and hash are taken from the bytes passed here, not from what the sensor will answer. A test
// for a bad download lists the whole file with this and gives the sensor different bytes through
// answer().
std::string fileLine(const std::string& word, const std::string& name, const std::string& bytes, bool hashed = true) {
    // The first four characters of the name: capA-1.pcap gives role=capA, and record.log gives
    // role=reco.
    const auto role = name.substr(0, 4);
    return fmt::format("{} session=s role={} name={} size={}{}\n", word, role, name, bytes.size(),
                       hashed ? " sha256=" + fetchtest::sha256(bytes) : "");
}

// The fixture holds the session's side (recorders_, positions_, watched_) and the sensor's side
// (sensor_). Tests change these members before calling fetch(), which hands them over as they are
// at that moment.
class FetchRecorder : public testing::RecordingFolderTest {
protected:
    void SetUp() override {
        RecordingFolderTest::SetUp();
        reservation_ = RecordingReservation::create(root_ / "rec");
        // Without syncing, these recorders cannot fail at the disk; the tests about sync failures
        // put in a recorder of their own made with RecordingSync::fsync.
        for (const auto radio : allRadios) recorders_[radio] = CaptureRecorder::init(reservation_, radio, RecordingSync::none);
        // The log store is shared by the whole process, so the last id already in it is kept and
        // retryLines() asks for entries after that one. An empty store gives 0.
        const auto entries = LogStore::shared().entriesSince();
        lastLog_ = entries.empty() ? 0 : entries.back().id;
    }

    // A sensor file: listed with its hash and answered whole.
    std::string serve(const std::string& word, const std::string& name, const std::string& bytes, bool hashed = true) {
        // Registers the answer on the sensor held right now, so a test that swaps sensor_ must do
        // so before it calls serve(). The single answer repeats if the file is fetched again.
        sensor_->answer(name, {{bytes}});
        return fileLine(word, name, bytes, hashed);
    }

    // With no atPause, the clock jumps to each sleeper's deadline, so retry pauses cost no real
    // time. A test passes atPause to act at that moment instead, and must then itself make the
    // sleeper leave, by moving the clock or requesting a stop, or the test hangs until the guard
    // ends it.
    LiveSession::Fetch fetch(bool wait = false, std::function<void()> atPause = {}) {
        auto result = fetchtest::driven(clock_, pauses_, [&] {
            return LiveSession::fetchRecorder(*sensor_, "s", recorders_, positions_, watched_, clock_, 3, wait,
                                              stop_.get_token());
        }, atPause);
        // The 3 handed to fetchRecorder above has to come back unchanged in the result.
        EXPECT_EQ(result.index, 3u);
        // Every local copy lay directly in one fetch folder of the temporary directory, gone now.
        for (const auto& file : sensor_->written()) {
            EXPECT_EQ(file.parent_path().parent_path(), fs::temp_directory_path()) << file;
            EXPECT_TRUE(file.parent_path().filename().string().starts_with("veltrane-fetch-")) << file;
            EXPECT_FALSE(fs::exists(file.parent_path())) << file;
        }
        return result;
    }

    // Selects by category and prefix, so it also returns other notices written under the same
    // prefix, such as the one about names that the listing skipped.
    std::vector<std::string> retryLines() const {
        std::vector<std::string> lines;
        for (const auto& entry : LogStore::shared().entriesSince(lastLog_))
            if (entry.category == "plan" && entry.message.starts_with("the recorder’s files: ")) lines.push_back(entry.message);
        return lines;
    }

    std::shared_ptr<RecordingReservation> reservation_;
    // Erasing a radio here is how a test says that the session does not record it.
    std::map<Radio, std::shared_ptr<CaptureRecorder>> recorders_;
    // Where each radio's recording stood at the detach. It stays empty except in the test about
    // known frames, which needs frames recorded after that point.
    std::map<Radio, std::uint64_t> positions_;
    LiveSession::Watched watched_;
    // Replaced by a fresh sensor in tests that loop over cases, so that the commands and written
    // files of one case do not count in the next.
    std::shared_ptr<FakeSensor> sensor_ = std::make_shared<FakeSensor>();
    // Moves only when driven() or a test's atPause sets it, which makes the lengths in pauses_
    // exact.
    ManualClock clock_{5000};
    // Seconds from the clock's time to the earliest deadline, one entry for each sleep that
    // driven() sees: 5 for a retry, recorderFetchLimit when the sleeper is the limit.
    std::vector<double> pauses_;
    // Its token goes into the fetch. The limit tests also pass the source to limitFetch, so a
    // limit that passes reaches the fetch as a stop.
    std::stop_source stop_;
    std::uint64_t lastLog_ = 0;
};

TEST_F(FetchRecorder, AListingThatCannotBeHadEndsTheFetchBeforeAnyFolder) {
    struct Case {
        const char* name;
        bool fails;
        std::string listing;
        std::string failure;
        // Whether the result still carries a listing. A recording with state=none was listed
        // properly, so it does, although the fetch reports a failure.
        bool listed;
    };
    const Case cases[] = {
        {"the command fails", true, "",
         "the sensor’s recording could not be listed: 'veltrane-radio record list 's'' failed with exit status 1: "
         "record: busy | second line",
         false},
        {"no record line", false, "space free_kb=1\n", "the sensor gave no listing of its recording", false},
        {"no recording", false, "record session=s state=none\n", "the sensor recorded nothing while it was away", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sensor_ = std::make_shared<FakeSensor>();
        sensor_->listFails = c.fails;
        sensor_->listing = c.listing;
        const auto result = fetch();
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.listing.has_value(), c.listed);
        // The list command is the sole one sent: no download and no removal follow a listing
        // without a recording.
        EXPECT_EQ(sensor_->commands(), (std::vector<SensorCommand>{SensorCommand::RecordList{"s"}}));
    }
}

TEST_F(FetchRecorder, NothingToFetchRemovesTheWholeRecording) {
    // The bytes ff fe of capA.log are not valid UTF-8. That log is downloaded but missing from
    // result.logs, and this neither counts as a failure nor holds back the removal.
    sensor_->listing = "record session=s state=ended reason=stop ended=1100\n" +
                       serve("log", "record.log", "recorder state=start ts=999\n") + serve("log", "capA.log", "\xff\xfe");
    const auto result = fetch();
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_EQ(result.logs, (std::map<std::string, std::string>{{"record.log", "recorder state=start ts=999\n"}}));
    EXPECT_TRUE(result.radios.empty());
    EXPECT_EQ(sensor_->fetched(), (std::vector<std::string>{"capA.log", "record.log"}));
    // A removal with an empty name list stands for the whole recording; one with names takes just
    // those files.
    EXPECT_EQ(sensor_->removes(), (std::vector<Remove>{{"s", {}}}));
}

// A fetched log is read by the rule for files of a folder, with a log's cap: one past it (a
// sender that sends without end) is left out, not read into memory; the others are kept.
TEST_F(FetchRecorder, ALogLargerThanAnyRecorderWritesIsLeftOut) {
    // 64 << 20 is 67,108,864 bytes, and the newline added next makes the log one byte longer than
    // that.
    std::string huge(std::size_t{64} << 20, 'x');
    huge += "\n";
    sensor_->listing = "record session=s state=ended reason=stop ended=1100\n" +
                       serve("log", "record.log", "recorder state=start ts=999\n") + serve("log", "capA.log", huge);
    huge = {};
    const auto result = fetch();
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_EQ(result.logs, (std::map<std::string, std::string>{{"record.log", "recorder state=start ts=999\n"}}));
    EXPECT_EQ(sensor_->fetched(), (std::vector<std::string>{"capA.log", "record.log"}));
}

TEST_F(FetchRecorder, WhileTheRecorderRunsItsOpenPartStaysAndOnlyMergedNamesGo) {
    // With state=running the part is still being written, so it is not downloaded even though its
    // line has a hash. The removal has to name capA-1.pcap, since removing the whole recording
    // would take the open part with it.
    sensor_->listing = "record session=s state=running since=1000\n" + serve("file", "capA-1.pcap", beacons(1, 4)) +
                       serve("part", "capA-2.pcap.part", beacons(5, 6));
    const auto result = fetch();
    EXPECT_EQ(result.failure, stillOpen + rest);
    // The numbers are files merged, frames added and frames repeated: one file with beacons 1 to
    // 4, none of them known before.
    EXPECT_EQ(result.radios, (std::vector<Fetched>{{Radio::capA, 1, 4, 0}}));
    EXPECT_EQ(sensor_->fetched(), (std::vector<std::string>{"capA-1.pcap"}));
    EXPECT_EQ(sensor_->removes(), (std::vector<Remove>{{"s", {"capA-1.pcap"}}}));
    EXPECT_EQ(recorders_.at(Radio::capA)->written(), 4);
}

TEST_F(FetchRecorder, AfterACutTheHashedPartsComeAfterTheFiles) {
    // The parts are listed first on purpose. Frames 5 and later must follow frames 1 to 4 in the
    // recording, so the order of the downloads cannot be the order of the listing.
    sensor_->listing = "record session=s state=ended\n" + serve("part", "capA-2.pcap.part", beacons(5, 6)) +
                       serve("part", "capB-2.pcap.part", beacons(5, 7)) + serve("file", "capA-1.pcap", beacons(1, 4)) +
                       serve("file", "capB-1.pcap", beacons(1, 2));
    const auto result = fetch();
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_EQ(sensor_->fetched(),
              (std::vector<std::string>{"capA-1.pcap", "capB-1.pcap", "capA-2.pcap.part", "capB-2.pcap.part"}));
    // capA gets 4 + 2 = 6 frames and capB 2 + 3 = 5, each from one file and one part.
    EXPECT_EQ(result.radios, (std::vector<Fetched>{{Radio::capA, 2, 6, 0}, {Radio::capB, 2, 5, 0}}));
    EXPECT_EQ(sensor_->removes(), (std::vector<Remove>{{"s", {}}}));
}

TEST_F(FetchRecorder, AShortDownloadIsFetchedAgainAfterAPause) {
    const auto whole = beacons(1, 4);
    sensor_->listing = "record session=s state=ended reason=stop\n" + fileLine("file", "capA-1.pcap", whole);
    // One answer an attempt: the first 100 bytes, then the whole file. The failed attempt leaves
    // no trace in the result, which counts one file and 4 frames.
    sensor_->answer("capA-1.pcap", {{whole.substr(0, 100)}, {whole}});
    const auto result = fetch();
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_EQ(retryLines(), (std::vector<std::string>{fmt::format(
                                "the recorder’s files: capA-1.pcap arrived with 100 of {} bytes, fetched again", whole.size())}));
    EXPECT_EQ(pauses_, (std::vector<double>{5}));
    EXPECT_EQ(result.radios, (std::vector<Fetched>{{Radio::capA, 1, 4, 0}}));
    EXPECT_EQ(sensor_->removes(), (std::vector<Remove>{{"s", {}}}));
}

TEST_F(FetchRecorder, ThreeBadDownloadsLeaveTheFileOnTheSensor) {
    const auto whole = beacons(1, 4);
    auto otherHash = whole;
    // Flipping one bit keeps the size and changes the hash, so only the hash check can catch this
    // download. That is why the first retry line reads the same number twice, as in "N of N
    // bytes".
    otherHash.back() ^= 1;
    sensor_->listing = "record session=s state=ended reason=stop\n" + fileLine("file", "capA-1.pcap", whole);
    // Three attempts with three different faults: wrong hash, failed command, short file. The
    // first two are logged and followed by a pause of 5 s each; the third ends the tries, and its
    // fault becomes the failure text.
    sensor_->answer("capA-1.pcap", {{otherHash}, {"", true}, {whole.substr(0, 3)}});
    const auto result = fetch();
    EXPECT_EQ(result.failure, fmt::format("capA-1.pcap arrived with 3 of {} bytes", whole.size()) + rest);
    const auto lines = retryLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], fmt::format("the recorder’s files: capA-1.pcap arrived with {0} of {0} bytes, fetched again",
                                    whole.size()));
    EXPECT_EQ(lines[1], "the recorder’s files: capA-1.pcap: 'veltrane-radio record fetch 's' 'capA-1.pcap'' failed "
                        "with exit status 1: connection reset, fetched again");
    EXPECT_EQ(pauses_, (std::vector<double>{5, 5}));
    EXPECT_TRUE(result.radios.empty());
    EXPECT_TRUE(sensor_->removes().empty());
    EXPECT_EQ(recorders_.at(Radio::capA)->written(), 0);
}

// A sensor that sends more than it listed is stopped at the listed size each time, not read whole
// and measured afterwards.
TEST_F(FetchRecorder, ADownloadPastItsListedSizeIsStoppedThere) {
    const auto whole = beacons(1, 4);
    sensor_->listing = "record session=s state=ended reason=stop\n" + fileLine("file", "capA-1.pcap", whole);
    // Five bytes more than listed. The answer repeats, so all three attempts end alike: two retry
    // lines, and the last fault in the failure.
    sensor_->answer("capA-1.pcap", {{whole + "extra"}});
    const auto result = fetch();
    EXPECT_EQ(result.failure, fmt::format("capA-1.pcap: 'veltrane-radio record fetch 's' 'capA-1.pcap'' was stopped: "
                                          "it sent more than the {} bytes listed",
                                          whole.size()) +
                                  rest);
    EXPECT_EQ(retryLines().size(), 2u);
    EXPECT_TRUE(sensor_->removes().empty());
    EXPECT_EQ(recorders_.at(Radio::capA)->written(), 0);
}

TEST_F(FetchRecorder, FilesOfARadioTheSessionDoesNotRecordStay) {
    recorders_.erase(Radio::capB);
    // The capB file is refused by its role before any download. It must survive on the sensor, so
    // the removal names capA-1.pcap although the recorder has ended.
    sensor_->listing = "record session=s state=ended reason=stop\n" + serve("file", "capB-1.pcap", beacons(1, 2)) +
                       serve("file", "capA-1.pcap", beacons(1, 3));
    const auto result = fetch();
    EXPECT_EQ(result.failure, "capB-1.pcap: the session does not record capB" + rest);
    EXPECT_EQ(sensor_->fetched(), (std::vector<std::string>{"capA-1.pcap"}));
    EXPECT_EQ(sensor_->removes(), (std::vector<Remove>{{"s", {"capA-1.pcap"}}}));
}

TEST_F(FetchRecorder, AStopBeforeTheFirstFileCutsTheFetchOff) {
    stop_.request_stop();
    sensor_->listing = "record session=s state=ended reason=stop\n" + serve("log", "record.log", "x ts=1\n") +
                       serve("file", "capA-1.pcap", beacons(1, 2)) + serve("file", "capA-2.pcap", beacons(3, 4)) +
                       serve("file", "capB-1.pcap", beacons(1, 2));
    const auto result = fetch(true);
    // Logs are not part of the count: the listing has one log and three capture files, and the
    // text says 3 of 3.
    EXPECT_EQ(result.failure, "the fetch was cut off at Stop with 3 of 3 files to go" + rest);
    // The wait ends at once, and the listing and the logs are still had.
    EXPECT_EQ(sensor_->fetched(), (std::vector<std::string>{"record.log"}));
    EXPECT_TRUE(result.logs.contains("record.log"));
    EXPECT_TRUE(sensor_->removes().empty());
}

TEST_F(FetchRecorder, TheFetchLimitCutsADownloadUnderWayOff) {
    sensor_->listing = "record session=s state=ended reason=stop\n" + fileLine("file", "capA-1.pcap", beacons(1, 2)) +
                       serve("file", "capA-2.pcap", beacons(3, 4));
    // This answer hangs until its stop, so the download can end only through the stop token.
    sensor_->answer("capA-1.pcap", {{"", false, true}});
    // The shared_ptr has a deleter that does nothing, because clock_ is a member of the fixture
    // and must not be deleted through it.
    const auto limit = limitFetch(std::shared_ptr<const MacClock>(&clock_, [](const MacClock*) {}), stop_);
    // The limit passes once the first download is under way.
    const auto result = fetch(false, [&] {
        while (sensor_->fetched().empty()) std::this_thread::yield();
        // The hanging download does not sleep on the clock, so the earliest deadline is the
        // limit's. Waiting for the download first makes sure that the stop hits it under way and
        // not before it starts.
        clock_.set(*clock_.earliestDeadline());
    });
    EXPECT_EQ(pauses_, (std::vector<double>{recorderFetchLimit}));
    // The interrupted file still counts as to go, which makes 2 of 2.
    EXPECT_EQ(result.failure, "the fetch was cut off at Stop with 2 of 2 files to go" + rest);
    // Neither tried again nor taken for a fault of the file.
    EXPECT_EQ(sensor_->fetched(), (std::vector<std::string>{"capA-1.pcap"}));
    EXPECT_TRUE(retryLines().empty());
    EXPECT_TRUE(sensor_->removes().empty());
}

TEST_F(FetchRecorder, AFileThatCannotBeSyncedLeavesEverythingOnTheSensor) {
    auto pcap = std::make_shared<testing::FakeFileState>();
    // Stands for a disk that refuses each sync of capA.pcap. The recorder must be made with
    // RecordingSync::fsync below for the hook to matter.
    pcap->onSync = [] { throw std::runtime_error("Input/output error"); };
    CaptureRecorder::Files files;
    files.pcap = std::make_unique<testing::FakeRecordingFile>(pcap);
    files.pcapName = "capA.pcap";
    files.status = std::make_unique<testing::FakeRecordingFile>(std::make_shared<testing::FakeFileState>());
    files.statusName = "capA.status";
    recorders_[Radio::capA] = CaptureRecorder::make(std::move(files), RecordingSync::fsync);
    // capB keeps its recorder from SetUp and merges without trouble, yet its file stays on the
    // sensor as well: one radio's failed sync holds back the removal for both.
    sensor_->listing = "record session=s state=ended reason=stop\n" + serve("file", "capA-1.pcap", beacons(1, 2)) +
                       serve("file", "capB-1.pcap", beacons(1, 3));
    const auto result = fetch();
    EXPECT_EQ(result.failure,
              "capA.pcap could not be synced to disk: Input/output error, so nothing was removed from the sensor" + rest);
    // Merged all the same: a later fetch finds them again on the sensor.
    EXPECT_EQ(result.radios, (std::vector<Fetched>{{Radio::capA, 1, 2, 0}, {Radio::capB, 1, 3, 0}}));
    EXPECT_TRUE(sensor_->removes().empty());
}

// The recorder's own tick syncs the first merged file and fails; the fetch's sync after the last
// file then succeeds, as Linux reports a failed writeback to one sync of the file only.
TEST_F(FetchRecorder, ASyncOfTheRecordersTickThatFailedLeavesEverythingOnTheSensor) {
    auto pcap = std::make_shared<testing::FakeFileState>();
    // Atomic because the recorder's tick and the fetch can sync from different threads.
    auto syncs = std::make_shared<std::atomic<int>>(0);
    pcap->onSync = [syncs] {
        if (++*syncs == 1) throw std::runtime_error("Input/output error");
    };
    CaptureRecorder::Files files;
    files.pcap = std::make_unique<testing::FakeRecordingFile>(pcap);
    files.pcapName = "capA.pcap";
    files.status = std::make_unique<testing::FakeRecordingFile>(std::make_shared<testing::FakeFileState>());
    files.statusName = "capA.status";
    // A clock apart from clock_: on a shared one, driven() would take the tick's sleep for a pause
    // of the fetch and move the time itself.
    const auto ticks = std::make_shared<ManualClock>(0);
    const auto recorder = CaptureRecorder::make(std::move(files), RecordingSync::fsync, ticks);
    recorders_[Radio::capA] = recorder;
    sensor_->listing = "record session=s state=ended reason=stop\n" + serve("file", "capA-1.pcap", beacons(1, 2)) +
                       serve("file", "capA-2.pcap", beacons(3, 4));
    // The tick comes once the first file is in the recording.
    sensor_->onFetch = [&](const std::string& name) {
        // Files are merged as they arrive, so the start of the second download is the moment when
        // the first file is in the recording and the last sync has not yet come.
        if (name != "capA-2.pcap") return;
        // The tick must be asleep before the time moves; advancing earlier would let it start its
        // sleep from the later time and miss this second.
        ticks->waitForSleepers(1);
        ticks->advance(1);
        // Holds the second download back until the failed sync has been counted, so the fetch's
        // own sync is surely the second one.
        EXPECT_TRUE(testkit::holdsWithin(std::chrono::seconds(5), [&] { return recorder->syncCounts().syncs == 1; }));
    };
    const auto result = fetch();
    EXPECT_EQ(result.failure, "capA.pcap could not be synced to disk: Input/output error, so nothing was removed "
                              "from the sensor" + rest);
    EXPECT_EQ(result.radios, (std::vector<Fetched>{{Radio::capA, 2, 4, 0}}));
    EXPECT_EQ(*syncs, 2) << "the tick's sync and the fetch's own";
    // The fetch's own sync succeeds, so this remembered failure is what can tell it that frames
    // may not have reached the disk.
    EXPECT_EQ(recorder->syncFailures(), (CaptureRecorder::SyncFailures{1, "Input/output error"}));
    EXPECT_TRUE(sensor_->removes().empty());
}

// The fetch's limit at the session's end reaches a listing or a removal that hangs as it reaches a
// download: the fetch comes back when the limit passes.
TEST_F(FetchRecorder, AHangingListingOrRemovalKeepsTheFetchWithinItsLimit) {
    struct Case {
        const char* name;
        bool listingHangs;
        std::optional<std::string> failure;
        std::size_t fetched;
    };
    const std::vector<Case> cases{
        {"the listing", true, "the fetch was cut off at Stop before the sensor listed its recording", 0},
        // All arrived; the removal cut short leaves the merged file where a later fetch finds it.
        {"the removal", false, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sensor_ = std::make_shared<FakeSensor>();
        sensor_->listing = "record session=s state=ended reason=stop\n" + serve("file", "capA-1.pcap", beacons(1, 2));
        sensor_->listHangs = c.listingHangs;
        sensor_->removeHangs = !c.listingHangs;
        // A stop source cannot be reset once a stop was requested, and the first case requests
        // one.
        stop_ = std::stop_source();
        pauses_.clear();
        const auto limit = limitFetch(std::shared_ptr<const MacClock>(&clock_, [](const MacClock*) {}), stop_);
        // The sensor notes a command before it hangs on it, so the last noted command being the
        // expected one means that the hang is reached or about to be.
        const auto hangsNow = [&] {
            const auto commands = sensor_->commands();
            return !commands.empty() &&
                   (c.listingHangs ? std::holds_alternative<SensorCommand::RecordList>(commands.back().value)
                                   : std::holds_alternative<SensorCommand::RecordRemove>(commands.back().value));
        };
        // The limit passes once the command hangs.
        const auto result = fetch(false, [&] {
            EXPECT_TRUE(testkit::holdsWithin(std::chrono::seconds(10), hangsNow));
            clock_.set(*clock_.earliestDeadline());
        });
        // clock_ is not set back between the cases, but a pause is measured from the current time,
        // so both cases see the same length.
        EXPECT_EQ(pauses_, (std::vector<double>{recorderFetchLimit}));
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(sensor_->fetched().size(), c.fetched);
        EXPECT_EQ(sensor_->removes().size(), c.listingHangs ? 0u : 1u);
    }
}

TEST_F(FetchRecorder, ProblemsInOrderFilesThenTheCutOffThenOpenFiles) {
    const auto whole = beacons(1, 4);
    recorders_.erase(Radio::capB);
    // One problem of each kind in one listing: capB-1.pcap has no recorder, capA-1.pcap arrives
    // short, capA-2.pcap is never reached, and the part is still open.
    sensor_->listing = "record session=s state=running since=1000\n" + serve("file", "capB-1.pcap", beacons(1, 2)) +
                       fileLine("file", "capA-1.pcap", whole) + serve("file", "capA-2.pcap", beacons(5, 6)) +
                       serve("part", "capA-3.pcap.part", beacons(7, 7));
    sensor_->answer("capA-1.pcap", {{whole.substr(0, 5)}});
    // The stop comes during the 5 s pause after the first short download, so capA-1.pcap gets no
    // second attempt and is reported with the fault it had.
    const auto result = fetch(false, [&] { stop_.request_stop(); });
    // The 3 files are those that are complete on the sensor; the open part is reported separately.
    // capB-1.pcap was refused and capA-1.pcap tried, which leaves 1 to go.
    EXPECT_EQ(result.failure, fmt::format("capB-1.pcap: the session does not record capB; "
                                          "capA-1.pcap arrived with 5 of {} bytes; "
                                          "the fetch was cut off at Stop with 1 of 3 files to go; ",
                                          whole.size()) +
                                  stillOpen + rest);
    EXPECT_EQ(pauses_, (std::vector<double>{5}));
    EXPECT_EQ(sensor_->fetched(), (std::vector<std::string>{"capA-1.pcap"}));
    EXPECT_TRUE(sensor_->removes().empty());
}

TEST_F(FetchRecorder, ANameTheListingSkippedIsNeitherFetchedNorRemovedWithTheRecording) {
    sensor_->listing = "record session=s state=ended reason=stop\n" + serve("file", "capA-1.pcap", beacons(1, 2)) +
                       "file session=s role=capA name=../x size=1\n"
                       "file session=s role=capA name=a/b size=1\n"
                       "log session=s name=../record.log size=1\n";
    // The sensor could answer these names, so nothing on its side would stop a fetch that asked
    // for them.
    sensor_->answer("../x", {{"x"}});
    sensor_->answer("a/b", {{"x"}});
    const auto result = fetch();
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_EQ(sensor_->fetched(), (std::vector<std::string>{"capA-1.pcap"}));
    // The recorder has ended and the one readable file is merged, but the removal is still by
    // name: removing the whole recording would delete the skipped files unseen.
    EXPECT_EQ(sensor_->removes(), (std::vector<Remove>{{"s", {"capA-1.pcap"}}}));
    EXPECT_EQ(retryLines(), (std::vector<std::string>{"the recorder’s files: the listing named files that could not be "
                                                      "read, left on the sensor"}));
}

TEST_F(FetchRecorder, KnownFramesAreNotRepeatedAndProbesAreJudgedOnTheWay) {
    // The session recorded frames 1 to 10 itself, the detach came after frame 6; the sensor's file
    // starts at frame 7, and the AP's clock ran 3 s on across the silence after frame 10.
    auto& capA = *recorders_.at(Radio::capA);
    testing::pass(capA, {beacons(1, 6)});
    // Taken between the two passes, so it marks the place after frame 6. Frames 7 to 10 lie behind
    // it and are the ones the sensor's file repeats.
    positions_[Radio::capA] = capA.end();
    testing::pass(capA, {beacons(7, 10)});
    watched_ = LiveSession::Watched(std::vector<SessionMetadata::Detachment::WatchedBSS>{{Radio::capA, watchedAP, true}});
    // Both times fall into the silence between frame 10 at 1010 and frame 20 at 1020.
    const std::string log = "deaf role=capA state=probe ts=1015.000\n"
                            "tune role=capA freq=5500 width=20 ts=1015.100\n";
    // A pcap file header is 24 bytes long; cutting it off the second capture lets its records
    // follow the first one's as a single file.
    sensor_->listing = "record session=s state=ended reason=stop\n" + serve("log", "record.log", log) +
                       serve("file", "capA-1.pcap", beacons(7, 10) + beacons(20, 23, 20, 3).substr(24));
    const auto result = fetch();
    EXPECT_EQ(result.failure, std::nullopt);
    // Of the eight frames in the file, 20 to 23 are added and 7 to 10 are repeats.
    EXPECT_EQ(result.radios, (std::vector<Fetched>{{Radio::capA, 1, 4, 4}}));
    // Ten frames of the session's own and the 4 new ones.
    EXPECT_EQ(capA.written(), 14);
    // The probe at 1015 is widened to the frames around it, from 1010 to 1020. Across that gap the
    // sensor's clock runs 10 s but the AP's 13 s, from 1010 to 1023.
    EXPECT_EQ(result.deaf, (std::vector<RecorderProbes::Deaf>{{Radio::capA, 1010, 1020}}));
    EXPECT_EQ(result.tunes, (std::vector<RecorderProbes::Tune>{{Radio::capA, 5500, 20, {}, 1015.1}}));
    EXPECT_EQ(result.serving, std::set<Radio>{Radio::capA});
}

} // namespace
} // namespace veltrane
