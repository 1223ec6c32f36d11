#pragma once

// What the session knows of the BSSs that serve the client: one link for an ordinary client, one
// per affiliated link for a multi-link client. A pure function of the analyzer and the metadata.

#include "analysis/channels/ChannelInfo.hpp"
#include "recording/SessionMetadata.hpp"
#include "session/SessionAnalyzer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

struct ServingLink {
    std::optional<std::int64_t> linkID; ///< multi-link links only
    std::optional<MACAddress> client;   ///< none for the link from serving changes
    std::optional<MACAddress> bssid;
    std::optional<std::string> ssid;    ///< escaped; empty for a hidden network
    std::optional<ChannelInfo> channel;
    std::optional<double> signal;       ///< dBm, mean over every sample the table kept
    std::optional<bool> duplicateBeacon;
    std::optional<Radio> radio;         ///< the radio tuned last to the BSS's primary frequency
    bool association = true;
    std::optional<std::int64_t> status;
    bool fromTraffic = false;

    // The link identifier or "-", then "-", then the client address or "?".
    std::string id() const;

    static std::vector<ServingLink> derive(const SessionAnalyzer& analyzer, const SessionMetadata* metadata = nullptr);

    friend bool operator==(const ServingLink&, const ServingLink&) = default;
};

} // namespace veltrane
