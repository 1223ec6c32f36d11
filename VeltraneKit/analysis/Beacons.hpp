#pragma once

// The beacon bookkeeping of one BSS: what its beacons and probe responses last said, the
// protection it announced over time, what its beacons cost in airtime, and the interruptions of
// its beacons while a capture radio was listening. The table-wide parts (beacon gaps, silences
// and the airtime share of a channel) are operations of BSSTable.

#include "decode/base/BaseValues.hpp"
#include "decode/base/FrameReference.hpp"
#include "elements/Details.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

class BSSTable;
struct BSSEntry;
struct Elements;
struct EngineConfiguration;
struct Frame;

// What the beacons (and probe responses) of a BSS said last, and what its beacons cost.
struct BeaconRecord {
    // One entry of the protection log: the protection announced from `time` on.
    struct Said {
        double time = 0;
        std::optional<Protection> value;
        friend bool operator==(const Said&, const Said&) = default;
    };

    std::optional<std::int64_t> capabilities; ///< Capability Information of the last frame
    std::optional<std::int64_t> interval;     ///< beacon interval, TU
    std::optional<std::int64_t> lastSequence; ///< of the last beacon
    std::optional<std::int64_t> largestGapSequenceStep;
    std::optional<FrameReference> frame; ///< the last frame that stood for the beacon
    std::int64_t airtimeTotal = 0;       ///< µs over the measured beacons
    std::int64_t airtimeBeacons = 0;     ///< beacons whose airtime was measured
    std::optional<double> rate;          ///< Mbit/s of the last measured beacon
    std::vector<Said> protection;        ///< one entry per change; never starts with none

    // The update from one beacon or probe response whose elements were just applied. `airtime`
    // (µs) is given only for a beacon whose airtime could be computed; `capabilities` is the
    // Capability Information to keep (a nontransmitted BSS passes its own).
    void update(const Frame& frame, std::optional<Radio> radio, const Elements& elements,
                std::optional<std::int64_t> airtime, std::optional<std::int64_t> capabilities);
    // Appends to the log when the value differs from the last one.
    void noteProtection(const std::optional<Protection>& value, double time);
    // The protection in effect at a time (none before the first entry); without a time, the last.
    std::optional<Protection> protectionAt(std::optional<double> time) const;
    // Mean airtime of a measured beacon, µs.
    std::optional<double> meanAirtime() const;
    // 1 / (interval × 1.024 ms); none without a positive interval.
    std::optional<double> beaconsPerSecond() const;

    friend bool operator==(const BeaconRecord&, const BeaconRecord&) = default;
};

// One interruption of a BSS's beacons while a radio was listening on its frequency.
struct BeaconGap {
    // The shortest interruption recorded as a gap, seconds.
    static constexpr double minimum = 0.5;

    double end = 0;    ///< time of the beacon that ended the gap
    double length = 0; ///< seconds
    std::optional<std::int64_t> sequenceStep; ///< modulo 4096

    double start() const { return end - length; }

    friend bool operator==(const BeaconGap&, const BeaconGap&) = default;
};

// The share of airtime that the beacons of a set of BSSs (typically one channel's) take.
struct BeaconAirtime {
    std::int64_t bsss = 0;   ///< BSSs counted: every member of the radios kept
    std::int64_t radios = 0; ///< AP radios kept
    double share = 0;        ///< 0 to 1, not capped
    std::optional<double> lowestRate; ///< Mbit/s among the measured BSSs
    std::int64_t unmeasured = 0;      ///< BSSs without a usable beacon measurement

    // Over the given entries: radios whose strongest member reaches `floor` dBm (with its signal
    // offset) are kept; none when no radio is kept. `table` tells which transmitting BSSs are
    // known, whose beacons carry their nontransmitted BSSs.
    static std::optional<BeaconAirtime> measure(const std::vector<BSSEntry>& entries,
                                                const EngineConfiguration& configuration, double floor,
                                                const BSSTable& table);

    // "3 BSSs of 2 radios, lowest rate 6 Mbit/s, 1 without a beacon decoded".
    std::string summary() const;
    // "0.9% of the airtime: " followed by the summary.
    std::string text() const;

    friend bool operator==(const BeaconAirtime&, const BeaconAirtime&) = default;
};

} // namespace veltrane
