#pragma once

// The settlement state of one Block Ack flow. A sniffer misses frames and cannot decode
// trigger-based uplink data, so a flow settles each sequence number at most once, counts only bits
// up to the highest acknowledged one, moves and resets its window on the evidence of the starting
// sequence numbers, and keeps what was captured, sent, lost and given up long enough to classify
// later frames.
//
// Sequence numbers are 12-bit; every map here holds at most one entry per number (0...4095), and
// is allocated only as numbers are used, so a flow that frames from the air create costs little
// until it carries traffic.

#include "analysis/CaptureClock.hpp"
#include "analysis/FlatMap.hpp"
#include "analysis/LazyDeque.hpp"
#include "decode/base/Compact.hpp"
#include "decode/base/MACAddress.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace veltrane {

// One flow: the sender of the data MPDUs, their receiver (which sends the Block Acks) and the TID.
// Addresses are always mapped to MLD addresses, so the links of one multi-link device share flows.
struct FlowKey {
    MACAddress originator;
    MACAddress recipient;
    std::int64_t tid = 0;

    friend auto operator<=>(const FlowKey&, const FlowKey&) = default;
};

// A non-EAPOL data MPDU captured since the flow's last settlement.
struct SentMPDU {
    std::int64_t sequence = 0;
    CaptureClock clock;
    friend bool operator==(const SentMPDU&, const SentMPDU&) = default;
};

// An acknowledgement without bitmap received since the flow's last settlement.
struct PendingAck {
    std::int64_t id = 0;
    double time = 0;
    bool all = false;   // acknowledges every MPDU of the A-MPDU, of any TID; else one MPDU of the TID
    bool credit = true; // the one MPDU counted delivered on arrival is not yet used by any flow
    friend bool operator==(const PendingAck&, const PendingAck&) = default;
};

namespace Sequence {
inline constexpr std::int64_t modulus = 4096;
// The distance from b forward to a, in 0...4095.
inline std::int64_t distance(std::int64_t a, std::int64_t b) { return (((a - b) % modulus) + modulus) % modulus; }
inline std::int64_t wrap(std::int64_t value) { return distance(value, 0); }
// a lies 1...2048 ahead of b.
inline bool isAhead(std::int64_t a, std::int64_t b) {
    const auto d = distance(a, b);
    return d >= 1 && d <= 2048;
}
} // namespace Sequence

// The outcome of each settled sequence number (0-4095), kept as ascending runs of numbers that
// share one outcome. A Block Ack settles a stretch of numbers at once and most of them the same
// way, so a flow costs a run per change of outcome, not an entry per number: one forged Block Ack
// keeps one run. The runs are kept joined, so two sets of outcomes compare equal as values.
class SequenceOutcomes {
public:
    bool empty() const { return runs_.empty(); }
    void clear() { runs_.clear(); }
    bool contains(std::int64_t sequence) const { return find(sequence) != nullptr; }
    // Whether the number was delivered; none when it is not settled.
    std::optional<bool> delivered(std::int64_t sequence) const;
    // As delivered, throwing std::out_of_range for a number not settled.
    bool at(std::int64_t sequence) const;
    // Settles a number (0-4095), replacing its outcome when it had one.
    void set(std::int64_t sequence, bool delivered);

    // Keeps the numbers for which `remove` is false; it is called once per settled number, in
    // ascending order, with the pair (number, delivered).
    template <class Predicate>
    friend std::size_t erase_if(SequenceOutcomes& outcomes, Predicate remove) {
        // Flows prune after every settlement: the runs are rebuilt in a buffer kept from call to
        // call and swapped in, so that pruning allocates nothing once the buffers have grown.
        static thread_local std::vector<Run> kept;
        kept.clear();
        std::size_t removed = 0;
        for (const auto& run : outcomes.runs_)
            for (std::int64_t s = run.first; s <= run.last; ++s) {
                if (remove(std::pair<std::int64_t, bool>{s, run.delivered})) {
                    ++removed;
                    continue;
                }
                if (!kept.empty() && kept.back().last + 1 == s && kept.back().delivered == run.delivered)
                    kept.back().last = static_cast<std::uint16_t>(s);
                else
                    kept.push_back(Run{static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(s), run.delivered});
            }
        outcomes.runs_.swap(kept);
        return removed;
    }

    friend bool operator==(const SequenceOutcomes& a, const SequenceOutcomes& b) { return a.runs_ == b.runs_; }

private:
    struct Run {
        std::uint16_t first = 0;
        std::uint16_t last : 15 = 0;
        std::uint16_t delivered : 1 = 0;
        friend bool operator==(const Run& a, const Run& b) {
            return a.first == b.first && a.last == b.last && a.delivered == b.delivered;
        }
    };
    const Run* find(std::int64_t sequence) const;

    std::vector<Run> runs_; // disjoint, ascending; neighbours that touch differ in outcome
};

struct FlowState {
    // Bounds that keep a flow's lists from growing with the traffic.
    static constexpr std::size_t maximumAcks = 4096;
    static constexpr std::size_t maximumSent = 1024;
    // The bitmap size assumed while none was seen.
    static constexpr std::int64_t defaultBitmap = 64;

    SequenceOutcomes outcome;               // settled numbers (0-4095): true delivered, false failed
    FlatSet<std::int64_t> confirmed;        // failed numbers whose retransmission was captured
    FlatMap<std::int64_t, double> lostAt;   // reported missing or tail lost, with the time
    FlatMap<std::int64_t, double> captured; // data MPDUs captured, with their capture time
    // Sequence numbers and bitmap sizes, which 32 bits hold, in 4 bytes each.
    CompactInteger<std::int32_t> lastStart; // start of the last bitmap settled (not behind)
    CompactInteger<std::int32_t> floor;     // first acknowledged number since counting began
    CompactInteger<std::int32_t> next;      // first number not yet covered
    CompactInteger<std::int32_t> largest;   // the largest bitmap seen, in bits
    std::optional<double> lastTime;         // time of the last bitmap settled
    std::optional<double> nextTime;         // when `next` last moved
    bool counting = false;                  // a bitmap with a set bit seen since begin or reset
    LazyDeque<PendingAck> acks;             // oldest first, at most maximumAcks
    std::vector<SentMPDU> sent;             // oldest first, at most maximumSent
    FlatMap<std::int64_t, double> tailLost; // counted as tail lost, with the time counted

    std::int64_t window() const { return largest.value_or(defaultBitmap); }
    // 1 <= (floor - s) mod 4096 <= 2048.
    bool isBelowFloor(std::int64_t sequence) const;
    // Pending acks keep every pause between the last bitmap, each ack and `now` within `timeout`.
    bool isBridged(double now, double timeout) const;
    // How far the pending acks explain a move of the window to `start`; none when they do not.
    std::optional<std::int64_t> advance(std::int64_t start) const;
    // Keeps only the numbers within one window below `start` or a little ahead of it, after the
    // window moved `distance` forward.
    void prune(std::int64_t start, std::int64_t distance);
    // Forgets every settled number; keeps the captures made after the last bitmap.
    void reset();
    // One captured QoS data MPDU of the flow.
    void recordSent(std::int64_t sequence, const CaptureClock& clock, bool eapol);

    friend bool operator==(const FlowState&, const FlowState&) = default;
};

} // namespace veltrane
