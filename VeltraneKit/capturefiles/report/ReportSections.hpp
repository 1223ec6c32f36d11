#pragma once

// Sections and cell texts that several parts of the report share: the marks the user set, the
// source of an imported capture, the cloud's readings, and how a frame, a link's rates and a BSS
// are named. Each returns its lines (or text) without the document around it and never fails.

#include "capturefiles/CaptureSource.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "mist/MistSeries.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/ClockModel.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

class SessionAnalyzer;
struct BSSEntry;
struct RateInfo;

namespace SessionReport {

// A time (seconds since 1970) as the report writes it.
using TimeTextFunction = std::function<std::string(double)>;

// "## Marks": each mark judged over the configuration's window length, three quarters before it
// and one quarter after, clamped to the session's frames. `firstFrame` and `lastFrame` are sensor
// times, both given or both absent; `timeText` writes a Mac time, `sensorTimeText` a sensor time.
// Nothing without marks.
std::vector<std::string> marks(const std::vector<SessionMetadata::Mark>& marks, const SessionAnalyzer& analyzer,
                               const std::optional<MistSeries>& series, const HintConfiguration& configuration,
                               const ClockModel& clock, std::optional<double> firstFrame,
                               std::optional<double> lastFrame, const TimeTextFunction& timeText,
                               const TimeTextFunction& sensorTimeText);

// "## Source" of a recording imported from a capture file.
std::vector<std::string> sourceSection(const CaptureSource& source);

// "### Mist": one row per refresh of the cloud's statistics whose sample falls in the window (a
// sensor-time span; every sample without one), columns that no row fills left out. `timeText`
// writes a Mac time. Nothing when no sample has a signal or a load.
std::vector<std::string> mistTable(const std::optional<MistSeries>& series, const std::optional<TimeWindow>& window,
                                   const ClockModel& clock, const TimeTextFunction& timeText);

// How the report cites a recorded frame (`frame` counts the radio's records from 1): the number
// alone without a radio; "capA.pcap 347" without an export; with one, the frame's number in the
// pcapng + " (capA.pcap 347)", or "not exported (capA.pcap 347)".
std::string frameText(std::int64_t frame, std::optional<Radio> radio,
                      const std::optional<std::map<Radio, std::vector<std::int64_t>>>& numbers);

// The two rates with the most frames, "VHT MCS 9, 2 SS, 80 MHz (120)", most first and equal
// counts by text.
std::vector<std::string> rateList(const std::map<RateInfo, std::int64_t>& rates);

// The BSS's SSID and its BSSID in parentheses ("hidden (…)" for an SSID without octets or of zero
// octets); the BSSID alone without an entry or an SSID. Safe to place in any line or cell.
std::string bssText(MACAddress bssid, const BSSEntry* entry);

} // namespace SessionReport
} // namespace veltrane
