// How well the client's frames got through in one window, what each direction carried, what
// happened around its wakes, and how healthy the capture itself was.

#include "hints/facts/History.hpp"

#include "analysis/LinkMetricsQueries.hpp"
#include "analysis/RateCeiling.hpp"
#include "hints/facts/WindowParts.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {

// Returns null for a direction the map has no counts for, so callers can tell "nothing counted"
// from counts that are all zero.
const BlockAckCounts* countsOf(const std::map<Direction, BlockAckCounts>& counts, Direction direction) {
    const auto found = counts.find(direction);
    return found == counts.end() ? nullptr : &found->second;
}

void captureFacts(HintFacts& facts, const HintFacts::Context& context) {
    const auto& session = context.session;
    const auto& window = context.window;
    // The two branches read different sources. The whole session takes the running totals of each
    // radio, and a window adds up the growth entries that fall inside it. A radio that reports no
    // counter adds zero.
    if (!window) {
        std::int64_t dropped = 0;
        std::int64_t received = 0;
        for (const auto& [radio, stats] : session.captureStats()) {
            dropped += stats.dropped.value_or(0) + stats.interfaceDropped.value_or(0);
            received += stats.received.value_or(0);
        }
        facts.dropped = dropped;
        // The divisor is the received frames alone, not received plus dropped: 50 dropped against
        // 1,000 received gives 0.05. With nothing received there is no fraction, which also avoids
        // a division by zero.
        facts.dropFraction = received >= 1 ? std::optional<double>(double(dropped) / double(received)) : std::nullopt;
        // The loop below only raises the value already held, so a burst left from an earlier fill
        // would survive without this reset.
        facts.dropBurst.reset();
        for (const auto& burst : session.dropBursts.slots)
            if (burst && (!facts.dropBurst || *burst > *facts.dropBurst)) facts.dropBurst = *burst;
    } else {
        std::int64_t lost = 0;
        std::int64_t received = 0;
        std::optional<std::int64_t> burst;
        for (const auto& growth : session.captureGrowth.slots) {
            if (!growth) continue;
            // The binary search needs the entries of a slot in time order. An entry exactly at the
            // window's start is taken, and so is one exactly at its end.
            const auto from = std::partition_point(growth->begin(), growth->end(), [&](const auto& entry) {
                return entry.time < window->start;
            });
            for (auto it = from; it != growth->end() && it->time <= window->end; ++it) {
                lost += it->lost;
                received += it->received;
                // The first entry sets the burst even when it lost nothing. A burst of 0 therefore
                // means the window had entries without loss, and none means it had no entry.
                if (!burst || it->lost > *burst) burst = it->lost;
            }
        }
        facts.dropped = lost;
        facts.dropFraction = burst && received >= 1 ? std::optional<double>(double(lost) / double(received)) : std::nullopt;
        facts.dropBurst = burst;
    }
    // Measured from the start of the capture to the window's end, so this is not the window's own
    // length. The clamp covers a window that ends before the capture begins.
    facts.captureSpan = std::max(0.0, (window ? window->end : context.last) - context.first);
    facts.sourceLimits = session.sourceLimits;
    facts.place = session.place;
    facts.clientAbsent = false;
    if (window && session.client) {
        const auto& history = context.history->client;
        // The client counts as absent when the time left after its absence is shorter than the
        // configured window length. With a length of 30, a window of 60 and 40 of absence, 20
        // remain and the flag is set.
        if (const auto absent = HintFacts::LinkHistory::absentIn(session.client->connection().absences,
                                                                 history ? &*history : nullptr, *window))
            facts.clientAbsent = context.configuration.windowLength > window->duration() - *absent;
    }
}

// Mode changes recorded in the history come first. The SM power save field of the client's HT
// capabilities is the fallback when there are none, or none as early as the window's end.
std::optional<OperatingMode> operatingModeAt(const HintFacts::Context& context) {
    const auto& window = context.window;
    if (const auto& client = context.history->client; client && !client->operatingModes.empty()) {
        const auto& modes = client->operatingModes;
        if (!window) return modes.back().mode;
        // Finds the first change after the window's end, so the one before it is the mode in
        // force. With changes at 10 and 50 and a window ending at 40, the change at 10 is used.
        const auto after = std::partition_point(modes.begin(), modes.end(), [&](const auto& change) {
            return change.time <= window->end;
        });
        // If even the first change lies after the window there is no earlier element to step back
        // to, and the profile decides instead.
        if (after != modes.begin()) return std::prev(after)->mode;
    }
    const ClientProfile* profile = profileAt(context);
    if (!profile || !profile->elements.htCapabilities || !profile->elements.htCapabilities->smPowerSave)
        return std::nullopt;
    return OperatingMode::fromSMPowerSave(*profile->elements.htCapabilities->smPowerSave);
}

} // namespace

// ---- window parts shared by the builders ----

const ClientProfile* profileAt(const HintFacts::Context& context) {
    if (!context.session.client) return nullptr;
    return profileAt(*context.session.client, context);
}

// Without a window the newest profile counts, otherwise the last one at or before the window's
// end. The link is a parameter because the rate ceiling is also worked out for links other than
// the client's.
const ClientProfile* profileAt(const LinkAnalyzer& link, const HintFacts::Context& context) {
    const auto& profiles = link.profiles();
    if (!context.window) return profiles.empty() ? nullptr : &profiles.back();
    const auto& history = context.linkHistory(link);
    return HintFacts::LinkHistory::profileAtOrBefore(profiles, history ? &*history : nullptr, context.window->end);
}

double windowSpan(const HintFacts::Context& context) {
    if (context.window) return context.window->duration();
    // A day between two captures of one file is no day the link carried nothing.
    return context.session.heardSeconds();
}

// A window is half-open here: a wake exactly at its end is left out, so two adjoining windows
// don't both count it.
std::vector<WakeBurst> windowWakes(const HintFacts::Context& context) {
    if (!context.session.client) return {};
    const auto& wakes = *context.session.client->blockAcks().wakes;
    const auto& window = context.window;
    if (!window) return wakes;
    const auto inWindow = [&](const WakeBurst& wake) { return window->containsHalfOpen(wake.time); };
    const auto& client = context.history->client;
    // The binary search is valid only when the history says the wakes are in time order. Otherwise
    // each wake is tested, which selects the same ones and keeps their list order.
    if (client && client->wakesInOrder) {
        const auto from = std::partition_point(wakes.begin(), wakes.end(),
                                               [&](const WakeBurst& wake) { return wake.time < window->start; });
        const auto to = std::partition_point(from, wakes.end(),
                                             [&](const WakeBurst& wake) { return wake.time < window->end; });
        return {from, to};
    }
    std::vector<WakeBurst> selected;
    std::copy_if(wakes.begin(), wakes.end(), std::back_inserter(selected), inWindow);
    return selected;
}

// ---- the single steps ----

DirectionMetrics HintFacts::directionSums(const std::map<std::int64_t, LinkInterval>& totals, Direction direction) {
    // The totals are keyed by frequency, so this merges all channels the link used. A direction
    // that appears in none of them yields default metrics rather than an error.
    DirectionMetrics sums;
    for (const auto& [key, interval] : totals) {
        const auto found = interval.directions.find(direction);
        if (found != interval.directions.end()) add(sums, found->second);
    }
    return sums;
}

std::optional<double> HintFacts::captureShare(const std::map<Direction, BlockAckCounts>& counts, Direction direction,
                                              const HintConfiguration& configuration) {
    const auto* c = countsOf(counts, direction);
    // A share is given only where a delivery success can be given too. The check on delivered is
    // still needed, because it is the divisor: 150 captured of 200 delivered gives 0.75.
    if (!c || !configuration.deliverySuccess(*c) || c->delivered <= 0) return std::nullopt;
    return double(c->captured) / double(c->delivered);
}

std::optional<TxopCounts> HintFacts::txopFact(Direction direction, const std::map<Direction, TxopCounts>& counts,
                                              const HintConfiguration& configuration) {
    const auto found = counts.find(direction);
    // Too few RTS frames give no fact at all, so later readers need no threshold of their own. A
    // count equal to the minimum is enough.
    if (found == counts.end() || found->second.rts < configuration.minimumRTS) return std::nullopt;
    return found->second;
}

// Estimates what was really carried, including frames the sensor missed. With 1,000 data frames,
// 100 retries, 1,200,000 bytes, 150 gaps of which 50 given up, and 10 s, first is 900 and
// estimated 1,000. That makes 0.96 Mbit/s, 0.9 decoded and 100 MPDUs a second.
std::optional<HintFacts::Carried> HintFacts::carriedFact(const DirectionMetrics& sums, Direction direction,
                                                         const std::map<Direction, BlockAckCounts>& counts,
                                                         double span) {
    const auto frames = sums.dataFrames;
    // Written as a negated comparison so that a span that is not a number is turned away along
    // with zero and negative ones.
    if (!(span > 0) || frames <= 0) return std::nullopt;
    const std::int64_t first = std::max<std::int64_t>(frames - sums.retries, 0);
    const auto* c = countsOf(counts, direction);
    const std::int64_t gaps = sums.sequenceGaps - (c ? c->givenUp : 0);
    // When more numbers were given up than there are gaps, the difference is negative. The
    // estimate then stays at the first transmissions that were seen: 900 with 20 gaps and 50 given
    // up remains 900.
    const std::int64_t estimated = std::max(first, first + gaps);
    Carried carried;
    carried.mbps = double(estimated) * (double(sums.dataBytes) / double(frames)) * 8 / span / 1'000'000;
    // The estimate is zero when all frames were retries. The share is then set to 1 instead of
    // dividing by zero.
    carried.decoded = estimated > 0 ? double(first) / double(estimated) : 1;
    carried.mpduRate = double(estimated) / span;
    return carried;
}

std::optional<double> HintFacts::channelSignal(const std::map<std::int64_t, SignalStats>& uplinkByFrequency,
                                               const std::optional<ChannelInfo>& channel,
                                               const EngineConfiguration& configuration) {
    if (!channel) return std::nullopt;
    // Only the signal on the channel's primary frequency is used, matched exactly. The result is
    // the mean of those readings, shifted by the offset configured for the band.
    const auto found = uplinkByFrequency.find(channel->primaryMHz);
    if (found == uplinkByFrequency.end() || found->second.count <= 0) return std::nullopt;
    return found->second.sum / found->second.count + configuration.rssiOffsetFor(channel->band);
}

std::map<std::int64_t, SignalStats> uplinkSignals(const std::map<std::int64_t, LinkInterval>& totals) {
    std::map<std::int64_t, SignalStats> signals;
    for (const auto& [frequency, interval] : totals) {
        const auto uplink = interval.directions.find(Direction::uplink);
        // A frequency without uplink traffic gets no entry, so a later lookup finds nothing there.
        if (uplink != interval.directions.end()) signals[frequency] = uplink->second.signal;
    }
    return signals;
}

std::optional<double> HintFacts::recentClientSignal(const SessionAnalyzer& session, double from, double to) {
    if (!session.client) return std::nullopt;
    // Asked for the present: the walk back from the newest change stops at once, and it holds for a
    // list out of time order too.
    const auto serving = session.client->servingBSSID(to);
    if (!serving) return std::nullopt;
    const auto entry = session.table.entries.find(*serving);
    if (entry == session.table.entries.end()) return std::nullopt;
    // The span may cover more than one channel. Only the readings on the channel the serving AP
    // uses at `to` enter the result, so frames from before a roam to another channel don't blur
    // it.
    const auto totalsOfSpan = totals(session.client->metrics(), TimeWindow{from, to});
    return channelSignal(uplinkSignals(totalsOfSpan), entry->second.channelAt(to), session.configuration);
}

std::optional<HintFacts::Rates> HintFacts::Rates::make(const std::map<std::int64_t, LinkInterval>& totals,
                                                       const LinkAnalyzer& link, const Context& context) {
    const auto down = directionSums(totals, Direction::downlink);
    // Downlink data is required. Uplink frames alone give no rates, though they help below with
    // the stream count and the ceiling.
    if (down.dataFrames < 1) return std::nullopt;
    const auto up = directionSums(totals, Direction::uplink);
    Rates rates;
    rates.frames = down.dataFrames;
    rates.median = medianRate(down);
    const auto downStreams = streamCounts(down);
    for (const auto& [streams, frames] : downStreams) rates.withStreams += frames;
    if (const auto one = downStreams.find(1); one != downStreams.end()) rates.oneStream = one->second;
    std::optional<std::int64_t> most;
    // The tables are ordered by stream count, so the last key is the highest seen. With one and
    // two streams down and only one up, the result is 2.
    for (const auto& table : {downStreams, streamCounts(up)})
        if (!table.empty() && (!most || table.rbegin()->first > *most)) most = table.rbegin()->first;
    // The ceiling of the link given: the reference's own BSS and profile, not the client's.
    if (const auto bssid = context.servingBSSID(link))
        if (const auto* entry = context.entry(*bssid)) rates.ceiling = RateCeiling::make(*entry, profileAt(link, context), most);
    // Without a ceiling from the AP's entry and the profile, the rates seen in both directions
    // serve instead. They are merged into a copy, which leaves the downlink sums as they were.
    if (!rates.ceiling) {
        auto merged = down.rates;
        for (const auto& [rate, frames] : up.rates) merged[rate] += frames;
        rates.ceiling = RateCeiling::make(merged);
    }
    return rates;
}

// ---- the builder ----

void HintFacts::collectDelivery(const Context& context) {
    const auto& configuration = context.configuration;
    const auto& client = context.session.client;
    const auto& window = context.window;
    // With no client the map stays empty, and the successes and capture shares below come out as
    // none without checks of their own.
    const std::map<Direction, BlockAckCounts> counts = client ? client->blockAcks().counts(window)
                                                              : std::map<Direction, BlockAckCounts>{};
    const auto down = directionSums(context.total, Direction::downlink);
    const auto up = directionSums(context.total, Direction::uplink);
    const auto success = [&](Direction direction) -> std::optional<double> {
        const auto* c = countsOf(counts, direction);
        return c ? configuration.deliverySuccess(*c) : std::nullopt;
    };
    downlinkSuccess = success(Direction::downlink);
    uplinkSuccess = success(Direction::uplink);
    downlinkRetryFraction = retryFraction(down);
    uplinkRetryFraction = retryFraction(up);
    downlinkCaptureShare = captureShare(counts, Direction::downlink, configuration);
    uplinkCaptureShare = captureShare(counts, Direction::uplink, configuration);

    // Directions are added by key, so an old entry would otherwise stay. The share is taken
    // against delivered plus failed: 5 lost at the tail with 95 delivered and 5 failed gives 0.05.
    tailLost.clear();
    for (const auto& [direction, c] : counts) {
        const auto settled = c.delivered + c.failed;
        if (c.tailLost > 0 && settled > 0) tailLost[direction] = {c.tailLost, double(c.tailLost) / double(settled)};
    }

    if (client) {
        const auto txops = client->txops().counts(window);
        downlinkTXOP = txopFact(Direction::downlink, txops, configuration);
        uplinkTXOP = txopFact(Direction::uplink, txops, configuration);
    } else {
        downlinkTXOP.reset();
        uplinkTXOP.reset();
    }

    const auto wakes = windowWakes(context);
    const auto* downCounts = countsOf(counts, Direction::downlink);
    powerSave.reset();
    PowerSave power;
    for (const auto& wake : wakes) {
        // A burst in which nothing was delivered or failed says nothing about delivery after a
        // wake, so it isn't counted here. The delay facts further down still receive the full
        // list.
        if (wake.delivered + wake.failed <= 0) continue;
        ++power.wakes;
        power.failedAfterWake += wake.failed;
        power.dataAfterWake += wake.dataFrames;
        power.retriesAfterWake += wake.retries;
    }
    if (power.wakes > 0) {
        // These two cover the whole downlink of the window, not just the bursts, so the figures
        // after a wake can be set against them.
        power.failed = downCounts ? downCounts->failed : 0;
        power.retries = down.retries;
        powerSave = power;
    }

    downlinkMedianMCS = medianMCS(down);
    setDownlinkRates(client ? Rates::make(context.total, *client, context) : std::nullopt);
    const double span = windowSpan(context);
    setDelays(client ? DelayFacts::collect(client->state(), window, wakes, downCounts ? downCounts->delivered : 0, span)
                     : std::nullopt);
    std::optional<FirstTryCounts> tries;
    if (client) {
        auto taken = client->firstTries().counts(window);
        // Empty counts are kept as none. Tries at an unknown rate, or counts in nextTry alone, are
        // enough to keep them.
        if (!taken.byRate.empty() || taken.unknownRate.total() != 0 || taken.nextTry.total() != 0)
            tries = std::move(taken);
    }
    setFirstTries(std::move(tries));
    setUplinkMedian(medianRate(up));
    setOperatingMode(operatingModeAt(context));

    downlinkCarried = carriedFact(down, Direction::downlink, counts, span);
    uplinkCarried = carriedFact(up, Direction::uplink, counts, span);

    captureFacts(*this, context);

    // Here gaps are weighed against frames plus gaps: 950 frames and 50 gaps give 0.05. Unlike in
    // carriedFact, retries stay among the frames and given-up numbers stay among the gaps.
    const auto frames = down.dataFrames + down.eapolFrames + up.dataFrames + up.eapolFrames;
    const auto gaps = down.sequenceGaps + up.sequenceGaps;
    sequenceGapFraction = frames >= 1 ? std::optional<double>(double(gaps) / double(frames + gaps)) : std::nullopt;
}

} // namespace veltrane
