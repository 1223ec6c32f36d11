#include "host/ProcessRunner.hpp"

#include "host/ChildEnvironment.hpp"
#include "host/IsolatedText.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

namespace veltrane {

ProcessLaunchError::ProcessLaunchError(std::string path, int code)
    : Error(fmt::format("The program {} could not be started: {}.", isolated(path), std::strerror(code))),
      path_(std::move(path)), code_(code) {}

// "4 MiB", "16 KiB", or a count of bytes for a size of neither kind.
static std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kibibyte = 1024;
    if (bytes >= kibibyte * kibibyte && bytes % (kibibyte * kibibyte) == 0)
        return fmt::format("{} MiB", bytes / (kibibyte * kibibyte));
    if (bytes >= kibibyte && bytes % kibibyte == 0) return fmt::format("{} KiB", bytes / kibibyte);
    return fmt::format("{} bytes", bytes);
}

static std::string limitText(OutputLimitError::Kind kind, std::size_t limit) {
    switch (kind) {
    case OutputLimitError::Kind::output: return fmt::format("more than {} of output", sizeText(limit));
    case OutputLimitError::Kind::line: return fmt::format("a line longer than {}", sizeText(limit));
    case OutputLimitError::Kind::unreadLines: return fmt::format("more than {} lines faster than they were read", limit);
    case OutputLimitError::Kind::unreadBytes: return fmt::format("more than {} faster than it was read", sizeText(limit));
    }
    return {};
}

OutputLimitError::OutputLimitError(Kind kind, std::size_t limit)
    : Error(limitText(kind, limit)), kind_(kind), limit_(limit) {}

// ---------------------------------------------------------------------------------------------------
// Text helpers

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it starts with an
// ill-formed one; `bad` is then the length of the maximal subpart to replace by one U+FFFD.
static std::size_t sequenceLength(std::string_view bytes, std::size_t& bad) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    bad = 1;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) return 0;
        const unsigned char c = byte(i);
        const bool fits = i == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        if (!fits) return 0;
        bad = i + 1;
    }
    return length;
}

std::string repairedUTF8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII, most of any tool's output, go in one piece.
        std::size_t ascii = i;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
        if (ascii > i) {
            text.append(bytes.substr(i, ascii - i));
            i = ascii;
            continue;
        }
        std::size_t bad = 1;
        const std::size_t length = sequenceLength(bytes.substr(i), bad);
        if (length > 0) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            text.append("\xEF\xBF\xBD");
            i += bad;
        }
    }
    return text;
}

// The code point of the well-formed UTF-8 text starting at `at`, with its length.
static char32_t codePointAt(std::string_view text, std::size_t at, std::size_t& length) {
    std::size_t bad = 1;
    length = sequenceLength(text.substr(at), bad);
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
    switch (length) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    case 4: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    default: length = 1; return 0xFFFD;
    }
}

// Unicode white space and line breaks (the White_Space property).
static bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

static std::string trimmed(const std::string& text) {
    std::size_t start = 0;
    std::size_t end = 0; // just past the last character that is not white space
    bool seenText = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const char32_t c = codePointAt(text, i, length);
        if (!isWhiteSpace(c)) {
            if (!seenText) start = i;
            seenText = true;
            end = i + length;
        }
        i += length;
    }
    return seenText ? text.substr(start, end - start) : std::string();
}

void DataBuffer::append(std::string_view chunk) {
    std::lock_guard lock(mutex_);
    if (chunk.size() > limit_ - buffer_.size()) throw OutputLimitError(OutputLimitError::Kind::output, limit_);
    buffer_.append(chunk);
}

void DataBuffer::appendWithin(std::string_view chunk) {
    std::lock_guard lock(mutex_);
    buffer_.append(chunk.substr(0, limit_ - buffer_.size()));
}

std::string DataBuffer::bytes() const {
    std::lock_guard lock(mutex_);
    return buffer_;
}

std::string DataBuffer::text() const { return trimmed(repairedUTF8(bytes())); }

std::vector<std::string> LineSplitter::feed(std::string_view chunk) {
    std::vector<std::string> lines;
    std::lock_guard lock(mutex_);
    const auto tooLong = [this] {
        pending_.clear();
        pending_.shrink_to_fit();
        return OutputLimitError(OutputLimitError::Kind::line, longestLine_);
    };
    // Only the new bytes can hold a line feed not yet seen. The line still pending and the chunk's
    // first line are measured before the chunk joins them: a line without end is never held whole.
    std::size_t searchFrom = pending_.size();
    const std::size_t firstFeed = chunk.find('\n');
    const std::size_t firstLine = firstFeed == std::string_view::npos ? chunk.size() : firstFeed;
    if (firstLine > longestLine_ - std::min(longestLine_, pending_.size())) throw tooLong();
    pending_.append(chunk);
    std::size_t start = 0;
    for (;;) {
        const std::size_t feedAt = pending_.find('\n', searchFrom);
        if (feedAt == std::string::npos) break;
        if (feedAt - start > longestLine_) throw tooLong();
        lines.push_back(repairedUTF8(std::string_view(pending_).substr(start, feedAt - start)));
        start = feedAt + 1;
        searchFrom = start;
    }
    if (pending_.size() - start > longestLine_) throw tooLong();
    pending_.erase(0, start);
    return lines;
}

std::vector<std::string> LineSplitter::finish() {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return {};
    std::vector<std::string> lines{repairedUTF8(pending_)};
    pending_.clear();
    return lines;
}

std::vector<BoundedLineSplitter::Line> BoundedLineSplitter::feed(std::string_view chunk) {
    std::vector<Line> lines;
    std::lock_guard lock(mutex_);
    while (!chunk.empty()) {
        const std::size_t feedAt = chunk.find('\n');
        const bool ends = feedAt != std::string_view::npos;
        const auto piece = chunk.substr(0, ends ? feedAt : chunk.size());
        chunk.remove_prefix(ends ? feedAt + 1 : chunk.size());
        if (passingOver_) {
            passingOver_ = !ends;
            continue;
        }
        if (piece.size() > longestLine_ - pending_.size()) {
            // Cut as soon as the bound is passed: what follows of the line is never kept.
            if (pending_.size() < keptOfCut_) pending_.append(piece.substr(0, keptOfCut_ - pending_.size()));
            lines.push_back(Line{repairedUTF8(std::string_view(pending_).substr(0, keptOfCut_)), true});
            pending_.clear();
            if (pending_.capacity() > keptOfCut_) pending_.shrink_to_fit();
            passingOver_ = !ends;
            continue;
        }
        if (!ends) {
            pending_.append(piece);
            break;
        }
        if (pending_.empty()) {
            lines.push_back(Line{repairedUTF8(piece), false});
        } else {
            pending_.append(piece);
            lines.push_back(Line{repairedUTF8(pending_), false});
            pending_.clear();
        }
    }
    return lines;
}

std::vector<BoundedLineSplitter::Line> BoundedLineSplitter::finish() {
    std::lock_guard lock(mutex_);
    const bool wasPassingOver = std::exchange(passingOver_, false);
    if (wasPassingOver || pending_.empty()) return {};
    std::vector<Line> lines{Line{repairedUTF8(pending_), false}};
    pending_.clear();
    return lines;
}

// ---------------------------------------------------------------------------------------------------
// Descriptors

namespace {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

} // namespace

// Every descriptor is close-on-exec from its birth: a pipe end leaked into a child started by a
// concurrent run would keep this run's pipe open (a child waiting for end of file would wait forever).
static Pipe makePipe(const std::string& path) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessLaunchError(path, errno);
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A write to a pipe whose reader is gone raises SIGPIPE, which would end the application. Linux has
// no per-descriptor flag against it (MSG_NOSIGNAL is for sockets), and blocking it per thread leaves a
// pending signal to be consumed by hand, so the application ignores it once, as a whole, unless it
// installed a handler of its own; the write then fails with EPIPE. Children get the default back
// (see the spawn attributes).
static void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) != 0) return;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
}

// Wakes a poll() from another thread (a stop request).
namespace {
class Wakeup {
public:
    Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    int fd() const { return fd_.get(); }
    bool valid() const { return fd_.get() >= 0; }
    void signal() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(fd_.get(), &one, sizeof one);
    }

private:
    UniqueFd fd_;
};
} // namespace

// ---------------------------------------------------------------------------------------------------
// StdinWriter

StdinWriter::StdinWriter(int fd) : fd_(fd) {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

StdinWriter::~StdinWriter() { close(); }

bool StdinWriter::write(std::string_view chunk, std::stop_token stop) {
    if (fd_ < 0) return false;
    Wakeup wakeup;
    if (!wakeup.valid()) return false;
    std::stop_callback onStop(stop, [&wakeup] { wakeup.signal(); });
    while (!chunk.empty()) {
        if (stop.stop_requested()) return false;
        const ssize_t written = ::write(fd_, chunk.data(), chunk.size());
        if (written > 0) {
            chunk.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Back-pressure: wait until the child has read enough, or the stop.
            std::array<pollfd, 2> fds{pollfd{fd_, POLLOUT, 0}, pollfd{wakeup.fd(), POLLIN, 0}};
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return false;
            continue;
        }
        return false; // EPIPE once the child's end is closed, or any other failure
    }
    return true;
}

void StdinWriter::close() {
    if (fd_ < 0) return;
    ::close(std::exchange(fd_, -1));
}

// ---------------------------------------------------------------------------------------------------
// run

namespace {

// How long a child asked to terminate has to end before it is killed: enough for tshark to finish the
// frames it holds and flush its output, short enough that a Stop is over within a second even for a
// wedged child.
constexpr std::chrono::milliseconds terminateGrace{750};

// The child between its launch and its reaping: the stop path may signal it only while it has not
// been reaped, so that a recycled process id is never hit.
struct Child {
    std::mutex mutex;
    pid_t pid = -1;
    bool ended = false;
    bool terminateSent = false;
    bool terminateWanted = false; // asked for before the launch had given the id
    Wakeup terminated; // tells the waiting run() that the grace period has begun

    void terminate() {
        std::lock_guard lock(mutex);
        if (ended || terminateSent) return;
        if (pid < 0) {
            terminateWanted = true;
            return;
        }
        terminateSent = true;
        // The child leads a process group of its own: what it started (a shell's programs) is asked
        // too. The group's id is the child's, which stays taken until the child is reaped.
        ::kill(-pid, SIGTERM);
        terminated.signal();
    }

    // After the child ended on a terminate request, and before it is reaped (while its id still names
    // its group): whatever of its group outlived it is killed, so that a stop leaves nothing running.
    void killLeftovers() {
        std::lock_guard lock(mutex);
        if (terminateSent) ::kill(-pid, SIGKILL);
    }

    // Takes the launched child's id, and sends what was asked for meanwhile.
    void launched(pid_t id) {
        {
            std::lock_guard lock(mutex);
            pid = id;
            if (!terminateWanted) return;
        }
        terminate();
    }

    // Waits for the child's end without reaping it. Once it was asked to terminate, it gets
    // terminateGrace, then SIGKILL: nothing here waits without bound on a child ignoring SIGTERM.
    // Only this thread reaps, so the id cannot have been recycled when the kill is sent.
    void awaitEnd() {
        // The system call, not glibc's wrapper: Debian 12's <sys/pidfd.h> declares it without C linkage.
        const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (process.get() >= 0 && terminated.valid()) {
            std::optional<std::chrono::steady_clock::time_point> killAt;
            bool killed = false;
            for (;;) {
                int timeout = -1;
                if (killAt && !killed) {
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                        *killAt - std::chrono::steady_clock::now());
                    timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
                }
                std::array<pollfd, 2> fds{pollfd{process.get(), POLLIN, 0}, pollfd{terminated.fd(), POLLIN, 0}};
                const int ready = ::poll(fds.data(), killAt ? 1 : fds.size(), timeout);
                if (ready < 0) {
                    if (errno == EINTR) continue;
                    break; // fall back on the plain wait below
                }
                if (fds[0].revents != 0) break;
                if (!killAt && fds[1].revents != 0) killAt = std::chrono::steady_clock::now() + terminateGrace;
                if (killAt && !killed && std::chrono::steady_clock::now() >= *killAt) {
                    ::kill(-pid, SIGKILL);
                    killed = true;
                }
            }
        }
        // Without a process descriptor (a kernel before 5.3) the wait is the plain, unbounded one.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
    }
};

// What the reader thread owns: the handlers and the read ends. Shared with run() only through the
// drained flag and a handler's failure, so that the reader can outlive run() (a descendant still
// holding an output open).
struct Outputs {
    std::mutex mutex;
    std::condition_variable drainedChanged;
    bool drained = false;
    std::exception_ptr failure; ///< what a handler threw; no handler is called after it
};

// A handler's exception must not leave the reader thread (std::terminate would end the application):
// it ends the run instead. The child is asked to terminate, as by a stop, and its output is read on
// and dropped until it ends, so that it never blocks on a full pipe.
void readOutputs(UniqueFd out, UniqueFd err, ChunkHandler onOut, ChunkHandler onErr,
                 std::shared_ptr<Outputs> outputs, std::shared_ptr<Child> child) {
    std::array<pollfd, 2> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
    std::array<ChunkHandler*, 2> handlers{&onOut, &onErr};
    std::array<UniqueFd*, 2> owned{&out, &err};
    std::vector<char> buffer(64 * 1024);
    bool failed = false;
    int open = 2;
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t count = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count > 0) {
                if (failed || !*handlers[i]) continue;
                try {
                    (*handlers[i])(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
                } catch (...) {
                    failed = true;
                    {
                        std::lock_guard lock(outputs->mutex);
                        outputs->failure = std::current_exception();
                    }
                    child->terminate();
                }
                continue;
            }
            // End of file (or a read error, which ends this output the same way).
            owned[i]->reset();
            fds[i].fd = -1;
            --open;
        }
    }
    {
        std::lock_guard lock(outputs->mutex);
        outputs->drained = true;
    }
    outputs->drainedChanged.notify_all();
}

// Feeds the input channel to the child; its outcome is the error that ended the stream, if any.
// Not inlined: g++ 12 warns falsely of a use after free in inlined stop_token copies (-Wuse-after-free).
[[gnu::noinline]] std::exception_ptr pumpInput(Channel<std::string> input, UniqueFd fd, std::stop_token stop) {
    StdinWriter writer(fd.release());
    for (;;) {
        std::optional<std::string> chunk;
        try {
            chunk = input.receive(stop);
        } catch (const CancellationError&) {
            // The producer gave up: that ends the input like its end, and the run keeps its status.
            break;
        } catch (...) {
            writer.close();
            return std::current_exception();
        }
        if (!chunk) break; // the end, or stopped while waiting
        if (chunk->empty()) continue;
        if (!writer.write(*chunk, stop)) break; // the child stopped reading; leave the rest unread
    }
    writer.close();
    input.cancel();
    return nullptr;
}

int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
    return waitStatus;
}

class SpawnAttributes {
public:
    SpawnAttributes() {
        ::posix_spawnattr_init(&attributes_);
        ::posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnAttributes() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* attributes() { return &attributes_; }
    posix_spawn_file_actions_t* actions() { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

} // namespace

int run(const std::string& path, const std::vector<std::string>& arguments,
        std::optional<Channel<std::string>> input, std::optional<std::map<std::string, std::string>> environment,
        ChunkHandler stdoutHandler, ChunkHandler stderrHandler, std::stop_token stop) {
    if (input) ignoreBrokenPipes();

    // 1. The child's description.
    std::vector<std::string> argumentTexts;
    argumentTexts.reserve(arguments.size() + 1);
    argumentTexts.push_back(path);
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argumentTexts) argv.push_back(text.data());
    argv.push_back(nullptr);

    // The Mist tokens never reach a child, whether it is given an environment or inherits ours: a
    // caller that forgets to drop them must not leak them to ssh, tshark or whatever they start.
    std::vector<std::string> environmentTexts;
    std::vector<char*> envp;
    for (const auto& [key, value] : environment ? withoutSecrets(*environment) : childEnvironment())
        environmentTexts.push_back(key + "=" + value);
    for (auto& text : environmentTexts) envp.push_back(text.data());
    envp.push_back(nullptr);

    // 2, 3. The pipes; the child gets only its own three ends, as 0, 1 and 2.
    Pipe out = makePipe(path);
    Pipe err = makePipe(path);
    std::optional<Pipe> in;
    if (input) in = makePipe(path);

    SpawnAttributes spawn;
    if (in) {
        ::posix_spawn_file_actions_adddup2(spawn.actions(), in->read.get(), STDIN_FILENO);
    } else {
        ::posix_spawn_file_actions_addopen(spawn.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    ::posix_spawn_file_actions_adddup2(spawn.actions(), out.write.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(spawn.actions(), err.write.get(), STDERR_FILENO);
    // The child starts with SIGPIPE at its default (we ignore it; ignoring is inherited) and with no
    // signal blocked, whatever the calling thread blocks.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    ::posix_spawnattr_setsigdefault(spawn.attributes(), &defaults);
    ::posix_spawnattr_setsigmask(spawn.attributes(), &noneBlocked);
    // And in a process group of its own, so that a stop ends what it started with it.
    ::posix_spawnattr_setpgroup(spawn.attributes(), 0);
    ::posix_spawnattr_setflags(spawn.attributes(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    // 4. The reader of both outputs. It owns the handlers until both outputs end.
    auto outputs = std::make_shared<Outputs>();
    auto child = std::make_shared<Child>();
    std::thread reader(readOutputs, std::move(out.read), std::move(err.read), std::move(stdoutHandler),
                       std::move(stderrHandler), outputs, child);

    // 6. Launch (posix_spawn, not posix_spawnp: the path is never searched for). The reader may hear
    // from the child before posix_spawn returns; the id reaches it under the child's lock.
    pid_t pid = -1;
    const int launched = ::posix_spawn(&pid, path.c_str(), spawn.actions(), spawn.attributes(), argv.data(),
                                       envp.data());
    // Our copies of the child's ends go now; the reader then sees end of file when the child's do.
    out.write.reset();
    err.write.reset();
    if (in) in->read.reset();
    if (launched != 0) {
        // Nothing was written to the pipes, so the reader ends without calling a handler.
        reader.join();
        throw ProcessLaunchError(path, launched);
    }
    child->launched(pid);

    // 7. The input pump.
    std::jthread pump;
    std::exception_ptr pumpError;
    if (in) {
        try {
            pump = std::jthread([&pumpError, input = std::move(*input), fd = std::move(in->write)](
                                    std::stop_token pumpStop) mutable {
                pumpError = pumpInput(std::move(input), std::move(fd), pumpStop);
            });
        } catch (...) {
            // No thread to feed the child: end it rather than leave it waiting for input.
            child->terminate();
            child->awaitEnd();
            child->killLeftovers();
            int ignored = 0;
            while (::waitpid(child->pid, &ignored, 0) < 0 && errno == EINTR) {
            }
            reader.detach();
            throw;
        }
    }
    input.reset();

    int waitStatus = 0;
    {
        // 8. Cancellation: stop the pump, ask the child once to terminate; run waits for it, and kills
        // it when it outlives the grace period.
        std::stop_callback onStop(stop, [&pump, child] {
            if (pump.joinable()) pump.request_stop();
            child->terminate();
        });

        // 9. The child's end: waited for without reaping first, so that the stop path cannot signal a
        // recycled id; then reaped.
        child->awaitEnd();
        child->killLeftovers();
        {
            std::lock_guard lock(child->mutex);
            child->ended = true;
        }
        while (::waitpid(child->pid, &waitStatus, 0) < 0 && errno == EINTR) {
        }
    }

    // Both outputs drained, or 2 seconds after the child's end, whichever comes first.
    bool drained = false;
    std::exception_ptr handlerFailure;
    {
        std::unique_lock lock(outputs->mutex);
        drained = outputs->drainedChanged.wait_for(lock, std::chrono::seconds(2), [&] { return outputs->drained; });
        handlerFailure = outputs->failure;
    }
    if (drained) {
        reader.join();
    } else {
        // A descendant holds an output open: the reader goes on until it lets go, owning everything
        // it touches.
        reader.detach();
    }

    // 10. The pump: done with the stream now.
    if (pump.joinable()) {
        pump.request_stop();
        pump.join();
    }
    if (handlerFailure) std::rethrow_exception(handlerFailure);
    if (pumpError) std::rethrow_exception(pumpError);
    return statusOf(waitStatus);
}

} // namespace veltrane
