/*
 * Finds a client that is sent data at a low rate although the sensor hears the AP well, and works
 * out how busy the channel is beyond the client's own traffic. The rule is a chain of early exits:
 * a missing measurement ends as untested, a sufficient rate or another explanation as passed. Only
 * a window that gets through them all becomes a hint. The reference client beside the client then
 * decides whether the hint points at the client or stays undecided.
 */
#include "hints/rules/CoverageRules.hpp"
#include "hints/rules/LinkMeasures.hpp"
#include "hints/rules/Losses.hpp"
#include "hints/rules/RateRules.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"

#include "host/Notation.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::HintEngine {

namespace {

// The median rate as a share of the highest rate possible: 120 of 600 Mbit/s gives 0.2, and a
// median above the ceiling is held to 1. A ceiling that is zero, negative or not a number gives no
// share, which also rules out a division by zero.
std::optional<double> capped(const HintFacts::Rates& rates) {
    if (!rates.median || !rates.ceiling || !(rates.ceiling->mbps > 0)) return std::nullopt;
    const double share = *rates.median / rates.ceiling->mbps;
    // A median that is not a number measures no rate at all.
    if (std::isnan(share)) return std::nullopt;
    return std::min(share, 1.0);
}

// The reference client beside the client, its downlink measured well enough to compare rates.
std::optional<double> referenceShare(const HintFacts& facts, const HintConfiguration& configuration,
                                     const Losses& losses) {
    if (!losses.beside || !facts.reference || !facts.reference->downlinkSuccess) return std::nullopt;
    const auto& reference = *facts.reference;
    // A reference without a capture share is accepted only when the configuration asks for none.
    const bool captured = reference.downlinkCaptureShare ? *reference.downlinkCaptureShare >= configuration.rateCaptureShare
                                                         : configuration.rateCaptureShare <= 0;
    if (!captured) return std::nullopt;
    const auto rates = reference.rates();
    if (!rates) return std::nullopt;
    return capped(*rates);
}

} // namespace

double loadBeyondOwnAirtime(const HintFacts& facts) {
    double load = facts.qbssUtilization.value_or(0);
    // The client's own transfers should not count as congestion: a utilization of 0.7 with 0.3 of
    // its own leaves 0.4. The result never goes below 0, and without a QBSS value it is 0.
    if (facts.clientAirtimeShare) load -= *facts.clientAirtimeShare;
    return load > 0 ? load : 0;
}

Check::Result lowMCS(const HintFacts& facts, const HintConfiguration& configuration) {
    if (!facts.serving) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
    if (!facts.downlinkSuccess) return Check::Untested{trafficUntestedReason(facts)};
    const auto rates = facts.downlinkRates();
    // Once share holds a value, rates and its median are known to exist, which the dereference in
    // the text further down relies on.
    const auto share = rates ? capped(*rates) : std::nullopt;
    if (!share) return Check::Untested{ratesUntestedReason(facts)};
    // Comes before the capture check on purpose: a good rate passes even from a thin capture,
    // while a low one has to rest on enough captured frames before it is reported.
    if (*share > configuration.lowRateShare) return Check::Passed{};
    if (!facts.apSignal) return Check::Untested{signalUntestedReason(facts)};
    // With a weak AP a low rate is what one expects, so there is nothing to report. The negated
    // form sends a signal that is not a number the same way.
    if (!(*facts.apSignal >= configuration.goodSignal)) return Check::Passed{};
    if (!facts.downlinkCaptureShare || !(*facts.downlinkCaptureShare >= configuration.rateCaptureShare))
        return Check::Untested{ratesUntestedReason(facts)};

    const Losses losses = Losses::analyze(facts, configuration);
    // A busy channel slows every sender on it: congestion speaks for that.
    const auto strong = strongCoChannelSignals(facts, configuration);
    // Either sign of a busy channel is enough: many strong APs on it, or much load that is not the
    // client's.
    if (strong >= configuration.coChannelMany || loadBeyondOwnAirtime(facts) >= configuration.qbssHigh)
        return Check::Passed{};
    // Loss makes an AP lower its rate, and the loss rules report it; passing here keeps one
    // problem from giving two findings.
    if (losses.downLow || losses.bySentAgain) return Check::Passed{};
    if (auto reason = nearnessUntestedReason(facts, configuration)) return Check::Untested{std::move(*reason)};
    const auto reference = referenceShare(facts, configuration, losses);

    Hint hint;
    if (auto item = medianRateEvidence(rates, "\u2264 " + Notation::percent(configuration.lowRateShare, 0),
                                       Evidence::Source::sensor))
        hint.evidence.push_back(std::move(*item));
    // The MCS only illustrates the rate and has no limit, since the decision rests on the share of
    // the ceiling.
    if (facts.downlinkMedianMCS)
        hint.evidence.push_back({"median MCS downlink", Notation::integer(*facts.downlinkMedianMCS), std::nullopt});
    hint.evidence.push_back({"AP at the sensor", Notation::dBm(*facts.apSignal), "\u2265 " + Notation::dBm(configuration.goodSignal)});
    hint.evidence.push_back({"data frames from the AP captured", Notation::percent(*facts.downlinkCaptureShare, 1),
                             "\u2265 " + Notation::percent(configuration.rateCaptureShare, 1)});
    // The limit is sure to be met: the success is present, and a value under baLow has left
    // through downLow.
    hint.evidence.push_back({"BA success downlink", Notation::percent(*facts.downlinkSuccess, 1),
                             "\u2265 " + Notation::percent(configuration.baLow, 1)});
    hint.evidence.push_back({"other APs on the channel", Notation::integer(strong),
                             "< " + Notation::integer(configuration.coChannelMany) + " at \u2265 " +
                                 Notation::dBm(configuration.coChannelFloor)});
    // The row shows the whole utilization, but the limit applies to what is left without the
    // client's own airtime. A value of 70% can therefore stand beside a lower limit when 30% of it
    // is the client's.
    if (facts.qbssUtilization)
        hint.evidence.push_back({"QBSS utilization", Notation::percent(*facts.qbssUtilization, 0),
                                 beyondOwnAirtimeText("<", configuration.qbssHigh)});
    if (reference)
        if (auto item = medianRateEvidence(facts.reference->rates(), std::nullopt, Evidence::Source::reference)) {
            // Both rate rows come from the same helper, so the suffix is what tells the
            // reference's row from the client's.
            item->metric += " of the reference client";
            hint.evidence.push_back(std::move(*item));
        }
    if (facts.clientSignal)
        hint.evidence.push_back({"client at the sensor", Notation::dBm(*facts.clientSignal),
                                 "\u2265 " + Notation::dBm(configuration.clientNearSensor)});

    const std::string percent = Notation::percent(*share, 0);
    const std::string signal = Notation::dBm(*facts.apSignal);
    const std::string base = "The AP sends half of its data to the client at " + Notation::decimal(*rates->median, 1) +
                             " Mbit/s or less, " + percent + " of what the client and the BSS allow, while it is " +
                             signal + " here";
    hint.title = "Low rate at a good signal";
    // A reference on the same BSS that gets a better rate clears the AP and the channel, which
    // leaves the client. If it is as slow, the AP's rate control or interference is likelier;
    // without one, the client's side stays among the causes.
    if (reference && *reference > configuration.lowRateShare) {
        const std::string theirs = Notation::percent(*reference, 0);
        hint.text = base + ". The reference client beside it gets " + theirs + ".";
        hint.shortText = percent + " of the highest rate, the reference client " + theirs;
        hint.outcome = Outcome::clientSide;
    } else {
        hint.text = base + (reference ? ", to the reference client beside it too. The cause is the AP\u2019s rate control "
                                        "or interference here."
                                      : ". The cause is the client\u2019s receiver or power save, the AP\u2019s rate "
                                        "control, or interference near the client.");
        hint.shortText = percent + " of the highest rate while the AP is " + signal + " here";
        hint.outcome = Outcome::undecided;
    }
    // Percentage points below the limit: with a limit of 0.30, a share of 0.12 gives about 18, and
    // a share right at the limit gives 0.
    hint.severity = (configuration.lowRateShare - *share) * 100;
    return hint;
}

} // namespace veltrane::HintEngine
