#pragma once

// The per-interval counts of the client's traffic on each of its links, and the placement that
// decides whether a frame one capture radio decoded is on the client's link at all. A link is
// named by its key: the primary frequency in MHz of the BSS the frame belongs to (else the
// frame's own frequency, else 0), so that the links of a multi-link client are counted apart.
//
// Placement, in short: a radio tuned outside the BSS's channel counts nothing of it; of two
// radios both on the link, capA's copy counts; with neither tuned to the link's primary, the
// first radio that heard the link keeps it; a BSS whose channel the table does not know yet is
// held by the first radio that decoded a non-legacy frame of it, and passes to the other radio
// only after that one alone has heard it for `unplacedHandover` seconds.

#include "analysis/BucketMap.hpp"
#include "analysis/Direction.hpp"
#include "analysis/EnumMap.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "analysis/FunctionRef.hpp"
#include "analysis/IntervalBuckets.hpp"
#include "analysis/PowerSaveTracker.hpp"
#include "analysis/RateInfo.hpp"
#include "analysis/SignalStats.hpp"
#include "analysis/channels/ChannelInfo.hpp"
#include "decode/Frame.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace veltrane {

// The counts of one direction in one interval of one link.
struct DirectionMetrics {
    std::int64_t frames = 0;      // frames of any type
    std::int64_t dataFrames = 0;  // data frames with payload that are not EAPOL
    std::int64_t eapolFrames = 0; // EAPOL data frames
    std::int64_t retries = 0;     // counted data frames with the Retry flag
    std::int64_t dataBytes = 0;   // bytes of the counted data frames as sent, FCS included
    std::int64_t airtime = 0;     // µs of all frames
    std::int64_t dataAirtime = 0; // µs of the counted data frames
    std::map<RateInfo, std::int64_t> rates;        // counted data frames per rate
    SignalStats signal;                            // all frames that carry a signal
    SignalStats dataSignal;                        // the counted data frames
    std::map<std::int64_t, SignalStats> chainSignal; // the counted data frames, per antenna
    std::int64_t sequenceGaps = 0;                 // sequence numbers missed between data frames

    friend bool operator==(const DirectionMetrics&, const DirectionMetrics&) = default;
};

// The four counts of a direction's data that walks over a whole session read, without the other
// counts and the rate and signal tables: four words a direction, not the whole record.
struct DataSums {
    std::int64_t dataFrames = 0;
    std::int64_t retries = 0;
    std::int64_t dataBytes = 0;
    std::int64_t sequenceGaps = 0;

    DataSums() = default;
    DataSums(const DirectionMetrics& metrics) // NOLINT: a direction's metrics convert
        : dataFrames(metrics.dataFrames), retries(metrics.retries), dataBytes(metrics.dataBytes),
          sequenceGaps(metrics.sequenceGaps) {}
    DataSums& operator+=(const DataSums& other) {
        dataFrames += other.dataFrames;
        retries += other.retries;
        dataBytes += other.dataBytes;
        sequenceGaps += other.sequenceGaps;
        return *this;
    }
    // The metrics holding these sums and nothing else.
    DirectionMetrics metrics() const {
        DirectionMetrics m;
        m.dataFrames = dataFrames;
        m.retries = retries;
        m.dataBytes = dataBytes;
        m.sequenceGaps = sequenceGaps;
        return m;
    }
    friend bool operator==(const DataSums&, const DataSums&) = default;
};

struct PowerSaveMetrics {
    std::int64_t framesWithPM = 0;    // frames from the client with the Power Management flag
    std::int64_t dozeTransitions = 0; // frames that announced a doze
    std::int64_t nullFrames = 0;      // null data frames from the client
    std::int64_t psPolls = 0;         // PS-Poll frames from the client

    friend bool operator==(const PowerSaveMetrics&, const PowerSaveMetrics&) = default;
};

struct OFDMAMetrics {
    std::int64_t triggers = 0;     // user fields of Trigger frames that gave the client a resource unit
    std::int64_t multiSTAAcks = 0; // Multi-STA Block Ack entries meant for the client

    friend bool operator==(const OFDMAMetrics&, const OFDMAMetrics&) = default;
};

// The counts of one link in one interval.
struct LinkInterval {
    std::map<Direction, DirectionMetrics> directions;
    PowerSaveMetrics powerSave;
    OFDMAMetrics ofdma;

    // Counts one frame into the direction's metrics (created when absent); answers what it added to
    // the direction's data sums (nothing for a frame that counts no data).
    DataSums add(const Frame& frame, Direction direction, std::int64_t airtime);

    friend bool operator==(const LinkInterval&, const LinkInterval&) = default;
};

// One interval with every link counted in it.
struct MetricsInterval {
    double start = 0; // interval index times the interval length
    std::map<std::int64_t, LinkInterval> links;

    friend bool operator==(const MetricsInterval&, const MetricsInterval&) = default;
};

class LinkMetrics {
public:
    // Where a radio decoded a frame of a BSS whose channel is unknown, at a rate that is not legacy.
    struct Listening {
        Radio radio = Radio::capA;
        std::int64_t frequency = 0; // MHz
        MACAddress bss;
        friend auto operator<=>(const Listening&, const Listening&) = default;
    };
    // The radio whose frames of a BSS of unknown channel count.
    struct Holder {
        Radio radio = Radio::capA;
        std::optional<double> otherSince; // since when the other radio alone has heard the BSS
        friend bool operator==(const Holder&, const Holder&) = default;
    };
    // The last frame of an aggregate-capable rate a radio decoded.
    struct MPDU {
        MACAddress ta;
        MACAddress ra;
        std::int64_t tsf = 0;  // µs
        double atRate = 0;     // µs, the frame's payload time at its rate
        std::optional<std::int64_t> sequence;
        std::optional<std::int64_t> tid;
        friend bool operator==(const MPDU&, const MPDU&) = default;
    };
    struct SequenceKey {
        MACAddress transmitter;
        MACAddress receiver;
        std::int64_t tid = -1; // -1 for frames without TID
        friend auto operator<=>(const SequenceKey&, const SequenceKey&) = default;
    };

    // What `add` answers: whether the frame is on the link, and the power-save change it made.
    struct Added {
        bool counted = false;
        std::optional<PowerSaveTracker::Change> change;
        friend bool operator==(const Added&, const Added&) = default;
    };

    // The BSS table's answer for a BSS address: its channel, or none when the table knows none.
    // The operations take it as a reference for the call (ChannelLookupRef): the link analyzer
    // asks for every frame, and a stored lookup converts.
    using ChannelLookup = std::function<std::optional<ChannelInfo>(MACAddress)>;
    using ChannelLookupRef = FunctionRef<std::optional<ChannelInfo>(MACAddress)>;

    using LinkIntervals = std::map<std::int64_t, LinkInterval>; // by link key
    // Interval index -> link key -> counts. Each interval is boxed on its own, so that a copy of
    // the metrics followed by one frame clones the index and the one interval that frame touches.
    using Buckets = BucketMap<Indirect<LinkIntervals>>;
    // Interval index -> direction -> the data sums of every link: what `buckets` counts, unboxed and
    // summed, kept by add(). A box and its trees lie on a heap page of their own, so a walk over a
    // long session's buckets waits for a page a second; these lie side by side in the index's leaves.
    // A direction is present where the interval counted some of its data (a data frame or a gap).
    using IntervalSums = EnumMap<Direction, DataSums, allDirections.size()>;

    LinkMetrics() : LinkMetrics(EngineConfiguration::defaults()) {}
    explicit LinkMetrics(const EngineConfiguration& configuration);

    // One frame of a capture radio (none: the radio is unknown, and the frame always counts), the
    // client's addresses, the map from link to MLD addresses, the client's AID when the frame's
    // transmitter is one of its AP's, and the table lookup (an empty function: no lookup, and no
    // channel check).
    Added add(const Frame& frame, const std::set<MACAddress>& clients,
              const std::map<MACAddress, MACAddress>& mldAddresses, std::optional<std::int64_t> aid,
              std::optional<Radio> radio, ChannelLookupRef channelOf = {});

    // The frame's airtime as the metrics count it: an MPDU that continues an aggregate on the same
    // radio is charged its payload time only. Remembers the frame for the next one.
    std::int64_t airtime(const Frame& frame, std::optional<Radio> radio);

    // The counts of one interval and link; null when nothing was counted there.
    const LinkInterval* interval(std::int64_t index, std::int64_t link) const;
    // Every interval with its links, ascending.
    std::vector<MetricsInterval> intervals() const;

    EngineConfiguration configuration;
    Buckets buckets;
    BucketMap<IntervalSums> dataSums;
    std::map<SequenceKey, std::int64_t> lastSequence;
    PowerSaveTracker powerSaveState;
    // Per radio, read and written for every frame: inline slots, not trees.
    template <class V>
    using PerRadio = EnumMap<Radio, V, allRadios.size()>;
    PerRadio<std::int64_t> listening;    // MHz each radio last decoded a frame on
    PerRadio<double> lastFrame;          // time of each radio's latest frame
    PerRadio<double> listeningSince;     // listening without a change of frequency or a silence
    std::map<MACAddress, MACAddress> clientAPs; // last unicast peer of each client address
    std::map<std::int64_t, Radio> firstHeard;   // by link key
    std::set<Listening> decodedWide;
    std::map<MACAddress, Holder> unplacedCounter; // per BSS of unknown channel
    // The last MPDU of each radio (and of frames of no known radio). Changes with nearly every
    // frame: one inline slot each.
    struct LastMPDUs {
        std::array<std::optional<MPDU>, allRadios.size() + 1> slots;
        static std::size_t slot(std::optional<Radio> radio) {
            return radio ? static_cast<std::size_t>(*radio) + 1 : 0;
        }
        std::optional<MPDU>& operator[](std::optional<Radio> radio) { return slots[slot(radio)]; }
        bool contains(std::optional<Radio> radio) const { return slots[slot(radio)].has_value(); }
        friend bool operator==(const LastMPDUs&, const LastMPDUs&) = default;
    };
    LastMPDUs lastMPDU;

    friend bool operator==(const LinkMetrics&, const LinkMetrics&);

private:
    // The channel step's outcome: no check, a known channel, or a BSS the table knows no channel of.
    struct ChannelAnswer {
        bool checked = false;
        std::optional<ChannelInfo> channel;
    };

    bool place(const Frame& frame, Radio radio, std::int64_t link, const ChannelAnswer& answer,
               std::optional<MACAddress> peer);
    bool holderRule(MACAddress bss, Radio radio, double time);
    // The counts of a link in the interval of `time`, created when absent; null when the time has
    // no interval.
    LinkInterval* intervalAt(double time, std::int64_t link);
    // The same by interval index, unshared.
    LinkInterval& intervalAtIndex(std::int64_t index, std::int64_t link);
    // The counts one frame adds to, looked up once however many steps count into them. Lives only
    // for one call of add(): a later copy of the metrics could share the bucket again.
    struct Slot {
        LinkMetrics& metrics;
        double time;
        std::int64_t link;
        LinkInterval* counts = nullptr;
        bool looked = false;
        std::int64_t index = 0;
        IntervalSums added; ///< what the frame added to the data sums
        LinkInterval* get() {
            if (!looked) {
                looked = true;
                if (const auto k = IntervalBuckets::index(time, metrics.configuration.interval)) {
                    index = *k;
                    counts = &metrics.intervalAtIndex(*k, link);
                }
            }
            return counts;
        }
        void add(Direction direction, const DataSums& sums) {
            if (sums != DataSums{}) added[direction] += sums;
        }
        // Carries what the frame added into `dataSums`; most frames (acknowledgements, management)
        // added nothing and leave the index alone.
        void finish() {
            if (added == IntervalSums{}) return;
            auto& sums = metrics.dataSums[index];
            for (const auto& [direction, delta] : added) sums[direction] += delta;
        }
    };
    std::optional<PowerSaveTracker::Change> addPowerSave(const Frame& frame, MACAddress ta, Slot& slot);
    void addSequence(const Frame& frame, const std::set<MACAddress>& clients,
                     const std::map<MACAddress, MACAddress>& mldAddresses, Slot& slot);
};

} // namespace veltrane
