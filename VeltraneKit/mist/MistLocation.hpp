#pragma once

// Where the Mist cloud last saw the client: the BSSID and channel of the newest sighting among the
// client's statistics, the channel changes of its AP and its own events, so that the live plan can
// try that channel.

#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"

#include <optional>
#include <string>
#include <vector>

namespace veltrane {

struct MistAPEvent;
struct MistClientEvent;
struct MistClientStats;

struct MistLocation {
    std::optional<MACAddress> bssid;
    SweepChannel channel;          // primaryMHz only
    double time = 0;               // when the cloud saw the client there
    std::optional<std::string> name; // the client's AP, when the place is on it
    std::vector<MACAddress> radios;  // that AP's radios

    // The newest place proposed; on equal times the statistics, then the AP events, then the client
    // events, each list's earlier entry first. None without a usable source.
    static std::optional<MistLocation> locate(const std::optional<MistClientStats>& stats,
                                              const std::vector<MistClientEvent>& events,
                                              const std::vector<MistAPEvent>& apEvents,
                                              const std::optional<std::string>& apName,
                                              const std::vector<MACAddress>& apRadios);

    friend bool operator==(const MistLocation&, const MistLocation&) = default;
};

} // namespace veltrane
