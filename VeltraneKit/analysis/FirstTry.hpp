#pragma once

// How often the AP's downlink MPDUs reach the client at their first transmission, by the rate they
// were sent at, and how the next transmission of an MPDU whose first try failed fares. The AP's
// QoS data frames to the client are paired with the compressed Block Acks the client returns; each
// sequence number counts as a first try at most once in any 10-second stretch.

#include "analysis/BoxedBuckets.hpp"
#include "analysis/CaptureClock.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "analysis/FlatMap.hpp"
#include "analysis/RateInfo.hpp"
#include "decode/Frame.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"

#include <nlohmann/json_fwd.hpp>

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace veltrane {

// The outcome of first (or next) transmissions.
struct TryCounts {
    std::int64_t delivered = 0; // the acknowledgement bit was set
    std::int64_t failed = 0;    // the acknowledgement bit was clear

    std::int64_t total() const { return delivered + failed; }
    // delivered / total; none when nothing was counted.
    std::optional<double> deliveredShare() const;
    // failed / total; none when nothing was counted.
    std::optional<double> failedShare() const;

    TryCounts& operator+=(const TryCounts& other);
    friend TryCounts operator+(TryCounts a, const TryCounts& b) { return a += b; }
    friend bool operator==(const TryCounts&, const TryCounts&) = default;
};

// First-try outcomes over some span: an interval bucket, a window, the session.
struct FirstTryCounts {
    // First transmissions of a known rate, keyed by the rate without its data rate, so that one
    // key stands for one combination of PHY, MCS, streams, width and guard interval.
    std::map<RateInfo, TryCounts> byRate;
    TryCounts unknownRate; // first transmissions whose rate is not known
    TryCounts nextTry;     // the next captured transmission of an MPDU whose first try failed

    // Every failed first try, of known rate or not.
    std::int64_t totalFailed() const;

    FirstTryCounts& operator+=(const FirstTryCounts& other);
    friend FirstTryCounts operator+(FirstTryCounts a, const FirstTryCounts& b) { return a += b; }
    friend bool operator==(const FirstTryCounts&, const FirstTryCounts&) = default;
};

// "delivered" and "failed", both required.
void to_json(nlohmann::json& j, const TryCounts& counts);
void from_json(const nlohmann::json& j, TryCounts& counts);
// "byRate" as one array alternating a rate and its counts, "unknownRate", "nextTry"; all required.
void to_json(nlohmann::json& j, const FirstTryCounts& counts);
void from_json(const nlohmann::json& j, FirstTryCounts& counts);

class FirstTryTracker {
public:
    // One downlink traffic stream.
    struct Flow {
        MACAddress ap;     // the data frame's transmitter, the Block Ack's receiver
        MACAddress client; // the data frame's receiver, the Block Ack's transmitter
        std::int64_t tid = 0;
        friend auto operator<=>(const Flow&, const Flow&) = default;
    };

    // One captured data MPDU waiting for the Block Ack that answers it.
    struct Sent {
        std::int64_t sequence = 0; // 0-4095
        bool retry = false;
        std::optional<RateInfo> rate; // without its data rate; none when not known
        CaptureClock clock;
        friend bool operator==(const Sent&, const Sent&) = default;
    };

    struct FlowState {
        static constexpr std::size_t sequenceSpace = 4096;

        std::vector<Sent> pending; // captured since the flow's last Block Ack, in capture order
        // Sequence numbers first..last (inclusive) last counted as a first try at `time`.
        struct SettledRun {
            std::uint16_t first = 0;
            std::uint16_t last = 0;
            double time = 0;
            friend bool operator==(const SettledRun&, const SettledRun&) = default;
        };
        // When each sequence number was last counted as a first try, as disjoint ascending runs of
        // one time; a number in no run is at minus infinity. One Block Ack settles a run or a few,
        // so a flow that any address can open with a forged Block Ack costs what it settled, not
        // a table of the whole sequence space.
        std::vector<SettledRun> settledRuns;
        // Sequence numbers whose first try failed and whose next transmission was not counted yet.
        FlatSet<std::int64_t> failedFirst;

        double settled(std::int64_t sequence) const;
        void settle(std::int64_t sequence, double time);

        // By value: an empty table equals a table all at minus infinity.
        friend bool operator==(const FlowState& a, const FlowState& b);
    };

    // A Block Ack answers only MPDUs captured this close before it.
    static constexpr std::int64_t tsfMatchWindow = 6000; // µs
    static constexpr double timeMatchWindow = 0.05;      // s, when a TSF is missing
    // A sequence number counts as a first try again only this long after it last did.
    static constexpr double recountAfter = 10.0; // s
    static constexpr std::size_t pendingLimit = 1024;
    static constexpr std::size_t failedFirstLimit = 4096;

    using Flows = std::map<Flow, Indirect<FlowState>>;
    using Buckets = BoxedBuckets::Buckets<FirstTryCounts>;

    FirstTryTracker() : FirstTryTracker({}, EngineConfiguration::defaults()) {}
    FirstTryTracker(std::set<MACAddress> client, EngineConfiguration configuration);

    // Routes a Block Ack (25) to addBlockAck and a QoS data frame (40) to addData; ignores the rest.
    void add(const Frame& frame);
    // Records a downlink data MPDU of the AP to the client.
    void addData(const Frame& frame);
    // Settles the recorded MPDUs of a flow with a compressed Block Ack from the client.
    void addBlockAck(const Frame& frame);

    // Summed over the buckets whose start lies in the window; every bucket without one.
    FirstTryCounts counts(const std::optional<TimeWindow>& window = std::nullopt) const;

    const FlowState* flow(const Flow& key) const;

    std::set<MACAddress> client; // every address of the client; the link analyzer adds to it
    EngineConfiguration configuration;
    // Each flow is boxed on its own, so that a copy of the tracker followed by one frame clones
    // only the flow that frame touches.
    Indirect<Flows> flows;
    Buckets buckets; // by interval index

    friend bool operator==(const FirstTryTracker& a, const FirstTryTracker& b);

private:
    FlowState& state(const Flow& key);
};

} // namespace veltrane
