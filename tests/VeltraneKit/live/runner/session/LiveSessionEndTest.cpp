/*
 * Takes a live session apart at its end by calling steps of its runner directly, then compares
 * what they leave in the runner's metadata, in the updates for the owner, in the log and in the
 * recording's folder. Times come from the sensor's clock, which the tests set by hand, so end
 * times can be compared exactly. The log is shared by the whole process, so a test takes a mark
 * before the step it watches and reads only what follows. Where a session records, its folder is
 * reserved before the session is made, and updates are collected once the steps are over.
 */
#include "SessionFixture.hpp"

#include "../../../recording/FakeRecordingFile.hpp"

#include "host/Log.hpp"
#include "live/runner/SensorWatches.hpp"
#include "recording/SessionDirectory.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace veltrane;
using namespace veltrane::testing;

namespace {

// Keeps the store's order, so the tests can take the first match as the first line logged after
// the mark. The category keeps out lines that other parts of the session write in the meantime.
std::vector<LogEntry> entriesSince(std::uint64_t mark, std::string_view category) {
    std::vector<LogEntry> found;
    for (auto& entry : LogStore::shared().entriesSince(mark))
        if (entry.category == category) found.push_back(std::move(entry));
    return found;
}

// The id of the newest entry, which a later read leaves out: after entry 41 the mark is 41 and
// reading starts behind it. An empty store gives 0, the value that reads everything.
std::uint64_t logMark() {
    const auto entries = LogStore::shared().entriesSince(0);
    return entries.empty() ? 0 : entries.back().id;
}

// A fetch that has ended, as the loop holds it when its result arrives.
std::unique_ptr<FetchTask> fetchRunning() {
    // The promise dies with this function, but the future keeps the shared state. The value has to
    // be set before the return, or the future would hold a broken promise error instead of a
    // result.
    std::promise<LiveSession::Fetch> promise;
    auto task = std::make_unique<FetchTask>();
    task->fetch = promise.get_future();
    promise.set_value({});
    return task;
}

// The radios stay unset, so a test can tell which detachment a fetch summary was written to.
SessionMetadata::Detachment detachment(double start) {
    SessionMetadata::Detachment d;
    d.start = start;
    return d;
}

} // namespace

// A watched BSS is kept in two places, its address under its radio and the radio in the serving
// set. The list joins them, and its last field is true just for a radio in that set.
TEST(LiveSessionEnd, TheWatchedListGoesCapAFirst) {
    const auto a = *MACAddress::parse("02:00:00:00:00:0a");
    const auto b = *MACAddress::parse("02:00:00:00:00:0b");
    LiveSession::Watched onlyB;
    onlyB.bssids[Radio::capB] = b;
    onlyB.serving.insert(Radio::capB);
    using W = SessionMetadata::Detachment::WatchedBSS;
    EXPECT_EQ(onlyB.list(), (std::vector<W>{{Radio::capB, b, true}}));
    LiveSession::Watched both;
    // capB is named first here, so capA leading the list below does not come from the order of
    // entry.
    both.bssids = {{Radio::capB, b}, {Radio::capA, a}};
    both.serving.insert(Radio::capA);
    EXPECT_EQ(both.list(), (std::vector<W>{{Radio::capA, a, true}, {Radio::capB, b, false}}));
    // The way back has to restore the serving set from the flags as well as the addresses.
    EXPECT_EQ(LiveSession::Watched(both.list()), both);
}

TEST(LiveSessionEnd, AFetchSummaryTakesOnlyTheRunningFetchOfTheLastDetachment) {
    Sensor sensor;
    Session session(sensor, optionsFor("s-6"), false);
    auto& runner = *session.runner;
    // Two detachments make index 1 the last one, the only index a summary may carry to be taken.
    runner.metadata.detachments = std::vector{detachment(10), detachment(20)};

    LiveSession::Fetch fetch;
    fetch.index = 1;
    // The last two numbers of a radio are the ones in the log line below: 12 added and 3 repeated
    // for capA. A radio with nothing but zeros is still named there.
    fetch.radios = {{Radio::capA, 2, 12, 3}, {Radio::capB, 0, 0, 0}};

    // No fetch running, then a fetch of another detachment: dropped without a word.
    auto mark = logMark();
    runner.fetchSummary(fetch);
    runner.fetching = fetchRunning();
    LiveSession::Fetch older = fetch;
    older.index = 0;
    runner.fetchSummary(older);
    // The older summary must leave the running fetch in place, since the matching one below is
    // taken only while a fetch runs.
    EXPECT_TRUE(runner.fetching);
    EXPECT_TRUE(entriesSince(mark, "plan").empty());

    runner.fetchSummary(fetch);
    // Taking a summary also ends the fetch, which is why the failed one further down needs a new
    // running fetch first.
    EXPECT_FALSE(runner.fetching);
    const auto lines = entriesSince(mark, "plan");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "the recorder’s files are in the recording: capA 12 added, 3 repeated, capB 0 added, 0 repeated");
    ASSERT_TRUE(runner.metadata.detachments->at(1).radios);
    EXPECT_EQ(runner.metadata.detachments->at(1).radios->at(0).added, 12);
    EXPECT_FALSE(runner.metadata.detachments->at(0).radios);

    // A failed fetch warns, and a deaf stretch is logged by its radio.
    runner.fetching = fetchRunning();
    fetch.failure = "capB.pcap: size differs";
    // The stretch lasts 103.25 - 100 = 3.25 s, and the log line gives it with one decimal, as 3.2.
    fetch.deaf = {{Radio::capB, 100, 103.25}};
    mark = logMark();
    runner.fetchSummary(fetch);
    EXPECT_EQ(entriesSince(mark, "plan").at(0).message, "the recorder’s files: capB.pcap: size differs");
    EXPECT_EQ(entriesSince(mark, "capture").at(0).message,
              "capB deaf for 3.2 s while the sensor was away, heard again after its recorder’s probe");

    // The good fetch gives one update and the failed one two, its warning ahead of its end. The
    // two dropped summaries and the deaf stretch add none.
    const auto updates = session.taken();
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<LiveUpdate::Fetched>(updates[0].value));
    EXPECT_EQ(std::get<LiveUpdate::Warning>(updates[1].value).text,
              "Not all of the sensor’s recording arrived: capB.pcap: size differs");
    EXPECT_TRUE(std::holds_alternative<LiveUpdate::Fetched>(updates[2].value));
}

TEST(LiveSessionEnd, StoppingCapturesAndTheFinalPersist) {
    Sensor sensor;
    TempFolder folder;
    auto options = optionsFor("s-7");
    options.record = RecordingReservation::create(folder.path / "rec");
    Session session(sensor, options, false);
    auto& runner = *session.runner;
    runner.start();

    // Two capture records, so that the running capture below can point at the second and leave the
    // first as a control.
    runner.metadata.captures.resize(2);
    std::promise<void> capAStopped;
    // Stands in for a capture that runs until told to stop: the predicate is never true, so only
    // the stop request ends the wait. The wait that takes a stop token exists only on
    // condition_variable_any. The 4 after the thread is the generation named in the log, the 1 the
    // index of its capture record.
    runner.captures[Radio::capA] = {std::jthread([&](std::stop_token stop) {
                                        std::mutex m;
                                        std::condition_variable_any never;
                                        std::unique_lock lock(m);
                                        never.wait(lock, stop, [] { return false; });
                                        capAStopped.set_value();
                                    }),
                                    4, 1};
    const auto mark = logMark();
    sensor.clock.set(1'700'000'050);
    runner.stopCaptures();
    // Returns only once the thread has seen its stop request, which the empty map alone would not
    // show.
    capAStopped.get_future().wait();
    EXPECT_TRUE(runner.captures.empty());
    // Only the record the running capture pointed at gets an end time.
    EXPECT_FALSE(runner.metadata.captures[0].ended);
    EXPECT_EQ(runner.metadata.captures[1].ended, 1'700'000'050);
    EXPECT_EQ(entriesSince(mark, "capture").at(0).message, "stop capture capA, generation 4");

    // The final write goes out even when a persist wrote the same metadata before.
    runner.metadata.searches = std::vector{SessionMetadata::Search::beginning(1, 2), SessionMetadata::Search::beginning(3, 4)};
    // Points at the second search, so the final write closes that one and leaves the first without
    // an end.
    runner.openSearch = 1;
    runner.persist();
    const auto file = folder.path / "rec" / "session.json";
    // With the file gone, finding it again below proves that persistFinal wrote it and not the
    // persist before.
    ASSERT_TRUE(std::filesystem::remove(file));
    sensor.clock.set(1'700'000'060);
    runner.persistFinal();
    EXPECT_TRUE(std::filesystem::exists(file));
    // The session and its open search end at the clock's time of the final write, 10 s after the
    // capture stopped.
    EXPECT_EQ(runner.metadata.ended, 1'700'000'060);
    EXPECT_FALSE(runner.metadata.searches->at(0).ended);
    EXPECT_EQ(runner.metadata.searches->at(1).ended, 1'700'000'060);
    EXPECT_TRUE(runner.metadata.clients.at(0).linkAddresses.size() == 1 &&
                runner.metadata.clients[0].linkAddresses[0] == options.client);
}

// A capture file whose syncs fail may lack what the session counted and judged: the owner hears of
// it once, as of a failed write, and session.json keeps it, also for the last sync at the end,
// which comes before the record's last write. With every sync held, nothing of it shows.
TEST(LiveSessionEnd, AFailedSyncIsARecordingFailureKeptInTheRecord) {
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "every sync fails" : "every sync holds");
        Sensor sensor;
        TempFolder folder;
        auto options = optionsFor("s-8");
        options.record = RecordingReservation::create(folder.path / "rec");
        Session session(sensor, options, false);
        auto& runner = *session.runner;
        // The file object moves into the recorder, so the test keeps this shared state to make
        // syncs fail and to count them.
        auto pcap = std::make_shared<FakeFileState>();
        pcap->failSyncs = fails;
        CaptureRecorder::Files files;
        files.pcap = std::make_unique<FakeRecordingFile>(pcap);
        files.pcapName = "capA.pcap";
        // The status file has a state of its own, so the failures asked for above belong to
        // capA.pcap alone.
        files.status = std::make_unique<FakeRecordingFile>(std::make_shared<FakeFileState>());
        files.statusName = "capA.status";
        // On the session's manual clock the recorder's own timer never ticks: the test syncs.
        runner.recorders[Radio::capA] = CaptureRecorder::make(std::move(files), RecordingSync::fsync,
                                                              std::shared_ptr<const MacClock>(&sensor.clock, [](const MacClock*) {}));
        // Set by hand, as this test puts in its own recorder and never calls start().
        runner.recording = true;
        recordAFrame(runner);
        runner.recorders[Radio::capA]->syncNow(); // the timer's sync
        runner.persist();
        const SessionDirectory record(folder.path / "rec");
        const std::vector<SessionMetadata::SyncFailure> once{{Radio::capA, 1, "Input/output error"}};
        ASSERT_TRUE(record.readMetadata());
        // Without a failure the field stays absent; an empty list would not compare equal.
        EXPECT_EQ(record.readMetadata()->syncFailures, fails ? std::optional(once) : std::nullopt);

        // This frame is still unsynced when end() runs. The sync by hand and the one in end() make
        // the 2 counted below.
        recordAFrame(runner);
        runner.persist(); // nothing synced since: the same record
        runner.end();
        const auto updates = session.taken();
        std::vector<std::string> failed;
        for (const auto& update : updatesOf<LiveUpdate::RecordingFailed>(updates)) failed.push_back(update.text);
        const auto finished = updatesOf<LiveUpdate::Finished>(updates);
        ASSERT_EQ(finished.size(), 1u);
        const auto written = record.readMetadata();
        ASSERT_TRUE(written);
        EXPECT_EQ(pcap->syncs, 2) << "the end syncs the file a last time";
        if (fails) {
            EXPECT_EQ(failed, std::vector<std::string>{"capA.pcap could not be synced to disk: Input/output error"});
            // The second failure raises the count but is not told to the owner again. Since this
            // is read back from disk, a 2 also proves that the last sync came before the last
            // write.
            const std::vector<SessionMetadata::SyncFailure> twice{{Radio::capA, 2, "Input/output error"}};
            EXPECT_EQ(written->syncFailures, twice);
            EXPECT_EQ(finished[0].metadata.syncFailures, twice);
        } else {
            EXPECT_EQ(failed, std::vector<std::string>{});
            EXPECT_EQ(written->syncFailures, std::nullopt);
            EXPECT_EQ(finished[0].metadata.syncFailures, std::nullopt);
        }
    }
}

// The recording's folder removed in the middle of the session: its capture files take every write
// and keep nothing. Each file is reported once with the disk's words, the end's last syncs among
// them, and nothing is made anew under a final name.
TEST(LiveSessionEnd, ARecordingFolderRemovedMidSessionEndsWithTheDisksWords) {
    Sensor sensor;
    TempFolder folder;
    auto options = optionsFor("s-9");
    options.record = RecordingReservation::create(folder.path / "rec");
    Session session(sensor, options, false);
    auto& runner = *session.runner;
    runner.start();
    recordAFrame(runner);
    runner.persist();
    ASSERT_TRUE(std::filesystem::exists(folder.path / "rec" / "session.json"));

    // A removed file still takes writes through a descriptor that is already open, so the capture
    // files give no error yet, while a file that has to be created by its path fails at once.
    std::filesystem::remove_all(folder.path / "rec");
    // Changes the metadata, so that the next persist has something new to write.
    runner.metadata.marks = std::vector<SessionMetadata::Mark>{{1'700'000'010, std::nullopt}};
    runner.persist();
    SurveyScan scan;
    scan.frequency = 5180;
    // Gives the survey a scan to write; its file is the second to report the missing folder.
    runner.analyzer.addSurveyScan(scan);
    runner.writeSurvey(0, true);
    recordAFrame(runner); // the file takes it
    runner.end();

    const auto updates = session.taken();
    std::vector<std::string> failed;
    for (const auto& update : updatesOf<LiveUpdate::RecordingFailed>(updates)) failed.push_back(update.text);
    EXPECT_EQ(failed, (std::vector<std::string>{"session.json could not be written: No such file or directory",
                                                "survey.jsonl could not be written: No such file or directory",
                                                "capA.pcap could not be synced to disk: No such file or directory",
                                                "capB.pcap could not be synced to disk: No such file or directory"}));
    const auto finished = updatesOf<LiveUpdate::Finished>(updates);
    ASSERT_EQ(finished.size(), 1u);
    // One failure for each radio, from the sync at the end: the clock stands still, so no timer
    // synced before it.
    EXPECT_EQ(finished[0].metadata.syncFailures,
              (std::vector<SessionMetadata::SyncFailure>{{Radio::capA, 1, "No such file or directory"},
                                                         {Radio::capB, 1, "No such file or directory"}}));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "rec"));
    // Neither the folder nor a temporary file beside it may come back.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
}
