#pragma once

// The processes a test started, read from /proc: for checking that no child outlives what ran it.

#include <vector>

#include <sys/types.h>

namespace veltrane::testkit {

// The processes whose parent is this one, zombies included.
std::vector<pid_t> childProcesses();

} // namespace veltrane::testkit
