// The access point that served the client in one window and the air around it: how strongly the
// sensor heard it and the client, its strongest rival, the APs sharing its channel, its load and
// protection, the client's share of the air, a channel switch and the longest beacon silence.

#include "hints/facts/History.hpp"

#include "analysis/BSSTableQueries.hpp"
#include "analysis/IntervalBuckets.hpp"
#include "hints/facts/WindowParts.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {

// A stretch of beacon silence in seconds on the session's clock. The length may be cut at a
// window's end, while the start stays where the silence began, so start plus length is not always
// where it ended.
struct Gap {
    double length = 0;
    double start = 0;
};

// An HT mode other than 0 passes the non-HT flag on as it was read. With mode 0 or no HT part, a
// flag of false is turned into "not known", so the text hears of non-HT stations just when they
// were reported present.
std::string protectionText(const Protection& protection) {
    if (protection.ht && protection.ht->mode != 0)
        return HTProtection::text(protection.erp, protection.ht->mode, protection.ht->nonHTPresent);
    const std::optional<bool> nonHT =
        protection.ht && protection.ht->nonHTPresent ? std::optional<bool>(true) : std::nullopt;
    return HTProtection::text(protection.erp, 0, nonHT);
}

// Walks the anomalies from the back, so the switch nearest the end of the list wins. With a
// window, those outside it are passed over and the search goes on to older ones.
std::optional<HintFacts::ChannelSwitch> lastSwitch(const HintFacts::Context& context) {
    const auto& anomalies = context.session.anomalies;
    for (auto it = anomalies.rbegin(); it != anomalies.rend(); ++it) {
        const auto* announced = std::get_if<Anomaly::ChannelSwitch>(&it->kind);
        if (!announced) continue;
        if (context.window && !context.window->contains(it->time)) continue;
        HintFacts::ChannelSwitch result;
        result.time = it->time;
        if (announced->from) {
            result.from = announced->from->primary;
            // Both ends of the range count: a primary of 5500 MHz gives true, 5180 MHz gives
            // false. Without a known old channel the field stays unset, which is not the same as
            // false.
            result.fromDFS = announced->from->primaryMHz >= 5260 && announced->from->primaryMHz <= 5720;
        }
        result.to = announced->channel;
        result.mode = announced->mode;
        // Comparing the optional with true makes an unknown old channel count as no radar.
        result.radar = result.mode == 1 && result.fromDFS == true;
        return result;
    }
    return std::nullopt;
}

// When the client last joined: its newest request at or before the window's end, else the
// newest change of its traffic onto the serving AP.
std::optional<double> joinTime(const HintFacts::Context& context, MACAddress bssid) {
    if (const auto* profile = profileAt(context)) return profile->time;
    if (!context.session.client) return std::nullopt;
    const auto& history = context.history->client;
    return HintFacts::LinkHistory::newestTrafficChange(*context.session.client, history ? &*history : nullptr, bssid);
}

// Gathers finished gaps from the entry and the silence still running from the table, then keeps
// the longest. The running silence is left out after a channel switch, so the caller has to settle
// the switch first.
std::optional<Gap> longestBeaconGap(const HintFacts::Context& context, MACAddress bssid, const BSSEntry* entry,
                                    bool switched) {
    std::optional<std::pair<double, double>> running;
    if (!switched) running = context.session.table.beaconSilence(bssid);
    if (running && entry && entry->lastBeacon) {
        const auto joined = joinTime(context, bssid);
        // A join later than the AP's last beacon discards the running silence: the client found
        // the AP after the sensor last heard it, so the silence does not show that the AP was
        // gone.
        if (joined && *joined > *entry->lastBeacon) running.reset();
    }
    std::vector<Gap> candidates;
    const auto& window = context.window;
    if (!window) {
        if (entry && entry->largestBeaconGap && entry->largestBeaconGapEnd)
            candidates.push_back({*entry->largestBeaconGap, *entry->largestBeaconGapEnd - *entry->largestBeaconGap});
        if (running) {
            const auto [start, end] = *running;
            // The last beacon, when known, is the more direct start to report; the length still
            // comes from the table's own bounds.
            candidates.push_back({end - start, entry && entry->lastBeacon ? *entry->lastBeacon : start});
        }
        std::erase_if(candidates, [](const Gap& gap) { return gap.length <= 0; });
    } else {
        if (entry) {
            // One BSS's gaps follow each other: ordered by their ends and their starts alike.
            const auto& gaps = entry->beaconGaps();
            // The binary search relies on the order of the gaps. A gap that ended exactly at the
            // window's start belongs to the time before and is skipped.
            auto it = std::partition_point(gaps.begin(), gaps.end(),
                                           [&](const BeaconGap& gap) { return gap.end <= window->start; });
            // A gap is cut at the window's end but not at its start. For a window of 100 to 110, a
            // gap of 8 s ending at 112 began at 104 and counts 6 s, while one of 20 s ending at
            // 105 began at 85 and counts in full.
            for (; it != gaps.end() && it->end - it->length < window->end; ++it)
                candidates.push_back({std::min(window->end, it->end) - (it->end - it->length), it->end - it->length});
        }
        // The running silence counts when the window ends inside it, and as long as it had lasted
        // by then: for a silence from 40 to 60, a window ending at 50 gets 10 s. A window ending
        // after 60 gets nothing from it.
        if (running && window->end > running->first && window->end <= running->second)
            candidates.push_back({window->end - running->first, running->first});
    }
    std::optional<Gap> longest;
    // The strict comparison keeps the earlier candidate on a tie, so a finished gap goes before a
    // running silence of equal length.
    for (const auto& gap : candidates)
        if (!longest || gap.length > longest->length) longest = gap;
    return longest;
}

} // namespace

// Starts from the running totals stored at the last mark before the time and adds the buckets
// after it, which spares summing the session from its beginning. With marks at buckets 0, 10 and
// 20 and a time just after the start of bucket 23, it takes the totals of mark 20 and adds buckets
// 21, 22 and 23. A bucket that began before the time counts whole.
std::map<std::int64_t, SignalStats> HintFacts::LinkHistory::uplinkSignalAt(double time) const {
    // Bucket starts ascend with their indexes, so those before `time` are a leading run, and none
    // when it is not a number.
    const auto before = [&](std::int64_t index) { return IntervalBuckets::start(index, summedInterval) < time; };
    const auto& marks = uplinkSignalSoFar.buckets;
    const auto after = std::partition_point(marks.begin(), marks.end(), before);
    std::map<std::int64_t, SignalStats> signals;
    auto bucket = summedBuckets.begin();
    if (after != marks.begin()) {
        const std::int64_t mark = *std::prev(after);
        const auto upToMark = [&](const SignalMarks::Total& total) { return total.bucket <= mark; };
        // A key's totals need not have an entry at the mark itself; its newest one at or before
        // the mark still holds. A key first heard after the mark has none and enters through the
        // buckets below.
        for (const auto& [key, totals] : uplinkSignalSoFar.totals) {
            const auto end = std::partition_point(totals.begin(), totals.end(), upToMark);
            if (end != totals.begin()) signals.emplace(key, std::prev(end)->stats);
        }
        bucket = summedBuckets.lower_bound(mark);
        // The mark's own bucket is already in the totals, so adding it again would count it twice.
        if (bucket != summedBuckets.end() && bucket->first == mark) ++bucket;
    }
    for (; bucket != summedBuckets.end() && before(bucket->first); ++bucket)
        for (const auto& [key, counts] : *bucket->second)
            if (const SignalStats* signal = summedSignal(counts)) signals[key].add(*signal);
    return signals;
}

// Turns data airtime in microseconds into shares of the window. It reads the capture shares and
// writes into the carried records, so those have to be filled before this runs. Given a frequency,
// it leaves out totals of other channels.
void HintFacts::collectAirtime(const Context& context, std::optional<std::int64_t> frequency) {
    const double span = windowSpan(context);
    // Written as a negation so that a span that is not a number also ends here, as does zero,
    // which would otherwise be a divisor.
    if (!(span > 0)) return;
    std::int64_t down = 0;
    std::int64_t up = 0;
    for (const auto& [key, interval] : context.total) {
        if (frequency && key != *frequency) continue;
        if (const auto d = interval.directions.find(Direction::downlink); d != interval.directions.end())
            down += d->second.dataAirtime;
        if (const auto u = interval.directions.find(Direction::uplink); u != interval.directions.end())
            up += u->second.dataAirtime;
    }
    if (down + up <= 0) return;
    // Scales what the sensor caught up to what was probably sent: 2,000,000 µs at a capture share
    // of 0.5 over a span of 10 s gives 2 / 0.5 / 10 = 0.4. An unknown or zero capture share leaves
    // the airtime unscaled.
    const auto share = [&](std::int64_t airtime, const std::optional<double>& captured) {
        const double divisor = captured && *captured > 0 ? *captured : 1;
        return double(airtime) / 1'000'000 / divisor / span;
    };
    const double downShare = share(down, downlinkCaptureShare);
    const double upShare = share(up, uplinkCaptureShare);
    // The scaling can push the sum past the whole of the air, hence the cap. It is applied to the
    // uncapped parts, so the two carried shares may add up to more than this one.
    clientAirtimeShare = std::min(1.0, downShare + upShare);
    if (down > 0 && downlinkCarried) downlinkCarried->airtime = std::min(1.0, downShare);
    if (up > 0 && uplinkCarried) uplinkCarried->airtime = std::min(1.0, upShare);
}

// The order matters: the channel found on the entry feeds the client's signal, the co-channel list
// and the airtime, and the channel switch decides how beacon silence is read. Without a serving AP
// the fields about it are cleared, so values of an earlier call do not linger.
void HintFacts::collectServing(const Context& context) {
    const auto& session = context.session;
    const auto& window = context.window;
    const auto& engine = session.configuration;
    const auto bssid = context.servingBSSID(session.client);
    const BSSEntry* entry = bssid ? context.entry(*bssid) : nullptr;
    std::optional<ChannelInfo> channel;

    serving = bssid ? std::optional<std::string>(bssid->description()) : std::nullopt;
    apSignal.reset();
    apBeacons.reset();
    if (entry) {
        const auto stats = entry->signalStats(window);
        apBeacons = stats.count;
        // The test for at least one beacon guards the division when the configured minimum is 0.
        // The beacon count is kept even when it is too small for a signal.
        if (stats.count >= 1 && stats.count >= context.configuration.minimumBeacons)
            apSignal = stats.sum / stats.count + entry->signalOffset(engine);
        channel = entry->channelAt(window ? std::optional<double>(window->end) : std::nullopt);
    }

    clientSignal = channelSignal(uplinkSignals(context.total), channel, engine);
    // When the window itself gives no client signal, the uplink frames from the session's start up
    // to the window's end stand in, so the value may be older than the window.
    if (!clientSignal && window && context.history->client)
        clientSignal = channelSignal(context.history->client->uplinkSignalAt(window->end), channel, engine);

    neighbor.reset();
    coChannelSignals.clear();
    if (bssid) {
        if (const auto rival = strongestNeighbor(session.table, *bssid, true, engine, window, context.signalSums))
            neighbor = Neighbor{rival->entry.bssid.description(), rival->margin};
        if (channel) {
            // In place: each neighbour's entry holds its per-second records, and a copy per window
            // would cost more the longer the session ran. A scan's windows share their split.
            if (context.signalSums && window)
                coChannelSignals = context.signalSums->coChannelSignals(session.table, *bssid, *window, engine);
            else
                coChannelSignals = strongestOfRadios(
                    coChannelRadioEntries(session.table, *bssid,
                                          window ? std::optional<double>(window->end) : std::nullopt),
                    window, engine, context.signalSums);
        }
    }

    // The whole session's through the History, which sums it once for the builds that extend it.
    qbssUtilization = !entry  ? std::nullopt
                      : window ? entry->utilization(window)
                               : context.history->wholeUtilization(*entry);
    protection.reset();
    if (entry) {
        const auto said = entry->beacon().protectionAt(window ? std::optional<double>(window->end) : std::nullopt);
        if (said) protection = protectionText(*said);
    }

    // Without a known channel no frequency is passed, and the client's airtime on all of them is
    // summed.
    collectAirtime(context, channel ? std::optional<std::int64_t>(channel->primaryMHz) : std::nullopt);

    channelSwitch = lastSwitch(context);

    beaconGap.reset();
    beaconGapStart.reset();
    if (bssid) {
        // Needs the channel switch found just above; running this first would use the value of an
        // earlier call.
        if (const auto gap = longestBeaconGap(context, *bssid, entry, channelSwitch.has_value())) {
            beaconGap = gap->length;
            beaconGapStart = gap->start;
        }
    }
}

} // namespace veltrane
