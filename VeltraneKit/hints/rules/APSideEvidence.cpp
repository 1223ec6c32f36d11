/*
 * Supplies the rules with findings from Mist's reads and events and from the link's loss figures.
 * Reads pass through one chain: the connected ones are picked, then narrowed to the scope for
 * power or compared in pairs for port errors. Events and restarts are matched to disconnect times,
 * and apRestartEvidence chooses among the matches and returns a sentence with its evidence.
 */
#include "hints/rules/APSideRules.hpp"

#include "host/Notation.hpp"

#include <cmath>

namespace veltrane {

// The pointers refer into the facts, so the facts must outlive the result and their reads must not
// change meanwhile.
std::vector<const MistAPRead*> connectedAPReads(const HintFacts& facts) {
    std::vector<const MistAPRead*> reads;
    if (!facts.apReads) return reads;
    for (const auto& read : *facts.apReads)
        if (!read.isDisconnected()) reads.push_back(&read);
    return reads;
}

std::vector<const MistAPRead*> apReadsInScope(const HintFacts& facts) {
    auto reads = connectedAPReads(facts);
    // One window is judged on the AP as Mist last read it; the session on every read.
    if (facts.window && reads.size() > 1) reads.erase(reads.begin(), reads.end() - 1);
    return reads;
}

namespace HintEngine {

// Searches from the newest read back and returns a copy, so the result does not depend on the
// facts living on.
std::optional<MistAPRead> underpoweredRead(const HintFacts& facts, const HintConfiguration& configuration) {
    const auto reads = apReadsInScope(facts);
    for (auto at = reads.rbegin(); at != reads.rend(); ++at) {
        const MistAPRead& read = **at;
        if (read.powerConstrained != true) continue;
        // A known power decides alone: at or above the threshold the read is passed over even if
        // its supply names 802.3af. The name is consulted when the power is missing.
        if (read.powerAvailable) {
            if (*read.powerAvailable < configuration.powerPoEPlus) return read;
        } else if (read.powerSource && read.powerSource->find("802.3af") != std::string::npos) {
            return read;
        }
    }
    return std::nullopt;
}

// One sign of loss is enough, and a missing figure is no sign by itself.
bool linkLosesFrames(const HintFacts& facts, const HintConfiguration& configuration) {
    if (facts.downlinkSuccess && *facts.downlinkSuccess < configuration.baLow) return true;
    if (facts.uplinkSuccess && *facts.uplinkSuccess < configuration.baLow) return true;
    if (facts.retransmitHigh(configuration)) return true;
    // Uplink retries count when the success rate is known and the sensor caught enough of the
    // uplink; with a small capture share the retry fraction would say little.
    return facts.uplinkSuccess && facts.uplinkCaptureShare &&
           *facts.uplinkCaptureShare >= configuration.retransmitCaptureShare && facts.uplinkRetryFraction &&
           *facts.uplinkRetryFraction >= configuration.retransmitHigh;
}

// Compares each connected read with the one before it, so fewer than two reads give nothing. A
// pair whose error growth is unknown is skipped, but its later read still starts the next pair: of
// three reads with the first growth unknown, one gain is left.
std::vector<PortGain> portCounterGains(const HintFacts& facts) {
    const auto reads = connectedAPReads(facts);
    std::vector<PortGain> gains;
    for (std::size_t i = 1; i < reads.size(); ++i) {
        const MistAPRead& earlier = *reads[i - 1];
        const MistAPRead& later = *reads[i];
        const auto errors = later.rxErrorsGrowth(earlier);
        if (!errors) continue;
        gains.push_back({*errors, later.rxPacketsGrowth(earlier), later.time - earlier.time});
    }
    return gains;
}

std::optional<PortGain> uplinkErrorGain(const HintFacts& facts) {
    const auto gains = portCounterGains(facts);
    if (gains.empty()) return std::nullopt;
    PortGain sum;
    // Starts at a known zero so that the first gain can be added; an unset value would make the
    // total unknown from the outset.
    sum.packets = 0;
    for (const auto& gain : gains) {
        // Counters come from Mist: a sum saturates rather than wraps.
        if (__builtin_add_overflow(sum.errors, gain.errors, &sum.errors)) sum.errors = INT64_MAX;
        if (sum.packets && gain.packets) {
            if (__builtin_add_overflow(*sum.packets, *gain.packets, &*sum.packets)) sum.packets = INT64_MAX;
        } else {
            // One gain without a packet count makes the total unknown for good, since the branch
            // above needs both sides. A partial packet sum beside the full error sum would
            // overstate the error rate.
            sum.packets.reset();
        }
        sum.seconds += gain.seconds;
    }
    return sum;
}

std::string portErrorText(const PortGain& gain) {
    return "the AP\u2019s ports gained " + Notation::integer(gain.errors) + " error" + (gain.errors == 1 ? "" : "s") +
           " in " + Notation::elapsed(gain.seconds);
}

std::string eventOffsetText(const MistAPEvent& event, std::optional<double> time) {
    if (!time) return "in the session";
    const double distance = std::fabs(event.time - *time);
    if (distance < 1) return "at the same second";
    // NaN falls through to here, and elapsed shows it as 0 s.
    return Notation::elapsed(distance) + (event.time < *time ? " before" : " after");
}

std::vector<Evidence> apEventEvidence(const std::optional<MistAPEvent>& event, std::optional<double> time) {
    if (!event) return {};
    return {{"the AP in Mist", event->titleLine() + ", " + eventOffsetText(*event, time), std::nullopt,
             Evidence::Source::mist}};
}

// Returns the first event in list order that fits one of the times, not the nearest one.
std::optional<MistAPEvent> restartEventNear(const HintFacts& facts, const HintConfiguration& configuration,
                                            const std::vector<double>& times) {
    const double near = configuration.apRestartNear;
    for (const auto& event : facts.apEvents) {
        using Kind = MistAPEvent::Kind;
        if (event.kind != Kind::restarted && event.kind != Kind::restartedByUser && event.kind != Kind::cloudLost)
            continue;
        for (const double t : times) {
            const double d = event.time - t;
            // A restart from the portal is logged when asked, before the AP goes; the others when it is back.
            const bool fits = event.kind == Kind::restartedByUser ? (-near <= d && d <= 5) : (-5 <= d && d <= near);
            if (fits) return event;
        }
    }
    return std::nullopt;
}

// Reaches back by the configured span but just 5 s forward, so it finds what came before the
// disconnect. Recoveries and radios switched on are left out.
std::optional<MistAPEvent> nearestAPEvent(const HintFacts& facts, const HintConfiguration& configuration,
                                          std::optional<double> time) {
    if (!time) return std::nullopt;
    const double t = *time;
    const MistAPEvent* best = nullptr;
    double bestDistance = 0;
    for (const auto& event : facts.apEvents) {
        if (event.kind == MistAPEvent::Kind::cloudBack || event.kind == MistAPEvent::Kind::portUp) continue;
        if (event.radioOn()) continue;
        // The negated range also turns away an event whose time is not a number.
        if (!(event.time >= t - configuration.apEventNear && event.time <= t + 5)) continue;
        const double distance = std::fabs(event.time - t);
        if (!best || distance < bestDistance) {
            best = &event;
            bestDistance = distance;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

// Looks equally far to both sides of a time, unlike the event search, and returns the first
// restart in list order that fits.
std::optional<MistAPRead::Restart> restartNear(const HintFacts& facts, const HintConfiguration& configuration,
                                               const std::vector<double>& times) {
    for (const auto& restart : facts.apRestarts)
        for (const double t : times)
            if (std::fabs(restart.time - t) <= configuration.apRestartNear) return restart;
    return std::nullopt;
}

// Prefers a logged restart near one of the times, then the nearest other event to the first time,
// and last a restart read from the uptime. With no match both sentence and evidence are empty. The
// sentences begin with a space because callers append them directly.
RestartEvidence apRestartEvidence(const HintFacts& facts, const HintConfiguration& configuration,
                                  const std::vector<double>& times) {
    const std::optional<double> first = times.empty() ? std::nullopt : std::optional<double>(times.front());
    auto event = restartEventNear(facts, configuration, times);
    if (!event) event = nearestAPEvent(facts, configuration, first);
    if (event)
        return {" Mist logged on the AP " + eventOffsetText(*event, first) + ": " + event->textLine() + ".",
                apEventEvidence(event, first)};
    if (const auto restart = restartNear(facts, configuration, times))
        return {" Mist\u2019s uptime says the AP restarted.",
                {{"AP uptime", Notation::elapsed(restart->uptime), "shorter than the session", Evidence::Source::mist}}};
    return {};
}

} // namespace HintEngine
} // namespace veltrane
