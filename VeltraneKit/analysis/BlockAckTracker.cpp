/*
 * Turns captured frames into Block Ack counts per direction and time bucket. For each frame, add
 * first updates the wake bursts and empties the per-frame lists, then passes the frame to the
 * handler for its type. The handlers work out direction and flow, let settle, applyRequest or
 * ackAll change the flow's state, and book the results through record. Two things outlive a frame
 * to interpret later ones: the last Block Ack Request, until the next compressed Block Ack, and
 * the recent give-ups, which a disconnect can take back.
 */
#include "analysis/BlockAckTracker.hpp"

#include "analysis/IntervalBuckets.hpp"

#include <algorithm>

namespace veltrane {

// Frame type times 16 plus subtype of the frames the tracker reads.
namespace {
// For example, a QoS data frame has type 2 and subtype 8, so 2 * 16 + 8 = 40; a Block Ack has type
// 1 and subtype 9, which gives 25.
enum : std::int64_t {
    associationResponse = 1,
    reassociationResponse = 3,
    disassociation = 10,
    deauthentication = 12,
    blockAckRequest = 24,
    blockAck = 25,
    qosData = 40,
};
// Block Ack and Block Ack Request variants.
enum : std::int64_t { extendedCompressed = 1, compressed = 2, multiSTA = 11 };
} // namespace

static bool isCompressed(const Frame& frame) {
    return frame.blockAckType == extendedCompressed || frame.blockAckType == compressed;
}

// The capture instant of a frame.
static CaptureClock clockOf(const Frame& frame) { return {frame.time, frame.tsf, frame.frequency}; }

BlockAckTracker::BlockAckTracker(std::set<MACAddress> client, const EngineConfiguration& configuration)
    : client(std::move(client)), configuration(configuration) {}

bool operator==(const BlockAckTracker& a, const BlockAckTracker& b) {
    // Flows are compared by the states they hold, not by the boxes around them, so trackers with
    // separate copies of the same state are equal.
    const auto sameFlows = std::equal(a.flows->begin(), a.flows->end(), b.flows->begin(), b.flows->end(),
                                      [](const auto& x, const auto& y) { return x.first == y.first && *x.second == *y.second; });
    return a.client == b.client && a.configuration == b.configuration && a.mldAddress == b.mldAddress &&
           a.association == b.association && *a.wakes == *b.wakes && a.deliveries == b.deliveries &&
           a.retried == b.retried && sameFlows && a.nextAck == b.nextAck && a.boxedIntervals == b.boxedIntervals &&
           (a.boxedIntervals ? BoxedBuckets::equal(a.buckets, b.buckets) : a.flatBuckets == b.flatBuckets) &&
           a.whole == b.whole && a.recentGiveUps == b.recentGiveUps && a.request == b.request &&
           a.settledByTID == b.settledByTID;
}

// An address without a known mapping stands for itself, so devices without multi-link get ordinary
// keys.
MACAddress BlockAckTracker::mapped(MACAddress address) const {
    const auto found = mldAddress.find(address);
    return found == mldAddress.end() ? address : found->second;
}

FlowKey BlockAckTracker::flowKey(MACAddress originator, MACAddress recipient, std::int64_t tid) const {
    return {mapped(originator), mapped(recipient), tid};
}

// Looks a flow up without creating it, and returns null when there is none. Use it to read;
// flowForChange inserts an empty flow for an unknown key.
const FlowState* BlockAckTracker::flow(const FlowKey& key) const {
    const auto found = flows->find(key);
    return found == flows->end() ? nullptr : &*found->second;
}

FlowState& BlockAckTracker::flowForChange(const FlowKey& key) { return flows.mutate()[key].mutate(); }

std::optional<Direction> BlockAckTracker::dataDirection(const Frame& frame) const {
    if (frame.ta && client.contains(*frame.ta)) return Direction::uplink;
    if (frame.ra && client.contains(*frame.ra)) return Direction::downlink;
    return std::nullopt;
}

// The reverse of dataDirection, because an acknowledgement travels against its data: one sent to
// the client acknowledges uplink data. Both therefore name the direction of the data, and a data
// frame and its Block Ack agree.
std::optional<Direction> BlockAckTracker::ackDirection(const Frame& frame) const {
    if (frame.ra && client.contains(*frame.ra)) return Direction::uplink;
    if (frame.ta && client.contains(*frame.ta)) return Direction::downlink;
    return std::nullopt;
}

WakeBurst* BlockAckTracker::lastBurstAt(double time) {
    if (wakes->empty()) return nullptr;
    const auto& last = wakes->back();
    // Both ends count as inside, and only the newest burst is looked at. The test comes before
    // mutate, so a time outside the burst changes nothing.
    if (!(last.time <= time && time <= last.end)) return nullptr;
    return &wakes.mutate().back();
}

void BlockAckTracker::record(double time, Direction direction, const BlockAckCounts& delta) {
    // An empty delta must not create a bucket. Deltas may be negative, which is how earlier counts
    // are taken back.
    if (delta == BlockAckCounts{}) return;
    // A time without a finite bucket lies outside what can be counted; it changes neither the
    // bucket nor the whole, so that the whole stays the sum of the buckets.
    const auto index = IntervalBuckets::index(time, configuration.interval);
    if (!index) return;
    if (boxedIntervals) buckets[*index].mutate()[direction] += delta;
    // The flat buckets are filled in either mode because counts sums them for a time window, while
    // intervals and lastIntervals read the boxed ones.
    flatBuckets[*index][direction] += delta;
    whole[direction] += delta;
}

void BlockAckTracker::add(const Frame& frame, std::optional<PowerSaveTracker::Change> change, double heardSince) {
    const double t = frame.time;
    // Bursts change before the frame is handled, so a data frame that signals the wake already
    // counts in its own burst. A doze only shortens a burst still running; after its end,
    // lastBurstAt returns null.
    if (change && change->kind == PowerSaveTracker::Change::Kind::wake) {
        wakes.mutate().push_back(WakeBurst::make(t, t + configuration.wakeBurst, change->doze));
    } else if (change && change->kind == PowerSaveTracker::Change::Kind::doze) {
        if (auto* burst = lastBurstAt(t)) burst->end = t;
    }

    // These lists describe the current frame alone, so a caller must read them before the next
    // add, even if that frame is of a type not handled here.
    deliveries.clear();
    retried.clear();
    settledByTID.clear();

    switch (frame.typeSubtype) {
    case associationResponse:
    case reassociationResponse:
        addAssociationResponse(frame);
        break;
    case disassociation:
    case deauthentication:
        addDisconnect(frame);
        break;
    case blockAckRequest:
        addBlockAckRequest(frame, heardSince);
        break;
    case blockAck:
        if (frame.blockAckType == multiSTA) addMultiSTABlockAck(frame);
        else addBlockAck(frame);
        break;
    case qosData:
        addData(frame);
        if (frame.retry) addRetry(frame);
        break;
    default:
        break;
    }
}

void BlockAckTracker::addAssociationResponse(const Frame& frame) {
    // A refused association (status other than 0) leaves the flows as they are. After a successful
    // one, the old sequence numbers must not be compared with the new ones, so both directions are
    // dropped, while the counts already booked stay.
    if (frame.auth().statusCode != 0 || !frame.ra || !frame.ta || !client.contains(*frame.ra)) return;
    const MACAddress a = mapped(*frame.ra);
    const MACAddress b = mapped(*frame.ta);
    // The flows between the two ends, in both directions and for every TID.
    const auto ofPair = [&](const auto& entry) {
        const auto& key = entry.first;
        return (key.originator == a && key.recipient == b) || (key.originator == b && key.recipient == a);
    };
    if (std::none_of(flows->begin(), flows->end(), ofPair)) return;
    std::erase_if(flows.mutate(), ofPair);
}

void BlockAckTracker::addDisconnect(const Frame& frame) {
    if (!frame.ta || !frame.ra) return;
    const bool fromClient = client.contains(*frame.ta);
    if (!fromClient && !client.contains(*frame.ra)) return;
    const MACAddress peer = mapped(fromClient ? *frame.ra : *frame.ta);
    const double t = frame.time;
    for (const auto& entry : recentGiveUps) {
        // Numbers given up shortly before a disconnect are rebooked as flushed instead of failed.
        // With a flushWindow of 1 s, three given up at 10.0 are taken back by a disconnect at
        // 10.5, but not by one at 11.5.
        if (!(configuration.flushWindow >= t - entry.time) || mapped(entry.ap) != peer) continue;
        BlockAckCounts delta;
        delta.failed = -entry.count;
        delta.givenUp = -entry.count;
        delta.flushed = entry.count;
        // Booked at the time of the give-up, not of the disconnect, so that the correction lands
        // in the bucket that holds the original counts.
        record(entry.time, entry.direction, delta);
        if (entry.wake && *entry.wake < wakes->size()) wakes.mutate()[*entry.wake].failed -= entry.count;
        // Undoes the -1 that addBlockAckRequest booked for each of these numbers, at the time each
        // was first marked as tail lost.
        BlockAckCounts restored;
        restored.tailLost = 1;
        for (const double marked : entry.fromTail) record(marked, entry.direction, restored);
    }
    // Entries of this peer go even when they were too old to take back, so a repeated disconnect
    // cannot subtract the same numbers twice.
    std::erase_if(recentGiveUps, [&](const GiveUp& entry) { return mapped(entry.ap) == peer; });
}

void BlockAckTracker::addBlockAckRequest(const Frame& frame, double heardSince) {
    if (!isCompressed(frame) || !frame.blockAckStart || !frame.ta || !frame.ra) return;
    const auto direction = dataDirection(frame);
    if (!direction) return;
    const auto key = flowKey(*frame.ta, *frame.ra, frame.blockAckTID.value_or(0));
    const std::int64_t start = Sequence::wrap(*frame.blockAckStart);
    const double t = frame.time;
    // Kept even when nothing is given up, because addBlockAck needs it to recognise the answer. A
    // newer request replaces it.
    request = Request{key, start, t, frame.tsf};

    const auto givenUp = applyRequest(flowForChange(key), start, t, heardSince, *direction);
    // A given-up number that was already counted as tail lost would otherwise count twice, so its
    // tail loss is removed from the bucket where it was marked.
    BlockAckCounts untailed;
    untailed.tailLost = -1;
    for (const double marked : givenUp.fromTail) record(marked, *direction, untailed);
    if (givenUp.count < 1) return;

    std::optional<std::size_t> wake;
    if (*direction == Direction::downlink)
        if (auto* burst = lastBurstAt(t)) {
            burst->failed += givenUp.count;
            // An index is remembered rather than the pointer, since later wakes add to the list
            // before a disconnect may need this burst.
            wake = wakes->size() - 1;
        }
    std::erase_if(recentGiveUps, [&](const GiveUp& entry) { return t - entry.time > configuration.flushWindow; });
    // The end that is not the client: the receiver of an uplink request, the sender of a downlink
    // one.
    const MACAddress ap = *direction == Direction::uplink ? *frame.ra : *frame.ta;
    recentGiveUps.push_back({t, *direction, givenUp.count, wake, ap, givenUp.fromTail});
}

// The distance b - a of two TSF values; none when it leaves the integer range.
static std::optional<std::int64_t> tsfDistance(std::int64_t later, std::int64_t earlier) {
    std::int64_t d = 0;
    if (__builtin_sub_overflow(later, earlier, &d)) return std::nullopt;
    return d;
}

void BlockAckTracker::addBlockAck(const Frame& frame) {
    if (!isCompressed(frame) || !frame.blockAckBitmap || !frame.blockAckStart || !frame.ta || !frame.ra) return;
    const auto direction = ackDirection(frame);
    if (!direction) return;
    const std::int64_t start = Sequence::wrap(*frame.blockAckStart);

    // Every Block Ack consumes the pending request, whether it answers it or not.
    bool answers = false;
    std::optional<Request> pending;
    std::swap(pending, request);
    if (pending && mapped(*frame.ra) == pending->key.originator && mapped(*frame.ta) == pending->key.recipient &&
        start == pending->start) {
        // TSF values decide when both frames carry one, and capture times only otherwise. A
        // negative distance, or one that overflows, means the Block Ack is no answer.
        if (frame.tsf && pending->tsf) {
            const auto d = tsfDistance(*frame.tsf, *pending->tsf);
            answers = d && *d >= 0 && *d <= configuration.ctsWindow;
        } else {
            const double d = frame.time - pending->time;
            answers = d >= 0 && d <= configuration.blockAckAnswer;
        }
    }
    // An answer is settled in the flow of its request, so the request's TID wins over the one read
    // from the Block Ack.
    const auto key = answers ? pending->key : flowKey(*frame.ra, *frame.ta, frame.blockAckTID.value_or(0));
    settle(key, start, *frame.blockAckBitmap, clockOf(frame), true, *direction);
}

void BlockAckTracker::addMultiSTABlockAck(const Frame& frame) {
    if (!frame.ta) return;
    const bool aidKnown = association && association->transmitters.contains(*frame.ta);
    MACAddress originator;
    MACAddress recipient;
    std::vector<const Frame::MultiSTAEntry*> entries;
    // A frame addressed to the client concerns it in all entries. In any other frame only entries
    // with the client's AID count, and an AID means something only from a transmitter of the
    // current association.
    if (frame.ra && client.contains(*frame.ra)) {
        originator = *frame.ra;
        recipient = aidKnown ? association->ap : *frame.ta;
        for (const auto& entry : frame.multiSTA) entries.push_back(&entry);
    } else {
        if (!aidKnown) return;
        for (const auto& entry : frame.multiSTA)
            if (entry.aid == association->aid) entries.push_back(&entry);
        if (entries.empty()) return;
        originator = association->client;
        recipient = association->ap;
    }
    for (const auto* entry : entries) {
        if (entry->start && entry->bitmap) {
            // Passing false for fromBlockAck keeps settle from marking tail losses on the evidence
            // of a Multi-STA entry.
            settle(flowKey(originator, recipient, entry->tid), Sequence::wrap(*entry->start), *entry->bitmap,
                   clockOf(frame), false, Direction::uplink);
            continue;
        }
        if (entry->ackType != 1) continue;
        // TIDs 0 to 7 acknowledge a single MPDU of that TID, while 14 acknowledges the whole
        // A-MPDU; the 0 passed then is not used, since ackAll reaches every flow of the pair.
        if (entry->tid >= 0 && entry->tid <= 7) ackAll(originator, recipient, entry->tid, false, frame.time);
        else if (entry->tid == 14) ackAll(originator, recipient, 0, true, frame.time);
    }
}

void BlockAckTracker::addData(const Frame& frame) {
    if (!frame.ta || !frame.ra || !frame.sequence) return;
    const bool fromClient = client.contains(*frame.ta);
    if (!fromClient && !client.contains(*frame.ra)) return;
    const bool eapol = frame.eapol().eapolType.has_value();
    // Bursts count downlink data without EAPOL frames. The flow still records an EAPOL frame as
    // captured, though not among the sent MPDUs used for tail loss.
    if (!fromClient && !eapol)
        if (auto* burst = lastBurstAt(frame.time)) {
            burst->dataFrames += 1;
            if (frame.retry) burst->retries += 1;
        }
    const auto key = flowKey(*frame.ta, *frame.ra, frame.tid.value_or(0));
    flowForChange(key).recordSent(Sequence::wrap(*frame.sequence), clockOf(frame), eapol);
}

void BlockAckTracker::addRetry(const Frame& frame) {
    if (!frame.ta || !frame.ra || !frame.sequence) return;
    const auto direction = dataDirection(frame);
    if (!direction) return;
    const auto key = flowKey(*frame.ta, *frame.ra, frame.tid.value_or(0));
    const std::int64_t sequence = Sequence::wrap(*frame.sequence);
    const auto* state = flow(key);
    if (!state) return;
    const auto settled = state->outcome.delivered(sequence);
    // Only a number settled as failed and not yet confirmed counts, so further retries of it add
    // nothing while the flow remembers it. Its outcome stays failed. Checking on the read-only
    // flow first avoids changing it for nothing.
    if (!settled || *settled || state->confirmed.contains(sequence)) return;
    flowForChange(key).confirmed.insert(sequence);
    BlockAckCounts delta;
    delta.confirmedByRetry = 1;
    record(frame.time, *direction, delta);
}

std::map<Direction, BlockAckCounts> BlockAckTracker::counts(const std::optional<TimeWindow>& window) const {
    // The running total equals the sum of all buckets, since record updates both or neither, so no
    // bucket need be read.
    if (!window) return whole;
    std::map<Direction, BlockAckCounts> sum;
    for (const auto& bucket : IntervalBuckets::select(window, flatBuckets, configuration.interval))
        for (const auto& [direction, counts] : bucket.get()) sum[direction] += counts;
    return sum;
}

std::vector<BlockAckInterval> BlockAckTracker::intervals() const {
    std::vector<BlockAckInterval> result;
    result.reserve(buckets.size());
    // Reads the boxed buckets, which record fills only when boxedIntervals is set.
    for (const auto& [index, counts] : buckets)
        result.push_back({IntervalBuckets::start(index, configuration.interval), *counts});
    return result;
}

std::vector<BlockAckInterval> BlockAckTracker::lastIntervals(std::size_t count) const {
    std::vector<BlockAckInterval> result;
    for (const auto* entry : buckets.last(count))
        result.push_back({IntervalBuckets::start(entry->first, configuration.interval), *entry->second});
    return result;
}

} // namespace veltrane
