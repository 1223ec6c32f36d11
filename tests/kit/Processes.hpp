#pragma once

// The processes a test started, read from /proc: for checking that no child outlives what ran it.

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace veltrane::testkit {

// Every process's id, as /proc lists them now.
std::vector<pid_t> processIds();

// The processes whose parent is this one, zombies included.
std::vector<pid_t> childProcesses();

// Starts this test program again to run only the disabled test `test` ("Suite.DISABLED_Name"),
// with `variable` set to `value` beside this process's environment and its standard output to
// /dev/null: a child that the test ends at a moment of its choosing. Throws when it cannot start.
pid_t spawnChildTest(const std::string& test, const char* variable, const std::string& value);

// A shell command that prints the shell's process id and its start time, for a stand-in to note
// itself in a listing (">>" a file) that signalNoted reads: a process noted by its id alone may
// have ended by the time the test signals it, and its id may be another test's process by then.
inline constexpr const char* noteThisProcess = "echo \"$$ $(cut -d' ' -f22 /proc/$$/stat)\"";

// A process as noteThisProcess noted it.
struct NotedProcess {
    pid_t pid = 0;
    unsigned long long start = 0; ///< clock ticks after boot
};

// The processes noted in `listing`, in the order noted; a line without its start time is left out.
std::vector<NotedProcess> notedProcesses(const std::filesystem::path& listing);

// Whether the process noted still runs, and not another one that took its id after it ended.
bool stillRuns(const NotedProcess& noted);

// Signals every process noted in `listing` that still runs.
void signalNoted(const std::filesystem::path& listing, int signal);

} // namespace veltrane::testkit
