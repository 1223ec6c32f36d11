// When a session can be exported, and its report and pcapng as the store makes them: of a replayed
// recording through its engine, of a finished live session from its finished analysis.

#include "LiveFixture.hpp"

#include "VeltraneKit/hints/engine/RefusedJoinRecording.hpp"
#include "capturefiles/report/ReportContext.hpp"
#include "snapshot/Format.hpp"

namespace veltrane {
namespace {

using namespace testing;
using Phase = LiveState::Phase;
using Files = SessionExport::Files;

// A recording folder whose capA.pcap holds real frames.
void recordInto(const Folder& folder, std::optional<SessionMetadata> metadata) {
    // The order matters: recording() writes an empty capA.pcap, which the next line replaces with
    // real frames. The other way round the capture would be emptied again.
    folder.recording(std::move(metadata));
    testkit::writeFile(folder.path / "capA.pcap", RefusedJoinRecording{}.capture());
}

// The export's result once the held jobs and posted steps have run.
SessionStore::Loaded<Files> exported(StoreFixture& f, std::vector<RecentRecording> library = {}) {
    // Stays empty until the callback comes, which tells an export still under way from one that
    // came back with an error.
    std::optional<SessionStore::Loaded<Files>> result;
    f.store->exportFiles(std::move(library), [&](SessionStore::Loaded<Files> files) { result = std::move(files); });
    // The callback writes to a local by reference, so the wait has to happen before this function
    // returns. A non-fatal check is used because GoogleTest's ASSERT macros need a function
    // returning void; after a timeout an empty result goes back.
    EXPECT_TRUE(f.releaseUntil([&] { return result.has_value(); }));
    return result.value_or(SessionStore::Loaded<Files>{});
}

// The error is held as an exception pointer, and rethrowing it is the way to read its text.
// Anything not derived from std::exception passes through to the caller.
std::string failure(const SessionStore::Loaded<Files>& result) {
    if (!result.error) return "no failure";
    try {
        std::rethrow_exception(result.error);
    } catch (const std::exception& error) {
        return error.what();
    }
}

// An earlier session in the library with a single AP. `started` places it in time, the BSSID ties
// it to the exported session, and a null name stands for an AP whose name was not known.
RecentRecording earlierOf(const std::string& name, double started, MACAddress bssid, std::optional<std::string> apName) {
    RecentRecording::Fields recording;
    recording.url = fs::path("/recordings") / name;
    recording.name = name;
    recording.started = started;
    recording.outcome = Outcome::apSide;
    recording.aps = {SessionMetadata::AP{bssid, std::move(apName), std::nullopt, std::nullopt}};
    return RecentRecording(std::move(recording));
}

// Cuts the report from the words to the end of their line, or gives an empty string if they are
// absent. On a last line without a newline, substr stops at the end of the text.
std::string seenBeforeRow(const std::string& report) {
    const auto at = report.find("Seen before");
    if (at == std::string::npos) return {};
    return report.substr(at, report.find('\n', at) - at);
}

// A finished live session recorded into `record`, its verdict in place.
void finishLive(LiveFixture& f, const fs::path& record, std::optional<MistState> mist,
                std::shared_ptr<const LiveRun::Finished> analysis, double end) {
    f.startLive();
    auto state = runState(Phase::Finished{}, record);
    state.mist = std::move(mist);
    state.finished = analysis;
    // `end` should be the second up to which `analysis` was told, as the change and the state
    // describe the same finish. Settling then runs the final build, which leaves the session
    // judged.
    f.handle(finishedChange(state, end));
    f.settle();
}

// Starting from one finished state, the test changes one thing at a time: Mist still polled, the
// recording still being judged, the phase back to capturing. Each of them alone must forbid the
// export.
TEST(SessionStoreExport, ALiveSessionIsExportedOnlyOnceNothingIsAwaited) {
    Folder folder("Live");
    auto polled = mistState();
    polled.polling = true;
    polled.stopped = 5;
    LiveFixture f;
    finishLive(f, folder.path, polled, finishedAnalysis(60), 60);
    ASSERT_TRUE(f.stage<SessionStore::Judged>());
    // The verdict is in place, yet Mist is still polled after the stop, so the session may still
    // change.
    EXPECT_FALSE(f.store->canExport());

    auto cutOff = runState(Phase::Finished{}, folder.path);
    cutOff.mist = polled;
    cutOff.mist->polling = false;
    // The analysis already shown is handed on, so the new state brings no other result to judge.
    cutOff.finished = f.live().state->finished;
    f.handle({cutOff, std::nullopt});
    EXPECT_TRUE(f.store->canExport());

    auto judging = cutOff;
    judging.live.judgingRecording = true;
    f.handle({judging, std::nullopt});
    EXPECT_FALSE(f.store->canExport());
    // The state with the flag cleared comes together with the event, and the export is open again.
    f.handle({cutOff, LiveRun::Event(LiveRun::Event::RecordingJudged{})});
    EXPECT_TRUE(f.store->canExport());

    auto running = cutOff;
    running.live.phase = Phase::Focusing{};
    f.handle({running, std::nullopt});
    EXPECT_FALSE(f.store->canExport());
}

TEST(SessionStoreExport, WithoutARecordingOrASessionTheExportFailsWithItsText) {
    LiveFixture f;
    EXPECT_FALSE(f.store->canExport());
    // No session has been started yet, so the export fails through its callback with a text rather
    // than not calling back at all.
    EXPECT_EQ(failure(exported(f)), "no session is open");

    finishLive(f, "/nowhere", std::nullopt, finishedAnalysis(60), 60);
    // The same finished analysis, now in a state without a recording folder. What forbids the
    // export is the lack of a recording, not the lack of a verdict.
    auto unrecorded = runState(Phase::Finished{});
    unrecorded.finished = f.live().state->finished;
    f.handle({unrecorded, std::nullopt});
    EXPECT_FALSE(f.store->canExport());
    EXPECT_EQ(failure(exported(f)), "The live session was not recorded. Nothing was kept to export");
}

TEST(SessionStoreExport, AReplayedRecordingReportsOverItsWindowAndExportsTheWholeCapture) {
    Folder folder("Office");
    recordInto(folder, storyMetadata());
    StoreFixture f;
    ASSERT_TRUE(f.openReady(folder.path));
    EXPECT_TRUE(f.store->canExport());
    const auto whole = exported(f);
    // The total is 121 + 12 × 4 = 169.
    ASSERT_TRUE(whole.value) << failure(whole);
    // 121 beacons and 12 refused joins of four frames each, all in the pcapng.
    EXPECT_EQ(whole.value->result.frames, 169);

    const double start = f.store->snapshot()->start;
    // A window of 15 s, from 40 s to 55 s after the start. The wait below also checks that a
    // snapshot is there before asking for its window.
    f.store->judgeSpan(start + 40, start + 55);
    ASSERT_TRUE(f.releaseUntil([&] { return f.store->snapshot() && f.store->snapshot()->window; }));
    const auto span = exported(f);
    ASSERT_TRUE(span.value) << failure(span);
    // The window narrows the report alone. The capture file and its frame count stay those of the
    // whole recording, byte for byte.
    EXPECT_EQ(span.value->pcapng, whole.value->pcapng);
    EXPECT_EQ(span.value->result, whole.value->result);
    EXPECT_NE(span.value->report, whole.value->report);
    // The span's report is the one the export folder makes over that window.
    const auto snapshot = f.engines.back().lock()->finishedSnapshot(f.store->snapshot()->window).get();
    auto context = snapshot.sessionReport(f.store->app());
    const auto& metadata = *snapshot.metadata;
    // The export is called directly with the parts of that snapshot, past the store. Equal reports
    // show that the store passes on the same window, metadata and hint configuration. The
    // references point into `snapshot`, which has to outlive the call.
    const auto direct = SessionExport::files(folder.path, *snapshot.analyzer, &*metadata, *snapshot.mistSeries,
                                             snapshot.window, *snapshot.hintConfiguration, context,
                                             Format::currentZone());
    EXPECT_EQ(span.value->report, direct.report);
}

TEST(SessionStoreExport, EarlierRecordingsOfTheAPAreNamedInTheReport) {
    Folder folder("Office");
    recordInto(folder, storyMetadata());
    StoreFixture f;
    ASSERT_TRUE(f.openReady(folder.path));
    // The client of the replayed story stays on AP1, so the row may name Hall but not Attic, which
    // is on AP2. One of the AP1 sessions has no name for it.
    const std::vector<RecentRecording> library{
        earlierOf("a", 500, storyAP1, "Hall"), earlierOf("b", 600, storyAP1, std::nullopt),
        earlierOf("later", 5000, storyAP1, "Hall"), earlierOf("elsewhere", 700, storyAP2, "Attic")};
    const auto files = exported(f, library);
    ASSERT_TRUE(files.value) << failure(files);
    const auto row = seenBeforeRow(files.value->report);
    EXPECT_NE(row.find("Hall"), std::string::npos) << row;
    EXPECT_EQ(row.find("Attic"), std::string::npos) << row;

    // Without session.json nothing tells the session's client or APs: no earlier sessions.
    Folder bare("Bare");
    recordInto(bare, std::nullopt);
    StoreFixture g;
    // Otherwise the fixture would replay the bare folder with the story's metadata, and the
    // session would have a client and APs after all.
    g.inventsMetadata = false;
    ASSERT_TRUE(g.openReady(bare.path));
    const auto none = exported(g, library);
    ASSERT_TRUE(none.value) << failure(none);
    // The library is the same as above, so the missing row comes from the missing metadata and not
    // from a lack of candidates.
    EXPECT_EQ(seenBeforeRow(none.value->report), "");
}

// Two minutes on AP1, then a roam to AP2.
std::shared_ptr<const LiveRun::Finished> twoAPs() {
    SessionTraffic s;
    tellLossy(s, 2, 120);
    s.beacons(120, 122, -50, -55);
    s.reassociate(121, storyAP2, storyAP1);
    // Sixteen frames, at 122, 122.5 and so on up to 129.5. A step of one half is exact in binary,
    // so the count does not depend on rounding.
    for (double t = 122; t < 130; t += 0.5) s.data(t, storyClient, storyAP2, storyAP2);
    return std::make_shared<const LiveRun::Finished>(LiveRun::Finished{s.analyzer, storyMetadata()});
}

TEST(SessionStoreExport, AFinishedLiveSessionKeepsItsOwnWarningsWhenAnotherStartsMeanwhile) {
    Folder folder("Live");
    recordInto(folder, storyMetadata());
    LiveFixture f;
    f.startLive();
    auto state = runState(Phase::Finished{}, folder.path);
    state.finished = twoAPs();
    state.live.recordingWarnings = {"judged.json could not be written: disk full"};
    f.handle({state, LiveRun::Event(LiveRun::Event::Session{
                         LiveUpdate(LiveUpdate::Finished{state.finished->metadata, state.finished->analyzer})})});
    f.settle();
    ASSERT_TRUE(f.store->canExport());

    std::optional<SessionStore::Loaded<Files>> result;
    f.store->exportFiles({earlierOf("a", 500, storyAP1, "Hall"), earlierOf("b", 600, storyAP2, "Attic")},
                         [&](SessionStore::Loaded<Files> files) { result = std::move(files); });
    // The export has begun but its snapshot is still held, so the second session starts between
    // the request and the result.
    ASSERT_EQ(f.port->jobs.size(), 1u); // the export snapshot
    // firstState is what the next run shows first. Its warning differs from the first session's,
    // so a mix-up would be visible in the report.
    f.firstState.live.recordingWarnings = {"capB.pcap could not be written: gone"};
    f.startLive();
    ASSERT_TRUE(f.releaseUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->value) << failure(*result);
    const auto& report = result->value->report;
    // Written as Markdown text; one row, the finished session's own.
    const auto warning = report.find("| Recording not written |");
    ASSERT_NE(warning, std::string::npos) << report;
    // Searching on from one character past the first hit finds a second row if there is one. The
    // new session's warning must not have been added.
    EXPECT_EQ(report.find("| Recording not written |", warning + 1), std::string::npos);
    EXPECT_NE(report.substr(warning, report.find('\n', warning) - warning).find("disk full"), std::string::npos);
    const auto row = seenBeforeRow(report);
    // The library has one session on each AP, and the finished session used both, hence the
    // plural.
    EXPECT_NE(row.find("these APs"), std::string::npos) << row;
    // The frames are still read from the first session's folder, although another session is live
    // by now.
    EXPECT_EQ(result->value->result.frames, 169);
}

} // namespace
} // namespace veltrane
