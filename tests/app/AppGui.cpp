// The application as a person uses it, on the real application objects found by object name: a
// live session on the bundled demo from "New Session…" to Stop, its recording listed in a new
// window and opened there; and the entry's own rules (windows, release loop, appearance, outside
// text shown as written). Each step's window is saved as a PNG under the run's shots folder.

#include "AppGuiSupport.hpp"
#include "host/IsolatedText.hpp"

#include "SessionWindow.hpp"
#include "HouseControls.hpp"
#include "SettingsView.hpp"
#include "InUse.hpp"
#include "NewSessionModel.hpp"
#include "NewSessionSheet.hpp"
#include "LeavingBar.hpp"
#include "Panes.hpp"
#include "PlaybackControls.hpp"
#include "HouseControls.hpp"
#include <QToolButton>
#include "SessionDetail.hpp"
#include "SessionView.hpp"
#include "StartRecordings.hpp"
#include "StartView.hpp"
#include "Environment.hpp"
#include "host/Reaper.hpp"
#include "kit/Processes.hpp"
#include "VeltraneApp.hpp"
#include "probes/MacRadios.hpp"
#include "support/AsWritten.hpp"

#include "VeltraneKit/hints/engine/JoinedRecording.hpp"
#include "overview/OverviewModel.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"
#include "snapshot/build/ReplayEngine.hpp"
#include "snapshot/Format.hpp"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <cstdio>
#include <fstream>
#include <string>

namespace veltrane {
namespace {

using apptest::shoot;

// A feed that answers with an old release and counts its calls.
class CountingFeed final : public ReleaseFeed {
public:
    LatestRelease latest(std::stop_token) const override {
        ++calls;
        return {"0.0.1", "old", "https://example.invalid/veltrane-0.0.1"};
    }
    mutable std::atomic<int> calls{0};
};

template <class T>
T* child(QWidget& window, const char* name) {
    auto* found = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

struct App {
    std::shared_ptr<CountingFeed> feed = std::make_shared<CountingFeed>();
    std::filesystem::path picked;
    std::unique_ptr<VeltraneApp> app;

    explicit App(const std::filesystem::path& recordings, std::optional<std::filesystem::path> demo = {},
                 QStringList commandLine = {}) {
        VeltraneApp::Services services;
        QStringList arguments{QStringLiteral("-recordingFolder"), QString::fromStdString(recordings.string())};
        if (demo) arguments << QStringLiteral("-simulatedSession") << QString::fromStdString(demo->string());
        services.arguments = ArgumentDomain::parse(arguments);
        services.feed = feed;
        services.version = "0.1.0";
        services.pickFolder = [this](QWidget*) { return std::optional<std::filesystem::path>(picked); };
        services.commandLine = commandLine;
        app = std::make_unique<VeltraneApp>(std::move(services));
    }
};

// "Open Recording…" clicked in the start window, and `folder` chosen in the picker.
void openThroughThePicker(QWidget& window, App& app, const std::filesystem::path& folder) {
    app.picked = folder;
    auto* open = window.findChild<QAbstractButton*>(QStringLiteral("openRecording"));
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
}

// "New Session…" as a person fills the sheet: sensor-only, once the simulated sensor and the decoder
// check have passed, the demo's client and its channel typed, and the label; then Return.
void startFromSheet(SessionWindow& window, const QString& label = QStringLiteral("ticket 4711")) {
    window.newSession();
    auto* sheet = qobject_cast<NewSessionSheet*>(window.newSessionSheet());
    ASSERT_TRUE(sheet) << "New Session opens the sheet";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    auto& model = sheet->model();
    EXPECT_FALSE(model.useMist()) << "without Mist set up the sheet opens in sensor-only mode";
    ASSERT_TRUE(sheet->macField());
    // The checks turn green: the simulated sensor and the pinned tshark.
    QTRY_VERIFY_WITH_TIMEOUT(model.sensorLine().ok == true, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(model.tshark().has_value(), 30000);
    EXPECT_EQ(model.tshark()->problem(), std::nullopt);
    QTest::keyClicks(sheet->macField(), QStringLiteral("02:cc:dd:ee:00:01"));
    auto* channel = sheet->findChild<QLineEdit*>(QStringLiteral("channelEntry.field"));
    ASSERT_TRUE(channel);
    QTest::keyClicks(channel, QStringLiteral("36"));
    auto* labelField = sheet->findChild<QLineEdit*>(QStringLiteral("labelField"));
    ASSERT_TRUE(labelField);
    QTest::keyClicks(labelField, label);
    EXPECT_TRUE(sheet->footer()->start()->isEnabled()) << model.problem().value_or(model.startStatus());
    shoot(*sheet, "new-session-sheet");
    QTest::keyClick(labelField, Qt::Key_Return);
}

// The verdict line a recording gives when opened through the replay engine on its own.
std::string replayedVerdict(const std::filesystem::path& folder) {
    const auto opened =
        ReplayEngine::open(folder, apptest::tshark(), true, HintConfiguration::defaults());
    return verdictLine(OverviewModel::build(opened.snapshot, nullptr)).toStdString();
}

TEST(AppMainJob, TheDemoRunsLiveToAVerdictThatItsRecordingGivesAgain) {
    if (apptest::tshark().empty()) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const auto demo = VeltraneApp::demoFolder();
    ASSERT_TRUE(demo) << "no demo recording beside the program";
    const auto recordings = apptest::recordings();
    App a(recordings, *demo);
    auto* first = a.app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    shoot(*first, "1-started");

    // The numbers of the files the session writes are the C library's.
    EXPECT_EQ(std::stod("2.5"), 2.5);
    char formatted[16];
    std::snprintf(formatted, sizeof formatted, "%.1f", 2.5);
    EXPECT_STREQ(formatted, "2.5");

    ASSERT_TRUE(child<QAbstractButton>(*first, "newSession"));
    startFromSheet(*first);
    QTRY_VERIFY_WITH_TIMEOUT(stateText(first->store()).startsWith(QStringLiteral("Live: ")), 30000);
    EXPECT_FALSE(first->newSessionSheet()) << "the sheet goes once the session starts";
    QTRY_VERIFY_WITH_TIMEOUT(!first->verdict().isEmpty(), 120000);
    shoot(*first, "2-live");

    // Stopped at the end of the demo, when every frame has been recorded.
    auto& store = first->store();
    QTRY_VERIFY_WITH_TIMEOUT(store.duration() >= testing::RefusedJoinRecording::span - 2, 180000);
    // The live controls' Stop, wherever the toolbar puts it.
    QPushButton* stop = nullptr;
    for (auto* button : first->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Stop") && button->isVisible()) stop = button;
    ASSERT_TRUE(stop);
    ASSERT_TRUE(stop->isEnabled());
    QTest::mouseClick(stop, Qt::LeftButton);
    const auto settled = [&] {
        const auto* live = store.liveSession();
        const auto* judged = live ? std::get_if<SessionStore::Judged>(&live->stage) : nullptr;
        return judged && !judged->judging && store.live() && store.live()->phase.is<LiveState::Phase::Finished>() &&
               !store.live()->judgingRecording && live->state && judged->analysis == live->state->finished;
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 180000);
    QTest::qWait(0);
    const QString finished = first->verdict();
    const QString finishedState = stateText(store);
    // Once finished, Stop is gone from the controls or at least cannot be pressed.
    EXPECT_FALSE(stop->isVisible() && stop->isEnabled());
    shoot(*first, "3-finished");
    ASSERT_TRUE(store.live() && store.live()->record);
    const auto record = *store.live()->record;
    EXPECT_EQ(record.parent_path(), recordings);
    EXPECT_EQ(finished.toStdString(), replayedVerdict(record));
    EXPECT_TRUE(finished.contains(QStringLiteral("AP side"))) << finished.toStdString();
    // The recording names the client and the label typed into the sheet.
    const auto metadata = SessionDirectory(record).readMetadata();
    ASSERT_TRUE(metadata);
    ASSERT_FALSE(metadata->clients.empty());
    EXPECT_EQ(metadata->clients.front().address, MACAddress(0x02ccddee0001));
    EXPECT_EQ(metadata->label, std::optional<std::string>("ticket 4711"));

    // A new window lists the new recording and opens it.
    const auto before = a.app->windows().size();
    a.app->commands().action(SessionCommands::Command::newWindow)->trigger();
    ASSERT_EQ(a.app->windows().size(), before + 1);
    auto* second = a.app->windows().back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    ASSERT_TRUE(second->startView());
    QTRY_VERIFY_WITH_TIMEOUT(!second->startView()->recordings().empty(), 10000);
    EXPECT_EQ(second->startView()->recordings()[0]->url, record);
    shoot(*second, "4-new-window");
    a.picked = record;
    auto* open = child<QAbstractButton>(*second, "openRecording");
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(second->verdict(), finished, 120000);
    const QString reopenedState = stateText(second->store());
    shoot(*second, "5-reopened");

    // What the run read, with the recording's name (its date and time) left out, for the run under
    // another locale to compare with; and the verdict for whoever runs the demo.
    const QString name = QString::fromStdString(record.filename().string());
    apptest::recordTexts({finished, QString(finishedState).replace(name, QStringLiteral("<recording>")),
                          QString(reopenedState).replace(name, QStringLiteral("<recording>"))});
    std::printf("Verdict: %s\n", finished.toUtf8().constData());
    std::fflush(stdout);
    first->close();
    second->close();
    QTRY_VERIFY(a.app->windows().empty());
}

TEST(AppEntry, TwoWindowsHaveTheirOwnStoresOverOneSettingsAndOneReleaseLoop) {
    const auto recordings = apptest::scratch("two-windows");
    App a(recordings);
    auto* first = a.app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    a.app->commands().action(SessionCommands::Command::newWindow)->trigger();
    ASSERT_EQ(a.app->windows().size(), 2u);
    auto* second = a.app->windows().back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    EXPECT_NE(&first->store(), &second->store());
    EXPECT_EQ(&first->settings(), &second->settings());
    EXPECT_EQ(&first->settings(), &a.app->settings());
    // The start windows read the one release checker.
    EXPECT_EQ(updateChecker(second->startView()), &a.app->updates());
    EXPECT_TRUE(a.app->updates().running());
    QTRY_COMPARE(a.feed->calls.load(), 1);
    QTRY_VERIFY(std::holds_alternative<UpdateChecker::UpToDate>(a.app->updates().state()));
    // Without a simulated session the sheet opens over the settings' sensor; Escape closes it.
    first->newSession();
    auto* sheet = qobject_cast<NewSessionSheet*>(first->newSessionSheet());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // The sensor check over ssh ends before the sheet does, leaving no child behind.
    QTRY_VERIFY_WITH_TIMEOUT(sheet->model().sensorLine().ok.has_value(), 30000);
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!first->newSessionSheet());
    EXPECT_EQ(first->store().state(), SessionStore::State::empty());
    // Close acts on the active window.
    a.app->commands().activeWindow = [second] { return second; };
    a.app->commands().action(SessionCommands::Command::close)->trigger();
    QTRY_COMPARE(a.app->windows().size(), 1u);
    EXPECT_EQ(a.app->windows().front(), first);
    EXPECT_EQ(a.feed->calls.load(), 1);
    shoot(*first, "entry-one-window");
}

TEST(AppEntry, EachStoreGetsTheEntrysArgumentsAndThisComputersRadios) {
    App a(apptest::scratch("arguments"));
    const auto p = a.app->storeParameters();
    EXPECT_FALSE(p.tsharkPath);
    EXPECT_TRUE(p.writesOutcome);
    EXPECT_TRUE(p.clock);
    EXPECT_TRUE(p.flow);
    ASSERT_TRUE(p.tsharkCheck);
    EXPECT_NE(a.app->storeParameters().clock, p.clock) << "a clock per window";
    ASSERT_TRUE(p.macWiFi);
    if (MacRadios::current()) GTEST_SKIP() << "this machine has a Wi-Fi device";
    EXPECT_FALSE(p.macWiFi().has_value());
}

TEST(AppEntry, TheReleaseLoopNeedsAVersion) {
    VeltraneApp::Services services;
    services.arguments = ArgumentDomain::parse({});
    auto feed = std::make_shared<CountingFeed>();
    services.feed = feed;
    VeltraneApp app(std::move(services));
    auto* window = app.newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_FALSE(app.updates().running());
    EXPECT_EQ(feed->calls.load(), 0);
}

TEST(AppEntry, TheAppearanceIsOnBeforeTheFirstWindowAndFollowsTheSettingsWindow) {
    {
        QSettingsBackend().setValue(QStringLiteral("appearance"), QStringLiteral("dark"));
        App a(apptest::scratch("appearance-dark"));
        EXPECT_EQ(appliedAppearance(), Appearance::dark);
        auto* settings = a.app->showSettings();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
        EXPECT_EQ(a.app->showSettings(), settings) << "a second settings window";
        auto* choice = settings->findChild<HousePicker*>(QStringLiteral("appearance"));
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->selection().toString(), QStringLiteral("dark"));
        shoot(*settings, "settings-dark");
        choice->setSelection(QStringLiteral("light"));
        EXPECT_EQ(appliedAppearance(), Appearance::light);
        QTRY_COMPARE(settings->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        // Saved on the settings' own thread: the file has it soon after.
        QTRY_COMPARE(QSettingsBackend().value(QStringLiteral("appearance")).toString(), QStringLiteral("light"));
        shoot(*settings, "settings-light");
        settings->close();
    }
    {
        // "system" is put on with the first window even when something else is on by then.
        QSettingsBackend().setValue(QStringLiteral("appearance"), QStringLiteral("system"));
        App a(apptest::scratch("appearance-system"));
        applyAppearance(Appearance::dark);
        auto* window = a.app->newWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(appliedAppearance(), Appearance::system);
        applyAppearance(Appearance::dark);
        a.app->newWindow();
        EXPECT_EQ(appliedAppearance(), Appearance::dark) << "the initial value is put on once";
    }
    QSettingsBackend().remove(QStringLiteral("appearance"));
    applyAppearance(Appearance::system);
}

TEST(AppEntry, ARecordingsLabelShowsAsWritten) {
    const auto recordings = apptest::scratch("labels");
    // A folder's name is outside text too: it shows in the recording's tooltip.
    const std::pair<const char*, const char*> folders[] = {
        {"2026-01-01-1000-a", "<b>x</b>"}, {"2026-01-02-1000-b", nullptr}, {"2026-01-04-1000-<b>y<b>", nullptr}};
    double started = 1767261600;
    for (const auto& [name, label] : folders) {
        const auto folder = recordings / name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / RecordingReservation::markerName).put('\n');
        SessionMetadata metadata;
        metadata.started = started;
        started += 86400;
        if (label) metadata.label = label;
        SessionDirectory(folder).writeMetadata(metadata);
    }
    // A folder with a session.json is a recording, whether this application's marker is there or not.
    std::filesystem::create_directories(recordings / "2026-01-03-1000-other");
    SessionMetadata other;
    other.started = started;
    SessionDirectory(recordings / "2026-01-03-1000-other").writeMetadata(other);

    App a(recordings);
    auto* window = a.app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(window->startView());
    QTRY_COMPARE(window->findChildren<RecentCard*>().size(), 4);
    std::vector<QString> heads;
    for (auto* card : window->findChildren<RecentCard*>()) heads.push_back(card->headText());
    EXPECT_EQ(heads, (std::vector<QString>{QStringLiteral("2026-01-03-1000-other"), QStringLiteral("2026-01-04-1000-<b>y<b>"),
                                           QStringLiteral("2026-01-02-1000-b"), QStringLiteral("<b>x</b>")}));
    // Every label and tooltip of the window that carries one of them shows it as written.
    EXPECT_TRUE(testing::carriersOf(*window, QStringLiteral("<b>x</b>")).contains(QStringLiteral("label line")));
    EXPECT_TRUE(testing::carriersOf(*window, QStringLiteral("<b>y<b>")).contains(QStringLiteral("recentCard tooltip")));
    shoot(*window, "labels");
}

// A recording of the demo's story, written by the test kit as the demo generator writes it.
std::filesystem::path kitRecording(const std::string& name) {
    const auto folder = apptest::scratch(name);
    const auto story = testing::RefusedJoinRecording::joinedStory("veltrane-demo");
    testing::writeJoinedRecording(story, folder);
    return folder;
}

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Every folder the command line names gets a window of its own, shown, once however often it is
// named: a recording replays, two copies of the demo recording replay side by side, and a name that
// is no folder, or names nothing, says so in its window. Nothing of it is looked at on the main
// thread. Offscreen and on X (the xcb run of this program).
TEST(AppEndToEnd, TheCommandLinesFoldersOpenInAWindowEachAndOnce) {
    if (apptest::tshark().empty()) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const auto demo = VeltraneApp::demoFolder();
    ASSERT_TRUE(demo) << "the demo recording lies beside the program";
    const auto a = kitRecording("line-a");
    const auto copies = apptest::scratch("line-demos");
    const auto first = copies / "Demo", second = copies / "Demo copy";
    std::filesystem::copy(*demo, first, std::filesystem::copy_options::recursive);
    std::filesystem::copy(*demo, second, std::filesystem::copy_options::recursive);
    const auto file = a / "capA.pcap";
    const auto missing = copies / "no such folder";
    const auto recordings = apptest::scratch("line-recordings");
    const auto q = [](const std::filesystem::path& path) { return QString::fromStdString(path.string()); };
    // "-recordingFolder <folder>" names a folder too, which is not one to open.
    App app(recordings, std::nullopt,
            {QStringLiteral("-recordingFolder"), q(recordings), q(a), q(file), q(missing), q(a) + "/", q(first), q(second),
             q(first)});
    auto* window = app.app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTRY_COMPARE_WITH_TIMEOUT(app.app->windows().size(), 5u, 10000);
    const auto windows = app.app->windows();
    for (auto* shown : windows) EXPECT_TRUE(QTest::qWaitForWindowExposed(shown)) << shown->windowTitle().toStdString();
    using State = SessionStore::State;
    const std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> expected{
        {a, std::nullopt},
        {file, isolated(file.string()) + " is a file, not a folder"},
        {missing, "The folder " + isolated(missing.string()) + " does not exist"},
        {first, std::nullopt},
        {second, std::nullopt},
    };
    for (std::size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(expected[i].first.string());
        auto& store = windows[i]->store();
        const auto& failure = expected[i].second;
        QTRY_VERIFY_WITH_TIMEOUT(store.state().kind == (failure ? State::Kind::failed : State::Kind::ready), 120000);
        if (failure) {
            EXPECT_EQ(store.state(), State::failed(*failure));
        } else {
            EXPECT_EQ(store.directory(), expected[i].first);
        }
    }
    const auto& inUse = RecordingsInUse::shared();
    EXPECT_TRUE(inUse.inUse(a));
    EXPECT_TRUE(inUse.inUse(first));
    EXPECT_TRUE(inUse.inUse(second));
    shoot(*windows[2], "line-missing-folder");
    shoot(*windows[4], "line-second-demo");
    auto& commands = app.app->commands();
    commands.activeWindow = [&] { return windows[4]; };
    commands.refresh();
    EXPECT_TRUE(commands.action(SessionCommands::Command::copySummary)->isEnabled());
    // Ctrl+W closes the active window and takes it out of the registry.
    auto* close = commands.action(SessionCommands::Command::close);
    EXPECT_EQ(close->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
    close->trigger();
    QTRY_COMPARE(app.app->windows().size(), 4u);
    EXPECT_FALSE(inUse.inUse(second));
    EXPECT_TRUE(inUse.inUse(first));
    commands.activeWindow = nullptr;
}

TEST(AppEndToEnd, ARecordingOpensThroughThePickerAndPlaysToItsEnd) {
    if (apptest::tshark().empty()) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const auto folder = kitRecording("picked");
    App app(apptest::scratch("picked-recordings"));
    auto* window = app.app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    openThroughThePicker(*window, app, folder);
    auto* decoding = window->findChild<QLabel*>(QStringLiteral("loadingText"));
    ASSERT_TRUE(decoding);
    EXPECT_EQ(decoding->text(), QStringLiteral("Decoding \u2068picked\u2069 with tshark…"));
    QTRY_VERIFY_WITH_TIMEOUT(window->sessionView(), 120000);
    auto& store = window->store();
    ASSERT_TRUE(store.snapshot());
    const auto blamed = (*store.snapshot()).report->outcome;
    auto* pane = window->sessionView()->detail()->content();
    ASSERT_TRUE(pane);
    EXPECT_EQ(Environment::verdictOutcome(pane), blamed);
    EXPECT_TRUE(window->verdict().contains(QStringLiteral("AP side"))) << window->verdict().toStdString();
    shoot(*window, "picked-ready");
    auto* controls = qobject_cast<PlaybackControls*>(window->sessionView()->controls()->controls());
    ASSERT_TRUE(controls);
    const QString length = QString::fromStdString(Format::duration(store.duration()));
    store.setSpeed(100);
    EXPECT_EQ(controls->speedPicker()->label(), QStringLiteral("100×"));
    QTest::mouseClick(controls->backButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(store.elapsed() < 1, 60000);
    QTest::mouseClick(controls->playButton(), Qt::LeftButton);
    ASSERT_TRUE(store.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!store.isPlaying(), 120000);
    EXPECT_EQ(controls->positionText(), length + QStringLiteral(" / ") + length);
    window->close();
}

// A recording folder is outside input: a status file that is a FIFO held the replay's reader in
// its open for ever, and the window on "Decoding…". It shows why the recording cannot be opened.
TEST(AppEndToEnd, ARecordingWhoseStatusFileIsAFIFOShowsWhyAtOnce) {
    if (apptest::tshark().empty()) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const auto folder = kitRecording("fifo");
    const auto status = folder / "capA.status";
    std::filesystem::remove(status);
    ASSERT_EQ(::mkfifo(status.c_str(), 0644), 0);
    // Should a reader wait on it after all, a writer's end lets it go, so that the test ends.
    struct Release {
        std::filesystem::path fifo;
        ~Release() {
            for (int i = 0; i < 50; ++i) {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
                QTest::qWait(20);
            }
        }
    } release{status};
    App app(apptest::scratch("fifo-recordings"));
    auto* window = app.app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    openThroughThePicker(*window, app, folder);
    auto& store = window->store();
    QTRY_VERIFY_WITH_TIMEOUT(store.state().kind == SessionStore::State::Kind::failed, 30000);
    const std::string said = isolated(status.string()) + " could not be read: it is a FIFO, not a file";
    EXPECT_EQ(store.state().text, said);
    QStringList texts;
    for (auto* label : window->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QString::fromStdString(said))) << texts.join(" | ").toStdString();
    shoot(*window, "fifo-failure");
}

// Outside text in the whole window, as a person meets it: a recording whose SSID, label, folder
// name, AP names and Mist site say markup, hold an "&" and the title's "[*]", opened and each pane
// and tab shown, then the settings window over a recordings folder named so too. Every label,
// tooltip, button and menu that carries one of the texts shows it as written, the places named
// here among them, and the title reads the label as written.
TEST(AppEndToEnd, EveryPaneAndTheSettingsShowOutsideTextAsWritten) {
    if (apptest::tshark().empty()) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const QString ssid = QStringLiteral("<b>Cafe  &Guest</b>");
    const QString label = QStringLiteral("<i>Lab [*] &Co</i>");
    const QString folderName = QStringLiteral("2026-12-28 <u>R&D</u>");
    const QString ap1 = QStringLiteral("<s>Hall&1</s>");
    const QString ap2 = QStringLiteral("<s>Hall&2</s>");
    const QString site = QStringLiteral("<b>Site&X</b>");
    const QString recordingsName = QStringLiteral("<i>recordings&1</i>");

    const auto recordings = apptest::scratch("outside") / recordingsName.toStdString();
    const auto folder = recordings / folderName.toStdString();
    std::filesystem::create_directories(folder);
    using Story = testing::RefusedJoinRecording;
    testing::writeJoinedRecording(Story::joinedStory(ssid.toStdString()), folder);
    {
        const SessionDirectory directory(folder);
        auto metadata = *directory.readMetadata();
        metadata.aps = std::vector<SessionMetadata::AP>{{Story::ap1(), ap1.toStdString(), std::nullopt, std::nullopt},
                                                        {Story::ap2(), ap2.toStdString(), std::nullopt, std::nullopt}};
        metadata.site = site.toStdString();
        directory.writeMetadata(metadata);
        directory.setLabel(label.toStdString());
    }
    App app(recordings);
    auto* window = app.app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    app.picked = folder;
    QTest::mouseClick(child<QAbstractButton>(*window, "openRecording"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window->sessionView(), 120000);

    const QStringList outside{ssid, label, folderName, ap1, ap2, site};
    // Per text, the carriers seen over all the panes and tabs.
    std::map<QString, QStringList> seen;
    const auto walk = [&](const QString& place) {
        QApplication::processEvents();
        // The pages a tab put aside go first: what is walked is what shows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window->grab(); // laid out and painted as shown
        for (const QString& text : outside) {
            SCOPED_TRACE(place.toStdString() + ", " + text.toStdString());
            const auto found = testing::carriersOf(*window, text);
            for (const auto& carrier : found) seen[text] << place + ": " + carrier;
        }
    };
    auto& panes = window->sessionView()->panes();
    auto& commands = app.app->commands();
    commands.activeWindow = [&] { return window; };
    for (const Pane pane : Panes::all) {
        commands.refresh();
        commands.paneAction(pane)->trigger();
        QTRY_COMPARE(panes.pane(), pane);
        const QString name = QString::fromUtf8(rawValue(pane).data(), qsizetype(rawValue(pane).size()));
        const auto eachTab = [&](auto PaneTabs::*member) {
            using Tab = std::remove_cvref_t<decltype(panes.tabs().*member)>;
            for (const Tab tab : TabCases<Tab>::all) {
                PaneTabs tabs = panes.tabs();
                tabs.*member = tab;
                panes.setTabs(tabs);
                walk(name + " " + QString::fromUtf8(title(tab).data(), qsizetype(title(tab).size())));
            }
        };
        switch (pane) {
        case Pane::overview: walk(name); break;
        case Pane::timeline: eachTab(&PaneTabs::timeline); break;
        case Pane::client: eachTab(&PaneTabs::client); break;
        case Pane::surroundings: eachTab(&PaneTabs::surroundings); break;
        case Pane::link: eachTab(&PaneTabs::link); break;
        case Pane::capture: eachTab(&PaneTabs::capture); break;
        }
        shoot(*window, QStringLiteral("outside-") + name);
    }
    commands.activeWindow = nullptr;
    // The places a person reads them in. The other panes of this build hold none of them as text
    // of their own (their tables and the path paint what they show), nor the folder's name and
    // the site, which are walked all the same.
    const std::vector<std::pair<QString, QString>> named{
        {ssid, QStringLiteral("overview: readoutLabel line")},
        {ssid, QStringLiteral("timeline Story: lineText")},
        {ap1, QStringLiteral("timeline Story: lineText")},
    };
    for (const auto& [text, carrier] : named)
        EXPECT_TRUE(seen[text].contains(carrier)) << text.toStdString() << " not in " << carrier.toStdString() << ", only in "
                                                  << seen[text].join(", ").toStdString();
    EXPECT_EQ(testing::shownTitle(*window).toStdString(), label.toStdString());

    auto* settings = app.app->showSettings();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    QApplication::processEvents();
    const QStringList inSettings = testing::carriersOf(*settings, recordingsName);
    for (const char* carrier : {"recordingFolder line", "recordingFolder tooltip"})
        EXPECT_TRUE(inSettings.contains(QString::fromLatin1(carrier))) << carrier << " not among " << inSettings.join(", ").toStdString();
    shoot(*settings, "outside-settings");
    settings->close();
    window->close();
    // The settings window's tshark check runs a child: it ends before the next test looks.
    QTRY_VERIFY_WITH_TIMEOUT(testkit::childProcesses().empty(), 30000);
}

TEST(AppEndToEnd, ALiveSessionClosedWhileCapturingStopsFirstAndLeavesNothing) {
    if (apptest::tshark().empty()) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const auto demo = VeltraneApp::demoFolder();
    ASSERT_TRUE(demo) << "no demo recording beside the program";
    ASSERT_TRUE(testkit::childProcesses().empty()) << "a child from an earlier test";
    App app(apptest::scratch("closing-recordings"), *demo);
    QPointer<SessionWindow> window = app.app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Reaper::shared().drain();
    const auto threadsBefore = threadCount();
    startFromSheet(*window);
    auto& store = window->store();
    QTRY_VERIFY_WITH_TIMEOUT(store.isCapturing(), 60000);
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(window->question());
    shoot(*window->question(), "closing-question");
    auto* stop = window->question()->findChild<QPushButton*>(QStringLiteral("stopAndLeave"));
    ASSERT_TRUE(stop);
    QTest::mouseClick(stop, Qt::LeftButton);
    auto* bar = window->sessionView()->detail()->leavingBar();
    if (store.holdsSensor()) {
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->text(), QStringLiteral("Closing once the radios have stopped."));
        shoot(*window, "closing-bar");
    }
    QTRY_VERIFY_WITH_TIMEOUT(!window, 60000);
    EXPECT_TRUE(app.app->windows().empty());
    QTRY_VERIFY_WITH_TIMEOUT(testkit::childProcesses().empty(), 30000);
    Reaper::shared().drain();
    // The pool's idle threads go within half a minute.
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, 60000);
}

TEST(AppEndToEnd, AQuitWhileCapturingAsksAndGoesAheadOnceTheSessionHasStopped) {
    if (apptest::tshark().empty()) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const auto demo = VeltraneApp::demoFolder();
    ASSERT_TRUE(demo) << "no demo recording beside the program";
    App app(apptest::scratch("quitting-recordings"), *demo);
    QPointer<SessionWindow> window = app.app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    startFromSheet(*window);
    auto& store = window->store();
    QTRY_VERIFY_WITH_TIMEOUT(store.isCapturing(), 60000);
    EXPECT_TRUE(store.holdsSensor());
    EXPECT_TRUE(SensorInUse::shared().holding().empty()) << "a simulated sensor is held by no window";
    auto* quit = app.app->commands().action(SessionCommands::Command::quit);
    EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    quit->trigger();
    ASSERT_TRUE(window->question()) << "the quit is held";
    EXPECT_EQ(store.state(), SessionStore::State::ready());
    QTest::mouseClick(window->question()->findChild<QPushButton*>(QStringLiteral("stopAndLeave")), Qt::LeftButton);
    if (store.holdsSensor()) {
        auto* bar = window->sessionView()->detail()->leavingBar();
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->text(), QStringLiteral("Quitting once the radios have stopped."));
    }
    // Once the sensor is let go the quit is asked again, goes ahead and ends the session.
    QTRY_VERIFY_WITH_TIMEOUT(store.state() == SessionStore::State::empty(), 60000);
    EXPECT_FALSE(store.liveSession());
    window->close();
    QTRY_VERIFY(!window);
}

} // namespace
} // namespace veltrane
