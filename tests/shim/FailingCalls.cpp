/*
 * Defines rename, renameat2 and fsync so that each first looks for a matching rule and then fails,
 * stops the process or makes the raw system call. Tests add rules to one process-wide table, and
 * the replaced calls consume them through a common lookup. A mutex guards the rules and their
 * counts, while an atomic flag lets calls pass without locking when no rule was set.
 */
#include "FailingCalls.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace veltrane::testkit::failing {
namespace {

// The two counts are the rule's live state: skipped falls to 0 first, then times falls with each
// hit. A negative times is never lowered, so such a rule does not run out.
struct Rule {
    Call call;
    std::string suffix;
    int code;
    int skipped;
    int times;
};

struct Table {
    std::mutex mutex;
    std::vector<Rule> rules;
    std::map<Call, int> failed;
};

// Never destroyed: a call on another thread may still ask it while the program exits.
Table& rules() {
    static auto* const all = new Table;
    return *all;
}

std::atomic<bool> armed{false};

} // namespace

void fail(Call call, std::string suffix, int code, int skipped, int times) {
    std::lock_guard lock(rules().mutex);
    rules().rules.push_back({call, std::move(suffix), code, skipped, times});
    // Set only after the rule is in the table, and under the same lock.
    armed = true;
}

void clear() {
    std::lock_guard lock(rules().mutex);
    rules().rules.clear();
    rules().failed.clear();
    armed = false;
}

int failures(Call call) {
    std::lock_guard lock(rules().mutex);
    // Indexing the map creates a zero for a call that has not failed yet, which is why even this
    // reading needs the lock.
    return rules().failed[call];
}

// The code a call on `path` fails with, by the first rule that takes it; none to let it through.
static std::optional<int> ruling(Call call, std::string_view path) {
    if (!armed) return std::nullopt;
    std::lock_guard lock(rules().mutex);
    for (auto& rule : rules().rules) {
        // A spent rule is passed over, so a later rule for the same path can take its turn.
        if (rule.call != call || !path.ends_with(rule.suffix) || rule.times == 0) continue;
        // A skipped call ends the search, and later rules neither see nor count it. With skipped 2
        // and times 1, calls one and two pass, the third fails, and from the fourth on the rule is
        // spent.
        if (rule.skipped > 0) {
            --rule.skipped;
            return std::nullopt;
        }
        if (rule.times > 0) --rule.times;
        // Rules with stopHere are counted as well, although their call goes through afterwards.
        ++rules().failed[call];
        return rule.code;
    }
    return std::nullopt;
}

} // namespace veltrane::testkit::failing

using veltrane::testkit::failing::Call;
using veltrane::testkit::failing::ruling;

// The target is matched as the caller wrote it, not resolved against toFolder. After a stop the
// code falls out of the branch and performs the rename.
extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) noexcept {
    if (const auto code = ruling(Call::rename, to)) {
        if (*code == veltrane::testkit::failing::stopHere) {
            ::raise(SIGSTOP);
        } else {
            errno = *code;
            return -1;
        }
    }
    // Goes straight to the kernel, since calling renameat2 by name would enter this function
    // again.
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

extern "C" int rename(const char* from, const char* to) noexcept { return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0); }

extern "C" int fsync(int fd) {
    // Checked here too, so that an fsync without rules is spared the string and the readlink.
    if (veltrane::testkit::failing::armed) {
        char path[PATH_MAX];
        const auto link = "/proc/self/fd/" + std::to_string(fd);
        // readlink adds no terminating zero, so the path is only valid together with this length.
        const auto length = ::readlink(link.c_str(), path, sizeof path);
        if (length > 0)
            if (const auto code = ruling(Call::fsync, std::string_view(path, static_cast<std::size_t>(length)))) {
                if (*code != veltrane::testkit::failing::stopHere) {
                    errno = *code;
                    return -1;
                }
                ::raise(SIGSTOP);
            }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
