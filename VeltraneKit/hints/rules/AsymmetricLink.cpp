/*
 * Compares the two directions of the link: how strongly the sensor hears the AP, and how strongly
 * the AP hears the client according to Mist. A strong AP together with a weak client is a finding
 * on the AP's side. The sensor's value stands in for the client's place, so the nearness check
 * must raise no objection first.
 */
#include "hints/rules/CoverageRules.hpp"

#include "hints/rules/Wording.hpp"
#include "host/Notation.hpp"

namespace veltrane::HintEngine {

Check::Result asymmetricLink(const HintFacts& facts, const HintConfiguration& configuration) {
    if (!facts.apSignal) return Check::Untested{signalUntestedReason(facts)};
    const double apSignal = *facts.apSignal;
    // This comes before the Mist check, so an AP that is weak here passes even when Mist has no
    // value.
    if (!(apSignal >= configuration.sensorAPStrong)) return Check::Passed{};
    if (!facts.mist || !facts.mist->clientRSSI) return Check::Untested{mistUntestedReason(facts)};
    const double clientRSSI = *facts.mist->clientRSSI;
    if (!(clientRSSI <= configuration.mistClientWeak)) return Check::Passed{};
    if (auto reason = nearnessUntestedReason(facts, configuration)) return Check::Untested{std::move(*reason)};

    const std::string ap = Notation::dBm(apSignal);
    const std::string client = Notation::dBm(clientRSSI);
    Hint hint;
    hint.outcome = Outcome::apSide;
    hint.title = "The AP hears the client poorly";
    hint.text = "The AP is " + ap + " here, the client " + client + " at the AP. The cause is AP power or RRM.";
    hint.shortText = "The AP is " + ap + " here, the client " + client + " at the AP";
    // The gap in dB: an AP at -50 dBm and a client at -78 dBm give 28.
    hint.severity = apSignal - clientRSSI;
    hint.evidence.push_back({"AP at the sensor", ap, "\u2265 " + Notation::dBm(configuration.sensorAPStrong)});
    hint.evidence.push_back({"client at the AP", client, "\u2264 " + Notation::dBm(configuration.mistClientWeak),
                             Evidence::Source::mist});
    // This row is background and has no part in the verdict; it is shown whichever side of the
    // limit the value is on.
    if (facts.powerCapabilityMax)
        hint.evidence.push_back({"Power Capability max", Notation::integer(*facts.powerCapabilityMax) + " dBm",
                                 "\u2264 " + Notation::integer(configuration.powerCapabilityLow) + " dBm"});
    return hint;
}

} // namespace veltrane::HintEngine
