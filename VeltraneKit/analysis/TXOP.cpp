/*
 * Follows each RTS between the client and a peer as an open TXOP and sorts it into one outcome
 * once its time is over. For every frame, add() first closes the radio's expired TXOPs, with that
 * frame as evidence, and then lets it open a new one or mark an open one as cleared or answered.
 * Open TXOPs, kept per radio in order of arrival, reach the buckets only through close() and
 * count(), so counts() does not include them yet. Frames of a radio should therefore be added in
 * capture order.
 */
#include "analysis/TXOP.hpp"

#include "analysis/IntervalBuckets.hpp"
#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace veltrane {

std::optional<double> TxopCounts::failedShare() const {
    // Without an RTS there is no share, and no division by zero.
    if (rts <= 0) return std::nullopt;
    return static_cast<double>(failed()) / static_cast<double>(rts);
}

TxopCounts& TxopCounts::operator+=(const TxopCounts& other) {
    rts += other.rts;
    delivered += other.delivered;
    unanswered += other.unanswered;
    lostAfterCTS += other.lostAfterCTS;
    noBlockAck += other.noBlockAck;
    return *this;
}

static std::int64_t requiredCount(const nlohmann::json& j, const char* key) {
    if (!j.is_object())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "TXOP counts must be a JSON object.");
    const auto it = j.find(key);
    if (it == j.end())
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound,
                                fmt::format("TXOP counts have no value for the key \"{}\".", key));
    // An explicit null fails here as a type mismatch, since every count is required.
    if (!it->is_number_integer() ||
        (it->is_number_unsigned() &&
         it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("The value of \"{}\" of TXOP counts is not an integer.", key));
    return it->get<std::int64_t>();
}

void to_json(nlohmann::json& j, const TxopCounts& counts) {
    j = nlohmann::json{{"rts", counts.rts},
                       {"delivered", counts.delivered},
                       {"unanswered", counts.unanswered},
                       {"lostAfterCTS", counts.lostAfterCTS},
                       {"noBlockAck", counts.noBlockAck}};
}

void from_json(const nlohmann::json& j, TxopCounts& counts) {
    // The caller's counts are replaced only after all five keys were read, so a throw leaves them
    // as they were.
    TxopCounts decoded;
    decoded.rts = requiredCount(j, "rts");
    decoded.delivered = requiredCount(j, "delivered");
    decoded.unanswered = requiredCount(j, "unanswered");
    decoded.lostAfterCTS = requiredCount(j, "lostAfterCTS");
    decoded.noBlockAck = requiredCount(j, "noBlockAck");
    counts = decoded;
}

// TSFs come from the capture and the slack from the user's thresholds: sums stop at the ends of
// the integer range instead of overflowing.
static std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// later − earlier, exact for any two TSFs.
static __int128 difference(std::int64_t later, std::int64_t earlier) {
    return static_cast<__int128>(later) - static_cast<__int128>(earlier);
}

// Whether `later` lies 0 to `window` µs after `earlier`; never for a negative window.
static bool within(std::int64_t earlier, std::int64_t later, std::int64_t window) {
    const auto d = difference(later, earlier);
    // Both ends belong to the window: the same TSF matches, and with a window of 50 a difference
    // of 50 does while 51 does not.
    return d >= 0 && d <= window;
}

// The end is inclusive, in step with close(), which keeps a TXOP while end >= tsf. An answer on
// the last µs still finds it.
static bool inside(const TxopTracker::Open& txop, std::int64_t tsf) { return txop.tsf <= tsf && tsf <= txop.end; }

void TxopTracker::count(const Open& txop, std::int64_t TxopCounts::*outcome) {
    // The bucket is chosen by the time of the RTS, not of the frame that closed it. Without a
    // bucket the TXOP is not counted.
    auto* bucket = BoxedBuckets::mutableAt(buckets, txop.time, configuration.interval);
    if (!bucket) return;
    auto& counts = (*bucket)[txop.direction];
    // rts grows together with one outcome, which keeps it equal to the sum of the outcomes counted
    // here.
    counts.rts += 1;
    counts.*outcome += 1;
}

void TxopTracker::close(std::vector<Open>& list, const Frame& frame, std::int64_t tsf, bool fromClient, bool toClient,
                        std::optional<Radio> radio) {
    // Once this radio has heard a CTS or Ack sent to a known AP, silence after a downlink RTS is
    // taken as a missing answer. Before that, the radio may simply not hear the clients.
    const bool heardAnswering = answersToAP.contains(radio);
    std::vector<Open> stay;
    for (const auto& txop : list) {
        if (txop.end >= tsf) {
            stay.push_back(txop);
            continue;
        }
        // An answer outweighs everything else: a TXOP whose CTS was missed is still delivered.
        if (txop.answered) {
            count(txop, &TxopCounts::delivered);
        } else if (txop.direction == Direction::uplink || txop.cts || heardAnswering) {
            count(txop, txop.cts ? &TxopCounts::lostAfterCTS : &TxopCounts::unanswered);
        } else if (fromClient || (frame.ta == txop.peer && toClient)) {
            // Traffic of the pair moved on: a repeated RTS shows the client did not answer the first.
            const bool repeated = frame.typeSubtype == 27 && frame.ta == txop.peer &&
                                  within(txop.tsf, tsf, configuration.repeatWindow);
            // With a repeat window of 5000 µs, an RTS at 1000 that the peer repeats at 3000 is
            // unanswered; a next RTS at 7000, or a frame of another type, makes it noBlockAck.
            count(txop, repeated ? &TxopCounts::unanswered : &TxopCounts::noBlockAck);
        } else if (difference(tsf, txop.tsf) > configuration.repeatWindow) {
            // No traffic of the pair came within the repeat window, so the TXOP is settled without
            // further evidence instead of staying open for good.
            count(txop, &TxopCounts::noBlockAck);
        } else {
            // Still undecided: it stays past its end, and the next frames of this radio test it
            // again.
            stay.push_back(txop);
        }
    }
    list = std::move(stay);
}

void TxopTracker::add(const Frame& frame, const std::set<MACAddress>& client, std::optional<Radio> radio) {
    if (!frame.tsf) return;
    const auto tsf = *frame.tsf;
    const bool fromClient = frame.ta && client.contains(*frame.ta);
    const bool toClient = frame.ra && client.contains(*frame.ra);

    if (const auto found = open.find(radio); found != open.end() && !found->second.empty()) {
        // A TSF this far before the oldest open RTS means the clock was reset. The old TXOPs can
        // no longer be compared with it and are dropped uncounted.
        if (tsf < saturatingAdd(found->second.front().tsf, -tsfJumpBack)) found->second.clear();
        else close(found->second, frame, tsf, fromClient, toClient, radio);
    }

    // Checked only after closing, because a frame without a receiver address still shows that time
    // has passed.
    if (!frame.ra) return;
    const auto ra = *frame.ra;
    // The newest open TXOP of this radio that matches, or null.
    const auto newest = [&](auto&& matches) -> Open* {
        const auto found = open.find(radio);
        if (found == open.end()) return nullptr;
        // New TXOPs are appended, so the search runs from the back.
        for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
            if (matches(*it)) return &*it;
        return nullptr;
    };
    const auto ctsWindow = configuration.ctsWindow;

    switch (frame.typeSubtype) {
    case 27: { // RTS
        // Exactly one end must be the client; an RTS between two other stations, or between two of
        // the client's own addresses, opens nothing.
        if (!frame.ta || fromClient == toClient) return;
        const auto direction = fromClient ? Direction::uplink : Direction::downlink;
        const auto peer = fromClient ? ra : *frame.ta;
        // APs are learned from RTS frames alone. The CTS and Ack cases below need this set to
        // recognize answers sent to an AP.
        aps.insert(peer);
        // An RTS at TSF 10000 with duration 300 and a slack of 50 ends at 10350; a missing
        // duration counts as 0.
        const auto end = saturatingAdd(saturatingAdd(tsf, frame.duration.value_or(0)), configuration.txopSlack);
        open[radio].push_back(Open{direction, peer, tsf, end, frame.time, false, false});
        return;
    }
    case 28: { // CTS: no transmitter address, so the uplink search cannot check the peer
        Open* txop = nullptr;
        if (toClient) {
            // A CTS is addressed to the sender of the RTS, so one to the client answers an uplink
            // RTS.
            txop = newest([&](const Open& o) { return o.direction == Direction::uplink && within(o.tsf, tsf, ctsWindow); });
        } else if (aps.contains(ra)) {
            // Noted even when no open TXOP matches, since it tells what the radio can hear.
            answersToAP.insert(radio);
            txop = newest([&](const Open& o) {
                return o.direction == Direction::downlink && o.peer == ra && within(o.tsf, tsf, ctsWindow);
            });
        }
        if (txop) txop->cts = true;
        return;
    }
    case 29: { // Ack
        Open* txop = nullptr;
        if (toClient) {
            // An Ack carries no transmitter address either, so the uplink match rests on time
            // alone.
            txop = newest([&](const Open& o) { return o.direction == Direction::uplink && inside(o, tsf); });
        } else if (aps.contains(ra)) {
            answersToAP.insert(radio);
            txop = newest([&](const Open& o) { return o.direction == Direction::downlink && o.peer == ra && inside(o, tsf); });
        }
        if (txop) txop->answered = true;
        return;
    }
    case 25: { // Block Ack
        Open* txop = nullptr;
        // A Block Ack names both stations, so the peer is checked in both directions.
        if (fromClient) {
            txop = newest([&](const Open& o) { return o.direction == Direction::downlink && o.peer == ra && inside(o, tsf); });
        } else if (toClient && frame.ta) {
            const auto ta = *frame.ta;
            txop = newest([&](const Open& o) { return o.direction == Direction::uplink && o.peer == ta && inside(o, tsf); });
        }
        if (txop) txop->answered = true;
        return;
    }
    default: return;
    }
}

std::map<Direction, TxopCounts> TxopTracker::counts(const std::optional<TimeWindow>& window) const {
    std::map<Direction, TxopCounts> sum;
    // A direction without counts in the chosen buckets is absent from the result rather than zero.
    for (const auto& bucket : IntervalBuckets::select(window, buckets, configuration.interval))
        for (const auto& [direction, counts] : *bucket.get()) sum[direction] += counts;
    return sum;
}

} // namespace veltrane
