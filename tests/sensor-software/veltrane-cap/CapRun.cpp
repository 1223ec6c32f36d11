/*
 * Runs the capture program as a child process and takes apart what it writes. run() waits for the
 * program to end and returns its status and output, while Child keeps it running so that a test
 * can watch its stderr, send signals and wait with a time limit. Both start it through spawn() and
 * collect stderr in a memory file, which can't fill up and block the program as an unread pipe
 * would. The remaining functions parse captures and key=value report lines, and TempDir provides a
 * scratch directory.
 */
#include "CapRun.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace veltrane::captest {

static std::string drain(int fd) {
    std::string text;
    // The child wrote through a duplicate of this descriptor and so moved the shared offset to the
    // end; without the rewind nothing would be read.
    lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (;;) {
        const auto n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

static int spawn(const std::vector<std::string>& args, const Options& options, int outFd, int errFd) {
    std::vector<std::string> all{options.program.value_or(VELTRANE_CAP)};
    all.insert(all.end(), args.begin(), args.end());
    // Points into the strings of `all`, so it is filled only once that vector has stopped growing.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = options.stdinFd ? *options.stdinFd : open("/dev/null", O_RDONLY);
        // dup2 clears close-on-exec on descriptors 0 to 2, so these survive execv while the memory
        // files' own descriptors close.
        dup2(in, 0);
        dup2(options.stdoutFd ? *options.stdoutFd : outFd, 1);
        dup2(errFd, 2);
        // An ignored signal stays ignored across execv, so the default is restored for the
        // program.
        signal(SIGPIPE, SIG_DFL);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    return pid;
}

// Follows the shell's convention: exit code 3 gives 3, death by SIGKILL (9) gives 137.
static int statusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

Result run(const std::vector<std::string>& args, const Options& options) {
    const int outFd = memfd_create("cap-out", MFD_CLOEXEC);
    const int errFd = memfd_create("cap-err", MFD_CLOEXEC);
    const int pid = spawn(args, options, outFd, errFd);
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {}
    Result result{statusOf(raw), drain(outFd), drain(errFd)};
    close(outFd);
    close(errFd);
    return result;
}

Child::Child(const std::vector<std::string>& args, const Options& options) {
    errFd_ = memfd_create("cap-err", MFD_CLOEXEC);
    const int outFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = spawn(args, options, outFd, errFd_);
    close(outFd);
}

// A child already collected must not be signalled, since its pid may belong to another process by
// now; one still uncollected is killed and reaped so that no zombie stays behind.
Child::~Child() {
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(errFd_);
}

// Reads with pread because the running child shares this descriptor's offset: moving it with lseek
// would make the child's next message overwrite earlier ones.
std::string Child::err() const {
    std::string text;
    char buffer[65536];
    for (off_t at = 0;;) {
        const auto n = pread(errFd_, buffer, sizeof buffer, at);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

bool Child::waitForErr(std::string_view text, double seconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (err().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A last look after the deadline catches text that came during the final sleep, and gives one
    // check even when seconds is 0.
    return err().find(text) != std::string::npos;
}

void Child::signal(int sig) const { kill(pid_, sig); }

// Returns -1 on timeout, a value statusOf() never gives; the child is then left running for a
// later wait() or the destructor.
int Child::wait(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int raw = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            reaped_ = true;
            return statusOf(raw);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Copies instead of casting because record fields may be unaligned. The value is in host byte
// order, and the caller must have checked that four bytes are there.
static std::uint32_t u32(std::string_view b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::optional<Pcap> parsePcap(std::string_view bytes) {
    if (bytes.size() < 24) return std::nullopt;
    Pcap pcap;
    pcap.magic = u32(bytes, 0);
    if (pcap.magic != 0xa1b2c3d4u && pcap.magic != 0xa1b23c4du) return std::nullopt;
    // Scales the second timestamp word to nanoseconds: with the microsecond magic, 1000 s and 1000
    // us become 1,000,001,000,000.
    const std::int64_t fraction = pcap.magic == 0xa1b23c4du ? 1 : 1000;
    pcap.snaplen = u32(bytes, 16);
    pcap.linkType = u32(bytes, 20);
    std::size_t at = 24;
    while (at + 16 <= bytes.size()) {
        Record r;
        r.nanoseconds = std::int64_t(u32(bytes, at)) * 1'000'000'000 + std::int64_t(u32(bytes, at + 4)) * fraction;
        r.caplen = u32(bytes, at + 8);
        r.len = u32(bytes, at + 12);
        // Leaves `at` on the start of the incomplete record, which is how `cut` becomes true
        // below; a partial record header ends the loop with the same effect.
        if (at + 16 + r.caplen > bytes.size()) break;
        r.data = std::string(bytes.substr(at + 16, r.caplen));
        pcap.records.push_back(std::move(r));
        at += 16 + pcap.records.back().caplen;
    }
    pcap.cut = at != bytes.size();
    return pcap;
}

// Splits at spaces and then at the first '=': "a=1 b c=d=e" gives a→1 and c→"d=e", while b is
// dropped. A repeated key keeps its last value.
std::map<std::string, std::string> words(std::string_view line) {
    std::map<std::string, std::string> map;
    std::size_t at = 0;
    while (at < line.size()) {
        auto end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        const auto piece = line.substr(at, end - at);
        if (const auto eq = piece.find('='); eq != std::string_view::npos)
            map[std::string(piece.substr(0, eq))] = std::string(piece.substr(eq + 1));
        at = end + 1;
    }
    return map;
}

std::vector<std::string> linesStarting(std::string_view text, std::string_view first) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const auto line = text.substr(at, end - at);
        // The space must follow directly, so "stat" matches neither "stats x=1" nor a line holding
        // only "stat".
        if (line.size() > first.size() && line.substr(0, first.size()) == first && line[first.size()] == ' ')
            lines.emplace_back(line);
        at = end + 1;
    }
    return lines;
}

std::optional<std::string> lineStarting(std::string_view text, std::string_view first) {
    auto lines = linesStarting(text, first);
    if (lines.empty()) return std::nullopt;
    return lines.front();
}

TempDir::TempDir() {
    auto pattern = (std::filesystem::temp_directory_path() / "veltrane-cap-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace veltrane::captest
