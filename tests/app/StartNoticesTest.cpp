// What the settings file and the thresholds file came to, said in the start window. Neither is
// waited for: the first window shows before the thresholds are read (on a thread of their own), and
// a FIFO in the settings file's place costs the start nothing but the sentence.

#include "VeltraneApp.hpp"
#include "host/IsolatedText.hpp"

#include "SettingsBackend.hpp"
#include "SettingsView.hpp"
#include "StartView.hpp"
#include "ThresholdsFile.hpp"
#include "WindowFixture.hpp"

#include "VeltraneUI/support/Gate.hpp"
#include "VeltraneUI/support/ReadOnlySettings.hpp"
#include "kit/HangGuard.hpp"
#include "support/QtPrinters.hpp"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace veltrane {
namespace {

namespace fs = std::filesystem;

// A temporary folder that goes with its contents at the end of the scope. The tests declare it
// before the application, so the application is destroyed first and its files are still there
// until then.
struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/veltrane-notices-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~Scratch() {
        // The overload with an error code reports a failed removal there instead of throwing from
        // the destructor.
        std::error_code error;
        fs::remove_all(path, error);
    }
    fs::path path;
};

// What the application is started with here: the backend and the thresholds reader are the test's
// choice. The recordings folder comes in as a launch argument, so it does not depend on what the
// backend can read.
VeltraneApp::Services services(std::shared_ptr<SettingsBackend> backend, std::shared_ptr<ThresholdsFile> thresholds,
                               const fs::path& recordings) {
    VeltraneApp::Services s;
    s.backend = std::move(backend);
    s.arguments = ArgumentDomain::parse({QStringLiteral("-recordingFolder"), QString::fromStdString(recordings.string())});
    s.commandLine = QStringList{};
    s.thresholds = std::move(thresholds);
    s.macWiFi = [] { return std::optional<MacWiFi>(); };
    return s;
}

// The stream is a temporary: it is flushed and closed before the function returns, so a reader
// started afterwards finds all the bytes. A file already there is replaced.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The reader is held at a closed gate while the window comes up, which shows that the window does
// not wait for it. Opening the gate lets the real read run, and its sentence must then reach the
// window.
TEST(StartNotices, AThresholdsFileThatCannotBeUsedIsSaidOnceTheWindowShows) {
    struct Case {
        const char* name;
        // Puts the case's file in place at the given path. An ASSERT inside it leaves the lambda
        // and not the test, which is why it returns void.
        std::function<void(const fs::path&)> make;
        // The end of the sentence, after the path and "could not be used: ".
        std::string reason;
    };
    // The text is captured by value, since the returned function runs long after this call has
    // ended.
    const auto json = [](std::string text) { return [text](const fs::path& p) { writeFile(p, text); }; };
    const std::vector<Case> cases{
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "The file cannot be read: it is a FIFO, not a file."},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "The file cannot be read: it is a symbolic link, which is not followed."},
        {"a 2 MiB file",
         [](const fs::path& p) {
             // The two bytes are valid JSON and are then stretched to 2 << 20 = 2097152 bytes,
             // twice the limit, so the size is what the reason must name.
             writeFile(p, "{}");
             fs::resize_file(p, std::uintmax_t{2} << 20);
         },
         "The file cannot be read: it is larger than 1 MiB, the most for a thresholds file."},
        {"a wrong-typed value", json(R"({"hints": {"baLow": "0.8"}})"), "hints: baLow: expected a number"},
        {"a window length below 0", json(R"({"hints": {"windowLength": -20}})"),
         "hints.windowLength: the window length must be above 0 s and at most a day (86400 s), not -20 s."},
        {"a window length beyond a day", json(R"({"hints": {"windowLength": 1e308}})"),
         "hints.windowLength: the window length must be above 0 s and at most a day (86400 s), not 1e+308 s."},
        {"a step beyond a day", json(R"({"hints": {"windowStep": 1e308}})"),
         "hints.windowStep: the step must be above 0 s and at most a day (86400 s), not 1e+308 s."},
        {"a count below 1", json(R"({"engine": {"probeStormCount": -5}})"),
         "engine.probeStormCount: the count must be at least 1, not -5."},
    };
    // One picture is enough: the first case takes it.
    bool shot = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const auto file = scratch.path / "thresholds.json";
        c.make(file);
        auto gate = std::make_shared<uitest::Gate>();
        // Closed before the application exists, or the read could be over before the checks below
        // look for its absence.
        gate->close();
        const auto thresholds = std::make_shared<ThresholdsFile>([gate, file] {
            gate->pass();
            return ThresholdsFile::readFile(file);
        });
        // A read on the main thread would hold it at the gate, and the window would never show.
        const testkit::HangGuard guard(std::string("the first window over ") + c.name, std::chrono::seconds(20));
        VeltraneApp app(services(std::make_shared<MemorySettingsBackend>(), thresholds, scratch.path));
        auto* window = app.newWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(window->startView());
        // The reader has arrived at the gate. Without this wait, the null result below could also
        // mean that no read had begun.
        QTRY_COMPARE(gate->waiting(), 1);
        EXPECT_EQ(thresholds->read(), nullptr) << "the window is up before the file is read";
        EXPECT_TRUE(window->startView()->notices().isEmpty());
        gate->open();
        // The window shows the sentence as ThresholdsFile::notice gives it, while the store's
        // note, compared below, is the bare sentence.
        const QString expected = QString::fromStdString(ThresholdsFile::notice(isolated(file.string()) + " could not be used: " + c.reason));
        QTRY_COMPARE(window->startView()->notices(), QStringList{expected});
        // One value out of range, such as a windowLength of -20, turns down the whole file: no
        // threshold differs from its default.
        EXPECT_EQ(window->store().hintConfiguration(), HintConfiguration::defaults());
        EXPECT_EQ(window->store().thresholdsNote(), isolated(file.string()) + " could not be used: " + c.reason);
        if (!shot) {
            shot = true;
            window->resize(1100, 760);
            testing::shoot(*window, "start-thresholds-problem");
        }
    }
}

TEST(StartNotices, AFIFOInTheSettingsFilesPlaceStartsTheApplicationWithinASecondAndSaysWhy) {
    Scratch scratch;
    const auto fifo = scratch.path / "Veltrane.conf";
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here. A
    // start that opened it that way would hang until the guard ends it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // An empty result adds no sentence of its own, so the notices compared below come from the
    // settings alone.
    const auto thresholds = std::make_shared<ThresholdsFile>([] { return ThresholdsFile::Loaded{}; });
    const testkit::HangGuard guard("the start over a FIFO for a settings file", std::chrono::seconds(20));
    // Taken before the backend is built in the next statement, so its look at the file counts
    // towards the second.
    const auto start = std::chrono::steady_clock::now();
    VeltraneApp app(services(std::make_shared<QSettingsBackend>(QString::fromStdString(fifo.string())), thresholds,
                             scratch.path));
    auto* window = app.newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_LT(testkit::secondsSince(start), 1.0);
    const QString said = QString::fromStdString(isolated(fifo.string())) + " could not be read: it is a FIFO, not a file.";
    ASSERT_TRUE(window->startView());
    // Nothing will be kept either: the start window says so too, as every window where a change is made.
    EXPECT_EQ(window->startView()->notices(),
              (QStringList{"Settings are at their defaults: " + said, "Settings cannot be saved: " + said}));
    window->resize(1100, 760);
    testing::shoot(*window, "start-settings-fifo");

    auto* settings = app.showSettings();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    auto* problem = settings->findChild<QLabel*>(QStringLiteral("settingsProblem"));
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(problem->text(), "Settings cannot be saved: " + said);
    testing::shoot(*settings, "settings-fifo");
    // symlink_status looks at the path without opening it, so the check itself cannot block on the
    // FIFO.
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo) << "nothing is saved over it";
}

// A change that could not be saved, made in one window's sheet or anywhere else, is said in every
// start window until a save keeps it; a thresholds file used in part says there what was left out.
TEST(StartNotices, ASaveFailureAndAThresholdsFileUsedInPartAreSaidInEveryStartWindow) {
    Scratch scratch;
    const QString file = QString::fromStdString((scratch.path / "Veltrane.conf").string());
    const auto backend = testing::readOnlySettings(file);
    const auto thresholdsFile = scratch.path / "thresholds.json";
    // Two faults of different kinds: a key that is not known and a value that is not accepted. The
    // notice must name both.
    writeFile(thresholdsFile, R"({"hints": {"radiusSlwo": 3, "baLow": -5}})");
    const auto thresholds = std::make_shared<ThresholdsFile>([thresholdsFile] { return ThresholdsFile::readFile(thresholdsFile); });
    VeltraneApp app(services(backend, thresholds, scratch.path));
    auto* first = app.newWindow();
    auto* second = app.newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    ASSERT_TRUE(first->startView() && second->startView());
    // The thresholds are read on another thread, so the sentence is waited for before it is
    // dereferenced.
    QTRY_VERIFY(first->store().thresholdsSaid().has_value());
    const QString partly = QString::fromStdString(*first->store().thresholdsSaid());
    EXPECT_TRUE(partly.startsWith(QString::fromStdString(isolated(thresholdsFile.string())) + " was used in part: "))
        << partly.toStdString();
    EXPECT_TRUE(partly.contains("hints.radiusSlwo")) << partly.toStdString();
    EXPECT_TRUE(partly.contains("hints.baLow")) << partly.toStdString();
    // The settings file cannot be written yet nothing is said of it: no change has been made that
    // needs a save.
    QTRY_COMPARE(first->startView()->notices(), QStringList{partly});

    // Flipping the present value makes this a real change whatever the default is.
    app.settings().setFindInMist(!app.settings().findInMist());
    ASSERT_TRUE(backend->waitForSaves(10));
    const QString failure = "Settings cannot be saved: " + file + " is not writable.";
    QTRY_VERIFY(app.settings().saveProblem() == failure);
    // The change was made through the application and not in a window, yet both windows say it,
    // with the save failure ahead of the thresholds sentence.
    for (auto* window : {first, second}) QTRY_COMPARE(window->startView()->notices(), (QStringList{failure, partly}));
    first->resize(1100, 760);
    testing::shoot(*first, "start-save-problem");

    // A save that keeps everything takes it away again.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // A second change brings about a new save, now that the file can be written.
    app.settings().setFindInMist(!app.settings().findInMist());
    ASSERT_TRUE(backend->waitForSaves(10));
    // The thresholds sentence stays, since a save of the settings does nothing about that file.
    for (auto* window : {first, second}) QTRY_COMPARE(window->startView()->notices(), QStringList{partly});
}

} // namespace
} // namespace veltrane
