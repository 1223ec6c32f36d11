/*
 * Turns one window's facts into the flags and values the loss rules decide on. The steps of
 * analyze build on each other: the resend flags come first, then the usual levels and jumps, then
 * the comparison with the reference, and last the test whether one direction fails alone. Every
 * group of facts is optional, and a missing one leaves its fields at their defaults, so a false
 * flag can also mean "not measured". The test for other stations losing their uplink filters the
 * window first and calls analyze only when those stations do lose frames.
 */
#include "hints/rules/Losses.hpp"

#include "hints/rules/LinkMeasures.hpp"

#include <algorithm>
#include <cstdint>

namespace veltrane::HintEngine {

// Comparisons where an absent value (or NaN) holds nothing.
static bool atLeast(const std::optional<double>& x, double limit) { return x && *x >= limit; }
static bool below(const std::optional<double>& x, double limit) { return x && *x < limit; }

// A wanted count of 0 or less sets no minimum, and deciding that first keeps a negative number out
// of the unsigned cast.
static bool holdsAtLeast(std::size_t count, std::int64_t wanted) {
    return wanted <= 0 || count >= static_cast<std::uint64_t>(wanted);
}

static bool unjudgeable(const HintFacts& facts) {
    return facts.clientSearched || facts.sensorAway || facts.macAsleep || facts.radioDeaf || facts.clientAbsent ||
           facts.awaitingWindow;
}

std::optional<HintFacts::PowerSave> Losses::lossesAfterWakes(const HintFacts& facts,
                                                             const HintConfiguration& configuration, bool bySentAgain) {
    if (!facts.powerSave) return std::nullopt;
    const auto& p = *facts.powerSave;
    // Both counts have to be of the same sort: retries over retries, or failures over failures.
    const auto after = bySentAgain ? p.retriesAfterWake : p.failedAfterWake;
    const auto all = bySentAgain ? p.retries : p.failed;
    // No losses means no share to judge, and leaving here avoids a division by zero. With 7 of 10
    // losses after a wake the share is 0.7, and the record is kept if powerSaveLossShare is at
    // most that.
    if (all <= 0) return std::nullopt;
    const double share = std::min(1.0, static_cast<double>(after) / static_cast<double>(all));
    if (!(share >= configuration.powerSaveLossShare)) return std::nullopt;
    return p;
}

Losses Losses::analyze(const HintFacts& facts, const HintConfiguration& configuration) {
    const auto& c = configuration;
    Losses l;

    l.down = facts.downlinkSuccess;
    l.up = facts.uplinkSuccess;
    l.downLow = below(l.down, c.baLow);
    l.upLow = below(l.up, c.baLow);
    l.downClean = atLeast(l.down, c.baGood);
    l.upClean = atLeast(l.up, c.baGood);

    // The capture's retry flags only where it saw enough of the downlink; Mist's share otherwise.
    // A capture share that is not a number is neither, and gives no share at all.
    if (l.down) {
        const auto& share = facts.downlinkCaptureShare;
        // A missing capture share counts as under any positive limit, so Mist steps in. With a
        // limit of 0 and no capture share neither branch runs, and again stays empty.
        const bool fromMist = share ? *share < c.retransmitCaptureShare : c.retransmitCaptureShare > 0;
        if (share && *share >= c.retransmitCaptureShare) {
            l.again = facts.downlinkRetryFraction;
        } else if (fromMist) {
            l.again = facts.mistSentAgain;
            l.againByMist = l.again.has_value();
        }
    }
    // Requires delivery of at least baLow, so this flag and downLow never hold together: a window
    // is judged either by its failures or by its resends.
    l.bySentAgain = atLeast(l.down, c.baLow) && atLeast(l.again, c.retransmitHigh);

    const bool upCaptured = atLeast(facts.uplinkCaptureShare, c.retransmitCaptureShare);
    // Mist has no part in the uplink: without enough captured frames upAgain stays empty.
    if (l.up && upCaptured) l.upAgain = facts.uplinkRetryFraction;
    l.upBySentAgain = atLeast(l.up, c.baLow) && upCaptured && atLeast(facts.uplinkRetryFraction, c.retransmitHigh);

    if (l.bySentAgain && l.again && facts.usualLevel) {
        // A Mist share is held only against the usual Mist share, and a retry-bit share against
        // its own. With a usual level of 0.08 and a levelJump of 0.10, a share of 0.20 has jumped
        // and 0.15 has not. Without a level downJumped stays absent.
        const auto level = l.againByMist ? facts.usualLevel->mist : facts.usualLevel->retryBit;
        if (level) {
            l.downLevel = level;
            l.downJumped = *l.again >= *level + c.levelJump;
        }
    }
    if (l.upBySentAgain && l.upAgain && facts.usualLevel && facts.usualLevel->client) {
        l.upLevel = facts.usualLevel->client;
        l.upJumped = *l.upAgain >= *l.upLevel + c.levelJump;
    }

    if (const auto& ref = facts.reference) {
        l.beside = facts.serving && ref->serving && *facts.serving == *ref->serving;
        if (ref->downlinkSuccess && atLeast(ref->downlinkCaptureShare, c.retransmitCaptureShare))
            l.referenceAgain = ref->downlinkRetryFraction;
        // Like is compared with like: when the client is judged by resends, the reference must
        // have a resent share too; otherwise its delivery success is enough.
        l.compared = l.beside && (l.bySentAgain ? l.referenceAgain.has_value() : ref->downlinkSuccess.has_value());
        l.comparedBothWays =
            l.beside && ref->downlinkSuccess && ref->uplinkSuccess && !(l.bySentAgain && !l.referenceAgain) &&
            (!l.upBySentAgain ||
             (atLeast(ref->uplinkCaptureShare, c.retransmitCaptureShare) && ref->uplinkRetryFraction.has_value()));
    }

    // Mist's resent share next to a capture that missed much of the downlink cannot be split by
    // wakes: the power-save counts come from that same incomplete capture.
    const bool wakesUnknown =
        l.bySentAgain && l.againByMist && below(facts.downlinkCaptureShare, c.minimumCaptureShare);
    if (!wakesUnknown) l.afterWakes = lossesAfterWakes(facts, c, l.bySentAgain);

    // A measured signal decides alone; the place of the capture counts only when there is none.
    l.near = facts.clientSignal ? *facts.clientSignal >= c.clientNearSensor : facts.place == CapturePlace::client;

    if (facts.mist)
        l.interferenceAtAP =
            below(facts.mist->clientSNR, c.mistSNRLow) || atLeast(facts.mist->utilNonWiFi, c.utilNonWiFiHigh);

    if (facts.others && holdsAtLeast(facts.others->successes.size(), c.otherStations)) {
        l.others = facts.others;
        if (l.upLow) {
            if (const auto m = median(l.others->successes)) {
                // The client's figure here is the one counted the way the other stations' are, so
                // a mere difference in counting cannot set it apart from them.
                l.othersThrough = *m >= c.baGood && below(l.others->client, c.baLow);
                l.othersLost = *m < c.baLow;
            }
        }
    }

    if (facts.radioClients) {
        const auto& radio = *facts.radioClients;
        if (radio.counted >= c.radioClients) {
            l.radio = radio;
            if (const auto m = median(radio.sentAgain)) {
                // With retransmitHigh 0.15, levelJump 0.10 and a median of 0.12, the radio is not
                // at fault by itself, and the client stands out from a share of 0.22 up.
                if (*m >= c.retransmitHigh)
                    l.radioLost = true;
                else
                    l.radioThrough = atLeast(facts.mistSentAgain, std::max(c.retransmitHigh, *m + c.levelJump));
            }
        }
        // Counted separately, because the number of clients counted does not tell how many carry
        // an SNR.
        if (holdsAtLeast(radio.snr.size(), c.radioClients)) l.radioSNRLow = below(median(radio.snr), c.mistSNRLow);
    }

    if (!l.comparedBothWays && !weakCoverageHolds(facts, c)) {
        const auto& usual = facts.usualLevel;
        // An absent upJumped is not equal to false, so an uplink that was never judged does not
        // pass for one at its usual level.
        if (l.downLow && l.upJumped == false && usual && usual->downlinkSuccess) {
            const double u = *usual->downlinkSuccess;
            l.downAlone = u < c.baLow || *l.down <= u - c.levelJump;
        }
        if (l.upLow && l.downJumped == false && usual && usual->uplinkSuccess && l.up) {
            const double u = *usual->uplinkSuccess;
            l.upAlone = u < c.baLow || *l.up <= u - c.levelJump;
        }
    }
    return l;
}

bool Losses::othersLoseUplink(const HintFacts& facts, const HintConfiguration& configuration) {
    if (unjudgeable(facts)) return false;
    if (!facts.others || !holdsAtLeast(facts.others->successes.size(), configuration.otherStations)) return false;
    // The median is tested here and not through othersLost, because analyze sets that flag only
    // when the client's own uplink is low as well.
    if (!below(median(facts.others->successes), configuration.baLow)) return false;
    const auto losses = analyze(facts, configuration);
    // A downlink that was not measured sets neither flag and so does not stand in the way.
    return !losses.downLow && !losses.bySentAgain;
}

} // namespace veltrane::HintEngine
