// The quit on a slow disk: this program again, in a child under the slow-sync library (every fsync
// and rename in the recordings folder takes seconds), quits as the application does, through
// SessionWindow::endForQuit, and exits at once after it, as main() does. A label confirmed just
// before the quit is on disk after the child has gone; a quit while the session that stopped waits
// for its final build, its run still writing, ends at its bound and not at the disk's pace.

#include "WindowFixture.hpp"

#include "RecordingMenu.hpp"
#include "SessionDetail.hpp"
#include "SessionSidebar.hpp"
#include "SessionView.hpp"
#include "StorePort.hpp"

#include "recording/SessionDirectory.hpp"
#include "support/WhenUp.hpp"

#include "kit/HangGuard.hpp"
#include "kit/Processes.hpp"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <sys/wait.h>
#include <thread>

namespace veltrane {
namespace {

using testing::capturing;
using testing::Folder;
using testing::runState;
using testing::WindowFixture;
using Clock = std::chrono::steady_clock;
using Phase = LiveState::Phase;
namespace fs = std::filesystem;

constexpr const char* slowChildFolder = "VELTRANE_SLOW_QUIT_FOLDER";
constexpr const char* slowChildCase = "VELTRANE_SLOW_QUIT_CASE";
constexpr double diskSeconds = 2.5;  // each fsync and rename in the recordings folder
constexpr double renameQuitBound = 60; // far beyond the rename's few syncs
constexpr double finalQuitBound = 1; // the quit's bound while the final build waits

// The child's figures, for the parent: one "name value" a line.
void tellParent(const fs::path& folder, const std::string& line) {
    std::ofstream(folder / "said", std::ios::app) << line << "\n";
}

std::string slowRecording(const fs::path& folder) { return (folder / "recordings" / "2026-01-02-lobby").string(); }

// A window over a live session with one recording of the settings' folder in its sidebar.
struct SlowWindow : WindowFixture {
    fs::path recording;
    explicit SlowWindow(const fs::path& folder) : recording(slowRecording(folder)) {
        settings.setRecordingFolder(QString::fromStdString(recording.parent_path().string()));
        window->resize(1100, 760);
        window->show();
    }
    SidebarRecent* row() const {
        if (!window || !window->sessionView()) return nullptr;
        const auto rows = window->sessionView()->sidebar()->findChildren<SidebarRecent*>();
        return rows.size() == 1 ? rows.front() : nullptr;
    }
};

// Renames the sidebar's recording through its menu and dialog, as the user does.
void renameThroughTheMenu(SlowWindow& f, const char* label) {
    uitest::whenUp<QMenu>([&](QMenu* menu) {
        auto* rename = menu->findChild<QAction*>("rename");
        ASSERT_NE(rename, nullptr);
        uitest::whenUp<RenameDialog>([&](RenameDialog* dialog) {
            dialog->findChild<QLineEdit*>("label")->setText(QString::fromLatin1(label));
            QTest::mouseClick(dialog->findChild<QPushButton*>("rename"), Qt::LeftButton);
        });
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(rename).center());
    });
    const QPoint at(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, f.row()->mapToGlobal(at));
    QApplication::sendEvent(f.row(), &event);
}

// The child: the window, the case's work, the quit, and the process's end right after it.
TEST(SlowDiskQuitChild, DISABLED_QuitsOnASlowDisk) {
    ASSERT_TRUE(std::getenv(slowChildFolder) && std::getenv(slowChildCase));
    ASSERT_TRUE(dlsym(RTLD_DEFAULT, "veltrane_slow_sync_present")) << "the slow-sync library is not loaded";
    const fs::path folder = std::getenv(slowChildFolder);
    const std::string which = std::getenv(slowChildCase);
    SlowWindow f(folder);
    auto& run = f.live(capturing());
    f.show(capturing());
    double bound = 0;
    std::thread writer;
    if (which == "rename") {
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.row() != nullptr; }, 20000)) << "the sidebar lists the recording";
        renameThroughTheMenu(f, "Kitchen desk");
        bound = renameQuitBound;
    } else {
        // The run stops and the store's final build is queued (on the held port: it stays under
        // way), while the run's end writes the recording's session.json on the slow disk.
        run.hangs = true;
        auto stopped = runState(Phase::Finished{});
        stopped.finished = testing::finishedAnalysis(20);
        f.s->handleChange(testing::finishedChange(stopped, 20), f.s->token());
        ASSERT_TRUE(std::any_of(f.port->jobs.begin(), f.port->jobs.end(),
                                [](const auto& job) { return job.work == StorePort::Work::build; }))
            << "the final build is under way";
        writer = std::thread([&run, recording = f.recording] {
            SessionMetadata metadata = testing::storyMetadata();
            metadata.label = "written by the run's end";
            SessionDirectory(recording).writeMetadata(metadata);
            run.finishEnd();
        });
        bound = finalQuitBound;
    }
    const auto began = Clock::now();
    SessionWindow::endForQuit({f.window.data()}, bound);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
    tellParent(folder, "quit_ms " + std::to_string(took));
    // main() returns after the quit's end: nothing waits for what is still under way.
    if (writer.joinable()) writer.detach();
    std::_Exit(0);
}

class SlowDiskQuit : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(slowRecording(folder.path));
        std::ofstream(fs::path(slowRecording(folder.path)) / "capA.pcap") << "";
        SessionDirectory(slowRecording(folder.path)).writeMetadata(testing::storyMetadata());
    }

    // The child for `which`, under the slow disk; its status once it has ended, none when it did not
    // end in time (then it is killed).
    std::optional<int> runChild(const std::string& which) {
        setenv("LD_PRELOAD", VELTRANE_SLOW_SYNC, 1);
        setenv("VELTRANE_SLOW_PREFIX", (folder.path / "recordings").c_str(), 1);
        setenv("VELTRANE_SLOW_SYNC_SECONDS", std::to_string(diskSeconds).c_str(), 1);
        setenv(slowChildCase, which.c_str(), 1);
        // A sanitized child finds the library before the sanitizer's runtime, which is meant.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string options = sanitizer ? sanitizer : "";
        setenv("ASAN_OPTIONS", (options + (options.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
        const pid_t child =
            testkit::spawnChildTest("SlowDiskQuitChild.DISABLED_QuitsOnASlowDisk", slowChildFolder, folder.path.string());
        if (sanitizer)
            setenv("ASAN_OPTIONS", options.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        for (const char* name : {"LD_PRELOAD", "VELTRANE_SLOW_PREFIX", "VELTRANE_SLOW_SYNC_SECONDS", slowChildCase})
            unsetenv(name);
        const auto until = Clock::now() + std::chrono::seconds(120);
        int status = 0;
        while (Clock::now() < until) {
            const pid_t ended = ::waitpid(child, &status, WNOHANG);
            if (ended == child) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return std::nullopt;
    }
    // The figure the child told, or -1.
    double told(const std::string& name) const {
        std::ifstream said(folder.path / "said");
        std::string key;
        double value = 0;
        while (said >> key >> value)
            if (key == name) return value;
        return -1;
    }
    std::optional<std::string> label() const {
        return SessionDirectory(slowRecording(folder.path)).readMetadata().value().label;
    }

    Folder folder{"slow-disk"};
};

TEST_F(SlowDiskQuit, ALabelConfirmedJustBeforeTheQuitIsOnDiskAfterTheProcessEnded) {
    const testkit::HangGuard guard("a quit on a slow disk", std::chrono::seconds(150));
    const auto status = runChild("rename");
    ASSERT_TRUE(status) << "the child did not end";
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_EQ(label(), "Kitchen desk") << "the confirmed label was lost to the quit";
    // The write's syncs are slow: a quit that did not wait for them would have ended at once.
    EXPECT_GE(told("quit_ms"), 1000 * diskSeconds) << "the quit did not wait for the rename";
}

TEST_F(SlowDiskQuit, AQuitDuringTheFinalBuildEndsAtItsBound) {
    const testkit::HangGuard guard("a quit on a slow disk", std::chrono::seconds(150));
    const auto status = runChild("finalBuild");
    ASSERT_TRUE(status) << "the child did not end";
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    const double took = told("quit_ms");
    // It waits for the run's end up to its bound, and no longer: the run's write of session.json
    // (a sync of the file, its rename and a sync of the folder) is still on the slow disk.
    EXPECT_GE(took, 1000 * finalQuitBound * 0.9) << "the quit did not wait for the run's end";
    EXPECT_LT(took, 1000 * (finalQuitBound + diskSeconds)) << "the quit waited on the slow disk past its bound";
}

} // namespace
} // namespace veltrane
