#pragma once

// The session's record of every BSS the capture radios heard or other BSSs announced, keyed by
// BSSID, with the AP multi-link devices the BSSs belong to and each capture radio's listening
// state, which the beacon-gap judgement needs. The session analyzer hands it every frame of both
// radios in time order, on its one task; readers work on copies.

#include "analysis/BSSEntry.hpp"
#include "analysis/Beacons.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace veltrane {

struct EngineConfiguration;
struct Frame;

// One AP multi-link device: its MLD address and the BSSID of each of its links.
struct APMLD {
    MACAddress address;
    std::map<std::int64_t, MACAddress> links; ///< link ID → BSSID

    friend bool operator==(const APMLD&, const APMLD&) = default;
};

// The table's entries by BSSID, in one box that copies of the table share: the session analyzer,
// every snapshot of it and every judged window hold a copy, and copies made of one moment hold
// one map between them. The map reads as a plain const map; a change goes through the box's sole
// holder, cloning the map first when a copy shares it, so no copy ever sees another's change.
class BSSEntries {
public:
    using Map = std::map<MACAddress, BSSEntry>;
    using key_type = Map::key_type;
    using mapped_type = Map::mapped_type;
    using value_type = Map::value_type;
    using size_type = Map::size_type;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    BSSEntries() = default;
    BSSEntries(Map map) : map_(std::move(map)) {} // NOLINT: a map converts
    BSSEntries& operator=(Map map) {
        map_ = std::move(map);
        return *this;
    }

    operator const Map&() const { return *map_; } // NOLINT: readers take the entries as a map
    const Map& map() const { return *map_; }

    const_iterator begin() const { return map_->begin(); }
    const_iterator end() const { return map_->end(); }
    const_iterator cbegin() const { return map_->cbegin(); }
    const_iterator cend() const { return map_->cend(); }
    const_iterator find(const MACAddress& bssid) const { return map_->find(bssid); }
    const BSSEntry& at(const MACAddress& bssid) const { return map_->at(bssid); }
    bool contains(const MACAddress& bssid) const { return map_->contains(bssid); }
    size_type count(const MACAddress& bssid) const { return map_->count(bssid); }
    size_type size() const { return map_->size(); }
    bool empty() const { return map_->empty(); }
    const_iterator lower_bound(const MACAddress& bssid) const { return map_->lower_bound(bssid); }
    const_iterator upper_bound(const MACAddress& bssid) const { return map_->upper_bound(bssid); }

    // The changes, each on the sole holder's map.
    iterator begin() { return map_.mutate().begin(); }
    iterator end() { return map_.mutate().end(); }
    iterator find(const MACAddress& bssid) { return map_.mutate().find(bssid); }
    BSSEntry& at(const MACAddress& bssid) { return map_.mutate().at(bssid); }
    BSSEntry& operator[](const MACAddress& bssid) { return map_.mutate()[bssid]; }
    iterator lower_bound(const MACAddress& bssid) { return map_.mutate().lower_bound(bssid); }
    iterator upper_bound(const MACAddress& bssid) { return map_.mutate().upper_bound(bssid); }
    template <typename... Arguments>
    std::pair<iterator, bool> emplace(Arguments&&... arguments) {
        return map_.mutate().emplace(std::forward<Arguments>(arguments)...);
    }
    template <typename... Arguments>
    std::pair<iterator, bool> try_emplace(const MACAddress& bssid, Arguments&&... arguments) {
        return map_.mutate().try_emplace(bssid, std::forward<Arguments>(arguments)...);
    }
    template <typename Value>
    std::pair<iterator, bool> insert_or_assign(const MACAddress& bssid, Value&& value) {
        return map_.mutate().insert_or_assign(bssid, std::forward<Value>(value));
    }
    size_type erase(const MACAddress& bssid) { return map_.mutate().erase(bssid); }
    iterator erase(iterator at) { return map_.mutate().erase(at); }
    void clear() { map_ = Map{}; }

    friend bool operator==(const BSSEntries&, const BSSEntries&) = default;

private:
    Indirect<Map> map_;
};

class BSSTable {
public:
    // A capture radio (none for frames of unknown radio) on a frequency.
    struct Listening {
        std::optional<Radio> radio;
        std::int64_t frequency = 0; ///< MHz
        friend auto operator<=>(const Listening&, const Listening&) = default;
    };

    // Takes one frame from a radio. Beacons and probe responses create and update entries; every
    // frame with a frequency updates the listening state.
    void add(const Frame& frame, std::optional<Radio> radio);

    std::optional<BSSEntry> entry(MACAddress bssid) const;
    // Ordered by band (2.4, 5, 6 GHz; without a channel as 6 GHz channel 0), primary channel
    // number and BSSID.
    std::vector<BSSEntry> sortedEntries() const;

    // A radio is heard again after a deaf stretch that ended at `time`: its listening on its
    // frequency starts no earlier than then, so beacon gaps across the stretch are not counted.
    void restartListening(std::optional<Radio> radio, double time);
    // Ties a BSS to an AP MLD; without a link ID the BSS's earlier link ID serves.
    void noteMLD(MACAddress bssid, MACAddress mld, std::optional<std::int64_t> linkID);
    // Raises the time until which the radio demonstrably heard the frequency.
    void noteFrameHeard(std::optional<Radio> radio, std::int64_t frequency, double time);

    // The beacon-gap bookkeeping of one beacon of `bssid` heard by a radio on a frequency.
    void noteBeacon(MACAddress bssid, std::optional<Radio> radio, std::int64_t frequency,
                    std::optional<std::int64_t> sequence, double time);
    // How long the BSS's beacons have been missing while the radio of its last beacon kept hearing
    // that frequency: (since, until).
    std::optional<std::pair<double, double>> beaconSilence(MACAddress bssid) const;
    std::optional<double> beaconSilenceLength(MACAddress bssid) const;
    // The beacon airtime over the BSSs heard directly on the channel with this primary frequency.
    std::optional<BeaconAirtime> beaconAirtime(std::int64_t frequency, const EngineConfiguration& configuration,
                                               double floor) const;
    // The same for every primary frequency in use; channels without a measurement have no key.
    std::map<std::int64_t, BeaconAirtime> beaconAirtimeByChannel(const EngineConfiguration& configuration,
                                                                 double floor) const;

    BSSEntries entries;
    std::map<MACAddress, APMLD> mlds;
    std::map<Listening, double> lastFrame;
    std::map<Listening, double> listeningSince;
    std::map<std::optional<Radio>, std::int64_t> radioFrequency;
    // Where each BSS's last beacon was heard, in one box that copies of the table share: a BSS keeps
    // its radio and frequency nearly always, and a snapshot would otherwise copy one entry a BSS.
    Indirect<std::map<MACAddress, Listening>> beaconListening;
    // Seconds without any frame after which a radio counts as not having listened (the analysis
    // threshold of the same name; the session analyzer sets it).
    double radioSilence = 1.0;

    friend bool operator==(const BSSTable&, const BSSTable&) = default;
};

} // namespace veltrane
