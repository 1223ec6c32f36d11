#pragma once

// Small counters the link analyzer keeps beside its large trackers: the client's own transmissions
// and the acknowledgements it received per whole second (`ClientActivity`), the EAPOL
// retransmissions and block-ack requests around a join (`SetupFrames`), and the estimate of what
// one direction carried (`Throughput`). Plain values, changed only through their own operations.

#include "analysis/BucketMap.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace veltrane {

struct Frame;
struct DirectionMetrics;

struct ClientActivity {
    struct Second {
        std::int64_t sent = 0;         ///< individually addressed frames the client sent to a peer
        std::int64_t acknowledged = 0; ///< Acks and Block Acks the client received
        friend bool operator==(const Second&, const Second&) = default;
    };

    // By whole second (the frame time rounded down), in a map whose copies share nodes because it
    // grows with the session.
    BucketMap<Second> seconds;

    // One frame of the link; `clients` are the link's client addresses.
    void add(const Frame& frame, const std::set<MACAddress>& clients);
    // Sums of sent and acknowledged over the seconds s with start <= s < end.
    std::pair<std::int64_t, std::int64_t> totals(double start, double end) const;

    friend bool operator==(const ClientActivity& a, const ClientActivity& b) { return a.seconds == b.seconds; }
};

// {"sent", "acknowledged"}; both keys required, both integers.
void to_json(nlohmann::json& j, const ClientActivity::Second& second);
void from_json(const nlohmann::json& j, ClientActivity::Second& second);

struct SetupFrames {
    struct Retry {
        double time = 0;
        bool fromClient = false;
        friend bool operator==(const Retry&, const Retry&) = default;
    };
    struct Request {
        double time = 0;
        bool fromClient = false;
        std::int64_t tid = 0;
        friend bool operator==(const Request&, const Request&) = default;
    };

    // In arrival order; boxed because an AP that keeps asking adds to them all session long.
    Indirect<std::vector<Retry>> eapolRetries;
    Indirect<std::vector<Request>> blockAckRequests;

    // One frame of the link; `clients` are the link's client addresses.
    void add(const Frame& frame, const std::set<MACAddress>& clients);

    friend bool operator==(const SetupFrames& a, const SetupFrames& b) {
        return *a.eapolRetries == *b.eapolRetries && *a.blockAckRequests == *b.blockAckRequests;
    }
};

// What one direction carried, with the MPDUs the sensor missed estimated from sequence gaps.
struct Throughput {
    double bytes = 0;   ///< estimated bytes carried
    double decoded = 0; ///< share (0 to 1) of the estimated MPDUs that the sensor decoded
    double mpdus = 0;   ///< estimated MPDUs

    // From the metrics of one direction and the MPDUs the block-ack tracker gave up in it; none
    // without data frames.
    static std::optional<Throughput> make(const DirectionMetrics& metrics, std::int64_t givenUp);
    // Mbit/s over `duration` seconds; 0 for a duration that is not positive.
    double mbps(double duration) const;

    friend bool operator==(const Throughput&, const Throughput&) = default;
};

// {"bytes", "decoded", "mpdus"}; all three required, all numbers.
void to_json(nlohmann::json& j, const Throughput& throughput);
void from_json(const nlohmann::json& j, Throughput& throughput);

} // namespace veltrane
