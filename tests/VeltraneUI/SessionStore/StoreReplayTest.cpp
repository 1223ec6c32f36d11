// Opening recordings and moving through them, with the decoding and the pauses held by the test and
// engines over a recording told in the test; and the text of a failed opening.

#include "StoreFixture.hpp"
#include "host/IsolatedText.hpp"

#include "decode/DecodeError.hpp"
#include "host/FailureText.hpp"

#include <QSignalSpy>

#include <sys/stat.h>

#include <new>
#include <stdexcept>
#include <system_error>

namespace veltrane {
namespace {

using namespace testing;
using State = SessionStore::State;

// Tells a file left alone from one replaced by a new file with the same bytes. The result of stat
// is not looked at, so the file must exist when this is called.
ino_t inode(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_ino;
}

// Both opens get their decode, as the two entries in opened show, so the first open's answer is
// made and then dropped because a newer open has taken its place.
TEST(SessionStoreReplay, OfTwoOpensTheSecondWinsWhicheverDecodeEndsFirst) {
    for (bool secondFirst : {true, false}) {
        Folder a("A"), b("B");
        a.recording(storyMetadata());
        b.recording(storyMetadata());
        StoreFixture f;
        // Each open reads its folder, then decodes it beside the check of its tshark.
        f.store->open(a.path);
        f.port->release(0);
        QTest::qWait(0);
        f.store->open(b.path);
        f.port->release(2);
        QTest::qWait(0);
        ASSERT_EQ(f.port->jobs.size(), 4u);
        // Releasing a job takes it out of the list. The first open's pair stands at 0 and 1, the
        // second's at 2 and 3, so releasing index 2 twice ends the second open, as 3 moves down to
        // 2. Releasing 0 twice ends the first instead, and the two releases after the loop take
        // the pair that is left.
        for (int i = 0; i < 2; ++i) f.port->release(secondFirst ? 2 : 0);
        f.port->release(0);
        f.port->release(0);
        ASSERT_TRUE(f.releaseUntil([&] { return f.store->state() == State::ready(); }));
        // A late answer of the other open may still be on its way when the store is ready; this
        // turn of the event loop delivers it before the directory is checked.
        QTest::qWait(0);
        EXPECT_EQ(f.store->directory(), b.path) << secondFirst;
        EXPECT_EQ(f.opened.size(), 2u);
    }
}

// The folder is refused before any decode, so the engine is not asked to open it. The same text
// has to reach both the state and the last line of the log.
TEST(SessionStoreReplay, AFolderWithoutCapturesFailsWithItsName) {
    Folder folder("Notes");
    StoreFixture f;
    const auto since = lastLogID();
    f.store->open(folder.path);
    const std::string text = isolated("Notes") + " has no capA.pcap or capB.pcap. It is not a session directory";
    ASSERT_TRUE(f.releaseUntil([&] { return f.store->state().kind == State::Kind::failed; }));
    EXPECT_EQ(f.store->state(), State::failed(text));
    EXPECT_TRUE(std::holds_alternative<SessionStore::Failed>(f.store->session()));
    EXPECT_TRUE(f.opened.empty());
    auto lines = storeLines(since);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().message, "failed: " + text);
}

// A failure takes two jobs, one that finds it and one that makes its text. The second open comes
// between them, so the text is finished for an open that is no longer the current one.
TEST(SessionStoreReplay, AFailureTextFinishedAfterTheUserMovedOnIsDropped) {
    Folder notes("Notes"), next("Next");
    next.recording(storyMetadata());
    StoreFixture f;
    f.store->open(notes.path);
    f.port->release(0); // the decode fails
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(f.port->jobs.size(), 1u); // the failure's text is being made
    f.store->open(next.path);
    // The text's job was queued before the new open's folder read, so it is the one at index 0.
    f.port->release(0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(f.store->state(), State::loading("Next"));
    ASSERT_TRUE(f.releaseUntil([&] { return f.store->state() == State::ready(); }));
    EXPECT_EQ(f.store->directory(), next.path);
}

TEST(SessionStoreReplay, WithoutSessionJsonNothingIsNamedOrWritten) {
    Folder folder("Bare");
    folder.recording(std::nullopt);
    StoreFixture f;
    ASSERT_TRUE(f.openReady(folder.path));
    EXPECT_EQ(f.store->label(), std::nullopt);
    EXPECT_EQ(f.store->title(), "Bare");
    EXPECT_FALSE(fs::exists(folder.path / "session.json"));
}

// Opens one folder three times: with writing forbidden, with it allowed, and again over the file
// just written. The blocks end each of the first two stores before the next one opens the folder.
TEST(SessionStoreReplay, TheOutcomeIsWrittenOnceAndOnlyWhenAllowed) {
    Folder folder("Kept");
    folder.recording(storyMetadata());
    const auto original = folder.bytes("session.json");
    {
        StoreFixture f(false);
        ASSERT_TRUE(f.openReady(folder.path));
        EXPECT_EQ(folder.bytes("session.json"), original);
    }
    {
        StoreFixture f;
        ASSERT_TRUE(f.openReady(folder.path));
        EXPECT_NE(folder.bytes("session.json"), original);
        auto kept = SessionDirectory(folder.path).readMetadata();
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, storyMetadata().applyingKept(SessionJudgement::judgement(*f.store->snapshot()).kept()));
    }
    const auto written = folder.bytes("session.json");
    const auto node = inode(folder.path / "session.json");
    StoreFixture f;
    ASSERT_TRUE(f.openReady(folder.path));
    EXPECT_EQ(folder.bytes("session.json"), written);
    // Equal bytes would also be found after a needless rewrite of the same content; the unchanged
    // inode shows that no new file was put in its place.
    EXPECT_EQ(inode(folder.path / "session.json"), node);
}

// A recording on a hung mount must hold no decode thread: the open reads the folder on a blocking
// thread first, then queues the decode beside the check of its tshark, and goes on once both are in.
TEST(SessionStoreReplay, AnOpenReadsItsFolderBeforeItTakesADecodeThread) {
    Folder folder("Hung");
    folder.recording(storyMetadata());
    StoreFixture f;
    f.store->open(folder.path);
    QTest::qWait(0);
    // The read has to be alone here. Were the decode queued along with it, a folder that does not
    // answer would cost a decode thread.
    ASSERT_EQ(f.port->jobs.size(), 1u);
    EXPECT_EQ(f.port->held(StorePort::Work::blocking), 1u);
    f.port->release();
    QTest::qWait(0);
    EXPECT_EQ(f.port->held(StorePort::Work::decode), 2u) << "the decode and its tshark's check";
    EXPECT_TRUE(f.opened.empty());
    // The decode alone is not the end: the check's answer is waited for by a continuation.
    f.port->release(0);
    QTest::qWait(0);
    EXPECT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.store->state(), State::loading("Hung"));
    f.port->release(0);
    QTest::qWait(0);
    EXPECT_EQ(f.store->state(), State::ready());
    EXPECT_EQ(f.store->tsharkVersion(), "TShark (Wireshark) 4.6.9");
}

// The outcome's rewrite and the label's read of session.json wait on the blocking threads: held
// there, they have touched neither the file nor the store; and the label reads of two windows over
// one folder are one read.
TEST(SessionStoreReplay, TheOutcomeAndTheLabelWaitOnBlockingThreads) {
    Folder folder("Kept");
    folder.recording(storyMetadata());
    const auto original = folder.bytes("session.json");
    StoreFixture f, other;
    for (auto* fixture : {&f, &other}) {
        fixture->store->open(folder.path);
        // Released up to the replay, not beyond.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // The state is looked at before anything is released. The other way round, the pass
            // that makes the store ready could also let the outcome's write go, and nothing would
            // be held for the checks below.
            if (fixture->store->state() == State::ready()) return true;
            fixture->port->releaseAll();
            return false;
        }, 20000));
    }
    EXPECT_EQ(f.port->held(StorePort::Work::blocking), 1u) << "the outcome is written on the main thread";
    EXPECT_EQ(folder.bytes("session.json"), original);
    f.port->releaseAll();
    EXPECT_NE(folder.bytes("session.json"), original);
    // The other window's outcome goes before the label is set. Still held, it would be counted
    // among the blocking jobs below and could run after the label was stored.
    other.port->releaseAll();

    SessionDirectory(folder.path).setLabel("Kitchen");
    f.store->refreshLabel();
    // An ask made while a read is held queues nothing at once, but it is not lost: when that read
    // ends its answer is not shown, and one more read is queued.
    f.store->refreshLabel();
    EXPECT_EQ(f.port->held(StorePort::Work::blocking), 1u) << "read on the main thread, or once for each ask";
    EXPECT_EQ(f.store->label(), std::nullopt);
    other.store->refreshLabel();
    EXPECT_EQ(other.port->held(StorePort::Work::blocking), 1u) << "another store's port reads for it";
    // The second ask is answered by a read that started after it.
    f.port->releaseAll();
    QTest::qWait(0);
    EXPECT_EQ(f.store->label(), std::nullopt) << "the first read answered the later ask";
    EXPECT_EQ(f.port->held(StorePort::Work::blocking), 1u);
    f.port->releaseAll();
    QTest::qWait(0);
    EXPECT_EQ(f.store->label(), "Kitchen");
    EXPECT_EQ(other.store->label(), std::nullopt);
    other.port->releaseAll();
    QTest::qWait(0);
    EXPECT_EQ(other.store->label(), "Kitchen");
}

// Opens the recording to ready, which leaves the position at its end; a test that plays from
// elsewhere seeks first. The order of the members matters: s is bound to the store inside f, and f
// is destroyed before the folder it reads.
struct Playing : ::testing::Test {
    Folder folder{"Play"};
    StoreFixture f;
    SessionStore& s = *f.store;
    void SetUp() override {
        folder.recording(storyMetadata());
        ASSERT_TRUE(f.openReady(folder.path));
        ASSERT_GT(s.duration(), 20);
    }
    // Waits until a playback pause is held, or the loop has ended.
    bool paused() {
        // This is also true once playback has stopped, so a loop that ends is not waited for in
        // vain. A test that needs a pause to be held has to check pauses or isPlaying itself.
        return f.releaseUntil([&] { return !f.port->pauses.empty() || !s.isPlaying(); });
    }
    bool showing(double elapsed) {
        // A store without a snapshot can report 0 elapsed, so the snapshot is asked for first, or
        // showing(0) could pass with nothing shown. The tolerance is for positions summed in
        // floating point.
        return f.releaseUntil([&] { return s.snapshot() && std::abs(s.elapsed() - elapsed) < 1e-9; });
    }
};

// The Overview's model comes with every snapshot the replay shows, made where the snapshot was.
TEST_F(Playing, TheOpenSeeksAndAWindowHandTheOverviewModelOfWhatTheyShow) {
    EXPECT_TRUE(handsTheShownModel(s)) << "the open";
    s.seek(10);
    ASSERT_TRUE(showing(10));
    EXPECT_TRUE(handsTheShownModel(s)) << "a seek";
    // The window leaves the position at 10, so showing(10) would be true at once; the wait looks
    // for a window in the snapshot instead.
    s.setWindow(WindowSelection::trailing(5));
    ASSERT_TRUE(f.releaseUntil([&] { return s.snapshot() && s.snapshot()->window; }));
    EXPECT_TRUE(handsTheShownModel(s)) << "a window";
}

// The open leaves nothing to play, so play first goes back to 0. A second play while a pause is
// held adds neither a pause nor a job; otherwise two loops would move one position.
TEST_F(Playing, PlayAtTheEndStartsAgainFromTheStartAndNeverTwice) {
    ASSERT_TRUE(s.atEnd());
    s.play();
    EXPECT_TRUE(s.isPlaying());
    ASSERT_TRUE(showing(0));
    ASSERT_TRUE(paused());
    s.play();
    QTest::qWait(0);
    EXPECT_EQ(f.port->pauses.size(), 1u);
    EXPECT_TRUE(f.port->jobs.empty());

    s.replaceSession(SessionStore::Live{});
    s.play();
    EXPECT_FALSE(s.isPlaying());
}

// A step is the time passed multiplied by the speed: 0.3 s at 10 gives 3, then 0.25 s at 2 adds
// 0.5 and gives 3.5. The speed is the one in force at waking, since 2 is set while the pause is
// already held.
TEST_F(Playing, TheSpeedAppliesToTheTimeThatReallyPassed) {
    s.play();
    ASSERT_TRUE(showing(0));
    s.setSpeed(10);
    ASSERT_TRUE(paused());
    f.port->wake(0.3); // the step's pause and a slow engine together
    ASSERT_TRUE(showing(3));
    ASSERT_TRUE(paused());
    s.setSpeed(2);
    f.port->wake(0.25);
    ASSERT_TRUE(showing(3.5));
    EXPECT_TRUE(s.isPlaying());
}

// At speed 100 a pause of 0.25 s is worth 25, so 10 becomes 35 and the next step would reach 60.
// The bounds on the duration ensure that the first step fits and the second overshoots, so it has
// to be cut to the end.
TEST_F(Playing, TheLastStepLandsOnTheEndAndStops) {
    s.seek(10);
    ASSERT_TRUE(showing(10));
    s.setSpeed(100);
    s.play();
    ASSERT_TRUE(paused());
    f.port->wake(0.25);
    ASSERT_TRUE(showing(35));
    ASSERT_TRUE(paused());
    ASSERT_GT(s.duration(), 35);
    ASSERT_LT(s.duration(), 60);
    f.port->wake(0.25);
    ASSERT_TRUE(f.releaseUntil([&] { return !s.isPlaying(); }));
    EXPECT_EQ(s.elapsed(), s.duration());
    EXPECT_TRUE(s.snapshot()->finished);
    EXPECT_TRUE(f.port->pauses.empty());
}

// Positions outside the recording are cut to its ends: -5 shows 0 and 1e6 shows the duration. A
// seek during playback stops it until the new position is shown, then playback goes on.
TEST_F(Playing, SeeksStayInsideTheRecordingAndResumePlayback) {
    s.seek(-5);
    ASSERT_TRUE(showing(0));
    s.seek(1e6);
    ASSERT_TRUE(showing(s.duration()));
    EXPECT_FALSE(s.isPlaying());

    s.seek(4);
    ASSERT_TRUE(showing(4));
    s.play();
    ASSERT_TRUE(paused());
    s.seek(12);
    EXPECT_FALSE(s.isPlaying());
    ASSERT_TRUE(showing(12));
    EXPECT_TRUE(s.isPlaying());
    // The end during playback shows the end, then plays again from the start.
    QSignalSpy shown(&s, &SessionStore::snapshotChanged);
    s.seekToEnd();
    ASSERT_TRUE(f.releaseUntil([&] { return shown.count() >= 2; }));
    EXPECT_EQ(s.elapsed(), 0);
    EXPECT_TRUE(s.isPlaying());
}

// A rebuild that is overtaken shows nothing, so the spy counts one snapshot for the first two
// windows and one more for the span and the seek together. The seek's snapshot still carries the
// span.
TEST_F(Playing, WindowRebuildsRunInOrderAndTheNewestWindowOrASeekWins) {
    QSignalSpy shown(&s, &SessionStore::snapshotChanged);
    s.setWindow(WindowSelection::trailing(10));
    s.setWindow(WindowSelection::trailing(20));
    const auto end = s.snapshot()->now;
    const auto start = s.snapshot()->start;
    ASSERT_TRUE(f.releaseUntil([&] { return s.snapshot()->window == WindowSelection::trailing(20).window(start, end); }));
    QTest::qWait(0);
    EXPECT_EQ(shown.count(), 1);

    s.setWindow(WindowSelection::span(2, 8));
    s.seek(15);
    ASSERT_TRUE(showing(15));
    QTest::qWait(0);
    EXPECT_EQ(shown.count(), 2);
    EXPECT_EQ(s.snapshot()->window, WindowSelection::span(2, 8).window(start, start + 15));

    // judgeSpan takes times on the recording's clock, while the selection holds offsets from its
    // start: start + 5 and start + 9 become 5 and 9.
    s.judgeSpan(start + 5, start + 9);
    EXPECT_EQ(s.window(), WindowSelection::span(5, 9));
}

// Running out while a recording is opened is said of the recording, never in the library's own
// words; a session.json of more values than a session writes is refused naming the file.
TEST(SessionStoreReplay, RunningOutIsSaidOfTheRecording) {
    // Turns an exception into a change of the parameters: the engine's open becomes one that
    // rethrows it. Both lambdas hold their own copy of the pointer, as the inner one runs after
    // this call has returned.
    const auto thrown = [](std::exception_ptr error) {
        return [error](SessionStore::Parameters& p) {
            p.engineOpen = [error](auto&&...) -> ReplayEngine::Opened { std::rethrow_exception(error); };
        };
    };
    std::string huge = "{\"tunes\": [0";
    // One value stands before the loop, so the list holds valueBudget + 1 numbers and passes the
    // budget by one.
    for (std::size_t k = 0; k < SessionDirectory::valueBudget; ++k) huge += ",0";
    huge += "]}";
    struct Case {
        const char* name;
        std::function<void(SessionStore::Parameters&)> adjust;
        std::string metadata; // written as session.json when not empty
        std::string expected;
    };
    const Case cases[] = {
        {"memory", thrown(std::make_exception_ptr(std::bad_alloc())), "", isolated("Hall") + " is too large to replay here."},
        {"a size past a container's", thrown(std::make_exception_ptr(std::length_error("vector::reserve"))), "",
         isolated("Hall") + " is too large to replay here."},
        {"no thread",
         thrown(std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)))),
         "", std::string(noThreadText)},
        {"a session.json past its budget", {}, huge,
         "session.json is too large to read here: it holds more than " + std::to_string(SessionDirectory::valueBudget) +
             " values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder("Hall");
        folder.recording(std::nullopt);
        if (!c.metadata.empty()) std::ofstream(folder.path / SessionDirectory::metadataName) << c.metadata;
        StoreFixture f(true, "/bin/true", c.adjust);
        f.store->open(folder.path);
        ASSERT_TRUE(f.releaseUntil([&] { return f.store->state().kind == State::Kind::failed; }));
        EXPECT_EQ(f.store->state().text, c.expected);
        EXPECT_EQ(f.store->state().text.find("bad_alloc"), std::string::npos);
    }
}

// A problem with tshark itself is put first, with the decode's error after it in brackets. With no
// such problem the error stands alone, and the StoreError here keeps its own text.
TEST(SessionStoreFailureText, NamesTheConfiguredOrTheInstalledTsharksProblem) {
    const auto failed = DecodeError::tsharkFailed(2, "tshark: a capture file could not be read");
    const std::string error = failed.what();
    auto sound = [](std::optional<std::string> path) {
        TsharkCheck check;
        check.path = path;
        check.versionLine = "TShark (Wireshark) 4.6.9 (v4.6.9)";
        return check;
    };
    EXPECT_EQ(openFailureText(failed, std::string("/nowhere/tshark"), sound), "No tshark at " + isolated("/nowhere/tshark") + ". (" + error + ")");
    EXPECT_EQ(openFailureText(failed, std::string("/bin/true"), sound), error);
    EXPECT_EQ(openFailureText(StoreError::noCapture("X"), std::nullopt, sound), StoreError::noCapture("X").text());

    Folder bin("bin");
    const auto script = bin.path / "tshark";
    // The temporary stream closes at the end of the statement. The script is then complete and no
    // longer open for writing, which matters because Linux refuses to run a file that is.
    std::ofstream(script) << "#!/bin/sh\necho 'TShark (Wireshark) 4.0.17 (Git v4.0.17 packaged as 4.0.17-0+deb12u1)'\n";
    fs::permissions(script, fs::perms::owner_all);
    auto real = [](std::optional<std::string> path) { return TsharkCheck::run(std::move(path)); };
    const auto problem = TsharkCheck::run(script.string()).installProblem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("4.0"), std::string::npos) << *problem;
    EXPECT_EQ(openFailureText(failed, script.string(), real), *problem + " (" + error + ")");
    EXPECT_EQ(openFailureText(DecodeError::unreadableLine("x\ty"), script.string(), real),
              *problem + " (" + DecodeError::unreadableLine("x\ty").what() + ")");
}

} // namespace
} // namespace veltrane
