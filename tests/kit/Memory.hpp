#pragma once

// This process's own memory, as /proc/self/status tells it: for tests and benchmarks that bound
// what a reader or a writer holds.

#include <cstdint>
#include <string_view>

namespace veltrane::testkit {

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM", "VmSize"); 0 when it is not there.
std::int64_t memoryFigure(std::string_view name);

// Starts the peak (VmHWM) again from what is resident now, and returns that.
std::int64_t resetPeakResident();

// What the sanitizer adds to a resident allowance: it keeps freed blocks in a quarantine of a
// quarter of a gigabyte and red zones beside each. The plain build holds the bound itself.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::int64_t sanitizerResidentRoom = std::int64_t(412) << 20;
#else
inline constexpr std::int64_t sanitizerResidentRoom = 0;
#endif

} // namespace veltrane::testkit
