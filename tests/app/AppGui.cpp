// The application as a person uses it, on the real application objects found by object name: a
// live session on the bundled demo from "New Session…" to Stop, its recording listed in a new
// window and opened there; and the entry's own rules (windows, release loop, appearance, outside
// text shown as written). Each step's window is saved as a PNG under the run's shots folder.

#include "AppGuiSupport.hpp"

#include "WindowFileMenu.hpp"
#include "SessionWindow.hpp"
#include "HouseControls.hpp"
#include "SettingsView.hpp"
#include "VeltraneApp.hpp"
#include "probes/MacRadios.hpp"

#include "VeltraneKit/hints/engine/RefusedJoinRecording.hpp"
#include "overview/OverviewModel.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"
#include "snapshot/build/ReplayEngine.hpp"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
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

QString text(QWidget& window, const char* name) {
    auto* label = child<QLabel>(window, name);
    return label ? label->text() : QString();
}

struct App {
    std::shared_ptr<CountingFeed> feed = std::make_shared<CountingFeed>();
    std::filesystem::path picked;
    std::unique_ptr<VeltraneApp> app;

    explicit App(const std::filesystem::path& recordings, std::optional<std::filesystem::path> demo = {}) {
        VeltraneApp::Services services;
        QStringList arguments{QStringLiteral("-recordingFolder"), QString::fromStdString(recordings.string())};
        if (demo) arguments << QStringLiteral("-simulatedSession") << QString::fromStdString(demo->string());
        services.arguments = ArgumentDomain::parse(arguments);
        services.feed = feed;
        services.version = "0.1.0";
        services.pickFolder = [this](QWidget*) { return std::optional<std::filesystem::path>(picked); };
        app = std::make_unique<VeltraneApp>(std::move(services));
    }
};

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

    first->commands().newSession()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(text(*first, "stateLine").startsWith(QStringLiteral("Live: ")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!text(*first, "verdictLine").isEmpty(), 120000);
    shoot(*first, "2-live");

    // Stopped at the end of the demo, when every frame has been recorded.
    auto& store = first->store();
    QTRY_VERIFY_WITH_TIMEOUT(store.duration() >= testing::RefusedJoinRecording::span - 2, 180000);
    auto* stop = child<QPushButton>(*first, "stopButton");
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
    const QString finished = text(*first, "verdictLine");
    const QString finishedState = text(*first, "stateLine");
    EXPECT_FALSE(stop->isEnabled());
    shoot(*first, "3-finished");
    ASSERT_TRUE(store.live() && store.live()->record);
    const auto record = *store.live()->record;
    EXPECT_EQ(record.parent_path(), recordings);
    EXPECT_EQ(finished.toStdString(), replayedVerdict(record));
    EXPECT_TRUE(finished.contains(QStringLiteral("AP side"))) << finished.toStdString();

    // A new window lists the new recording and opens it.
    const auto before = a.app->windows().size();
    first->commands().newWindow()->trigger();
    ASSERT_EQ(a.app->windows().size(), before + 1);
    auto* second = a.app->windows().back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    auto* list = child<QListWidget>(*second, "sessionList");
    ASSERT_TRUE(list);
    ASSERT_GE(list->count(), 1);
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString().toStdString(), record.string());
    shoot(*second, "4-new-window");
    a.picked = record;
    second->commands().openRecording()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(text(*second, "verdictLine"), finished, 120000);
    const QString reopenedState = text(*second, "stateLine");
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
    first->commands().newWindow()->trigger();
    ASSERT_EQ(a.app->windows().size(), 2u);
    auto* second = a.app->windows().back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    EXPECT_NE(&first->store(), &second->store());
    EXPECT_EQ(&first->settings(), &second->settings());
    EXPECT_EQ(&first->settings(), &a.app->settings());
    EXPECT_TRUE(a.app->updates().running());
    QTRY_COMPARE(a.feed->calls.load(), 1);
    QTRY_VERIFY(std::holds_alternative<UpdateChecker::UpToDate>(a.app->updates().state()));
    // Without a simulated session there is no sensor form to start from yet.
    EXPECT_FALSE(first->commands().newSession()->isEnabled());
    // Close acts on its own window.
    second->commands().close()->trigger();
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
        EXPECT_EQ(QSettingsBackend().value(QStringLiteral("appearance")).toString(), QStringLiteral("light"));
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
    const std::pair<const char*, const char*> folders[] = {{"2026-01-01-1000-a", "<b>x</b>"}, {"2026-01-02-1000-b", nullptr}};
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
    // A folder without the marker is no recording of this application.
    std::filesystem::create_directories(recordings / "2026-01-03-1000-other");
    SessionMetadata other;
    other.started = started;
    SessionDirectory(recordings / "2026-01-03-1000-other").writeMetadata(other);

    App a(recordings);
    auto* window = a.app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* list = child<QListWidget>(*window, "sessionList");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("2026-01-02-1000-b"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("<b>x</b>"));
    for (const char* name : {"stateLine", "verdictLine"}) {
        auto* label = child<QLabel>(*window, name);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    }
    shoot(*window, "labels");
}

} // namespace
} // namespace veltrane
