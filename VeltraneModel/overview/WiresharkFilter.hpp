#pragma once

// Texts the user takes elsewhere: display filters that select the frames the session window shows
// in the recorded pcap files, and the plain-text summary of the verdict and its findings.

#include "decode/base/MACAddress.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane {

struct OverviewModel;

namespace WiresharkFilter {

// "frame.number == N".
std::string frame(std::int64_t number);
// The frames from `start` to `end` (seconds since 1970 on the capture's own clock) to or from any
// of `addresses`. The bounds are widened to whole milliseconds, so the span's own first and last
// frames stay inside.
std::string expression(const std::vector<MACAddress>& addresses, double start, double end);
// The verdict, its findings and the next step, lines joined by line feeds, no final one.
std::string summary(const OverviewModel& model);

} // namespace WiresharkFilter
} // namespace veltrane
