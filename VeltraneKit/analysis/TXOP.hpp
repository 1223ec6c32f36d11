#pragma once

// Every transmit opportunity that the client or its AP opens with an RTS toward the other, and how
// it ended: answered inside the reserved span, protected by a CTS but not answered, not answered,
// or left without a visible answer on a radio that may not hear the client. Timed in the capture
// radio's TSF microseconds; frames without a TSF are ignored.

#include "analysis/BoxedBuckets.hpp"
#include "analysis/Direction.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "decode/Frame.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace veltrane {

// Outcomes of the closed TXOPs of one direction over some span.
struct TxopCounts {
    std::int64_t rts = 0;          // TXOPs closed; every outcome below counts here too
    std::int64_t delivered = 0;    // a Block Ack or Ack from the other side inside the span
    std::int64_t unanswered = 0;   // no answer and no CTS where one would have been heard
    std::int64_t lostAfterCTS = 0; // a CTS, but no Block Ack or Ack inside the span
    // A downlink TXOP without CTS or answer on a radio that never heard the client answer an AP.
    std::int64_t noBlockAck = 0;

    std::int64_t failed() const { return unanswered + lostAfterCTS + noBlockAck; }
    // failed / rts; none when nothing closed.
    std::optional<double> failedShare() const;

    TxopCounts& operator+=(const TxopCounts& other);
    friend TxopCounts operator+(TxopCounts a, const TxopCounts& b) { return a += b; }
    friend bool operator==(const TxopCounts&, const TxopCounts&) = default;
};

// Keys equal to the field names, all required.
void to_json(nlohmann::json& j, const TxopCounts& counts);
void from_json(const nlohmann::json& j, TxopCounts& counts);

class TxopTracker {
public:
    struct Open {
        Direction direction = Direction::uplink; // uplink: the client sent the RTS
        MACAddress peer;                         // the AP
        std::int64_t tsf = 0;                    // µs, the RTS's
        std::int64_t end = 0;                    // µs, tsf + Duration + txopSlack
        double time = 0;                         // s, the RTS's capture time; selects the bucket
        bool cts = false;                        // a CTS answered the RTS within ctsWindow
        bool answered = false;                   // a Block Ack or Ack from the other side inside [tsf, end]
        friend bool operator==(const Open&, const Open&) = default;
    };

    using Buckets = BoxedBuckets::Buckets<std::map<Direction, TxopCounts>>;

    // A TSF this far behind the oldest open TXOP means the radio's timer was reset.
    static constexpr std::int64_t tsfJumpBack = 1'000'000; // µs

    TxopTracker() : TxopTracker(EngineConfiguration::defaults()) {}
    explicit TxopTracker(EngineConfiguration configuration) : configuration(std::move(configuration)) {}

    // One frame of the link with the radio that captured it (none: unknown).
    void add(const Frame& frame, const std::set<MACAddress>& client, std::optional<Radio> radio);

    // Summed over the buckets whose start lies in the window; all without one.
    std::map<Direction, TxopCounts> counts(const std::optional<TimeWindow>& window = std::nullopt) const;

    EngineConfiguration configuration; // reads interval, txopSlack, ctsWindow, repeatWindow
    Buckets buckets;         // by the interval of the TXOP's opening time
    std::map<std::optional<Radio>, std::vector<Open>> open; // per radio, oldest first
    std::set<std::optional<Radio>> answersToAP; // radios that heard the client answer an AP
    std::set<MACAddress> aps;                   // every AP that exchanged an RTS with the client

    friend bool operator==(const TxopTracker& a, const TxopTracker& b) {
        return a.configuration == b.configuration && BoxedBuckets::equal(a.buckets, b.buckets) && a.open == b.open &&
               a.answersToAP == b.answersToAP && a.aps == b.aps;
    }

private:
    void close(std::vector<Open>& list, const Frame& frame, std::int64_t tsf, bool fromClient, bool toClient,
               std::optional<Radio> radio);
    void count(const Open& txop, std::int64_t TxopCounts::*outcome);
};

} // namespace veltrane
