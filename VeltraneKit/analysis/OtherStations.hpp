#pragma once

// The uplink block-ack outcomes of the other stations that the client's AP acknowledges, so that
// the client's uplink loss can be set beside the loss of its neighbours on the same AP radio.
// Only the AP's side is in the capture: its Block Acks to those stations and its (re)association
// responses and disconnects. The stations' own data and Block Ack Requests are not, so nothing is
// ever given up, captured or confirmed for them and their counts are uplink counts only.
//
// The session analyzer feeds it every frame that the client's link analyzer placed on the link,
// on its one task; readers work on copies.

#include "analysis/BSSEntry.hpp"
#include "analysis/BlockAckCounts.hpp"
#include "analysis/BlockAckTracker.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "decode/Frame.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"

#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace veltrane {

class OtherStations {
public:
    // The AP that sends the Block Acks and the station it acknowledges; ordered `ap` first.
    struct Key {
        MACAddress ap;
        MACAddress station;
        friend auto operator<=>(const Key&, const Key&) = default;
        friend bool operator==(const Key&, const Key&) = default;
    };

    // Each tracker is boxed on its own and the map too, so that a copy followed by one frame
    // clones only the index and the one tracker that frame touches.
    using Trackers = std::map<Key, Indirect<BlockAckTracker>>;

    OtherStations() : OtherStations(EngineConfiguration::defaults()) {}
    explicit OtherStations(EngineConfiguration configuration) : configuration(std::move(configuration)) {}

    // An AP gives at most this many association IDs, so it cannot acknowledge more stations at
    // once; more than that under one BSS are forged, or stations long gone.
    static constexpr std::size_t stationsOfAnAP = 2'007;

    // One frame; `clients` are the client's addresses, `entries` the BSS table's entries. A tracker
    // is made at a station's first Block Ack from a known BSS and lives for the session, unless its
    // AP comes to acknowledge more than `stationsOfAnAP` stations: then the one heard longest ago
    // gives way to the new one.
    void add(const Frame& frame, const std::set<MACAddress>& clients, const std::map<MACAddress, BSSEntry>& entries);

    // Per station: the uplink counts of every tracker of the client AP's radio, over the window
    // (the whole session without one). A tracker belongs to that radio when its AP is the client's
    // AP or shares the radio with it (same transmitted BSSID, or a BSSID differing only in the low
    // four bits). Stations without uplink counts in the window are absent.
    std::map<MACAddress, BlockAckCounts> blockAckCounts(const std::optional<TimeWindow>& window, MACAddress clientAP,
                                                        const std::optional<BSSEntry>& clientAPEntry,
                                                        const std::map<MACAddress, BSSEntry>& entries) const;

    // The same sums over the trackers whose AP passes the test.
    std::map<MACAddress, BlockAckCounts> uplinkCounts(const std::optional<TimeWindow>& window,
                                                      const std::function<bool(MACAddress)>& test) const;

    EngineConfiguration configuration; ///< handed to every tracker made
    Indirect<Trackers> trackers;

    friend bool operator==(const OtherStations& a, const OtherStations& b);

private:
    // Drops the tracker of `ap` that counted least recently, when `ap` has `stationsOfAnAP`.
    static void makeRoom(Trackers& all, MACAddress ap);
};

} // namespace veltrane
