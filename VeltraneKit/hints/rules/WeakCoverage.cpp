/*
 * Reports an AP that is weak at the sensor while no other AP of the network offers a clearly
 * better signal. The tests run from the signal itself over the neighbor and the sensor's nearness
 * to the struggling link, and the first that fails ends the check.
 */
#include "hints/rules/CoverageRules.hpp"

#include "analysis/BSSTableQueries.hpp"
#include "hints/rules/LinkMeasures.hpp"
#include "hints/rules/Wording.hpp"
#include "host/Notation.hpp"

#include <limits>

namespace veltrane::HintEngine {

Check::Result weakCoverage(const HintFacts& facts, const HintConfiguration& configuration) {
    if (!facts.apSignal) return Check::Untested{signalUntestedReason(facts)};
    const double apSignal = *facts.apSignal;
    // Written as a negation so that a NaN signal passes too instead of raising a hint.
    if (!(apSignal <= configuration.coverageWeak)) return Check::Passed{};
    // No neighbor counts as infinitely weaker, so it cannot reach the margin and the check goes
    // on.
    const double difference = facts.neighbor ? facts.neighbor->difference : -std::numeric_limits<double>::infinity();
    // With a clearly stronger AP at hand, coverage is not what is lacking.
    if (difference >= configuration.stickyMargin) return Check::Passed{};
    if (auto reason = nearnessUntestedReason(facts, configuration)) return Check::Untested{std::move(*reason)};
    // A weak signal alone is no finding; the link has to suffer from it.
    if (!linkStruggles(facts, configuration)) return Check::Passed{};

    const std::string signal = Notation::dBm(apSignal);
    Hint hint;
    hint.outcome = Outcome::apSide;
    hint.title = "Weak coverage";
    hint.text = "The AP is " + signal + " here, and no AP of the network is clearly stronger.";
    hint.shortText = "The AP is " + signal + " here, none clearly stronger";
    // Turns dBm into a rising scale: -78 dBm gives 78, above 72 for -72 dBm.
    hint.severity = -apSignal;
    hint.evidence.push_back({"AP at the sensor", signal, "\u2264 " + Notation::dBm(configuration.coverageWeak)});
    hint.evidence.push_back({"strongest neighbor with the same SSID",
                             facts.neighbor ? signalDifferenceText(facts.neighbor->difference)
                                            : std::string("none heard on this band"),
                             "< " + Notation::dB(configuration.stickyMargin) + " stronger"});
    if (facts.downlinkSuccess && facts.uplinkSuccess)
        hint.evidence.push_back({"BA success DL/UL",
                                 Notation::percent(*facts.downlinkSuccess, 1) + " / " +
                                     Notation::percent(*facts.uplinkSuccess, 1),
                                 "< " + Notation::percent(configuration.baGood, 1)});
    // The rate rows appear just when a downlink rate share could be worked out.
    if (downlinkRateShare(facts, configuration)) {
        if (auto rate = medianRateEvidence(facts.downlinkRates(),
                                           "\u2264 " + Notation::percent(configuration.lowRateShare, 0),
                                           Evidence::Source::sensor))
            hint.evidence.push_back(std::move(*rate));
        if (auto captured = captureShareEvidence(facts, configuration)) hint.evidence.push_back(std::move(*captured));
    }
    return hint;
}

} // namespace veltrane::HintEngine
