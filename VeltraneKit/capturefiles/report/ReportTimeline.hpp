#pragma once

// The last sections of the report: the timeline of the client's link (the story, the events, the
// logins, the cloud's IP-service events and the roams), the channel context (the serving BSS and
// its channel, the AP's wired side and events and the WLAN settings as the cloud has them, and
// every BSS heard) and the capture quality (frames and drops per radio, decode lags, shortfalls,
// sequence gaps and the note on the exported capture.pcapng).

#include <string>
#include <vector>

namespace veltrane {

class LinkAnalyzer;

namespace SessionReport {

struct Prepared;

// "## Timeline" of `link`, the client link the analyzer follows.
std::vector<std::string> timelineLines(const Prepared& prepared, const LinkAnalyzer& link);

// "## Channel context", written with or without a client.
std::vector<std::string> channelContextLines(const Prepared& prepared);

// "## Capture quality", ending with the export note when a capture.pcapng was written.
std::vector<std::string> captureQualityLines(const Prepared& prepared);

} // namespace SessionReport
} // namespace veltrane
