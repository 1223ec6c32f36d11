#pragma once

// The text lines of a status file: the capture program's own words, in its order.

#include "sensor/CaptureStatus.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// "stats" or "end" and each present counter as word=value.
std::string statsLine(std::string_view word, const CaptureStats& stats);
// The line of one status, without run tag and line feed.
std::string statusLine(const CaptureStatus& status);
// The line as a status file stores it: " run=N" at the end of every line but a message when a run
// is known, then "\n".
std::string statusFileLine(const CaptureStatus& status, std::optional<std::int64_t> run);

} // namespace veltrane
