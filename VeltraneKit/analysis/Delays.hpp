#pragma once

// How long the link makes data wait at layer two, as histograms with half-octave bins in
// milliseconds: the AP holding traffic for a dozing client, a lost MPDU waiting for the attempt
// that delivers it, and pauses inside otherwise continuous delivery.

#include "analysis/BoxedBuckets.hpp"
#include "analysis/Direction.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/Indirect.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace veltrane {

enum class DelayKind {
    powerSave, // from the first beacon whose TIM flags the client to the AP's next data frame to it
    retry,     // from a Block Ack that reported an MPDU missing to the one that acknowledged it
    gap,       // a pause between two deliveries of one direction inside a delivery run
};

inline constexpr std::array<DelayKind, 3> allDelayKinds{DelayKind::powerSave, DelayKind::retry, DelayKind::gap};

// "powerSave", "retry", "gap", also the JSON form.
std::string_view rawValue(DelayKind kind);
std::optional<DelayKind> delayKindFromRaw(std::string_view text);
void to_json(nlohmann::json& j, const DelayKind& kind);
// Any text other than the three fails with JSONDecodingError.
void from_json(const nlohmann::json& j, DelayKind& kind);

struct DelayKey {
    DelayKind kind = DelayKind::retry;
    Direction direction = Direction::downlink;
    friend auto operator<=>(const DelayKey&, const DelayKey&) = default;
};

// Bin 0 holds delays up to 1 ms; bin k (1-39) those above 2^((k−1)/2) ms up to 2^(k/2) ms; bin 40
// everything above 2^19.5 ms (about 741.5 s).
struct DelayHistogram {
    static constexpr std::size_t binCount = 41;

    std::vector<std::uint32_t> counts; // empty until the first delay, then binCount bins
    std::int64_t count = 0;            // delays added
    double longest = 0;                // s, 0 when none

    static std::size_t bin(double seconds);
    // The upper edge of a bin in seconds.
    static double upperEdge(std::size_t bin);

    // Adds one delay in seconds; a negative or undefined one is not a delay and is dropped.
    void add(double seconds);
    void merge(const DelayHistogram& other);
    // The upper edge of the bin where the running count first reaches ⌈q × count⌉ (at least 1),
    // at most the longest delay; none when empty.
    std::optional<double> quantile(double q) const;

    friend bool operator==(const DelayHistogram&, const DelayHistogram&) = default;
};

// The recent deliveries of one direction.
struct DeliveryRun {
    struct Pause {
        double start = 0;
        double end = 0;
        friend bool operator==(const Pause&, const Pause&) = default;
    };

    std::optional<double> last;   // s, the latest delivery
    std::optional<double> before; // s, the delivery before last
    std::vector<Pause> pending;   // candidate pauses not yet confirmed, oldest first

    friend bool operator==(const DeliveryRun&, const DeliveryRun&) = default;
};

class LayerTwoDelays {
public:
    using Histograms = std::map<DelayKey, DelayHistogram>;
    using Buckets = BoxedBuckets::Buckets<Histograms>;

    // Deliveries and pauses further apart than this do not form one run.
    static constexpr double runWindow = 1.0; // s

    // One delay at `time`, into the bucket of floor(time / interval) and the whole session; a
    // negative or undefined delay is dropped.
    void add(DelayKey key, double delay, double time, double interval);
    // Whether a delivery at `time` continues a run: the previous two came at most a second apart,
    // this one follows within a second, and the client was awake since before the pause began.
    bool isGapCandidate(Direction direction, std::optional<double> awakeSince, double time) const;
    // One delivery of a direction. `heardSince` is the time since which the link's peer side has
    // been heard, plus infinity when the run test did not hold.
    void addDelivery(Direction direction, std::optional<double> awakeSince, double time, double heardSince,
                     double interval);

    // The whole session without a window; with one, the buckets whose start lies in it, merged.
    Histograms histograms(const std::optional<TimeWindow>& window, double interval) const;

    Buckets buckets;
    Histograms whole;
    std::map<Direction, DeliveryRun> runs;
    // The first of the AP's beacons that flagged traffic for the client without a break since.
    std::optional<double> flaggedSince;

    friend bool operator==(const LayerTwoDelays& a, const LayerTwoDelays& b);
};

} // namespace veltrane
