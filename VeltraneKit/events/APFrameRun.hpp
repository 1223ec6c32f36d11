#pragma once

// Per AP and capture radio, the run of the AP's own management frames: their sequence numbers
// and the signal of its recent beacons. A deauthentication or disassociation that claims to come
// from the AP is measured against that run (DisconnectSender); forged frames never enter it.

#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/DisconnectSender.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace veltrane {

struct Frame;

class APFrameRun {
public:
    struct Key {
        MACAddress ap;
        std::optional<Radio> radio;
        friend auto operator<=>(const Key&, const Key&) = default;
    };
    struct Beacon {
        double time = 0;
        std::int64_t dBm = 0;
        friend bool operator==(const Beacon&, const Beacon&) = default;
    };
    struct Run {
        std::optional<std::int64_t> last;     ///< sequence number of the AP's last counted frame
        std::optional<std::int64_t> toClient; ///< ... of its last counted frame to the client
        std::vector<Beacon> beacons;          ///< within `beaconWindow` of the newest
        friend bool operator==(const Run&, const Run&) = default;
    };

    // Seconds of beacons kept and compared.
    static constexpr double beaconWindow = 5.0;

    // Counts a frame the AP sent itself (transmitter equals BSSID) into its run: management
    // frames other than retries and disconnects, with a sequence number.
    void add(const Frame& frame, const std::set<MACAddress>& clientAddresses, std::optional<Radio> radio);

    // The evidence on a deauthentication or disassociation claimed to come from `ap`.
    DisconnectSender disconnectSender(const Frame& frame, MACAddress ap, std::optional<Radio> radio) const;

    // Step from run value r to sequence number s, wrapped into -2048 ... 2047.
    static std::int64_t sequenceStep(std::int64_t s, std::int64_t r);

    std::map<Key, Run> runs;

    friend bool operator==(const APFrameRun&, const APFrameRun&) = default;
};

} // namespace veltrane
