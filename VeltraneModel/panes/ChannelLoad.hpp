#pragma once

// The channels tab of the Surroundings pane: per band one bar per primary channel, counting the AP
// radios on it (one radio's BSSIDs once), the wider channels of other primaries spreading over it,
// which of them are weaker than the co-channel floor, the highest QBSS load advertised there, the
// client's channel, whether the sensor listened there for neighbours and which capture radio held
// it. Pure functions of the snapshot; any thread.

#include "analysis/channels/Band.hpp"
#include "decode/base/BaseValues.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class SessionSnapshot;
struct SensorListening;

struct ChannelLoad {
    // The co-channel floor in dBm; a signal strictly below it is weak.
    static constexpr double floor = -82.0;

    struct Channel {
        int primary = 0;
        int radios = 0;      ///< with this primary, at or above the floor or of unknown signal
        int weakRadios = 0;  ///< with this primary, below the floor
        int covered = 0;     ///< of another primary whose wider channel spans this one, per 20 MHz
        int weakCovered = 0; ///< the same below the floor
        std::optional<double> qbss; ///< highest utilization 0 to 1 advertised by a radio with this primary
        bool serving = false;       ///< the client's channel
        bool listened = false;      ///< listened on for neighbours
        std::vector<Radio> held;    ///< capture radios tuned here other than for discovery, capA first
        int heardOn = 0;            ///< radios whose channel is only the frequency of their last frame
        std::optional<double> beacons; ///< share of airtime the beacons take

        // The primary's number, the chart's category.
        std::string title() const;
        bool hasRadios() const { return radios + weakRadios > 0; }
        int total() const { return radios + weakRadios + covered + weakCovered; }
        // "2 + 1 wider · 3 below −82 dBm · beacons 1.2%".
        std::string label() const;

        friend bool operator==(const Channel&, const Channel&) = default;
    };

    Band band = Band::ghz24;
    std::vector<Channel> channels; ///< ascending by number

    // One chart per band that has a radio or a listened channel, bands ascending.
    static std::vector<ChannelLoad> all(const SessionSnapshot& snapshot);
    static std::string legend(const SensorListening& listening);
    static std::optional<Channel> channelTitled(std::string_view title, const std::vector<Channel>& channels);

    friend bool operator==(const ChannelLoad&, const ChannelLoad&) = default;
};

} // namespace veltrane
