#pragma once

// What Mist says about the client and its AP, in the labelled rows of the Client pane's cards and
// the serving card. A missing reading drops its row or shows "–"; nothing here fails or keeps
// state. Clock texts are in this computer's time zone.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

class MistState;
struct MistRadioStats;
struct MistSample;

namespace MistRows {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Site, host, user, MAC, protocol, network and security.
Rows clientIdentity(const MistState& state);
// The latest poll's statistics; one "Stats" row before the first poll or without statistics.
Rows clientStats(const MistState& state);
// The sentence under the statistics: which way tx and rx go, and what the counters count from.
std::string statsNote(bool countersShown, std::optional<double> connectedAt);
// "12.5% / 3.0%, over the 60 s to 14:02:10" from the newest sample with a retry reading.
std::optional<std::string> retriesPerPacket(const std::vector<MistSample>& samples);
// The AP's radio as Mist sampled it.
Rows apStats(const MistSample* sample, const std::vector<MistSample>& samples);
// Time, RSSI, SNR, retries, load, non-Wi-Fi and the number of events.
std::vector<std::string> sampleCells(const MistSample& sample);
// The AP's name, model and status; the AP's MAC before Mist gave the record.
Rows apIdentity(const MistState& state);
// One AP radio: channel and width, power, clients, utilization, noise floor.
Rows radioRows(const MistRadioStats& radio);
// The identity and the radio of the client's band.
Rows apRows(const MistState& state);
// "45% (tx 10%, rx in BSS 20%, other BSS 15%)"; none without a total.
std::optional<std::string> utilizationText(const MistRadioStats& radio);
// "802.11ax (Wi-Fi 6)".
std::string protocolText(const std::string& protocol);
// A rate in whole units with grouped digits ("1,201"); "–" when absent or not finite.
std::string rateText(std::optional<double> rate);

} // namespace MistRows
} // namespace veltrane
