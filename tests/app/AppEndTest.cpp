// The application's end while a capture is imported, as main() makes it: SIGTERM, SIGINT and SIGHUP
// end it through its own quit, which stops the import and takes back its folder before the process
// goes; a kill leaves the folder unfinished, and the next start sweeps it, off the main thread. The
// application runs in a child: this test program again, in the child's test below.

#include "ImportFixture.hpp"

#include "ImportCaptureSheet.hpp"
#include "QuitSignals.hpp"
#include "SettingsBackend.hpp"
#include "StorePort.hpp"
#include "VeltraneApp.hpp"

#include "capturefiles/import/CaptureImportRun.hpp"
#include "decode/pipeline/FrameDecoder.hpp"
#include "recording/RecordingReservation.hpp"

#include "kit/Listing.hpp"
#include "kit/NoFrames.hpp"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace veltrane {
namespace {

using testkit::NoFrames;

namespace fs = std::filesystem;
using namespace importtest;

constexpr const char* childFolder = "VELTRANE_APP_END_FOLDER";
constexpr const char* childPhase = "VELTRANE_APP_END_PHASE";
constexpr const char* childSays = "VELTRANE_APP_END_FD";

// Tells the parent, through the descriptor it gave, that the import is held now.
void sayHeld() {
    const int fd = std::atoi(std::getenv(childSays));
    (void)!::write(fd, "held\n", 5);
}

// tshark that never answers.
class SilentDecoder final : public FrameDecoder {
public:
    Channel<veltrane::Frame> decodeFrames(Channel<std::string> pcap, std::shared_ptr<UnreadableLines>) const override {
        pcap.cancel();
        sayHeld();
        return Channel<veltrane::Frame>();
    }
};

VeltraneApp::Services servicesOver(const fs::path& recordings) {
    VeltraneApp::Services services;
    services.backend = std::make_shared<MemorySettingsBackend>();
    services.arguments = ArgumentDomain::parse({QStringLiteral("-recordingFolder"), QString::fromStdString(recordings.string())});
    services.macWiFi = [] { return std::optional<MacWiFi>(); };
    services.commandLine = QStringList();
    return services;
}

// The child: the application with its signals as main() has them, an import of the folder's
// capture held in the phase it is given, until the application ends.
TEST(AppEndChild, DISABLED_ImportsUntilTheApplicationEnds) {
    ASSERT_TRUE(std::getenv(childFolder) && std::getenv(childPhase) && std::getenv(childSays));
    const fs::path folder = std::getenv(childFolder);
    const bool inDecoding = std::string(std::getenv(childPhase)) == "decoding";
    const SilentDecoder silent;
    const NoFrames none;
    auto services = servicesOver(folder / "recordings");
    services.importWork = [&] {
        auto work = ImportCaptureModel::Work::standard();
        work.locateTshark = [] { return std::optional<std::string>("/nonexistent/tshark"); };
        work.tsharkVersion = [](const std::string&, std::stop_token) { return std::string("TShark (Wireshark) 4.6.9"); };
        work.run = [&](const CaptureFile& file, const CaptureInventory& inventory, MACAddress client,
                       const std::shared_ptr<RecordingReservation>& reservation, std::optional<std::string> version,
                       const AppBuild& build, const FrameDecoder&, std::stop_token stop, const ImportProgress& progress) {
            // Held in the recording pass once its files are begun, as a slow disk would hold it.
            auto first = std::make_shared<bool>(true);
            const ImportProgress held = [&, first, stop](ImportPhase phase, std::int64_t done, std::int64_t total) {
                progress(phase, done, total);
                if (inDecoding || phase != ImportPhase::recording || !*first) return;
                *first = false;
                sayHeld();
                waitUntilStopped(stop);
            };
            return CaptureImport::run(file, inventory, client, reservation, std::move(version), build,
                                      inDecoding ? static_cast<const FrameDecoder&>(silent) : none, stop, held);
        };
        return work;
    };
    VeltraneApp app(std::move(services));
    const QuitSignals quitSignals([&app] { app.endNow(); });
    auto* window = app.newWindow();
    window->openImport(folder / "c.pcap");
    auto* sheet = qobject_cast<ImportCaptureSheet*>(window->importSheet());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<ImportCaptureModel::Choosing>(sheet->model().state()); }, 30'000));
    sheet->startImport();
    EXPECT_EQ(QApplication::exec(), 0);
}

struct Child {
    pid_t pid = -1;
    int says = -1; // the read end of what it tells
};

// This program again, as the child above, over `folder`, held in `phase`.
Child startChild(const fs::path& folder, const std::string& phase) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    environment.push_back(std::string(childFolder) + "=" + folder.string());
    environment.push_back(std::string(childPhase) + "=" + phase);
    environment.push_back(std::string(childSays) + "=" + std::to_string(ends[1]));
    environment.push_back("TMPDIR=" + (folder / "tmp").string());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=AppEndChild.DISABLED_ImportsUntilTheApplicationEnds";
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::vector<char*> argv{const_cast<char*>(self.c_str()), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    Child child;
    const int failed = ::posix_spawn(&child.pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (failed != 0) {
        ::close(ends[0]);
        return {};
    }
    child.says = ends[0];
    return child;
}

// Whether the child said it is held within the guard's time.
bool held(const Child& child) {
    std::string said;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (said.find("held") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd wait{child.says, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
        char bytes[64];
        const auto got = ::read(child.says, bytes, sizeof bytes);
        if (got <= 0) return false;
        said.append(bytes, static_cast<std::size_t>(got));
    }
    return true;
}

// The child's exit status; a child that does not end within the guard's time is killed, and
// none is given.
std::optional<int> ended(const Child& child) {
    auto waited = std::async(std::launch::async, [pid = child.pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    });
    if (waited.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ::kill(child.pid, SIGKILL);
        waited.wait();
        ::close(child.says);
        return std::nullopt;
    }
    ::close(child.says);
    return waited.get();
}

// The temporary folders an import made there (Qt keeps a runtime folder there too).
std::vector<std::string> importFolders(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with("veltrane-import-")) found.push_back(it->path().filename().string());
    return found;
}

class AppEnd : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veltrane-app-end-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::create_directories(folder / "tmp");
        fs::create_directories(folder / "recordings");
        testkit::writeFile(folder / "c.pcap", capture(true, true));
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(AppEnd, ASignalDuringAnImportEndsTheAppAndLeavesNothing) {
    for (const auto& [signal, phase] : {std::pair{SIGTERM, "decoding"}, std::pair{SIGTERM, "recording"},
                                        std::pair{SIGINT, "decoding"}, std::pair{SIGHUP, "recording"}}) {
        SCOPED_TRACE(std::string(strsignal(signal)) + " while " + phase);
        const auto child = startChild(folder, phase);
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(held(child)) << "the import was never held";
        EXPECT_EQ(testkit::namesIn(folder / "recordings").size(), 1u) << "the import's folder is reserved";
        ASSERT_EQ(::kill(child.pid, signal), 0);
        const auto status = ended(child);
        ASSERT_TRUE(status) << "the application did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
        EXPECT_TRUE(testkit::namesIn(folder / "recordings").empty()) << ::testing::PrintToString(testkit::namesIn(folder / "recordings"));
        EXPECT_TRUE(importFolders(folder / "tmp").empty()) << ::testing::PrintToString(importFolders(folder / "tmp"));
    }
}

TEST_F(AppEnd, AnImportKilledIsSweptAtTheNextStartOffTheMainThread) {
    const std::string copy = std::string(RecordingReservation::scratchPrefix) + "context.pcap";
    for (const auto& [phase, left] : {std::pair{"decoding", copy}, std::pair{"recording", std::string("capA.pcap")}}) {
        SCOPED_TRACE(phase);
        const auto child = startChild(folder, phase);
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(held(child)) << "the import was never held";
        ASSERT_EQ(::kill(child.pid, SIGKILL), 0);
        const auto status = ended(child);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status));
        const auto folders = testkit::namesIn(folder / "recordings");
        ASSERT_EQ(folders.size(), 1u);
        const auto cut = folder / "recordings" / folders[0];
        const auto files = testkit::namesIn(cut);
        EXPECT_NE(std::find(files.begin(), files.end(), left), files.end()) << ::testing::PrintToString(files);
        EXPECT_NE(std::find(files.begin(), files.end(), RecordingReservation::unfinishedName), files.end());
        EXPECT_TRUE(importFolders(folder / "tmp").empty()) << "nothing in the temporary folder";

        // The next start: the sweep is handed to the port's threads, not done on the main thread.
        auto port = std::make_shared<HeldStorePort>();
        auto services = servicesOver(folder / "recordings");
        services.port = port;
        const VeltraneApp app(std::move(services));
        EXPECT_TRUE(fs::exists(cut)) << "swept on the main thread";
        ASSERT_EQ(port->held(StorePort::Work::blocking), 1u);
        port->releaseAll();
        EXPECT_TRUE(testkit::namesIn(folder / "recordings").empty()) << ::testing::PrintToString(testkit::namesIn(folder / "recordings"));
    }
}

} // namespace
} // namespace veltrane
