#pragma once

// Mist's view of the session beside the BSS table: what the serving card's Mist operations share.

#include "analysis/BSSTable.hpp"
#include "analysis/LinkAnalyzer.hpp"
#include "events/APNames.hpp"
#include "mist/MistState.hpp"

#include <optional>

namespace veltrane {

class SessionSnapshot;

struct MistAP {
    std::optional<MistState> state; ///< none without Mist
    BSSTable table;
    std::optional<MLOMapping> mlo; ///< the client's multi-link mapping
    APNames names;

    static MistAP fromSnapshot(const SessionSnapshot& snapshot);

    // The BSSID belongs to the AP Mist reports for the client; never when Mist's statistics and
    // its AP record name two different APs.
    bool isClientAP(MACAddress bssid) const;
    // Mist's record of the client AP's radio on the channel's band, unless Mist reports it on
    // another primary channel.
    std::optional<MistRadioStats> radioStats(MACAddress bssid, const std::optional<ChannelInfo>& channel) const;
    // Mist's name of the client's AP, else the session's name of the BSSID's AP.
    std::optional<std::string> apName(MACAddress bssid) const;
};

} // namespace veltrane
