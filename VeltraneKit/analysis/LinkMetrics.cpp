/*
 * Turns one decoded frame at a time into per-interval, per-link counts. A frame is first charged
 * airtime, then tied to a BSS peer and a link key, then accepted or rejected by the placement
 * rules; an accepted frame goes on to the direction counts, the power-save tracker and the
 * sequence-gap check. Radio tuning, the last peer of each client and the aggregate memory are
 * updated even by rejected frames, since they describe what the radios hear. Counts go to
 * `buckets`, and the same data sums reach `dataSums` through the slot, so frames must be fed one
 * by one in arrival order.
 */
#include "analysis/LinkMetrics.hpp"

#include "analysis/Airtime.hpp"
#include "analysis/IntervalBuckets.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane {

// Gaps of more than this many sequence numbers are taken as a restart, not as losses.
static constexpr std::int64_t largestGap = 255;
// An MPDU that starts less than this after the previous one ends continues its aggregate.
static constexpr double aggregateSlack = 60; // µs
// What the preamble of a frame whose airtime cannot be computed is charged beyond its payload.
static constexpr std::int64_t preambleAllowance = 40; // µs

// The C++ remainder keeps the sign of the dividend, hence the second step. With 4094 last and 1
// now, 1 - 4094 - 1 = -4094 becomes 2: numbers 4095 and 0 were missed.
static std::int64_t sequenceModulo(std::int64_t value) { return ((value % 4096) + 4096) % 4096; }

// Microseconds rounded half away from zero; a value that is not finite or leaves the integer
// range (a corrupt length or rate) counts nothing rather than wrapping around.
static std::int64_t roundedMicroseconds(double microseconds) {
    // The bound lies just under the 64-bit maximum of about 9.22e18, beyond which the result of
    // llround is unspecified.
    if (!std::isfinite(microseconds) || std::fabs(microseconds) >= 9.0e18) return 0;
    return static_cast<std::int64_t>(std::llround(microseconds));
}

// Whether a rate may carry an aggregate: HT or later by the radio's PHY type or by the rate fields.
static bool isAggregateCapable(const Frame& frame) {
    if (frame.rate.phy && *frame.rate.phy > 6) return true;
    const auto rate = RateInfo::fromRate(frame.rate);
    return rate && rate->phy != PHY::legacy;
}

// Not known to be legacy: above the ERP PHY type, or without a rate, or with a non-legacy rate.
static bool isNotKnownLegacy(const Frame& frame) {
    if (frame.rate.phy && *frame.rate.phy > 6) return true;
    const auto rate = RateInfo::fromRate(frame.rate);
    // Differs from isAggregateCapable only for a frame without a usable rate: there it answers
    // false, here true.
    return !rate || rate->phy != PHY::legacy;
}

static bool isUnicast(MACAddress address) { return !address.isGroup(); }

static void recordSignal(SignalStats& stats, std::optional<std::int64_t> signal) {
    if (signal) stats.record(*signal);
}

// Each early return narrows what is counted: all frames reach the frame, airtime and signal
// counts, only data frames get past the first return, and EAPOL stops at the second. The returned
// sums must match what was added to the direction, because the caller carries them into
// `dataSums`.
DataSums LinkInterval::add(const Frame& frame, Direction direction, std::int64_t airtime) {
    auto& d = directions[direction];
    d.frames += 1;
    d.airtime += airtime;
    recordSignal(d.signal, frame.signal);
    if (frame.kind() != Frame::Kind::data || frame.isNullData()) return {};
    if (frame.eapol().eapolType) {
        d.eapolFrames += 1;
        return {};
    }
    DataSums added;
    added.dataFrames = 1;
    // The capture header is taken off and a missing 4-byte FCS is added, so captures with and
    // without FCS agree: length 1560 with a 60-byte radiotap header and no FCS gives 1504.
    added.dataBytes = frame.length - frame.radiotapLength.value_or(0) + (frame.fcsIncluded ? 0 : 4);
    added.retries = frame.retry ? 1 : 0;
    d.dataFrames += added.dataFrames;
    d.dataBytes += added.dataBytes;
    d.dataAirtime += airtime;
    d.retries += added.retries;
    // A frame whose rate cannot be decoded adds no entry, so the rate counts may sum to less than
    // `dataFrames`.
    if (const auto rate = RateInfo::fromRate(frame.rate)) d.rates[*rate] += 1;
    recordSignal(d.dataSignal, frame.signal);
    for (const auto& chain : frame.chainSignals) d.chainSignal[chain.antenna].record(chain.dBm);
    return added;
}

// The interval length is read from `configuration` on each use, while bucket keys are indices that
// depend on it; changing it after frames were counted would give existing buckets other start
// times.
LinkMetrics::LinkMetrics(const EngineConfiguration& configuration)
    : configuration(configuration), powerSaveState(PowerSaveTracker::make(configuration.minimumDoze)) {}

bool operator==(const LinkMetrics& a, const LinkMetrics& b) {
    // Buckets are compared by the contents of their boxes, so two metrics with equal counts match
    // whether or not they share storage.
    const auto sameBuckets = [](const LinkMetrics::Buckets& x, const LinkMetrics::Buckets& y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& p, const auto& q) {
            return p.first == q.first && *p.second == *q.second;
        });
    };
    return a.configuration == b.configuration && sameBuckets(a.buckets, b.buckets) &&
           a.lastSequence == b.lastSequence && a.powerSaveState == b.powerSaveState && a.listening == b.listening &&
           a.lastFrame == b.lastFrame && a.listeningSince == b.listeningSince && a.clientAPs == b.clientAPs &&
           a.firstHeard == b.firstHeard && a.decodedWide == b.decodedWide &&
           a.unplacedCounter == b.unplacedCounter && a.lastMPDU == b.lastMPDU;
}

// Looks up without creating, unlike intervalAt, so asking for an empty interval leaves no bucket
// behind.
const LinkInterval* LinkMetrics::interval(std::int64_t index, std::int64_t link) const {
    const auto bucket = buckets.find(index);
    if (bucket == buckets.end()) return nullptr;
    const auto found = bucket->second->find(link);
    return found == bucket->second->end() ? nullptr : &found->second;
}

std::vector<MetricsInterval> LinkMetrics::intervals() const {
    std::vector<MetricsInterval> result;
    result.reserve(buckets.size());
    for (const auto& [index, links] : buckets)
        result.push_back({IntervalBuckets::start(index, configuration.interval), *links});
    return result;
}

LinkInterval* LinkMetrics::intervalAt(double time, std::int64_t link) {
    const auto index = IntervalBuckets::index(time, configuration.interval);
    if (!index) return nullptr;
    return &intervalAtIndex(*index, link);
}

// Creates the bucket and the link entry when absent. mutate() gives this object its own copy of
// the interval, so writing here does not change other copies of the metrics.
LinkInterval& LinkMetrics::intervalAtIndex(std::int64_t index, std::int64_t link) { return buckets[index].mutate()[link]; }

std::int64_t LinkMetrics::airtime(const Frame& frame, std::optional<Radio> radio) {
    auto& last = lastMPDU[radio];
    // Copied because `last` is a reference into the slot that is overwritten below, before the
    // comparison.
    const std::optional<MPDU> previous = last;

    std::optional<double> payload;
    // Bits divided by Mbit/s give µs: 1500 bytes at 600 Mbit/s take 20 µs. A missing or zero rate
    // leaves no payload time.
    if (frame.rate.dataRate && *frame.rate.dataRate > 0)
        payload = static_cast<double>(frame.length - frame.radiotapLength.value_or(0)) * 8 / *frame.rate.dataRate;
    // A retry repeats an earlier sequence number, which would give a false distance to its
    // neighbours.
    const auto sequence = frame.retry ? std::nullopt : frame.sequence;

    std::optional<MPDU> stored;
    if (isAggregateCapable(frame) && frame.ta && frame.ra && frame.tsf && payload) {
        stored = MPDU{*frame.ta, *frame.ra, *frame.tsf, *payload, sequence, frame.tid};
        last = stored;
    } else {
        // A frame that cannot be part of an aggregate ends the chain, so the next MPDU on this
        // radio is charged in full.
        last.reset();
    }

    if (previous && stored && stored->ta == previous->ta && stored->ra == previous->ra &&
        stored->tsf >= previous->tsf) {
        std::int64_t skipped = 0;
        if (stored->sequence && previous->sequence && stored->tid && previous->tid && *stored->tid == *previous->tid) {
            const auto between = sequenceModulo(*stored->sequence - *previous->sequence - 1);
            // A repeated number gives 4095 and a restart some other large distance; both leave
            // `skipped` at 0.
            if (between <= largestGap) skipped = between;
        }
        // Missed MPDUs still took air, so their time is allowed for at the longer of the two
        // payload times. With TSFs 90 µs apart, 20 µs payloads and one number skipped, 90 - 20 -
        // 20 = 50 is below 60 and the aggregate continues; without the allowance, 70 would start a
        // new one.
        const double extra = static_cast<double>(skipped) * std::max(*payload, previous->atRate);
        // Both TSFs are non-negative here only by the comparison above; the distance is taken in
        // floating point so that extreme values cannot overflow.
        const double since = static_cast<double>(stored->tsf) - static_cast<double>(previous->tsf);
        if (since - *payload - extra < aggregateSlack) return roundedMicroseconds(*payload);
    }
    // The qualified name is needed because the member function hides the free one.
    if (const auto whole = veltrane::airtime(frame)) return *whole;
    if (payload) return roundedMicroseconds(*payload) + preambleAllowance;
    return 0;
}

LinkMetrics::Added LinkMetrics::add(const Frame& frame, const std::set<MACAddress>& clients,
                                    const std::map<MACAddress, MACAddress>& mldAddresses,
                                    std::optional<std::int64_t> aid, std::optional<Radio> radio,
                                    ChannelLookupRef channelOf) {
    const auto isClient = [&](const std::optional<MACAddress>& a) { return a && clients.contains(*a); };
    const auto& ta = frame.ta;
    const auto& ra = frame.ra;
    const auto peerOf = [&](MACAddress client) -> std::optional<MACAddress> {
        const auto found = clientAPs.find(client);
        if (found == clientAPs.end()) return std::nullopt;
        return found->second;
    };

    // Runs before placement so that each radio's aggregate memory follows all the frames it
    // decoded, including those rejected below.
    const std::int64_t frameAirtime = airtime(frame, radio);

    // The BSS side of the frame.
    std::optional<MACAddress> peer;
    // The client may be at either end. When the other end is a group address or absent, the last
    // unicast peer remembered for that client stands in, which is how an acknowledgement without a
    // transmitter address still finds its BSS.
    if (isClient(ta)) {
        if (ra && isUnicast(*ra)) {
            clientAPs[*ta] = *ra;
            peer = *ra;
        } else {
            peer = peerOf(*ta);
        }
    } else if (ta && isClient(ra)) {
        if (isUnicast(*ta)) {
            clientAPs[*ra] = *ta;
            peer = *ta;
        } else {
            peer = peerOf(*ra);
        }
    } else if (!ta && isClient(ra)) {
        peer = peerOf(*ra);
    } else {
        // Neither end is the client: the transmitter, or else the receiver, is taken as the BSS
        // address, but only if it is unicast.
        const auto candidate = ta ? ta : ra;
        if (candidate && isUnicast(*candidate)) peer = candidate;
    }

    ChannelAnswer answer;
    if (channelOf && peer) {
        answer.checked = true;
        answer.channel = channelOf(*peer);
    }
    // The primary frequency keeps one BSS under one key wherever in its channel a radio listens: a
    // frame heard at 5200 of a BSS with primary 5180 counts under 5180.
    const std::int64_t link = answer.channel ? answer.channel->primaryMHz : frame.frequency.value_or(0);

    // A rejected frame must leave here, before power save and sequences, or the second radio's
    // copy would be counted twice.
    if (radio && !place(frame, *radio, link, answer, peer)) return {};

    // OFDMA: the client's share of Multi-STA Block Acks and triggers.
    const auto countAID = [&](const auto& aids, auto aidOf) {
        std::int64_t n = 0;
        if (aid)
            for (const auto& entry : aids)
                if (aidOf(entry) == *aid) ++n;
        return n;
    };
    if (frame.typeSubtype == 25 && frame.blockAckType == 11) {
        // In a frame addressed to the client all entries are its own; otherwise only those with
        // its AID count, so AIDs 5, 7, 5 give 2 for AID 5.
        const std::int64_t n = isClient(ra) ? static_cast<std::int64_t>(frame.multiSTA.size())
                                            : countAID(frame.multiSTA, [](const auto& e) { return e.aid; });
        if (n > 0)
            if (auto* counts = intervalAt(frame.time, link)) counts->ofdma.multiSTAAcks += n;
    } else if (frame.typeSubtype == 18 && aid) {
        const std::int64_t n = countAID(frame.triggerAIDs, [](std::int64_t a) { return a; });
        // The check on `n` keeps frames that do not concern the client from creating empty
        // intervals.
        if (n > 0)
            if (auto* counts = intervalAt(frame.time, link)) counts->ofdma.triggers += n;
    }

    // Shared by all steps below, so the interval is looked up once. Each path from here must call
    // finish(), or `dataSums` falls behind `buckets`.
    Slot slot{*this, frame.time, link, nullptr, false, 0, {}};
    if (!ta) {
        if (isClient(ra))
            if (auto* counts = slot.get()) slot.add(Direction::downlink, counts->add(frame, Direction::downlink, frameAirtime));
        slot.finish();
        return {true, std::nullopt};
    }
    std::optional<PowerSaveTracker::Change> change;
    // The transmitter is tested first, so a frame between two client addresses counts as uplink
    // only. Only frames sent by the client feed the power-save tracker.
    if (isClient(ta)) {
        if (auto* counts = slot.get()) slot.add(Direction::uplink, counts->add(frame, Direction::uplink, frameAirtime));
        change = addPowerSave(frame, *ta, slot);
    } else if (isClient(ra)) {
        if (auto* counts = slot.get()) slot.add(Direction::downlink, counts->add(frame, Direction::downlink, frameAirtime));
    }
    // EAPOL frames pass this test although they are not counted as data: they use up sequence
    // numbers, and skipping them would show as gaps.
    if (frame.kind() == Frame::Kind::data && !frame.isNullData()) addSequence(frame, clients, mldAddresses, slot);
    slot.finish();
    return {true, change};
}

bool LinkMetrics::place(const Frame& frame, Radio radio, std::int64_t link, const ChannelAnswer& answer,
                        std::optional<MACAddress> peer) {
    // The tuning state is compared first and updated next, before any rejection, so frames that do
    // not count still show where the radio listens.
    const double t = frame.time;
    const auto last = lastFrame.find(radio);
    const auto tuned = listening.find(radio);
    const bool silent = last == lastFrame.end() || t - last->second > configuration.radioSilence;
    const bool retuned = frame.frequency && (tuned == listening.end() || tuned->second != *frame.frequency);
    if (silent || retuned) listeningSince[radio] = t;
    // The maximum keeps a frame that arrives out of order from moving the radio's latest time
    // back.
    if (last == lastFrame.end()) lastFrame[radio] = t;
    else last->second = std::max(last->second, t);
    if (frame.frequency) listening[radio] = *frame.frequency;

    if (const auto now = listening.find(radio); now != listening.end()) {
        const std::int64_t frequency = now->second;
        if (answer.channel && !answer.channel->contains(frequency)) return false;
        if (answer.checked && !answer.channel && peer) {
            // For a BSS of unknown channel, a legacy frame counts only once this radio has decoded
            // a frame not known to be legacy from it on the same frequency. Retuning therefore
            // requires new evidence.
            if (isNotKnownLegacy(frame)) decodedWide.insert({radio, frequency, *peer});
            if (decodedWide.contains({radio, frequency, *peer})) return holderRule(*peer, radio, t);
            return false;
        }
    }

    // try_emplace keeps the first radio, which decides only when neither radio is tuned to the
    // link's key.
    firstHeard.try_emplace(link, radio);
    const auto on = [&](Radio r) {
        const auto found = listening.find(r);
        return found != listening.end() && found->second == link;
    };
    if (on(Radio::capA)) return radio == Radio::capA;
    if (on(Radio::capB)) return radio == Radio::capB;
    return firstHeard.at(link) == radio;
}

bool LinkMetrics::holderRule(MACAddress bss, Radio radio, double time) {
    const auto held = unplacedCounter.find(bss);
    const auto takeOver = [&] {
        unplacedCounter[bss] = Holder{radio, std::nullopt};
        return true;
    };
    // A frame from the holder itself also goes through takeOver, which clears the other radio's
    // waiting time.
    if (held == unplacedCounter.end() || held->second.radio == radio) return takeOver();
    const Radio holder = held->second.radio;
    // A holder that no longer listens where it decoded the BSS has let it go.
    const auto tuned = listening.find(holder);
    if (tuned == listening.end() || !decodedWide.contains({holder, tuned->second, bss})) return takeOver();
    // The wait starts at the other radio's first frame since the holder was last heard. With a
    // handover of 10 s and frames at 100, 105 and 110, it takes over at 110; a holder frame at 107
    // would restart the wait at 110.
    const double since = held->second.otherSince.value_or(time);
    if (time - since >= configuration.unplacedHandover) return takeOver();
    held->second = Holder{holder, since};
    return false;
}

std::optional<PowerSaveTracker::Change> LinkMetrics::addPowerSave(const Frame& frame, MACAddress ta, Slot& slot) {
    const auto type = frame.typeSubtype;
    const bool psPoll = type == 26;
    // Control frames other than PS-Poll return before they reach the tracker.
    if (!(frame.kind() == Frame::Kind::management || psPoll || frame.kind() == Frame::Kind::data)) return std::nullopt;
    // The tracker advances even when the frame's time has no interval to count in.
    const auto result = powerSaveState.add(frame, ta);
    if (auto* counts = slot.get()) {
        auto& ps = counts->powerSave;
        if (frame.powerManagement) ps.framesWithPM += 1;
        if (result.announcesDoze) ps.dozeTransitions += 1;
        if (frame.isNullData()) ps.nullFrames += 1;
        if (psPoll) ps.psPolls += 1;
    }
    return result.change;
}

void LinkMetrics::addSequence(const Frame& frame, const std::set<MACAddress>& clients,
                              const std::map<MACAddress, MACAddress>& mldAddresses, Slot& slot) {
    if (frame.retry || !frame.sequence || !frame.ra || !frame.ta) return;
    const bool uplink = clients.contains(*frame.ta);
    if (!uplink && !clients.contains(*frame.ra)) return;
    const auto mapped = [&](MACAddress a) {
        // Link addresses are replaced by their MLD address, so traffic of one TID sent over
        // several links is followed as one sequence.
        const auto found = mldAddresses.find(a);
        return found == mldAddresses.end() ? a : found->second;
    };
    const SequenceKey key{mapped(*frame.ta), mapped(*frame.ra), frame.tid.value_or(-1)};
    const std::int64_t sequence = sequenceModulo(*frame.sequence);
    const auto [last, first] = lastSequence.try_emplace(key, sequence);
    // The first frame of a key only sets the starting point; nothing can be missed before it.
    if (first) return;
    const auto gap = sequenceModulo(sequence - last->second - 1);
    // A gap of 0 is the expected next number. After 100, a late 98 gives 4093 and is ignored. Gaps
    // are counted in the interval and link of the frame that revealed them.
    if (gap >= 1 && gap <= largestGap) {
        if (auto* counts = slot.get()) {
            const Direction direction = uplink ? Direction::uplink : Direction::downlink;
            counts->directions[direction].sequenceGaps += gap;
            DataSums added;
            added.sequenceGaps = gap;
            slot.add(direction, added);
        }
    }
    // Stored even when the distance was ignored, so counting resumes from the new number after a
    // restart.
    last->second = sequence;
}

} // namespace veltrane
