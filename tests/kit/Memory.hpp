#pragma once

// This process's own memory, as /proc/self/status tells it: for tests and benchmarks that bound
// what a reader or a writer holds.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace veltrane::testkit {

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM", "VmSize"); 0 when it is not there.
std::int64_t memoryFigure(std::string_view name);

// Starts the peak (VmHWM) again from what is resident now, and returns that.
std::int64_t resetPeakResident();

// Runs `measure` in a forked child, which fills its `count` figures, and hands them back through a
// pipe, so that nothing this process holds, or freed and keeps, counts in them. None when the
// child did not send them all (it failed or threw).
std::optional<std::vector<double>> measuredInChild(std::size_t count, const std::function<void(std::span<double>)>& measure);

// What the sanitizer adds to a resident allowance: it keeps freed blocks in a quarantine of a
// quarter of a gigabyte and red zones beside each. The plain build holds the bound itself.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::int64_t sanitizerResidentRoom = std::int64_t(412) << 20;
#else
inline constexpr std::int64_t sanitizerResidentRoom = 0;
#endif

} // namespace veltrane::testkit
