// The settlement of Block Ack bitmaps, Block Ack Requests and acknowledgements without bitmap
// into the outcome of each sequence number of a flow.

#include "analysis/BlockAckTracker.hpp"

#include <algorithm>
#include <limits>

namespace veltrane {

// 802.11 defines no Block Ack bitmap longer than 1024 bits. Bits beyond are not read: a longer
// bitmap from a corrupt or forged frame would wrap onto its own start and make the window
// arithmetic (which needs the window well inside the 4096 sequence numbers) meaningless.
static constexpr std::int64_t maximumBitmapBits = 1024;
// A captured MPDU belongs to the A-MPDU a Block Ack answers when it lies this close before it.
static constexpr std::int64_t burstTSF = 6000; // µs
static constexpr double burstTime = 0.05;      // s

static std::int64_t bitCount(const std::vector<std::uint8_t>& bitmap) {
    return std::min<std::int64_t>(static_cast<std::int64_t>(bitmap.size()) * 8, maximumBitmapBits);
}

static bool bit(const std::vector<std::uint8_t>& bitmap, std::int64_t i) {
    return (bitmap[static_cast<std::size_t>(i / 8)] >> (i % 8)) & 1;
}

static std::optional<std::int64_t> highestSetBit(const std::vector<std::uint8_t>& bitmap, std::int64_t bits) {
    for (auto i = bits - 1; i >= 0; --i)
        if (bit(bitmap, i)) return i;
    return std::nullopt;
}

void BlockAckTracker::settle(const FlowKey& key, std::int64_t start, const std::vector<std::uint8_t>& bitmap,
                             const CaptureClock& clock, bool fromBlockAck, Direction direction) {
    const double t = clock.time;
    FlowState& state = flowForChange(key);
    const std::int64_t bits = bitCount(bitmap);
    const auto hi = highestSetBit(bitmap, bits);
    state.largest = std::max(state.largest.value_or(0), bits);
    const double timeout = configuration.blockAckFlowTimeout;

    // Acknowledgements without bitmap since the last bitmap can explain why the window moved:
    // what they covered was delivered.
    const bool bridged = state.isBridged(t, timeout);
    bool moved = false;
    if (hi && bridged)
        if (const auto n = state.advance(start)) {
            cashAcks(state, key, *n, direction);
            const auto previousNext = *state.next;
            for (auto i = std::max<std::int64_t>(0, *n - *state.largest); i < *n; ++i)
                state.outcome.set(Sequence::wrap(previousNext + i), true);
            state.next = start;
            state.nextTime = t;
            moved = true;
        }

    bool behind = false;
    if (state.lastStart && state.lastTime) {
        const auto d = Sequence::distance(start, *state.lastStart);
        if (moved) {
            state.prune(start, d);
            state.floor.reset();
        } else if (t - *state.lastTime > timeout && !bridged) {
            state.reset();
        } else if (d > Sequence::modulus - *state.largest) {
            // A late or repeated Block Ack that starts behind the last one.
            behind = true;
            state.lastTime = t;
        } else if (d >= 1025) {
            state.reset();
        } else if (d > 0) {
            if (state.floor && Sequence::distance(start, *state.floor) <= 2048) state.floor.reset();
            state.prune(start, d);
        }
    }
    if (!behind) {
        state.lastStart = start;
        state.lastTime = t;
    }

    state.acks.clear();
    const auto counted = countBitmap(state, start, bitmap, hi.value_or(-1), t, direction);
    if (counted.delivered >= 1) settledByTID.push_back({t, direction, key.tid, counted.delivered});
    if (fromBlockAck && hi) markTailLoss(state, start, *hi, bits, clock, direction);
    state.sent.clear();

    const auto newNext = hi ? Sequence::wrap(start + *hi + 1) : start;
    if (!state.next || Sequence::isAhead(newNext, *state.next)) {
        state.next = newNext;
        state.nextTime = t;
    }
    finishSettlement(counted, direction, t);
}

BlockAckTracker::Counted BlockAckTracker::countBitmap(FlowState& state, std::int64_t start,
                                                      const std::vector<std::uint8_t>& bitmap, std::int64_t hi,
                                                      double time, Direction direction) {
    Counted counted;
    BlockAckCounts delta;
    delta.blockAcks = 1;
    if (hi < 0) {
        // An empty Block Ack, such as the answer to a Block Ack Request, settles nothing.
        delta.empty = 1;
        record(time, direction, delta);
        return counted;
    }
    if (!state.counting) {
        // The first acknowledged MPDU fixes where counting begins, so that the zeros of an
        // agreement's first bitmap below it are not taken for losses.
        std::int64_t first = 0;
        while (!bit(bitmap, first)) ++first;
        state.counting = true;
        state.floor = Sequence::wrap(start + first);
    }
    for (std::int64_t i = 0; i <= hi; ++i) {
        const auto s = Sequence::wrap(start + i);
        if (state.isBelowFloor(s)) continue;
        const bool acknowledged = bit(bitmap, i);
        if (acknowledged)
            if (const auto lost = state.lostAt.find(s); lost != state.lostAt.end()) {
                counted.delays.push_back(time - lost->second);
                state.lostAt.erase(lost);
            }
        if (state.outcome.contains(s)) continue;
        state.outcome.set(s, acknowledged);
        if (acknowledged) {
            counted.delivered += 1;
            if (state.captured.contains(s)) delta.captured += 1;
        } else {
            counted.failed += 1;
            state.lostAt[s] = time;
        }
    }
    delta.delivered = counted.delivered;
    delta.failed = counted.failed;
    record(time, direction, delta);
    return counted;
}

void BlockAckTracker::cashAcks(FlowState& state, const FlowKey& key, std::int64_t n, Direction direction) {
    if (!state.next) return;
    const auto allAcks = std::count_if(state.acks.begin(), state.acks.end(), [](const auto& a) { return a.all; });
    const auto extra = std::max<std::int64_t>(0, n - static_cast<std::int64_t>(state.acks.size()));
    std::int64_t remaining = n;
    std::int64_t cursor = *state.next;
    std::int64_t allIndex = 0;
    std::vector<std::int64_t> creditsUsed;
    for (const auto& ack : state.acks) {
        if (remaining <= 0) break;
        std::int64_t covered = 1;
        if (ack.all) {
            // Every ack covers at least one MPDU; the all-acks share the rest evenly, the first
            // ones taking the remainder.
            covered = std::min(remaining, extra / allAcks + (allIndex < extra % allAcks ? 1 : 0) + 1);
            ++allIndex;
        }
        std::int64_t captured = 0;
        for (std::int64_t i = 0; i < covered; ++i)
            if (state.captured.contains(Sequence::wrap(cursor + i))) ++captured;
        const std::int64_t credit = ack.credit ? 1 : 0;
        BlockAckCounts delta;
        delta.delivered = covered - credit;
        delta.captured = captured;
        record(ack.time, direction, delta);
        if (covered - credit >= 1) settledByTID.push_back({ack.time, direction, key.tid, covered - credit});
        if (ack.credit) creditsUsed.push_back(ack.id);
        cursor = Sequence::wrap(cursor + covered);
        remaining -= covered;
    }
    if (creditsUsed.empty()) return;
    // The MPDU counted when each credited ack arrived now belongs to this flow: the copies of the
    // same ack in the other TIDs' flows of the pair must not use it again.
    std::sort(creditsUsed.begin(), creditsUsed.end());
    const auto used = [&](const PendingAck& ack) {
        return std::binary_search(creditsUsed.begin(), creditsUsed.end(), ack.id);
    };
    for (auto& ack : state.acks)
        if (used(ack)) ack.credit = false;
    auto& all = flows.mutate();
    for (auto it = all.lower_bound({key.originator, key.recipient, std::numeric_limits<std::int64_t>::min()});
         it != all.end() && it->first.originator == key.originator && it->first.recipient == key.recipient; ++it) {
        if (it->first == key) continue;
        const auto& acks = it->second->acks;
        if (std::none_of(acks.begin(), acks.end(), [&](const auto& ack) { return ack.credit && used(ack); })) continue;
        for (auto& ack : it->second.mutate().acks)
            if (used(ack)) ack.credit = false;
    }
}

void BlockAckTracker::markTailLoss(FlowState& state, std::int64_t start, std::int64_t hi, std::int64_t bits,
                                   const CaptureClock& clock, Direction direction) {
    if (!state.counting) return;
    const auto inBurst = [&](const SentMPDU& sent) {
        if (sent.clock.frequency && clock.frequency && *sent.clock.frequency != *clock.frequency) return false;
        if (sent.clock.tsf && clock.tsf) {
            // In floating point, so that extreme TSF values cannot overflow the difference.
            const double d = static_cast<double>(*clock.tsf) - static_cast<double>(*sent.clock.tsf);
            return d >= 0 && d <= static_cast<double>(burstTSF);
        }
        return clock.time - sent.clock.time <= burstTime;
    };
    // The last MPDU of the burst that the bitmap acknowledges or reports.
    std::optional<std::size_t> last;
    for (std::size_t i = state.sent.size(); i-- > 0;) {
        const auto& sent = state.sent[i];
        if (inBurst(sent) && Sequence::distance(sent.sequence, start) <= hi) {
            last = i;
            break;
        }
    }
    if (!last) return;
    std::int64_t n = 0;
    for (std::size_t i = *last + 1; i < state.sent.size(); ++i) {
        const auto& sent = state.sent[i];
        if (!inBurst(sent)) continue;
        const auto offset = Sequence::distance(sent.sequence, start);
        const auto s = sent.sequence;
        if (!(hi < offset && offset < bits) || state.outcome.contains(s) || state.tailLost.contains(s) ||
            state.isBelowFloor(s))
            continue;
        // Sent in the A-MPDU after the last acknowledged MPDU, inside the bitmap, and not
        // acknowledged: not settled, since a later Block Ack may still acknowledge it.
        state.tailLost[s] = clock.time;
        state.lostAt[s] = clock.time;
        ++n;
    }
    if (n < 1) return;
    BlockAckCounts delta;
    delta.tailLost = n;
    record(clock.time, direction, delta);
}

void BlockAckTracker::finishSettlement(const Counted& counted, Direction direction, double time) {
    for (const double delay : counted.delays) retried.push_back({direction, delay});
    if (counted.delivered > 0 || !counted.delays.empty()) deliveries.push_back(direction);
    if (direction != Direction::downlink) return;
    if (auto* burst = lastBurstAt(time)) {
        burst->delivered += counted.delivered;
        burst->failed += counted.failed;
    }
}

BlockAckTracker::GivenUp BlockAckTracker::applyRequest(FlowState& state, std::int64_t start, double time,
                                                       double heardSince, Direction direction) {
    GivenUp givenUp;
    std::int64_t capacity = 0;
    for (const auto& ack : state.acks) capacity += ack.all ? state.window() : 1;
    state.acks.clear();
    if (!state.next || !state.nextTime) {
        state.next = start;
        state.nextTime = time;
        return givenUp;
    }
    const auto u = Sequence::distance(start, *state.next);
    if (u < 1 || u > 2048) return givenUp;
    const auto oldNext = *state.next;
    const auto oldNextTime = *state.nextTime;
    state.next = start;
    state.nextTime = time;
    // Give up at most one window, and only when the sensor heard the whole stretch from the last
    // expected MPDU to the request: otherwise the Block Acks in between may simply have been missed.
    if (u > state.window() || !(oldNextTime >= heardSince)) return givenUp;
    // The last `capacity` numbers before the start are taken as covered by the dropped acks.
    for (std::int64_t i = 0; i < u - capacity; ++i) {
        const auto s = Sequence::wrap(oldNext + i);
        if (state.isBelowFloor(s) || state.outcome.contains(s)) continue;
        state.outcome.set(s, false);
        givenUp.count += 1;
        if (const auto tail = state.tailLost.find(s); tail != state.tailLost.end()) {
            givenUp.fromTail.push_back(tail->second);
            state.tailLost.erase(tail);
        }
    }
    if (givenUp.count > 0) {
        BlockAckCounts delta;
        delta.failed = givenUp.count;
        delta.givenUp = givenUp.count;
        record(time, direction, delta);
    }
    return givenUp;
}

void BlockAckTracker::ackAll(MACAddress originator, MACAddress recipient, std::int64_t tid, bool all, double time) {
    BlockAckCounts delta;
    delta.blockAcks = 1;
    delta.delivered = 1; // the acknowledgement proves at least one MPDU
    record(time, Direction::uplink, delta);
    deliveries.push_back(Direction::uplink);
    if (!all) settledByTID.push_back({time, Direction::uplink, tid, 1});

    const auto from = mapped(originator);
    const auto to = mapped(recipient);
    const FlowKey first{from, to, std::numeric_limits<std::int64_t>::min()};
    const auto ofPair = [&](const auto& it, const auto& end) {
        return it != end && it->first.originator == from && it->first.recipient == to;
    };
    // No flow is created, and a tracker without flows of the pair is not unshared.
    if (ofPair(flows->lower_bound(first), flows->end())) {
        auto& every = flows.mutate();
        for (auto it = every.lower_bound(first); ofPair(it, every.end()); ++it) {
            if (!all && it->first.tid != tid) continue;
            auto& acks = it->second.mutate().acks;
            acks.push_back({nextAck, time, all, true});
            while (acks.size() > FlowState::maximumAcks) acks.pop_front();
        }
    }
    nextAck += 1;
}

} // namespace veltrane
