#pragma once

// A disk that fails the calls a test names, for a program of its own: it links FailingCalls.cpp,
// whose rename, renameat2 and fsync stand in for the C library's. A rule names the call, the end of
// the path it acts on (a rename's target; the file or folder an fsync syncs) and the system's
// reason; every other call goes to the kernel unchanged.

#include <string>

namespace veltrane::testkit::failing {

enum class Call { rename, fsync };

// From now on `call` on a path ending in `suffix` fails with `code`: after `skipped` such calls
// that succeed, `times` times (-1: every time).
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
