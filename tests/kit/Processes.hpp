#pragma once

// The processes a test started, read from /proc: for checking that no child outlives what ran it.

#include <string>
#include <vector>

#include <sys/types.h>

namespace veltrane::testkit {

// The processes whose parent is this one, zombies included.
std::vector<pid_t> childProcesses();

// Starts this test program again to run only the disabled test `test` ("Suite.DISABLED_Name"),
// with `variable` set to `value` beside this process's environment and its standard output to
// /dev/null: a child that the test ends at a moment of its choosing. Throws when it cannot start.
pid_t spawnChildTest(const std::string& test, const char* variable, const std::string& value);

} // namespace veltrane::testkit
