#pragma once

// Everything kept about one BSS that the capture radios heard or that other BSSs announced. The
// BSS table creates and updates entries frame by frame; the signal fields are raw, and the signal
// offset makes BSSs comparable wherever their signals are compared.

#include "analysis/Beacons.hpp"
#include "analysis/BucketMap.hpp"
#include "analysis/SignalStats.hpp"
#include "analysis/channels/ChannelInfo.hpp"
#include "analysis/channels/PHY.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/ChunkedList.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"
#include "elements/Elements.hpp"
#include "elements/EquatableBox.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <span>
#include <utility>
#include <vector>

namespace veltrane {

struct EngineConfiguration;

// An optional shared box whose holders compare by the boxed value. A copy shares the box; a change
// goes in place only through its sole holder, so no copy ever sees another's change.
template <typename T>
struct SharedBox {
    std::shared_ptr<T> box;

    explicit operator bool() const { return box != nullptr; }
    const T* get() const { return box.get(); }

    // The value to change in place: a new box holding the default value when there is none, a
    // clone when another copy shares the box.
    T& mutate() {
        if (!box) {
            box = std::make_shared<T>();
        } else if (box.use_count() != 1) {
            box = std::make_shared<T>(std::as_const(*box));
        } else {
            // A copy just dropped on another thread: its reads happen before this write.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *box;
    }

    friend bool operator==(const SharedBox& a, const SharedBox& b) {
        if (!a.box || !b.box) return !a.box && !b.box;
        return a.box == b.box || *a.box == *b.box;
    }
};

// One element of a BSS's channel history.
struct ChannelSince {
    double time = 0; ///< when the BSS was first heard announcing the channel
    ChannelInfo channel;
    friend bool operator==(const ChannelSince&, const ChannelSince&) = default;
};

// The signal a BSS had shortly before a moment, and how old that reading is.
struct SignalBeforeRoam {
    double dB = 0;          ///< mean dBm with the BSS's signal offset
    double heardBefore = 0; ///< seconds from the end of the last second with a sample; ≥ 0
    friend bool operator==(const SignalBeforeRoam&, const SignalBeforeRoam&) = default;
};

// One second of a BSS's signal with a sample: the count, sum, minimum and maximum of its samples.
// A BSS heard for an hour has 3,600 of these, so the record is packed into 12 bytes: a signal is a
// radiotap dBm, far inside 16 bits, and a second's samples are summed in 32.
struct SignalSecond {
    std::int32_t count = 0;
    std::int32_t sum = 0; ///< dBm
    std::int16_t minimum = 0; ///< meaningful with a sample
    std::int16_t maximum = 0;

    // One sample in this second; values beyond 16 bits are clamped, and a sum beyond 32 bits stays
    // at its limit.
    void record(std::int64_t dBm);
    // The second's own samples as statistics.
    SignalStats stats() const;
    operator SignalStats() const { return stats(); } // NOLINT: readers take the second as statistics

    friend bool operator==(const SignalSecond&, const SignalSecond&) = default;
    friend bool operator==(const SignalSecond& a, const SignalStats& b) { return a.stats() == b; }
};

// One second of a BSS's channel utilization as its BSS Load elements announced it: 8 bytes where
// the statistics of a window take 16. Reads as those statistics.
struct UtilizationSecond {
    std::int32_t count = 0;
    std::int32_t sum = 0; ///< on the BSS Load scale 0 to 255

    UtilizationSecond() = default;
    UtilizationSecond(std::int32_t count, std::int32_t sum) : count(count), sum(sum) {}
    UtilizationSecond(const UtilizationStats& stats); // NOLINT: statistics of one second convert

    // One value; the count and the sum stay at their limits rather than wrap.
    void record(std::int64_t utilization);
    operator UtilizationStats() const { return {count, sum}; } // NOLINT: readers take the statistics

    friend bool operator==(const UtilizationSecond&, const UtilizationSecond&) = default;
    friend bool operator==(const UtilizationSecond& a, const UtilizationStats& b) { return UtilizationStats(a) == b; }
};

class WindowSignalSums;
class BSSTable;

struct BSSEntry {
    // The kinds of frames a BSS is known from.
    enum class Source { beacon, probeResponse, filsDiscovery, reducedNeighborReport };
    // Sources order by their stored texts, not by case order.
    struct SourceOrder {
        bool operator()(Source a, Source b) const;
    };
    using Sources = std::set<Source, SourceOrder>;

    // The samples of every second before a block of `blockSeconds` seconds that holds a sample:
    // the running signal is read from the block and the block's own seconds, so that a second
    // need not carry the count of all before it.
    struct SignalBefore {
        std::int64_t count = 0;
        std::int64_t sum = 0; ///< dBm
        friend bool operator==(const SignalBefore&, const SignalBefore&) = default;
    };
    static constexpr std::int64_t blockSeconds = 64;

    // One second of the cumulative signal record, as `signalSoFar` reads it from the per-second one.
    struct SignalSoFar {
        std::int64_t second = 0; ///< a second with at least one sample
        std::int64_t count = 0;  ///< samples in this second and all earlier ones
        double sum = 0;          ///< their sum, dBm
        friend bool operator==(const SignalSoFar&, const SignalSoFar&) = default;
    };

    // Seconds whose samples make a BSS's recent signal, and how far back a reading may be.
    static constexpr std::int64_t recentSeconds = 5;
    static constexpr std::int64_t lookBackSeconds = 60;

    // Seconds lower ..< upper.
    struct SecondRange {
        std::int64_t lower = 0;
        std::int64_t upper = 0;
        bool empty() const { return upper <= lower; }
        friend bool operator==(const SecondRange&, const SecondRange&) = default;
    };

    MACAddress bssid;
    std::optional<SSID> ssid;
    std::optional<std::int64_t> shortSSID;
    std::optional<ChannelInfo> channel; ///< the channel the BSS announces now
    std::vector<ChannelSince> channels; ///< ascending; a new element only for a new primary
    std::optional<PHY> phy;
    std::optional<std::int64_t> bssColor;
    std::optional<RSN> rsn;
    bool saeHashToElement = false;
    std::optional<BSSLoad> bssLoad;
    // The per-second records grow with the session and the table is copied with every snapshot:
    // they share structure, so a copy followed by one frame clones only what the frame touches.
    // Each holds only the seconds that had a value, 24 bytes a second at most with its key.
    BucketMap<UtilizationSecond> utilizationBySecond;
    std::optional<Country> country;
    std::optional<bool> duplicateBeacon; ///< the 6 GHz duplicate-beacon flag
    std::optional<std::int64_t> regulatoryInfo;
    std::set<std::int64_t> vendorOUIs; ///< every OUI ever announced
    std::vector<TransmitPowerEnvelope> transmitPowerEnvelopes;
    std::optional<MobilityDomain> mobilityDomain;
    bool bssTransition = false;
    std::optional<RMCapabilities> rmCapabilities;
    std::optional<MACAddress> transmittedBSSID; ///< for a nontransmitted BSS: whose frames carry it
    std::optional<std::int64_t> mbssidIndex;
    std::optional<std::string> mbssidAnomaly;
    std::optional<MACAddress> mld; ///< the AP MLD the BSS is affiliated with
    std::optional<std::int64_t> linkID;
    Sources sources;
    double firstSeen = 0;
    double lastSeen = 0;
    std::int64_t frames = 0; ///< beacons, probe responses and FILS discovery frames counted
    std::optional<SignalSample> lastSample; ///< the last frame heard on the BSS's own channel
    SignalStats signal;
    BucketMap<SignalSecond> signalBySecond;
    BucketMap<SignalBefore> signalBeforeBlock; ///< by block: second / blockSeconds, rounded down
    std::map<Radio, std::map<std::int64_t, SignalStats>> chainSignal; ///< radio → antenna → stats
    std::optional<double> lastBeacon;
    std::optional<double> largestBeaconGap;
    std::optional<double> largestBeaconGapEnd;
    SharedBox<std::vector<BeaconGap>> beaconGapsBox; ///< no box when there are no gaps
    SharedBox<BeaconRecord> beaconBox;               ///< no box until first written
    // The elements of the last frame applied. A BSS beacons the same elements over and over, and
    // the table is copied into every snapshot and every judged window: a beacon whose elements
    // equal those held keeps the box, so the copies share one value rather than each holding its own.
    Indirect<Elements> elements;

    BSSEntry() = default;
    BSSEntry(MACAddress bssid, double time);

    // The channel in effect at a time: the newest history element not after it, the earliest one
    // when all are later; without a time, or without a history, `channel`.
    std::optional<ChannelInfo> channelAt(std::optional<double> time) const;
    // Heard by the capture radios itself, not only announced by a neighbour.
    bool isHeard() const;
    // Whether a frame heard at a frequency was heard on the BSS's own channel; a BSS duplicating its
    // beacons counts as heard on every 20-MHz subchannel.
    bool isHeardOnChannel(std::optional<std::int64_t> frequency) const;
    // The seconds of a window that the entry's life covers.
    SecondRange seconds(const TimeWindow& window) const;
    // Raw statistics over the window, or over the whole session without one.
    SignalStats signalStats(const std::optional<TimeWindow>& window) const;
    // With `sums`, the window's samples are taken from it where it holds them.
    std::optional<double> meanSignal(const std::optional<TimeWindow>& window, const EngineConfiguration& configuration,
                                     WindowSignalSums* sums = nullptr) const;
    // Mean of every sample in the seconds before ceil(time), with the offset.
    std::optional<double> runningSignal(double before, const EngineConfiguration& configuration) const;
    // The mean signal in the window, with the offset: of its seconds, else the running mean before
    // the window's end; the whole session without a window.
    std::optional<double> windowSignal(const std::optional<TimeWindow>& window,
                                       const EngineConfiguration& configuration,
                                       WindowSignalSums* sums = nullptr) const;
    // The signal of the 5 seconds before the moment's second, else of the latest second with
    // samples up to 60 seconds back.
    std::optional<SignalBeforeRoam> recentSignal(double at, const EngineConfiguration& configuration) const;
    // Mean channel utilization as a fraction 0 to 1.
    std::optional<double> utilization(const std::optional<TimeWindow>& window) const;
    // dB added to the BSS's signal when it is compared with another's.
    double signalOffset(const EngineConfiguration& configuration) const;
    // Records one sample in the per-second record and so in the cumulative one; samples may come
    // out of time order.
    void noteSignalSoFar(std::int64_t dBm, std::int64_t second);
    // The cumulative record: for each second with a sample, the samples up to its end.
    std::vector<SignalSoFar> signalSoFar() const;
    // The signal step of a frame of the BSS: only a frame heard on the BSS's channel changes the
    // last sample and the statistics; chain signals need the radio.
    void recordSample(const SignalSample& sample, std::optional<Radio> radio);

    // Writes the elements of a beacon or probe response heard in `band` (unknown: none) at `time`.
    void apply(const Elements& elements, std::optional<Band> band, double time);

    // The beacon record, the empty record when none was written; setting always stores a new box.
    BeaconRecord beacon() const;
    void setBeacon(BeaconRecord record);
    // The record to change in place, so that a beacon costs the same however long its log is.
    BeaconRecord& mutableBeacon() { return beaconBox.mutate(); }
    // The beacon gaps; setting an empty list removes the box.
    const std::vector<BeaconGap>& beaconGaps() const;
    void setBeaconGaps(std::vector<BeaconGap> gaps);
    // Appends one gap in place.
    void addBeaconGap(const BeaconGap& gap) { beaconGapsBox.mutate().push_back(gap); }

    // Whether two BSSs are served by one radio of an access point: one transmits for the other,
    // or their BSSIDs differ only in the low four bits or only in the first octet.
    bool sharesRadio(const BSSEntry& other) const;

    // The whole second that a time falls in, for the per-second maps.
    static std::int64_t secondOf(double time);

    friend bool operator==(const BSSEntry&, const BSSEntry&) = default;
};

// The samples of BSSs over windows, kept from one build to the next by a live judging. It reads
// the same co-channel BSSs over each recent window at every build, while the frames of a second
// change only the windows that hold it: a BSS's sums stay as long as the seconds they cover read
// as they did, which its per-second record tells by the nodes both versions still share.
class WindowSignalSums {
public:
    // The samples of `entry`'s seconds from `lower` ..< `upper`.
    BSSEntry::SignalBefore over(const BSSEntry& entry, std::int64_t lower, std::int64_t upper);
    // Drops the BSSs and windows not read since the last call: what is held is at most what one
    // build reads.
    void prune();
    std::size_t windowCount() const;

    // The AP radios of `entries` (entries of one table, split as radioGroupNumbers splits them):
    // the last answer again for the same entries. The windows of one build mostly hear the same
    // neighbours, and the split compares the entries pair by pair. The entries are told by where
    // they lie, so prune forgets them with the build.
    const std::vector<std::vector<const BSSEntry*>>& radioGroupsOf(const std::vector<const BSSEntry*>& entries);

    // The co-channel entries of `bssid` at `time` (coChannelEntries): the last answer again for the
    // same table and BSS while no entry of the table has more than one channel, for then the
    // answer is the same at every time. Each window of a build would otherwise walk the whole
    // table for it. The table is told by where it lies, so prune forgets it with the build.
    const std::vector<const BSSEntry*>& coChannelOf(const BSSTable& table, MACAddress bssid, double time);
    // The same for the candidates of `serving`'s strongest neighbour at `time` (neighborCandidates).
    const std::vector<const BSSEntry*>& neighborsOf(const BSSTable& table, MACAddress serving, bool sameBand,
                                                    double time);
    // The strongest signal over `window` of each co-channel radio of `serving` that has one
    // (strongestOfRadios over radioGroupsOf(coChannelOf(table, serving, window.end)), valid until
    // the next call): a window's answer of an earlier build again while the radios' BSSs and their
    // offsets are the same and none of their records changed in a second the window reads. A scan
    // collects every recent window again at every build, and each answer reads every co-channel
    // BSS.
    const std::vector<double>& coChannelSignals(const BSSTable& table, MACAddress serving, const TimeWindow& window,
                                                const EngineConfiguration& configuration);

private:
    void readTable(const BSSTable& table);
    // Brings the kept answers of coChannelSignals to this build's radios, once a build.
    void settleLevels(const std::vector<std::vector<const BSSEntry*>>& groups, MACAddress serving,
                      const EngineConfiguration& configuration);

    struct Sum {
        std::int64_t lower = 0;
        std::int64_t upper = 0;
        BSSEntry::SignalBefore samples;
        bool read = false;
    };
    struct Held {
        BucketMap<SignalSecond> seconds; ///< the version the sums were taken from
        std::vector<Sum> sums;
        bool read = false;
    };
    std::unordered_map<std::uint64_t, Held> held_; ///< by raw BSSID
    std::vector<const BSSEntry*> grouped_;
    std::vector<std::vector<const BSSEntry*>> groups_; ///< of `grouped_`
    const BSSTable* channelTable_ = nullptr; ///< the table `oneChannel_` was read from
    bool oneChannel_ = false;                ///< its every entry has one channel at every time
    std::optional<MACAddress> coChannelBSSID_;
    std::vector<const BSSEntry*> coChannel_; ///< of `coChannelBSSID_` in `channelTable_`
    std::optional<std::pair<MACAddress, bool>> neighborsKey_; ///< the serving BSS and `sameBand`
    std::vector<const BSSEntry*> neighbors_;                  ///< of `neighborsKey_` in `channelTable_`

    struct WindowLevels {
        double start = 0;
        double end = 0;
        std::vector<double> signals;
        bool read = false;
    };
    // What coChannelSignals answered, and what of the radios the answers were read from.
    struct Levels {
        bool settled = false; ///< by the build under way
        std::optional<MACAddress> serving;
        std::vector<MACAddress> members; ///< of every radio, radio after radio
        std::vector<std::size_t> sizes;  ///< of each radio
        std::vector<double> offsets;     ///< of each member
        std::vector<BucketMap<SignalSecond>> seconds; ///< each member's record, as the answers read it
        std::vector<WindowLevels> windows;
    };
    Levels levels_;
    std::vector<double> unkept_; ///< an answer read afresh and not kept
};

// "beacon", "probeResponse", "filsDiscovery", "reducedNeighborReport".
std::string_view rawValue(BSSEntry::Source source);
std::optional<BSSEntry::Source> bssSourceFromRaw(std::string_view text);
void to_json(nlohmann::json& j, const BSSEntry::Source& source);
void from_json(const nlohmann::json& j, BSSEntry::Source& source);

// Splits entries into AP radios, in the order given: each entry joins the first group holding a
// member that shares a radio with it, or starts a new group.
std::vector<std::vector<BSSEntry>> radioGroups(const std::vector<BSSEntry>& entries);
// The same split as the group number of each entry: numbered in the order the groups start.
std::vector<std::size_t> radioGroupNumbers(std::span<const BSSEntry* const> entries);
// Items put into the groups their numbers name, numbered as radioGroupNumbers numbers them.
template <typename T>
std::vector<std::vector<T>> splitIntoGroups(const std::vector<T>& items, const std::vector<std::size_t>& numbers) {
    std::vector<std::vector<T>> groups;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (numbers[i] == groups.size()) groups.emplace_back();
        groups[numbers[i]].push_back(items[i]);
    }
    return groups;
}

} // namespace veltrane
