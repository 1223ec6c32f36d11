/*
 * Derives shared yes-or-no answers and figures about the link from the window's facts. The
 * functions build on each other: weakCoverageHolds asks linkStruggles, which asks lowRateShare,
 * which asks downlinkRateShare, so a changed condition in the last one reaches all of them.
 */
#include "hints/rules/LinkMeasures.hpp"

#include "host/Notation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane {

std::int64_t strongCoChannelSignals(const HintFacts& facts, const HintConfiguration& configuration) {
    return std::count_if(facts.coChannelSignals.begin(), facts.coChannelSignals.end(),
                         [&](double signal) { return signal >= configuration.coChannelFloor; });
}

namespace HintEngine {

std::optional<double> downlinkRateShare(const HintFacts& facts, const HintConfiguration& configuration) {
    if (!facts.downlinkSuccess) return std::nullopt;
    // Written as a negated comparison so that a share that is not a number is turned away too. An
    // absent capture share does not stop the calculation.
    if (facts.downlinkCaptureShare && !(*facts.downlinkCaptureShare >= configuration.minimumCaptureShare))
        return std::nullopt;
    const auto rates = facts.downlinkRates();
    if (!rates || !rates->median || !rates->ceiling || !(rates->ceiling->mbps > 0)) return std::nullopt;
    const double share = *rates->median / rates->ceiling->mbps;
    // A median that is not a number gives no share at all rather than one every comparison fails.
    if (std::isnan(share)) return std::nullopt;
    // A median above the ceiling is capped: 900 over 600 Mbps gives 1, not 1.5.
    return std::min(share, 1.0);
}

std::optional<double> lowRateShare(const HintFacts& facts, const HintConfiguration& configuration) {
    const auto share = downlinkRateShare(facts, configuration);
    if (share && *share <= configuration.lowRateShare) return share;
    return std::nullopt;
}

bool linkStruggles(const HintFacts& facts, const HintConfiguration& configuration) {
    for (const auto& success : {facts.downlinkSuccess, facts.uplinkSuccess})
        if (success && *success < configuration.baGood) return true;
    if (lowRateShare(facts, configuration)) return true;
    // With neither delivery nor traffic measured, the link counts as struggling.
    return !facts.downlinkSuccess && !facts.uplinkSuccess && !facts.sessionTraffic;
}

std::optional<Evidence> rtsFailureEvidence(const HintFacts& facts) {
    if (!facts.downlinkTXOP && !facts.uplinkTXOP) return std::nullopt;
    const auto part = [](const std::optional<TxopCounts>& counts) -> std::string {
        // Avoids dividing by zero. With 8 RTS and 1 failure the part reads "12.5%".
        if (!counts || counts->rts < 1) return "\u2013";
        return Notation::percent(static_cast<double>(counts->failed()) / static_cast<double>(counts->rts), 1);
    };
    return Evidence{"TXOPs with RTS that failed DL/UL", part(facts.downlinkTXOP) + " / " + part(facts.uplinkTXOP),
                    std::nullopt};
}

bool weakCoverageHolds(const HintFacts& facts, const HintConfiguration& configuration) {
    if (!facts.apSignal || !(*facts.apSignal <= configuration.coverageWeak)) return false;
    // Without a neighbour the difference is minus infinity, so the margin test below passes. With
    // a margin of 8, a neighbour ahead by 3 still passes and one ahead by 8 does not.
    const double difference = facts.neighbor ? facts.neighbor->difference : -std::numeric_limits<double>::infinity();
    if (!(configuration.stickyMargin > difference)) return false;
    // A measured client signal decides alone; the capture place stands in only when there is none.
    const bool near = facts.clientSignal ? *facts.clientSignal >= configuration.clientNearSensor
                                         : facts.place == CapturePlace::client;
    if (!near) return false;
    return linkStruggles(facts, configuration);
}

} // namespace HintEngine
} // namespace veltrane
