#pragma once

// Runs a piece of a test in a child process that cannot take the machine with it: its address
// space is held to a little above what the test process maps, and it is killed once its time is
// up. A reader that reads /dev/zero for ever then fails in seconds (out of memory, or killed), not
// after the test program's own time limit, and never takes the memory of the tests beside it.
//
// The child is a fork of the calling thread alone: the body may start threads of its own, but must
// not wait for any thread, lock or pool of the test process's.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace veltrane::testkit {

struct BoundedOutcome {
    bool returned = false; // the body returned (or threw) within the time
    std::string said;      // what it returned, or "threw: <what()>"
    std::string ended;     // otherwise how the child ended: "killed after 5 s", "ended by signal 6"
    // For a failure message: the one that holds.
    std::string text() const { return returned ? said : ended; }
};

// `body` in a child whose address space may grow `headroom` bytes past the parent's, killed after
// `limit`. What it returns (a description of what it saw) comes back in `said`.
BoundedOutcome inBoundedChild(const std::function<std::string()>& body,
                              std::chrono::milliseconds limit = std::chrono::seconds(5),
                              std::uintmax_t headroom = std::uintmax_t{1} << 30);

// The same for a test that needs the whole test program around it (a Qt application with its
// pools): the program runs again, only the test named `gtestFilter`, with VELTRANE_BOUNDED_CHILD
// set, its address space held to `headroom` bytes past this process's and its heaps to two. It
// `returned` when it exited 0 within `limit`; `said` is the tail of what it printed.
BoundedOutcome rerunBounded(const std::string& gtestFilter, std::chrono::milliseconds limit = std::chrono::seconds(60),
                            std::uintmax_t headroom = std::uintmax_t{1} << 30);
// This process is such a run: the test does its work here rather than run itself again.
bool inBoundedRerun();

} // namespace veltrane::testkit
