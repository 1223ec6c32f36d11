#pragma once

// One access point's statistics as the Mist cloud reports them: identity, state, client count, one
// entry per radio, and the readings of its wired side, all taken leniently from the answer, which
// stays available as raw. Also the band texts of the service, which writes 2.4 GHz as "24".

#include "analysis/channels/Band.hpp"
#include "decode/base/MACAddress.hpp"
#include "mist/MistAPPort.hpp"
#include "mist/MistJSON.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct MistRadioStats {
    std::string band;                                // the member name after "band_": "24", "5", "6"
    std::optional<std::int64_t> channel;             // "channel"
    std::optional<std::int64_t> bandwidth;           // "bandwidth"
    std::optional<std::int64_t> power;               // "power", dBm
    std::optional<std::int64_t> noiseFloor;          // "noise_floor"
    std::optional<std::int64_t> clients;             // "num_clients"
    std::optional<std::int64_t> utilAll;             // "util_all", percent of airtime
    std::optional<std::int64_t> utilTx;              // "util_tx"
    std::optional<std::int64_t> utilRxInBSS;         // "util_rx_in_bss"
    std::optional<std::int64_t> utilRxOtherBSS;      // "util_rx_other_bss"
    std::optional<std::int64_t> utilNonWifi;         // "util_non_wifi"
    std::optional<std::int64_t> utilUnknownWifi;     // "util_unknown_wifi"
    std::optional<std::int64_t> utilUndecodableWifi; // "util_undecodable_wifi"
    std::optional<MACAddress> mac;                   // "mac"

    MistRadioStats() = default;
    // Never fails; a value that is not an object gives the band alone.
    MistRadioStats(std::string band, const MistJSON& json);

    // 2.4, 5 or 6; none for a band text the service does not use.
    std::optional<double> bandGHz() const;

    friend bool operator==(const MistRadioStats&, const MistRadioStats&) = default;
};

struct MistDeviceStats {
    std::optional<std::string> id;      // "id": what MistClient::deviceStats takes
    std::optional<MACAddress> mac;      // "mac"
    std::optional<std::string> name;    // "name"
    std::optional<std::string> model;   // "model"
    std::optional<std::string> version; // "version": firmware
    std::optional<std::string> status;  // "status"
    std::optional<double> lastSeen;     // "last_seen", seconds since 1970
    std::optional<std::int64_t> clients; // "num_clients"
    std::vector<MistRadioStats> radios; // "radio_stat" members "band_…", unknown bands first, then by band
    MistJSON raw;                       // the answer read

    MistDeviceStats() = default;
    // Never fails.
    explicit MistDeviceStats(const MistJSON& json);

    // The first radio whose band text is exactly `band`: "24" finds "band_24", "2.4" does not.
    const MistRadioStats* radio(std::string_view band) const;

    // Readings of the AP itself, each looked up in raw when asked for.
    // "uptime", only above 0.
    std::optional<double> uptime() const;
    std::optional<std::string> powerSource() const;  // "power_src"
    std::optional<bool> powerConstrained() const;    // "power_constrained": Boolean or number
    std::optional<double> powerAvailable() const;    // "power_avail", mW
    std::optional<double> powerNeeded() const;       // "power_needed", mW
    // "power_opmode" without one final ".".
    std::optional<std::string> powerMode() const;
    // "port_stat", ordered by name.
    std::vector<MistAPPort> ports() const;
    // "lldp_stat" of any kind; none when absent.
    std::optional<MistLLDPNeighbor> lldp() const;

    friend bool operator==(const MistDeviceStats&, const MistDeviceStats&) = default;
};

// The band of a Mist band text ("24" or "2.4", "5", "6"; exact); none for any other or no text.
std::optional<Band> bandFromMist(const std::optional<std::string>& mistBand);
// "24" and "2.4" give "2.4 GHz", any other text t gives t + " GHz"; no band stays none.
std::optional<std::string> mistBandName(const std::optional<std::string>& mistBand);

} // namespace veltrane
