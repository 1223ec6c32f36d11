// The export from a window end to end, through the real store, the replay engine and the pinned
// tshark: the demo's recording opened and exported, and a live session over the simulated sensor
// exported once it has finished and been judged. tshark reads the capture back; the report names
// the verdict the window shows.

#include "SessionWindow.hpp"

#include "AppSettings.hpp"
#include "SessionCommands.hpp"
#include "SettingsBackend.hpp"
#include "StoreRun.hpp"

#include "VeltraneKit/capturefiles/Tshark.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/hints/engine/JoinedRecording.hpp"
#include "VeltraneKit/live/runner/session/KitJoin.hpp"
#include "hints/facts/HintFacts.hpp"
#include "host/IdleSleep.hpp"
#include "host/Reaper.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/SimulatedSensorLink.hpp"

#include <QPointer>
#include <QTest>
#include "StorePort.hpp"


#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;

// Hands the live session a bare Token for its idle-sleep hold, whatever reason it is given, so the
// run always has a token to keep and no other hold is taken through this object.
class NoIdleSleep final : public IdleSleep {
public:
    std::unique_ptr<Token> hold(const std::string&) const override { return std::make_unique<Token>(); }
};

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, so a missing
// report shows up as a failed search in expectReadable and not as an error here.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class WindowExport : public ::testing::Test {
protected:
    void SetUp() override {
        // Looked up before anything is created: when the test is skipped here, root stays empty.
        // GoogleTest still runs TearDown after a skip.
        tshark = testing::pinnedTshark();
        if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
        // A writable array, because mkdtemp replaces the six X's in place.
        char pattern[] = "/tmp/veltrane-window-export-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        settings.setRecordingFolder(QString::fromStdString((root / "recordings").string()));
        fs::create_directories(root / "recordings");
    }
    void TearDown() override {
        // The window goes first, then the reaper and the thread pool are waited out, and only then
        // is the folder removed, so no job still running finds its files gone. After a skip the
        // pointer is null and the delete does nothing.
        delete window.data();
        Reaper::shared().drain();
        StorePort::qt()->waitForDone();
        if (!root.empty()) fs::remove_all(root);
    }

    // Fills in the tshark path and writesOutcome over whatever the caller set. Call it once per
    // test: TearDown deletes only the window held last.
    SessionWindow& open(SessionStore::Parameters p) {
        p.tsharkPath = *tshark;
        p.writesOutcome = true;
        SessionWindow::Hooks hooks;
        hooks.chooseExportFolder = [this](QWidget*, const QString& name) {
            return std::optional<fs::path>(root / "out" / name.toStdString());
        };
        hooks.reveal = [this](const fs::path& folder) { revealed.push_back(folder); };
        window = new SessionWindow(std::make_unique<SessionStore>(std::move(p)), settings, commands, std::move(hooks));
        window->resize(1000, 700);
        window->show();
        return *window;
    }

    // Exports through the window; the folder written, after its message was checked.
    fs::path exported() {
        window->exportReportAndCapture();
        // The export finishes while the event loop turns, so the message is polled for up to two
        // minutes. On a timeout the text is empty, the match fails and an empty path is returned.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->exportMessage().has_value(); }, 120000));
        const auto message = window->exportMessage().value_or(QString()).toStdString();
        std::smatch match;
        EXPECT_TRUE(std::regex_match(message, match,
                                     std::regex(std::string("Saved in \u2068(.*)\u2069") + R"(\. capture\.pcapng holds (\d+) frames, (\d+) of them truncated and (\d+) left out\.)")))
            << message;
        if (match.empty()) return {};
        frames = std::stoll(match[2]);
        // Exactly one reveal, of the folder the message names, so a test can export only once.
        EXPECT_EQ(revealed, std::vector<fs::path>{fs::path(match[1].str())});
        return match[1].str();
    }

    // What tshark reads of the export, and that the report names the verdict shown.
    void expectReadable(const fs::path& folder) {
        // One field per frame puts each frame on its own line, so counting newlines counts frames.
        const auto numbers = capturetest::tsharkOutput(
            *tshark, {"-r", (folder / "capture.pcapng").string(), "-T", "fields", "-e", "frame.number"});
        EXPECT_EQ(std::count(numbers.begin(), numbers.end(), '\n'), frames);
        EXPECT_GT(frames, 0);
        // The outcome of the snapshot on screen, whose verdict line the Overview shows.
        EXPECT_FALSE(window->verdict().isEmpty());
        const auto& shown = window->store().snapshot();
        // Ends only this helper, before the empty snapshot would be dereferenced; the calling test
        // goes on.
        ASSERT_TRUE(shown);
        const auto report = contents(folder / "report.md");
        EXPECT_NE(report.find("**Outcome: " + std::string(label(shown->report->outcome)) + ".**"), std::string::npos)
            << report;
    }

    std::optional<std::string> tshark;
    fs::path root;
    AppSettings settings{std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({})};
    SessionCommands commands;
    QPointer<SessionWindow> window;
    std::vector<fs::path> revealed;
    // Stays at -1 until a message has matched, a value no line count can equal.
    std::int64_t frames = -1;
};

TEST_F(WindowExport, TheDemoRecordingOpenedInAWindow) {
    const auto demo = root / "recordings" / "veltrane-demo";
    fs::create_directories(demo);
    const auto story = testing::RefusedJoinRecording::joinedStory("veltrane-demo");
    testing::writeJoinedRecording(story, demo);

    auto& w = open({});
    w.requestOpen(demo);
    // Waits for loading to end, not for ready, so a failed open stops the wait at once and the
    // next check prints its text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.store().state().kind != SessionStore::State::Kind::loading; }, 120000));
    ASSERT_EQ(w.store().state(), SessionStore::State::ready()) << w.store().state().text;
    const auto folder = exported();
    EXPECT_EQ(folder, root / "out" / "veltrane-demo-export");
    expectReadable(folder);
}

TEST_F(WindowExport, ASimulatedLiveSessionOnceFinishedAndJudged) {
    const auto kit = root / "kit";
    fs::create_directories(kit);
    // The kit has to be on disk before the simulated link below is made over it.
    testing::kitjoin::writeFolder(kit);
    auto clock = std::make_shared<SystemClock>();
    SessionStore::Parameters p;
    p.clock = clock;
    // Swaps only the idle-sleep service; the others reach the real live run as the store passed
    // them.
    p.runMake = [](SessionStart start, LiveRun::Services services) {
        services.idleSleep = std::make_shared<NoIdleSleep>();
        return StoreRun::live(std::move(start), std::move(services));
    };
    auto& w = open(std::move(p));
    auto& s = w.store();

    LiveOptions options(testing::kitjoin::client(), *clock);
    options.claim.session = "window-e2e";
    options.channel = SweepChannel{5180, 20, std::nullopt};
    options.sweepChannels = {{5180, 20, std::nullopt}, {5500, 20, std::nullopt}};
    SessionStart start(options, std::make_shared<SimulatedSensorLink>(kit, true, clock, 10), "simulated", true,
                       std::nullopt);
    // The recording folder's name returns in the proposed export name: "live" becomes
    // "live-export".
    start.record = root / "recordings" / "live";
    w.requestStart(std::move(start));
    ASSERT_EQ(s.mode(), SessionStore::Mode::live);
    // Past one second of capture before the stop, so that there is something to export.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.isCapturing() && s.duration() > 1; }, 120000));
    EXPECT_FALSE(s.canExport());
    s.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.canExport(); }, 120000));
    const auto folder = exported();
    EXPECT_EQ(folder, root / "out" / "live-export");
    expectReadable(folder);
}

} // namespace
} // namespace veltrane
