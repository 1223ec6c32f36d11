#pragma once

#include "analysis/LinkAnalyzer.hpp"

#include <string>

namespace veltrane {

// The one-line text of an anomaly's kind, as the timeline, the report and the summary show it.
std::string description(const Anomaly::Kind& kind);

} // namespace veltrane
