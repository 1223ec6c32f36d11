#include "BoundedChild.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace veltrane::testkit {

namespace {

// The sanitizer's red zones, its quarantine of freed blocks and its allocator's own chunks take
// several times what a plain build maps for the same objects: a body is given that much more room,
// which still fails a reader that builds what it should not by gigabytes.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uintmax_t sanitizerFactor = 4;
#else
constexpr std::uintmax_t sanitizerFactor = 1;
#endif

} // namespace

// The address space this process maps now, from /proc/self/status; 0 when it cannot tell.
static std::uintmax_t mappedNow() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

static void writeAll(int fd, const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

// What a child wrote on its pipe until it closed it or the limit passed, after which it is killed;
// then its status, once it has been reaped. Closes the pipe.
struct ChildEnd {
    std::string got;
    bool late = false;
    int status = 0;
};
static ChildEnd awaitChild(pid_t child, int from, std::chrono::milliseconds limit) {
    ChildEnd end;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            end.late = true;
            break;
        }
        pollfd wait{from, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            end.late = true;
            break;
        }
        char buffer[4096];
        const auto n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        end.got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(from);
    if (end.late) ::kill(child, SIGKILL);
    while (::waitpid(child, &end.status, 0) < 0 && errno == EINTR) {
    }
    return end;
}

BoundedOutcome inBoundedChild(const std::function<std::string()>& body, std::chrono::milliseconds limit,
                              std::uintmax_t headroom) {
    BoundedOutcome outcome;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        outcome.ended = fmt::format("no pipe: {}", std::strerror(errno));
        return outcome;
    }
    const auto budget = mappedNow() + headroom * sanitizerFactor;
    const pid_t child = ::fork();
    if (child < 0) {
        outcome.ended = fmt::format("no child: {}", std::strerror(errno));
        ::close(pipe[0]);
        ::close(pipe[1]);
        return outcome;
    }
    if (child == 0) {
        ::close(pipe[0]);
        // Threads the body starts share one heap, so that their reserved arenas do not eat the
        // headroom before the body does.
        ::mallopt(M_ARENA_MAX, 1);
        const rlimit space{budget, budget};
        ::setrlimit(RLIMIT_AS, &space);
        std::string said;
        try {
            said = body();
        } catch (const std::bad_alloc&) {
            said = "ran out of memory";
        } catch (const std::exception& error) {
            said = std::string("threw: ") + error.what();
        } catch (...) {
            said = "threw something else";
        }
        writeAll(pipe[1], "=" + said);
        ::_exit(0);
    }
    ::close(pipe[1]);
    const auto [got, late, status] = awaitChild(child, pipe[0], limit);
    if (late) {
        outcome.ended = fmt::format("still running after {} ms, killed", limit.count());
    } else if (!got.starts_with("=")) {
        outcome.ended = WIFSIGNALED(status) ? fmt::format("ended by signal {} ({})", WTERMSIG(status), ::strsignal(WTERMSIG(status)))
                                            : fmt::format("ended with status {} before it returned", WEXITSTATUS(status));
    } else {
        outcome.returned = true;
        outcome.said = got.substr(1);
    }
    return outcome;
}

bool inBoundedRerun() { return std::getenv("VELTRANE_BOUNDED_CHILD") != nullptr; }

BoundedOutcome rerunBounded(const std::string& gtestFilter, std::chrono::milliseconds limit, std::uintmax_t headroom) {
    BoundedOutcome outcome;
    // Everything the child needs is made before the fork: between it and the exec only calls that
    // are safe in the child of a process with threads.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=" + gtestFilter;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    environment.emplace_back("VELTRANE_BOUNDED_CHILD=1");
    environment.emplace_back("MALLOC_ARENA_MAX=2");
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const auto budget = mappedNow() + headroom * sanitizerFactor;
    const rlimit space{budget, budget};

    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        outcome.ended = fmt::format("no pipe: {}", std::strerror(errno));
        return outcome;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        outcome.ended = fmt::format("no child: {}", std::strerror(errno));
        ::close(pipe[0]);
        ::close(pipe[1]);
        return outcome;
    }
    if (child == 0) {
        ::dup2(pipe[1], STDOUT_FILENO);
        ::dup2(pipe[1], STDERR_FILENO);
        ::setrlimit(RLIMIT_AS, &space);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipe[1]);
    const auto [got, late, status] = awaitChild(child, pipe[0], limit);
    constexpr std::size_t kept = 4000;
    outcome.said = got.size() > kept ? got.substr(got.size() - kept) : got;
    if (late) {
        outcome.ended = fmt::format("still running after {} ms, killed; it said:\n{}", limit.count(), outcome.said);
    } else if (WIFSIGNALED(status)) {
        outcome.ended = fmt::format("ended by signal {} ({}); it said:\n{}", WTERMSIG(status), ::strsignal(WTERMSIG(status)), outcome.said);
    } else if (WEXITSTATUS(status) != 0) {
        outcome.ended = fmt::format("exited with status {}; it said:\n{}", WEXITSTATUS(status), outcome.said);
    } else {
        outcome.returned = true;
    }
    return outcome;
}

} // namespace veltrane::testkit
