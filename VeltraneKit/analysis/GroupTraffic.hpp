#pragma once

// The group-addressed (broadcast and multicast) data frames each known AP sent, per whole second
// of capture time: how many, the airtime they took, how many had no computable airtime, and the
// slowest rate among them. Every second in which a known AP was heard at all gets an entry for
// it, so that a window's total can say in how many seconds the AP was on the air.
//
// The session analyzer feeds it every frame that the client's link analyzer placed on the link,
// on its one task; readers work on copies.

#include "analysis/BSSEntry.hpp"
#include "decode/Frame.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/ChunkedList.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace veltrane {

class GroupTraffic {
public:
    struct Count {
        std::int64_t frames = 0;      ///< group-addressed data frames
        std::int64_t airtime = 0;     ///< their summed airtime, µs
        std::int64_t withoutRate = 0; ///< of those, the frames without a computable airtime
        std::optional<double> slowestRate; ///< Mbit/s, the lowest positive radiotap data rate
        /// In a window's total: the seconds in which the AP was heard; 0 in a per-second count.
        std::int64_t seconds = 0;

        // Sums the frame counts and airtime (saturating), keeps the lower rate; `seconds` stays.
        void add(const Count& other);

        friend bool operator==(const Count&, const Count&) = default;
    };

    struct Second {
        std::int64_t second = 0;
        /// The known APs that sent group-addressed data frames in the second, with their counts;
        /// boxed, so that cloning a run of seconds after a snapshot shares their counts and only
        /// the second a frame touches is copied.
        Indirect<std::map<MACAddress, Count>> counts;
        /// Every other known AP heard in the second, ascending: an address each, where a count
        /// in the map would take a tree node for each AP in each second of the session.
        Indirect<std::vector<MACAddress>> heard;

        // Whether the AP was heard in the second, with group frames or without.
        bool holds(MACAddress ap) const {
            return counts->contains(ap) || std::binary_search(heard->begin(), heard->end(), ap);
        }
        // The second as one map: every AP heard without group frames at an empty count.
        std::map<MACAddress, Count> all() const {
            auto out = *counts;
            for (const MACAddress ap : *heard) out.try_emplace(ap);
            return out;
        }
        friend bool operator==(const Second& a, const Second& b) { return a.second == b.second && a.all() == b.all(); }
    };

    // One frame; `entries` are the BSS table's entries, which tell the known APs.
    void add(const Frame& frame, const std::map<MACAddress, BSSEntry>& entries);

    // The AP's total over the seconds whose start lies in the window (every second without one).
    // Only the AP's own counts enter the total; a second in which the AP or one of its aliases
    // was heard counts in `seconds`.
    Count count(MACAddress ap, const std::set<MACAddress>& aliases, const std::optional<TimeWindow>& window) const;

    // Ascending by second, at most one entry per second. Chunked: it grows with the session, and a
    // snapshot's copy followed by one frame clones only the newest seconds.
    ChunkedList<Second> seconds;

    friend bool operator==(const GroupTraffic& a, const GroupTraffic& b) { return a.seconds == b.seconds; }
};

// Keys equal to the field names; "slowestRate" left out when absent and optional when reading,
// every other key required.
void to_json(nlohmann::json& j, const GroupTraffic::Count& count);
void from_json(const nlohmann::json& j, GroupTraffic::Count& count);

} // namespace veltrane
