/*
 * Reports an AP that Mist says is constrained in power. The verdict comes from underpoweredRead
 * over the reads in scope; this code sorts out when nothing can be said and words the hint. Power
 * values are kept in milliwatts and shown in watts.
 */
#include "hints/rules/APSideRules.hpp"
#include "hints/rules/UntestedReasons.hpp"

#include "host/Notation.hpp"

namespace veltrane::HintEngine {

// The AP's address as the evidence names it; nothing without one.
std::vector<Evidence> apAddressEvidence(const std::optional<MistAPRead>& read) {
    // An empty list lets callers append the result without a check.
    if (!read || !read->mac) return {};
    return {{"AP", read->mac->description(), std::nullopt, Evidence::Source::mist}};
}

std::string apStatsUntestedReason(const HintFacts& facts) {
    return std::string(facts.sourceLimits.empty() ? UntestedReason::noAPPowerOrUplink : UntestedReason::mistOfPresent);
}

Check::Result apPower(const HintFacts& facts, const HintConfiguration& configuration) {
    if (!facts.apReads) return Check::Untested{std::string(UntestedReason::noMist)};
    const auto scope = apReadsInScope(facts);
    // Also true for an empty scope, so an AP without connected reads is untested rather than
    // passed.
    if (std::none_of(scope.begin(), scope.end(),
                     [](const MistAPRead* read) { return read->powerConstrained.has_value(); }))
        return Check::Untested{apStatsUntestedReason(facts)};
    // A constrained read may still end as passed, if its known power reaches the PoE+ threshold or
    // its supply says too little.
    const auto read = underpoweredRead(facts, configuration);
    if (!read) return Check::Passed{};
    Hint hint;
    hint.outcome = Outcome::apSide;
    hint.title = "The AP runs on less power than it needs";
    // Mist's own names of the supply and the mode go in as they stand; the views escape them.
    hint.text = "Mist reports the AP constrained";
    if (read->powerSource) hint.text += " on " + *read->powerSource;
    if (read->powerMode) hint.text += ", at " + *read->powerMode;
    hint.text += ", below PoE+. An AP short of power switches radios or chains off.";
    hint.shortText = "The AP runs on less power than it needs";
    if (read->powerSource) hint.shortText += " (" + *read->powerSource + ")";
    hint.evidence.push_back({"AP power", read->powerText().value_or("constrained"),
                             "\u2265 " + Notation::decimal(configuration.powerPoEPlus / 1000, 1) + " W, PoE+",
                             Evidence::Source::mist});
    for (auto& item : apAddressEvidence(read)) hint.evidence.push_back(std::move(item));
    double severity = 1;
    if (read->powerNeeded && read->powerAvailable) {
        const double shortfall = (*read->powerNeeded - *read->powerAvailable) / 1000;
        // Severity is the shortfall in watts but at least 1: 25,500 needed and 15,400 available
        // give 10.1, while a shortfall of 0.5 W stays at 1.
        if (shortfall > 1) severity = shortfall;
    }
    hint.severity = severity;
    return hint;
}

} // namespace veltrane::HintEngine
