/*
 * Judges the AP's wired uplink from Mist's reads of its port: a speed below the limit or enough
 * errors is a finding by itself. The reads in scope that have an uplink port give the speed, while
 * the error gain is taken from the facts as a whole. Text, evidence and severity are then built
 * from whichever findings hold. Frames lost on the link itself turn the outcome from upstream to
 * undecided.
 */
#include "hints/rules/APSideRules.hpp"
#include "hints/rules/RuleText.hpp"
#include "hints/rules/UntestedReasons.hpp"

#include "host/Notation.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::HintEngine {

// Errors count when enough of them came and they are a share of the frames (unknown frames
// leave the count alone to decide).
static bool errorsCount(const std::optional<PortGain>& gain, const HintConfiguration& configuration) {
    if (!gain || !(static_cast<double>(gain->errors) >= static_cast<double>(configuration.uplinkErrors))) return false;
    // A packet gain of zero or less is treated like an unknown one, which also keeps the division
    // below away from a zero divisor.
    if (!gain->packets || *gain->packets <= 0) return true;
    // With a share limit of 0.01, 150 errors in 10,000 packets count (0.015), while 150 in 100,000
    // do not (0.0015).
    return static_cast<double>(gain->errors) / static_cast<double>(*gain->packets) >= configuration.uplinkErrorShare;
}

Check::Result apUplink(const HintFacts& facts, const HintConfiguration& configuration) {
    if (!facts.apReads) return Check::Untested{std::string(UntestedReason::noMist)};
    std::vector<const MistAPRead*> withPort;
    for (const MistAPRead* read : apReadsInScope(facts))
        if (read->uplinkPort()) withPort.push_back(read);
    if (withPort.empty()) return Check::Untested{apStatsUntestedReason(facts)};

    const double speedLow = static_cast<double>(configuration.uplinkSpeedLow);
    const MistAPRead* slow = nullptr;
    // The search runs backwards so that the latest slow read is the one shown. One slow read is
    // enough, even when a later read is fast again.
    for (auto read = withPort.rbegin(); read != withPort.rend(); ++read) {
        if (static_cast<double>(*(*read)->uplinkPort()->speed) < speedLow) {
            slow = *read;
            break;
        }
    }
    const auto gain = uplinkErrorGain(facts);
    const bool errors = errorsCount(gain, configuration);
    if (!slow && !errors) return Check::Passed{};

    std::vector<std::string> parts;
    std::optional<std::int64_t> speed;
    if (slow) {
        speed = slow->uplinkPort()->speed;
        parts.push_back("the AP\u2019s uplink runs at " + Notation::integer(*speed) + " Mbit/s");
    }
    if (errors) parts.push_back(portErrorText(*gain));
    // Without a slow read the latest read with a port stands in; withPort is not empty here, so
    // back() is valid.
    const MistAPRead& shown = slow ? *slow : *withPort.back();
    const bool loses = linkLosesFrames(facts, configuration);

    Hint hint;
    hint.outcome = loses ? Outcome::undecided : Outcome::upstream;
    // When both findings hold, the speed gives the title and the short text, and the errors follow
    // in the full text.
    hint.title = speed ? "The AP\u2019s uplink is slow" : "Errors on the AP\u2019s uplink";
    std::string joined = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) joined += "; " + parts[i];
    hint.text = RuleText::upperFirst(joined) +
                (loses ? " (Mist), on a link that loses frames of its own. A port does not explain those losses."
                       : " (Mist).");
    hint.shortText = RuleText::upperFirst(parts[0]);
    const auto* port = shown.uplinkPort();
    hint.evidence.push_back({"AP uplink", port ? port->text() : std::string(),
                             "\u2265 " + Notation::integer(configuration.uplinkSpeedLow) + " Mbit/s",
                             Evidence::Source::mist});
    if (errors) {
        std::string value = "+" + Notation::integer(gain->errors) + " in " + Notation::elapsed(gain->seconds);
        if (gain->packets && *gain->packets > 0)
            value += ", " +
                     Notation::percent(static_cast<double>(gain->errors) / static_cast<double>(*gain->packets), 1) +
                     " of its frames";
        hint.evidence.push_back({"errors of the AP\u2019s ports", value,
                                 "< " + Notation::integer(configuration.uplinkErrors) + " or < " +
                                     Notation::percent(configuration.uplinkErrorShare, 1),
                                 Evidence::Source::mist});
    }
    for (auto& item : apAddressEvidence(shown)) hint.evidence.push_back(std::move(item));
    // Severity is how many times the limit is exceeded, and the larger factor wins: 100 Mbit/s
    // against a limit of 1000 gives 10, 30 errors against a limit of 10 give 3, so the hint gets
    // 10. A speed of 0 adds no factor, as it cannot be divided by.
    const double bySpeed = speed && *speed > 0 ? speedLow / static_cast<double>(*speed) : 0;
    const double byErrors =
        errors ? static_cast<double>(gain->errors) / static_cast<double>(configuration.uplinkErrors) : 0;
    // A limit of 0 errors leaves no measure of how bad; the finding stands without one.
    if (std::isfinite(bySpeed) && std::isfinite(byErrors)) hint.severity = std::max(bySpeed, byErrors);
    return hint;
}

} // namespace veltrane::HintEngine
