#pragma once

#include "analysis/LinkAnalyzer.hpp"

#include <string>

namespace veltrane {

// The one-line text of an anomaly's kind, as the timeline, the report and the summary show it.
std::string description(const Anomaly::Kind& kind);

// The shortest text that reads back to the same double, with ".0" when it would show no point or
// exponent ("12.0", "0.25", "1e+21"); NaN and infinities as "nan", "inf", "-inf". The form of the
// numbers in machine-like texts and in the identities the charts key their points by.
std::string shortestDecimal(double value);

} // namespace veltrane
