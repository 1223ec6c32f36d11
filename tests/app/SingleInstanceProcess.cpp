// The program itself, started twice over one settings home on one display: the second launch hands
// its folder to the first and ends at once, and the first opens it. A first process that was killed
// leaves its lock and socket behind; the next launch takes them over and runs, and hands-over reach
// it. A first process that quits lets a launch meanwhile run on its own once it has ended; one that
// answers only after the launch gave up opens nothing. What the first process opened is read from
// its log file, as the store writes it ("opening <folder>"). A hang-up ends the program through its
// quit. And the program started under an address-space limit on a recordings folder that holds a
// session.json too large to read.

#include "kit/HangGuard.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace veltrane {
namespace {

// A home of its own: settings, log and runtime folder; every process it started is ended with it.
class Home {
public:
    Home() {
        char pattern[] = "/tmp/vsi-XXXXXX"; // short: a socket's path has room for 107 bytes
        if (!::mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
        root_ = pattern;
        for (const char* part : {"home", "config/Veltrane", "state", "cache", "recordings", "work"})
            fs::create_directories(root_ / part);
        fs::create_directory(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all);
        // No release check, and recordings of its own.
        std::ofstream(root_ / "config/Veltrane/Veltrane.conf")
            << "[General]\ncheckForUpdates=false\nrecordingFolder=" << (root_ / "recordings").string() << "\n";
    }
    ~Home() {
        for (const pid_t pid : started_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

    const fs::path& root() const { return root_; }
    fs::path folder(const std::string& name) const {
        fs::create_directories(root_ / "work" / name);
        return root_ / "work" / name;
    }
    fs::path socket() const { return root_ / "run" / "veltrane-offscreen.socket"; }
    fs::path recordings() const { return root_ / "recordings"; }

    static constexpr const char* prlimit = "/usr/bin/prlimit";

    static constexpr const char* nohup = "/usr/bin/nohup";

    // The program with `arguments`, run in `workingFolder`; its stderr into `errors` when given;
    // started through the command `through` (prlimit, nohup) when given.
    pid_t launch(const std::vector<std::string>& arguments, const fs::path& workingFolder, const fs::path& errors = {},
                 const std::vector<std::string>& through = {}) {
        const auto replaced = [](const std::string& entry) {
            for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_STATE_HOME=", "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=",
                                     "QT_QPA_PLATFORM=", "VELTRANE_TSHARK="})
                if (entry.starts_with(name)) return true;
            return false;
        };
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            if (!replaced(*e)) environment.push_back(*e);
        environment.push_back("HOME=" + (root_ / "home").string());
        environment.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
        environment.push_back("XDG_STATE_HOME=" + (root_ / "state").string());
        environment.push_back("XDG_CACHE_HOME=" + (root_ / "cache").string());
        environment.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
        environment.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> words{VELTRANE_PROGRAM};
        words.insert(words.begin(), through.begin(), through.end());
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        if (!errors.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int failed = ::posix_spawn(&pid, words.front().c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) return -1;
        started_.push_back(pid);
        return pid;
    }

    // The exit status of `pid` once it ended, within `limit`; none when it still runs.
    std::optional<int> ended(pid_t pid, std::chrono::milliseconds limit) {
        std::optional<int> status;
        testkit::holdsWithin(limit, [&] {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG) != pid) return false;
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            std::erase(started_, pid);
            return true;
        });
        return status;
    }

    void kill(pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        std::erase(started_, pid);
    }

    // Whether the log of the home's processes says that `name` was opened, within `limit`.
    bool logSays(const std::string& line, std::chrono::milliseconds limit) const {
        return testkit::holdsWithin(limit, [&] { return logCount(line) > 0; });
    }
    // How often the log holds `line` now.
    int logCount(const std::string& line) const {
        std::ifstream in(root_ / "state/veltrane/veltrane.log");
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        int count = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++count;
        return count;
    }

private:
    fs::path root_;
    std::vector<pid_t> started_;
};

bool present(const fs::path& path) {
    struct stat attributes {};
    return ::lstat(path.c_str(), &attributes) == 0;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The bytes the process has read through read(2) and its kin so far; 0 once it is gone.
std::uint64_t bytesRead(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// Under 3 GiB of address space the program starts on a recordings folder whose one session.json is
// 250 MiB (under the cap for such a file) of a single array of numbers: it reads the file through
// and goes on running, where it once aborted on running out of memory, before any window, at
// every start until the folder was removed.
TEST(ProgramStart, ASessionJSONTooLargeToReadLeavesTheProgramRunningUnderAnAddressSpaceLimit) {
    if (!present(Home::prlimit)) GTEST_SKIP() << "prlimit is not installed";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory alone reserves terabytes of address space";
#endif
    const testkit::HangGuard guard("a start under an address-space limit", 120s);
    Home home;
    const auto huge = home.recordings() / "huge" / "session.json";
    fs::create_directories(huge.parent_path());
    {
        std::string piece = "[";
        for (int k = 0; k < (1 << 19); ++k) piece += "0,";
        piece.erase(0, 1);
        std::ofstream out(huge, std::ios::binary);
        out << '[';
        for (int k = 0; k < 250; ++k) out << piece; // 1 MiB each
        out << "0]";
        ASSERT_TRUE(out.good());
    }
    const auto size = fs::file_size(huge);
    const pid_t program =
        home.launch({}, home.root(), {}, {Home::prlimit, "--as=" + std::to_string(std::uint64_t{3} << 30)});
    ASSERT_GT(program, 0);
    ASSERT_TRUE(testkit::holdsWithin(60s, [&] { return present(home.socket()); })) << "the program never listened";
    const auto limits = contents("/proc/" + std::to_string(program) + "/limits");
    ASSERT_NE(limits.find("Max address space         3221225472"), std::string::npos) << limits;
    ASSERT_TRUE(testkit::holdsWithin(60s, [&] { return bytesRead(program) >= size || home.ended(program, 0ms); }));
    ASSERT_GE(bytesRead(program), size) << "the program ended before it read the recording";
    // The old parse ran out some seconds after the read.
    const auto status = home.ended(program, 10s);
    EXPECT_FALSE(status) << "the program ended with status " << status.value_or(0);
}

TEST(SingleInstance, ASecondLaunchHandsItsFolderToTheFirstAndAKilledFirstIsTakenOver) {
    const testkit::HangGuard guard("launches of the program", 120s);
    Home home;
    const pid_t first = home.launch({}, home.root());
    ASSERT_GT(first, 0);
    ASSERT_TRUE(testkit::holdsWithin(30s, [&] { return present(home.socket()); })) << "the first launch never listened";
    ASSERT_FALSE(home.ended(first, 0ms)) << "the first launch ended";

    // Given relative to its own working folder, and with a setting that is the launch's own.
    const auto a = home.folder("handed-a");
    const auto began = std::chrono::steady_clock::now();
    const pid_t second = home.launch({"-appearance", "dark", "handed-a"}, a.parent_path());
    ASSERT_GT(second, 0);
    const auto status = home.ended(second, 10s);
    const double took = testkit::secondsSince(began);
    ASSERT_TRUE(status) << "the second launch still runs";
    EXPECT_EQ(*status, 0);
    std::printf("the second launch ended after %.3f s\n", took);
    RecordProperty("secondLaunchSeconds", std::to_string(took));
    EXPECT_TRUE(home.logSays("opening handed-a", 30s)) << "the first launch did not open the folder it was handed";
    EXPECT_FALSE(home.ended(first, 0ms)) << "the first launch ended";

    // Killed: its lock goes with it, its socket file stays.
    home.kill(first);
    ASSERT_TRUE(present(home.socket()));
    const auto b = home.folder("handed-b");
    const pid_t next = home.launch({b.string()}, home.root());
    ASSERT_GT(next, 0);
    EXPECT_TRUE(home.logSays("opening handed-b", 30s)) << "the launch after a killed one did not run";
    EXPECT_FALSE(home.ended(next, 0ms)) << "the launch after a killed one ended";
    const auto c = home.folder("handed-c");
    const pid_t last = home.launch({c.string()}, home.root());
    ASSERT_GT(last, 0);
    const auto lastStatus = home.ended(last, 10s);
    ASSERT_TRUE(lastStatus) << "a launch beside the one that took over still runs";
    EXPECT_EQ(*lastStatus, 0);
    EXPECT_TRUE(home.logSays("opening handed-c", 30s)) << "the launch that took over got no folder";
}

// Held in its quit (stopped once its quit began, as a slow disk or a sensor's release would hold
// it), the first process keeps its lock; a launch meanwhile waits, and once the first has ended it
// runs and opens its folder: in one window, once.
TEST(SingleInstance, ALaunchWhileTheFirstQuitsRunsOnceTheFirstHasEnded) {
    const testkit::HangGuard guard("launches of the program", 120s);
    Home home;
    const pid_t first = home.launch({}, home.root());
    ASSERT_GT(first, 0);
    ASSERT_TRUE(testkit::holdsWithin(30s, [&] { return present(home.socket()); })) << "the first launch never listened";
    // Its event loop runs, and its quit signals are taken: it has opened a folder handed over.
    const auto ready = home.folder("quitting-ready");
    const pid_t handing = home.launch({ready.string()}, home.root());
    ASSERT_GT(handing, 0);
    ASSERT_TRUE(home.ended(handing, 20s));
    ASSERT_TRUE(home.logSays("opening quitting-ready", 30s));

    ::kill(first, SIGTERM);
    ASSERT_TRUE(testkit::holdsWithin(10s, [&] { return !present(home.socket()); })) << "the quit left its server";
    ::kill(first, SIGSTOP);
    const auto a = home.folder("quitting-a");
    const pid_t second = home.launch({a.string()}, home.root());
    ASSERT_GT(second, 0);
    // Held for 3 s: the launch waits on, neither handing over nor giving up.
    EXPECT_FALSE(home.ended(second, 3s)) << "the launch ended while the first one quit";
    ::kill(first, SIGCONT);
    const auto firstStatus = home.ended(first, 20s);
    ASSERT_TRUE(firstStatus) << "the first launch never ended its quit";
    EXPECT_TRUE(home.logSays("opening quitting-a", 30s)) << "the launch after the quit did not open its folder";
    EXPECT_FALSE(home.ended(second, 0ms)) << "the launch after the quit ended";

    // The launch holds the lock now: a later folder is handed to it, and the first folder stayed one.
    const auto b = home.folder("quitting-b");
    const pid_t third = home.launch({b.string()}, home.root());
    ASSERT_GT(third, 0);
    const auto thirdStatus = home.ended(third, 20s);
    ASSERT_TRUE(thirdStatus);
    EXPECT_EQ(*thirdStatus, 0);
    EXPECT_TRUE(home.logSays("opening quitting-b", 30s));
    EXPECT_EQ(home.logCount("opening quitting-a"), 1);
}

// A hang-up (the terminal it was started from closing) ends the program through its quit, as
// SIGTERM does: its server goes first, and it exits with 0, where the signal's default would kill
// it and leave its socket behind. Started under nohup, it outlives the hang-up and goes on
// opening what it is handed.
TEST(SingleInstance, AHangUpEndsTheProgramThroughItsQuitUnlessItWasIgnoredAtTheStart) {
    const testkit::HangGuard guard("launches of the program", 120s);
    Home home;
    const pid_t first = home.launch({}, home.root());
    ASSERT_GT(first, 0);
    ASSERT_TRUE(testkit::holdsWithin(30s, [&] { return present(home.socket()); })) << "the program never listened";
    // Its quit signals are taken once it has opened a folder handed over.
    const auto ready = home.folder("hangup-ready");
    ASSERT_TRUE(home.ended(home.launch({ready.string()}, home.root()), 20s));
    ASSERT_TRUE(home.logSays("opening hangup-ready", 30s));
    ASSERT_EQ(::kill(first, SIGHUP), 0);
    const auto status = home.ended(first, 20s);
    ASSERT_TRUE(status) << "the program did not end at the hang-up";
    EXPECT_EQ(*status, 0) << "the hang-up did not take the quit";
    EXPECT_FALSE(present(home.socket())) << "the quit did not close its server";

    if (!present(Home::nohup)) GTEST_SKIP() << "nohup is not installed";
    const pid_t kept = home.launch({}, home.root(), {}, {Home::nohup});
    ASSERT_GT(kept, 0);
    ASSERT_TRUE(testkit::holdsWithin(30s, [&] { return present(home.socket()); })) << "the program never listened";
    const auto before = home.folder("hangup-before");
    ASSERT_TRUE(home.ended(home.launch({before.string()}, home.root()), 20s));
    ASSERT_TRUE(home.logSays("opening hangup-before", 30s));
    ASSERT_EQ(::kill(kept, SIGHUP), 0);
    const auto after = home.folder("hangup-after");
    const pid_t handing = home.launch({after.string()}, home.root());
    ASSERT_GT(handing, 0);
    const auto handed = home.ended(handing, 20s);
    ASSERT_TRUE(handed);
    EXPECT_EQ(*handed, 0) << "the launch after the hang-up found no program to hand over to";
    EXPECT_TRUE(home.logSays("opening hangup-after", 30s)) << "the program under nohup ended at the hang-up";
    EXPECT_FALSE(home.ended(kept, 0ms)) << "the program under nohup ended at the hang-up";
}

// A first process stopped past the launch's wait: the launch says in its words that it could not
// hand over (on stderr, and in a dialog that stays up), and the first one, once it runs again,
// drops the message it finds: the user's retry opens the folder, once.
TEST(SingleInstance, AHolderThatAnswersAfterTheLaunchGaveUpOpensNothing) {
    const testkit::HangGuard guard("launches of the program", 120s);
    Home home;
    const pid_t first = home.launch({}, home.root());
    ASSERT_GT(first, 0);
    ASSERT_TRUE(testkit::holdsWithin(30s, [&] { return present(home.socket()); })) << "the first launch never listened";

    ::kill(first, SIGSTOP);
    const auto a = home.folder("late-a");
    const auto errors = home.root() / "launch.stderr";
    const pid_t second = home.launch({a.string()}, home.root(), errors);
    ASSERT_GT(second, 0);
    const std::string words = "Veltrane runs on this display already but does not answer";
    EXPECT_TRUE(testkit::holdsWithin(30s, [&] { return contents(errors).find(words) != std::string::npos; }))
        << "the launch never said that it could not hand over: " << contents(errors);
    // Its dialog is up: the launch runs until the user closes it.
    EXPECT_FALSE(home.ended(second, 500ms)) << "the launch showed no dialog";
    home.kill(second);
    ::kill(first, SIGCONT);

    const pid_t retry = home.launch({a.string()}, home.root());
    ASSERT_GT(retry, 0);
    const auto retryStatus = home.ended(retry, 20s);
    ASSERT_TRUE(retryStatus);
    EXPECT_EQ(*retryStatus, 0);
    EXPECT_TRUE(home.logSays("opening late-a", 30s)) << "the retry's folder was not opened";
    // Handed over after the retry: opened once this is, the first process has read both messages.
    const auto b = home.folder("late-b");
    const pid_t marker = home.launch({b.string()}, home.root());
    ASSERT_GT(marker, 0);
    ASSERT_TRUE(home.ended(marker, 20s));
    EXPECT_TRUE(home.logSays("opening late-b", 30s));
    EXPECT_EQ(home.logCount("opening late-a"), 1) << "the message of the launch that gave up was taken";
}

} // namespace
} // namespace veltrane
