/*
 * Pairs downlink data frames with the client's Block Acks and counts how first and next
 * transmissions fared, per rate and per interval. addData queues each captured MPDU in its flow's
 * pending list; addBlockAck empties that list, reads the bitmap and adds the outcomes to the
 * bucket of the Block Ack's time. Frames must therefore arrive in capture order. Each flow also
 * remembers when a sequence number was last counted, which stops a second count within ten
 * seconds, and which first tries failed, so that a later retry lands in nextTry. counts() sums the
 * buckets, and the JSON functions carry the sums.
 */
#include "analysis/FirstTry.hpp"

#include "analysis/RequiredJSON.hpp"

#include "analysis/IntervalBuckets.hpp"
#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <bitset>
#include <cassert>
#include <iterator>
#include <limits>
#include <utility>

namespace veltrane {

// None rather than 0 for an empty total, so "nothing counted" stays distinct from "nothing
// delivered"; 3 of 4 gives 0.75.
static std::optional<double> share(std::int64_t part, std::int64_t total) {
    if (total <= 0) return std::nullopt;
    return static_cast<double>(part) / static_cast<double>(total);
}

std::optional<double> TryCounts::deliveredShare() const { return share(delivered, total()); }
std::optional<double> TryCounts::failedShare() const { return share(failed, total()); }

TryCounts& TryCounts::operator+=(const TryCounts& other) {
    delivered += other.delivered;
    failed += other.failed;
    return *this;
}

// nextTry is left out, because its failures belong to MPDUs whose first try was already counted as
// failed.
std::int64_t FirstTryCounts::totalFailed() const {
    auto sum = unknownRate.failed;
    for (const auto& [rate, counts] : byRate) sum += counts.failed;
    return sum;
}

// A rate found only in `other` starts here from zero counts, so the sum holds the rates of both
// sides.
FirstTryCounts& FirstTryCounts::operator+=(const FirstTryCounts& other) {
    for (const auto& [rate, counts] : other.byRate) byRate[rate] += counts;
    unknownRate += other.unknownRate;
    nextTry += other.nextTry;
    return *this;
}

// JSON -----------------------------------------------------------------------------------------

using requiredjson::required;
using requiredjson::requiredInteger;

void to_json(nlohmann::json& j, const TryCounts& counts) {
    j = nlohmann::json{{"delivered", counts.delivered}, {"failed", counts.failed}};
}

void from_json(const nlohmann::json& j, TryCounts& counts) {
    static constexpr const char* what = "Try counts";
    TryCounts decoded;
    decoded.delivered = requiredInteger(j, "delivered", what);
    decoded.failed = requiredInteger(j, "failed", what);
    counts = decoded;
}

// The rate is a structure, not a string, so it cannot be a JSON object key; two rates give an
// array of four elements: rate, counts, rate, counts.
void to_json(nlohmann::json& j, const FirstTryCounts& counts) {
    auto byRate = nlohmann::json::array();
    for (const auto& [rate, tries] : counts.byRate) {
        byRate.push_back(rate);
        byRate.push_back(tries);
    }
    j = nlohmann::json{{"byRate", std::move(byRate)}, {"unknownRate", counts.unknownRate}, {"nextTry", counts.nextTry}};
}

void from_json(const nlohmann::json& j, FirstTryCounts& counts) {
    static constexpr const char* what = "First-try counts";
    const auto& byRate = required(j, "byRate", what);
    if (!byRate.is_array() || byRate.size() % 2 != 0)
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                "The \"byRate\" of first-try counts must be an array of rates each followed by its counts.");
    // Decoded into a local and moved over at the end, so a throw midway leaves `counts` as it was.
    // The even size checked above keeps i + 1 in range; for a rate given twice the later counts
    // win.
    FirstTryCounts decoded;
    for (std::size_t i = 0; i < byRate.size(); i += 2)
        decoded.byRate[byRate[i].get<RateInfo>()] = byRate[i + 1].get<TryCounts>();
    decoded.unknownRate = required(j, "unknownRate", what).get<TryCounts>();
    decoded.nextTry = required(j, "nextTry", what).get<TryCounts>();
    counts = std::move(decoded);
}

// Flow state -----------------------------------------------------------------------------------

static constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

// Runs are disjoint and ascending, so only the run just before the first one starting past
// `sequence` can hold it. Minus infinity for a number in no run makes its age infinite, and so it
// is due for counting.
double FirstTryTracker::FlowState::settled(std::int64_t sequence) const {
    const auto after = std::upper_bound(settledRuns.begin(), settledRuns.end(), sequence,
                                        [](std::int64_t s, const SettledRun& run) { return s < run.first; });
    if (after == settledRuns.begin() || std::prev(after)->last < sequence) return minusInfinity;
    return std::prev(after)->time;
}

// Keeps the runs disjoint, ascending and joined where possible. With 10..20 at 1.0 s, settling 15
// at 12.0 s gives 10..14 at 1.0, 15 at 12.0 and 16..20 at 1.0; settling 16 at 12.0 s then leaves
// 17..20 at 1.0 and joins 15..16.
void FirstTryTracker::FlowState::settle(std::int64_t sequence, double time) {
    assert(sequence >= 0 && sequence < static_cast<std::int64_t>(sequenceSpace) && "sequence number out of range");
    const auto s = static_cast<std::uint16_t>(sequence);
    const auto after = std::upper_bound(settledRuns.begin(), settledRuns.end(), sequence,
                                        [](std::int64_t v, const SettledRun& run) { return v < run.first; });
    auto at = static_cast<std::size_t>(after - settledRuns.begin());
    if (at > 0 && settledRuns[at - 1].last >= s) {
        // Split the run holding the number around it.
        --at;
        const SettledRun held = settledRuns[at];
        if (held.time == time) return;
        settledRuns[at] = SettledRun{s, s, time};
        // The tail goes in before the head, while `at` still points at the new single-number run;
        // inserting the head shifts that run up by one, hence the increment after it.
        if (s < held.last)
            settledRuns.insert(settledRuns.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                               SettledRun{static_cast<std::uint16_t>(s + 1), held.last, held.time});
        if (held.first < s) {
            settledRuns.insert(settledRuns.begin() + static_cast<std::ptrdiff_t>(at),
                               SettledRun{held.first, static_cast<std::uint16_t>(s - 1), held.time});
            ++at;
        }
    } else {
        settledRuns.insert(settledRuns.begin() + static_cast<std::ptrdiff_t>(at), SettledRun{s, s, time});
    }
    // Join the neighbours settled at the same time, so that a Block Ack's numbers make one run.
    const auto joins = [&](std::size_t low) {
        const auto& a = settledRuns[low];
        const auto& b = settledRuns[low + 1];
        return a.last + 1 == b.first && a.time == b.time;
    };
    // The right neighbour is joined first: that erases behind `at` and leaves the index valid for
    // the left join.
    if (at + 1 < settledRuns.size() && joins(at)) {
        settledRuns[at].last = settledRuns[at + 1].last;
        settledRuns.erase(settledRuns.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    }
    if (at > 0 && joins(at - 1)) {
        settledRuns[at - 1].last = settledRuns[at].last;
        settledRuns.erase(settledRuns.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// Compares the time of each number rather than the runs, so it does not matter how the runs are
// divided. The cheaper comparisons come first, since this one makes two searches per sequence
// number.
bool operator==(const FirstTryTracker::FlowState& a, const FirstTryTracker::FlowState& b) {
    if (a.pending != b.pending || a.failedFirst != b.failedFirst) return false;
    for (std::int64_t s = 0; s < static_cast<std::int64_t>(FirstTryTracker::FlowState::sequenceSpace); ++s) {
        if (a.settled(s) != b.settled(s)) return false;
    }
    return true;
}

// Tracker --------------------------------------------------------------------------------------

FirstTryTracker::FirstTryTracker(std::set<MACAddress> client_, EngineConfiguration configuration_)
    : client(std::move(client_)), configuration(std::move(configuration_)) {}

void FirstTryTracker::add(const Frame& frame) {
    if (frame.typeSubtype == 25) addBlockAck(frame);
    else if (frame.typeSubtype == 40) addData(frame);
}

const FirstTryTracker::FlowState* FirstTryTracker::flow(const Flow& key) const {
    const auto it = flows->find(key);
    return it == flows->end() ? nullptr : &*it->second;
}

// Makes the flow when it is new. Callers filter frames first, so that ignored ones neither add a
// flow nor clone one shared with a copy of the tracker.
FirstTryTracker::FlowState& FirstTryTracker::state(const Flow& key) {
    return flows.mutate()[key].mutate();
}

static bool isSequenceNumber(std::int64_t value) { return value >= 0 && value < 4096; }

void FirstTryTracker::addData(const Frame& frame) {
    if (!frame.ra || !frame.ta || !client.contains(*frame.ra) || !frame.sequence || frame.eapol().eapolType) return;
    // The decoder's field has 12 bits; anything else could not index the settled table.
    if (!isSequenceNumber(*frame.sequence)) return;
    // A missing TID counts as 0 here and in addBlockAck; the two must agree, or the Block Ack
    // would look in another flow.
    auto& flowState = state(Flow{*frame.ta, *frame.ra, frame.tid.value_or(0)});
    // Bounds a flow whose Block Acks are not captured: at 1024 waiting MPDUs the whole list is
    // dropped uncounted and filling starts again.
    if (flowState.pending.size() >= pendingLimit) flowState.pending.clear();

    // Only a non-legacy rate with an MCS can be a byRate key; any other becomes none and is
    // counted under unknownRate.
    auto rate = RateInfo::fromRate(frame.rate);
    if (rate && rate->phy != PHY::legacy && rate->mcs) rate->dataRate.reset();
    else rate.reset();
    flowState.pending.push_back(Sent{*frame.sequence, frame.retry, std::move(rate),
                                     CaptureClock{frame.time, frame.tsf, frame.frequency}});
}

// Whether a Block Ack captured at `blockAck` can answer an MPDU captured at `sent`.
static bool answerable(const CaptureClock& blockAck, const CaptureClock& sent) {
    // Frames known to be on different frequencies never pair. With both TSFs present they alone
    // decide: data at 1000 µs is answered by a Block Ack at 7000 µs, but not by one at 7001 µs.
    // The capture time serves only when a TSF is missing.
    if (blockAck.frequency && sent.frequency && *blockAck.frequency != *sent.frequency) return false;
    if (blockAck.tsf && sent.tsf) {
        if (*blockAck.tsf < *sent.tsf) return false;
        // Unsigned: the distance of two far-apart TSFs must not overflow.
        const auto distance = static_cast<std::uint64_t>(*blockAck.tsf) - static_cast<std::uint64_t>(*sent.tsf);
        return distance <= static_cast<std::uint64_t>(FirstTryTracker::tsfMatchWindow);
    }
    return blockAck.time - sent.time <= FirstTryTracker::timeMatchWindow;
}

// Bit 0 is the lowest bit of the first byte and stands for the starting sequence number; the
// caller keeps `k` inside the bitmap.
static bool bitSet(const std::vector<std::uint8_t>& bitmap, std::size_t k) {
    return (bitmap[k / 8] >> (k % 8)) & 1;
}

// Brings negative differences into 0-4095 too: with start 4094 and sequence 1, -4093 becomes
// offset 3, which is right across the wrap.
static std::int64_t modulo4096(std::int64_t value) { return ((value % 4096) + 4096) % 4096; }

void FirstTryTracker::addBlockAck(const Frame& frame) {
    if (!frame.blockAckType || (*frame.blockAckType != 1 && *frame.blockAckType != 2)) return;
    if (!frame.blockAckBitmap || !frame.blockAckStart || !frame.ta || !frame.ra || !client.contains(*frame.ta)) return;

    // The Block Ack travels the other way, so its receiver is the flow's AP and its transmitter
    // the client; this yields the key addData built.
    auto& flowState = state(Flow{*frame.ra, *frame.ta, frame.blockAckTID.value_or(0)});
    const double now = frame.time;
    const std::int64_t start = modulo4096(*frame.blockAckStart);
    const CaptureClock clock{frame.time, frame.tsf, frame.frequency};
    const auto& bitmap = *frame.blockAckBitmap;

    // A buffer kept from Block Ack to Block Ack: this runs for every one of them.
    static thread_local std::vector<Sent> kept;
    kept.clear();
    for (auto& sent : flowState.pending)
        if (answerable(clock, sent.clock)) kept.push_back(std::move(sent));
    flowState.pending.clear(); // every Block Ack closes the burst it answers

    // The highest set bit limits what is judged. A first byte of 0x0D with the rest clear has bits
    // 0, 2 and 3 set: offset 1 counts as failed, while offsets from 4 on are taken neither as
    // failed nor as delivered.
    std::optional<std::size_t> last;
    for (std::size_t k = bitmap.size() * 8; k-- > 0;)
        if (bitSet(bitmap, k)) {
            last = k;
            break;
        }
    if (!last) return;

    // Counted straight into the frame's bucket (which a Block Ack with a set bit makes, counted
    // or not); a time with no bucket is counted nowhere.
    FirstTryCounts* bucket = BoxedBuckets::mutableAt(buckets, now, configuration.interval);
    // Takes the counts when there is no bucket and is then discarded; the flow's settled times and
    // failed numbers are still updated.
    FirstTryCounts outside;
    FirstTryCounts& counted = bucket ? *bucket : outside;
    const auto countFirstTry = [&](std::int64_t sequence, const std::optional<RateInfo>& rate, bool acked) {
        flowState.settle(sequence, now);
        auto& tries = rate ? counted.byRate[*rate] : counted.unknownRate;
        (acked ? tries.delivered : tries.failed) += 1;
        // Remembered so that the next captured transmission of this number is counted in nextTry.
        if (!acked) flowState.failedFirst.insert(sequence);
    };
    const auto dueForFirstTry = [&](std::int64_t sequence) { return now - flowState.settled(sequence) >= recountAfter; };

    std::bitset<FlowState::sequenceSpace> covered;
    for (const auto& sent : kept) {
        const auto offset = static_cast<std::size_t>(modulo4096(sent.sequence - start));
        if (offset > *last) continue;
        const bool acked = bitSet(bitmap, offset);
        // Marked even when the MPDU is a retry, or the bitmap loop below could count that retry as
        // a first try.
        covered.set(static_cast<std::size_t>(sent.sequence));
        if (!sent.retry && dueForFirstTry(sent.sequence)) {
            countFirstTry(sent.sequence, sent.rate, acked);
        } else if (flowState.failedFirst.erase(sent.sequence) > 0) {
            (acked ? counted.nextTry.delivered : counted.nextTry.failed) += 1;
        }
    }

    // The bitmap also tells the outcome of MPDUs the sensor did not capture; they were sent at the
    // rate of the captured ones when those agree on one.
    std::optional<RateInfo> blockAckRate;
    // Stays true when no rate is known, but blockAckRate is then empty anyway; either way the
    // uncaptured MPDUs go to unknownRate.
    bool oneRate = true;
    for (const auto& sent : kept) {
        if (!sent.rate) continue;
        if (!blockAckRate) blockAckRate = sent.rate;
        else if (*blockAckRate != *sent.rate) oneRate = false;
    }
    if (!oneRate) blockAckRate.reset();

    // A repeated Block Ack adds nothing here, as its numbers were settled less than ten seconds
    // before. Past 4096 bits the numbers wrap onto ones already handled, which the same check
    // refuses.
    for (std::size_t i = 0; i <= *last; ++i) {
        const auto sequence = modulo4096(start + static_cast<std::int64_t>(i % FlowState::sequenceSpace));
        if (covered.test(static_cast<std::size_t>(sequence)) || !dueForFirstTry(sequence)) continue;
        countFirstTry(sequence, blockAckRate, bitSet(bitmap, i));
    }

    if (flowState.failedFirst.size() > failedFirstLimit) flowState.failedFirst.clear();
}

// With no bucket selected the result is all zeros, whose shares are none.
FirstTryCounts FirstTryTracker::counts(const std::optional<TimeWindow>& window) const {
    FirstTryCounts sum;
    for (const auto& bucket : IntervalBuckets::select(window, buckets, configuration.interval)) sum += *bucket.get();
    return sum;
}

bool operator==(const FirstTryTracker& a, const FirstTryTracker& b) {
    if (a.client != b.client || !(a.configuration == b.configuration) ||
        !BoxedBuckets::equal(a.buckets, b.buckets)) return false;
    // Equal sizes let the loop walk both maps in step and test only one iterator for the end.
    if (a.flows->size() != b.flows->size()) return false;
    for (auto x = a.flows->begin(), y = b.flows->begin(); x != a.flows->end(); ++x, ++y)
        if (x->first != y->first || !(*x->second == *y->second)) return false;
    return true;
}

} // namespace veltrane
