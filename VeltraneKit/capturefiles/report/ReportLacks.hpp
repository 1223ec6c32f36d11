#pragma once

// Two sections of the report: "## What the recording lacks", what a next visit should bring, and
// "## Session", the table of the session's facts: names, builds, times, the sensor, the locks and
// searches, every interruption of the capture and of the cloud, the clock and the clients.

#include "capturefiles/report/ReportDocument.hpp"

#include <string>
#include <utility>
#include <vector>

namespace veltrane {
namespace SessionReport {

// The step report of the finished recording over the whole session, the companions it lacks and
// whether the reference was served by another AP.
std::vector<std::string> lacksLines(const Prepared& prepared);

// The (key, value) rows of the session table, in table order.
std::vector<std::pair<std::string, std::string>> sessionRows(const Prepared& prepared);
// "## Session" and its table.
std::vector<std::string> sessionLines(const Prepared& prepared);

} // namespace SessionReport
} // namespace veltrane
