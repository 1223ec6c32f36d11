// The store's fields, its changes of session and what they log, with recordings opened on the held
// port.

#include "StoreFixture.hpp"
#include "host/IsolatedText.hpp"

#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace veltrane {
namespace {

using namespace testing;
using State = SessionStore::State;

// With no recording the position and the duration are both 0, so a new store counts as being at
// the end. The tshark path is the one the fixture hands over.
TEST(SessionStoreState, ANewStoreHoldsNothing) {
    StoreFixture f;
    auto& s = *f.store;
    EXPECT_EQ(s.state(), State::empty());
    EXPECT_EQ(s.mode(), SessionStore::Mode::replay);
    EXPECT_EQ(s.title(), std::nullopt);
    EXPECT_EQ(s.folderName(), std::nullopt);
    EXPECT_EQ(s.shownDirectory(), std::nullopt);
    EXPECT_EQ(s.elapsed(), 0);
    EXPECT_TRUE(s.atEnd());
    EXPECT_EQ(s.window(), WindowSelection::whole());
    EXPECT_EQ(s.speed(), 1.0);
    EXPECT_EQ(s.marksAsked(), (SessionStore::MarksAsked{-1, 0}));
    EXPECT_EQ(s.token(), 0);
    EXPECT_EQ(s.tsharkPath(), "/bin/true");
    EXPECT_EQ(s.hintConfiguration(), SessionStore::thresholds().hints);
}

// Nothing reads the thresholds file as a store is made: a store made before the read judges its
// first recording on the file as read (read then, off the main thread), and one made after starts
// from it. Thresholds set on purpose stay.
TEST(SessionStoreState, TheFirstJudgementTakesTheThresholdsFileAsRead) {
    Folder folder("2026-12-27 Lab");
    folder.recording(std::nullopt);
    HintConfiguration fromFile;
    fromFile.windowLength = 30;
    // The file may be read away from the main thread while the test looks at the count, hence an
    // atomic.
    std::atomic<int> reads{0};
    const auto file = std::make_shared<ThresholdsFile>([&] {
        ++reads;
        ThresholdsFile::Loaded loaded;
        loaded.thresholds.hints = fromFile;
        return loaded;
    });
    std::vector<double> judged; // the window length each decode was given
    const auto adjust = [&](SessionStore::Parameters& p) {
        p.thresholds = file;
        // Wraps the fixture's own engine. The capture copies the old function before the
        // assignment replaces it, so the call inside reaches that one and not this lambda again.
        // The window length is noted on the way.
        p.engineOpen = [&judged, open = p.engineOpen](const fs::path& folder, const std::string& tshark, bool elements,
                                                      const HintConfiguration& configuration, std::stop_token stop) {
            judged.push_back(configuration.windowLength);
            return open(folder, tshark, elements, configuration, std::move(stop));
        };
    };
    StoreFixture f(true, "/bin/true", adjust);
    EXPECT_EQ(reads.load(), 0) << "read as the store is made";
    EXPECT_EQ(f.store->hintConfiguration(), HintConfiguration::defaults());
    EXPECT_EQ(f.store->thresholdsNote(), std::nullopt);
    QSignalSpy read(f.store.get(), &SessionStore::thresholdsRead);
    ASSERT_TRUE(f.openReady(folder.path));
    EXPECT_EQ(judged, std::vector<double>{30});
    // The signal may still be on its way when the store is ready, so the count is waited for and
    // not compared at once.
    QTRY_COMPARE(read.count(), 1);
    EXPECT_EQ(f.store->hintConfiguration().windowLength, 30);

    StoreFixture later(true, "/bin/true", adjust);
    EXPECT_EQ(later.store->hintConfiguration().windowLength, 30);
    // The file says 30, so a decode judged on 40 shows that a configuration set by hand is not
    // overwritten by it. Both stores share one ThresholdsFile, and the count of reads stays at 1.
    HintConfiguration own;
    own.windowLength = 40;
    later.store->setHintConfiguration(own);
    ASSERT_TRUE(later.openReady(folder.path));
    EXPECT_EQ(judged, (std::vector<double>{30, 40}));
    EXPECT_EQ(reads.load(), 1) << "once for the process";
}

// A folder the user named (on the command line, say) that is no folder: the failure says what it is,
// found off the main thread.
TEST(SessionStoreState, OpeningANameThatIsNoFolderSaysWhatItIs) {
    Folder folder("2026-12-27 Lab");
    folder.recording(std::nullopt);
    // The first path does not exist at all. The second does, but it is a capture inside a good
    // recording, so it must be refused for its kind and not for being absent.
    const struct {
        fs::path path;
        std::string text;
    } cases[] = {
        {folder.path / "no such folder", "The folder " + isolated((folder.path / "no such folder").string()) + " does not exist"},
        {folder.path / "capA.pcap", isolated((folder.path / "capA.pcap").string()) + " is a file, not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        StoreFixture f;
        f.store->open(c.path);
        EXPECT_EQ(f.port->held(StorePort::Work::blocking), 1u) << "looked at off the main thread";
        ASSERT_TRUE(f.releaseUntil([&] { return f.store->state().kind == State::Kind::failed; }));
        EXPECT_EQ(f.store->state(), State::failed(c.text));
        EXPECT_TRUE(f.opened.empty());
    }
}

// While the open is under way the folder is known as opening and shownDirectory, and capture paths
// already resolve against it. directory and title stay empty until the replay is ready; then
// directory takes the folder over and opening is cleared.
TEST(SessionStoreState, OpeningShowsTheFolderBeforeItIsReplayed) {
    Folder folder("2026-12-27 Lab");
    folder.recording(std::nullopt);
    StoreFixture f;
    const auto since = lastLogID();
    f.store->open(folder.path);
    EXPECT_EQ(f.store->state(), State::loading("2026-12-27 Lab"));
    EXPECT_EQ(f.store->opening(), folder.path);
    EXPECT_EQ(f.store->shownDirectory(), folder.path);
    EXPECT_EQ(f.store->directory(), std::nullopt);
    EXPECT_EQ(f.store->title(), std::nullopt);
    EXPECT_EQ(f.store->captureURL(Radio::capB), folder.path / "capB.pcap");
    auto lines = storeLines(since);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "opening 2026-12-27 Lab");
    EXPECT_EQ(lines[0].level, LogLevel::notice);

    ASSERT_TRUE(f.releaseUntil([&] { return f.store->state() == State::ready(); }));
    EXPECT_EQ(f.store->directory(), folder.path);
    EXPECT_EQ(f.store->opening(), std::nullopt);
    EXPECT_EQ(f.store->tsharkVersion(), "TShark (Wireshark) 4.6.9");
    ASSERT_TRUE(f.store->snapshot());
    EXPECT_EQ(f.store->duration(), storeRecording()->end().value() - storeRecording()->start().value());
    lines = storeLines(since);
    // The count covers the whole open: one line when it starts and one when it is ready, with none
    // for the steps between.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].message, "ready: replay, 2026-12-27 Lab");
}

// The cases go down the order of choice. The first has a client as well as a label, so it shows
// that the label wins; the third has metadata but no client and falls back to the folder, as does
// a recording with no metadata. folderName is the same in each.
TEST(SessionStoreState, TheTitleIsTheLabelElseTheClientElseTheFolder) {
    auto withLabel = storyMetadata();
    withLabel.label = "Kitchen laptop";
    auto withoutClient = storyMetadata();
    withoutClient.clients.clear();
    struct Case {
        std::optional<SessionMetadata> metadata;
        std::string title;
    } cases[] = {
        {withLabel, "Kitchen laptop"},
        {storyMetadata(), "02:00:00:00:00:c1"},
        {withoutClient, "Office"},
        {std::nullopt, "Office"},
    };
    for (auto& c : cases) {
        Folder folder("Office");
        folder.recording(c.metadata);
        StoreFixture f;
        ASSERT_TRUE(f.openReady(folder.path));
        EXPECT_EQ(f.store->title(), c.title);
        EXPECT_EQ(f.store->folderName(), "Office");
    }
}

// The first three writes equal a new store's values and give no signal. Then 10 twice gives one
// change of speed, and windows of 60, 60 and 30 give two. Setting the snapshot is announced
// without a comparison, so two empty ones give two signals.
TEST(SessionStoreState, EqualWritesNotifyNobodyButTheSnapshotAlwaysNotifies) {
    StoreFixture f;
    auto& s = *f.store;
    QSignalSpy speed(&s, &SessionStore::speedChanged), duration(&s, &SessionStore::durationChanged),
        window(&s, &SessionStore::windowChanged), snapshot(&s, &SessionStore::snapshotChanged);
    s.setSpeed(1.0);
    s.setDuration(0);
    s.setWindow(WindowSelection::whole());
    EXPECT_EQ(speed.count() + duration.count() + window.count(), 0);
    s.setSpeed(10);
    s.setSpeed(10);
    s.setDuration(12.5);
    s.setWindow(WindowSelection::trailing(60));
    s.setWindow(WindowSelection::trailing(60));
    s.setWindow(WindowSelection::trailing(30));
    EXPECT_EQ(speed.count(), 1);
    EXPECT_EQ(duration.count(), 1);
    EXPECT_EQ(window.count(), 2);
    s.setSnapshot(std::nullopt);
    s.setSnapshot(std::nullopt);
    EXPECT_EQ(snapshot.count(), 2);
}

// Sets both kinds of field to values a new store does not have, then takes the session away. What
// belongs to the recording, such as the snapshot, label, window and axis end, returns to its empty
// value; what belongs to the window, such as the speed, thresholds, tshark path and marks, must
// stay as it was set.
TEST(SessionStoreState, ReplacingAPlayingReplayClearsItsPartsAndKeepsTheWindowsOwn) {
    auto labelled = storyMetadata();
    labelled.label = "Desk";
    Folder folder("Desk");
    folder.recording(labelled);
    StoreFixture f;
    auto& s = *f.store;
    ASSERT_TRUE(f.openReady(folder.path));
    s.setSpeed(30);
    auto configuration = s.hintConfiguration();
    configuration.radiusSlow += 1;
    s.setHintConfiguration(configuration);
    s.setTsharkPath("/usr/local/bin/tshark");
    s.setApp(AppBuild{"9.9", "v9.9-1-gabc"});
    s.setNaming(2);
    s.setMarksAsked({4, 3});
    s.setAxisEnd(40);
    s.seek(5);
    ASSERT_TRUE(f.releaseUntil([&] { return s.elapsed() == 5; }));
    s.setWindow(WindowSelection::trailing(10));
    s.play();
    ASSERT_TRUE(s.isPlaying());
    EXPECT_EQ(s.label(), "Desk");

    const auto token = s.token();
    EXPECT_EQ(s.replaceSession(SessionStore::None{}), nullptr);
    // Taking the replay away leaves the token as it was.
    EXPECT_EQ(s.token(), token);
    EXPECT_FALSE(s.isPlaying());
    EXPECT_FALSE(s.snapshot());
    EXPECT_EQ(s.duration(), 0);
    EXPECT_EQ(s.label(), std::nullopt);
    EXPECT_EQ(s.tsharkVersion(), std::nullopt);
    EXPECT_EQ(s.window(), WindowSelection::whole());
    EXPECT_EQ(s.axisEnd(), std::nullopt);
    EXPECT_EQ(s.state(), State::empty());
    EXPECT_EQ(s.directory(), std::nullopt);

    EXPECT_EQ(s.speed(), 30);
    EXPECT_EQ(s.hintConfiguration(), configuration);
    EXPECT_EQ(s.tsharkPath(), "/usr/local/bin/tshark");
    EXPECT_EQ(s.app(), (AppBuild{"9.9", "v9.9-1-gabc"}));
    EXPECT_EQ(s.naming(), 2);
    EXPECT_EQ(s.marksAsked(), (SessionStore::MarksAsked{4, 3}));
    // The playback pause still held wakes into a loop that has ended: nothing reaches the new session.
    ASSERT_EQ(f.port->pauses.size(), 1u);
    f.port->wake(0.25);
    QTest::qWait(0);
    // Work the old session left on the port is let through as well, so a late snapshot would have
    // its chance to appear before the last two checks.
    f.port->releaseAll();
    QTest::qWait(0);
    EXPECT_FALSE(s.snapshot());
    EXPECT_FALSE(s.isPlaying());
}

// Each replacement is followed by a publish of the same state. Two lines for the four calls show
// that a state is logged when it changes and not each time it is published.
TEST(SessionStoreState, OnlyRealStateChangesAreLoggedFailuresAtTheErrorLevel) {
    StoreFixture f;
    auto& s = *f.store;
    const auto since = lastLogID();
    s.replaceSession(SessionStore::Failed{"the folder is gone"});
    s.publishSession();
    s.replaceSession(SessionStore::None{});
    s.publishSession();
    auto lines = storeLines(since);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "failed: the folder is gone");
    EXPECT_EQ(lines[0].level, LogLevel::error);
    EXPECT_EQ(lines[1].message, "empty");
    EXPECT_EQ(lines[1].level, LogLevel::notice);
}

// The store is made from plain parameters, without the fixture. The loader reports its failure
// through the callback, which is waited for with the event loop running, and does not throw at the
// caller.
TEST(StoreWithoutRecording, LoadersFailWithNothingOpenAndTheClipboardStaysUntouched) {
    SessionStore store(SessionStore::Parameters{});
    std::optional<SessionStore::Loaded<std::string>> detail;
    store.loadFrameDetail(Radio::capA, 1, [&](SessionStore::Loaded<std::string> loaded) { detail = std::move(loaded); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail.has_value(); }, 5000));
    ASSERT_TRUE(detail->error);
    // An exception_ptr cannot be looked into, so it is rethrown to get at its type. An error other
    // than a StoreError passes the catch and fails the test.
    try {
        std::rethrow_exception(detail->error);
    } catch (const StoreError& error) {
        EXPECT_EQ(error, StoreError::nothingOpen());
        EXPECT_STREQ(error.what(), "no session is open");
    }
    RecordingClipboard clipboard;
    // With no snapshot there is nothing to sum up, so the clipboard must keep what it had and not
    // be given an empty text.
    store.copySummary(clipboard);
    EXPECT_TRUE(clipboard.copies.isEmpty());
    EXPECT_EQ(store.captureURL(Radio::capA), std::nullopt);
}

// In the child, a fresh process where nothing has read the thresholds yet: 0 when two stores start from the defaults and the problem names the file.
int storesOnDefaults(const fs::path& config, const std::string& file) {
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The environment has to be set before the first store is made, as the thresholds are read
    // once for the process and a later change of the directory would have no effect.
    StoreFixture a, b;
    const bool defaults = a.store->hintConfiguration() == HintConfiguration::defaults() &&
                          b.store->hintConfiguration() == HintConfiguration::defaults();
    const auto& problem = SessionStore::thresholdsProblem();
    const bool told = problem && problem->starts_with(isolated(file) + " could not be used: ") && problem->size() > file.size() + 20;
    // The child's exit skips the destructors: its own folder goes here.
    fs::remove_all(config.parent_path());
    // The parent process sees just the exit code, so both findings are folded into it.
    return defaults && told ? 0 : 1;
}

// The thresholds are kept for the whole process, so an earlier test may already have had them
// read. The threadsafe style starts the test program anew for the child and runs this test in it
// from the top, so the child makes its own folder and file and meets thresholds that nobody has
// read.
TEST(SessionStoreStateDeathTest, AMalformedThresholdsFileLeavesEveryStoreOnTheDefaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Folder config("config");
    fs::create_directories(config.path / "Veltrane");
    // The text breaks off after a key, in the middle of an object, so it cannot be parsed as JSON.
    std::ofstream(config.path / "Veltrane" / "thresholds.json") << "{\"hints\": {\"radiusSlow\": ";
    const auto file = (config.path / "Veltrane" / "thresholds.json").string();
    EXPECT_EXIT(std::exit(storesOnDefaults(config.path, file)), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace veltrane
