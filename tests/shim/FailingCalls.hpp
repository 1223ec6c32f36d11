#pragma once

// A disk that fails the calls a test names, for a program of its own: it links FailingCalls.cpp,
// whose rename, renameat2 and fsync stand in for the C library's. A rule names the call, the end of
// the path it acts on (a rename's target; the file or folder an fsync syncs) and the system's
// reason; every other call goes to the kernel unchanged.

#include <string>

namespace veltrane::testkit::failing {

enum class Call { rename, fsync };

// The code of a rule whose call does not fail but stops the process (SIGSTOP) and, once it is
// continued, goes through: the moment for a test to kill a writer in the middle of its work.
inline constexpr int stopHere = -1;

// From now on `call` on a path ending in `suffix` fails with `code` (or stops: stopHere): after
// `skipped` such calls that succeed, `times` times (-1: every time).
void fail(Call call, std::string suffix, int code, int skipped = 0, int times = -1);
// No call fails any more.
void clear();
// The calls that failed by a rule since the last clear().
int failures(Call call);

// Clears the rules at the end of its scope, a failed check's too.
struct Rules {
    Rules() = default;
    ~Rules() { clear(); }
    Rules(const Rules&) = delete;
    Rules& operator=(const Rules&) = delete;
};

} // namespace veltrane::testkit::failing
