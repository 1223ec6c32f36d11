/*
 * Builds the evidence items and phrases about rates, capture and band changes that several judges
 * share, and tells whether the sensor may speak for the client. The functions keep no state and
 * take what they need from their arguments. Missing values become a dash, a general word or an
 * absent result.
 */
#include "hints/rules/CoverageRules.hpp"

#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"
#include "host/Notation.hpp"

#include <algorithm>

namespace veltrane::HintEngine {

namespace {

std::string shareText(const std::optional<double>& value) {
    return value ? Notation::percent(*value, 1) : std::string("\u2013");
}

} // namespace

std::optional<Evidence> medianRateEvidence(const std::optional<HintFacts::Rates>& rates,
                                           std::optional<std::string> threshold, Evidence::Source source) {
    // The ceiling must be above 0 because the median is divided by it below.
    if (!rates || !rates->ceiling || !rates->median || !(rates->ceiling->mbps > 0)) return std::nullopt;
    const double median = *rates->median;
    const double mbps = rates->ceiling->mbps;
    // The share is capped at 100%: a median of 300 Mbit/s under a ceiling of 192 would otherwise
    // read as 156.3%.
    return Evidence{"median rate downlink",
                    Notation::decimal(median, 1) + " Mbit/s, " + Notation::percent(std::min(median / mbps, 1.0), 1) +
                        " of " + Notation::decimal(mbps, 1) + " Mbit/s",
                    std::move(threshold), source};
}

std::optional<Evidence> captureShareEvidence(const HintFacts& facts, const HintConfiguration& configuration) {
    // One measured share is enough for the item, and the other direction then shows a dash.
    if (!facts.downlinkCaptureShare && !facts.uplinkCaptureShare) return std::nullopt;
    return Evidence{"data frames captured DL/UL",
                    shareText(facts.downlinkCaptureShare) + " / " + shareText(facts.uplinkCaptureShare),
                    "\u2265 " + Notation::percent(configuration.minimumCaptureShare, 1)};
}

std::string beyondOwnAirtimeText(const std::string& label, double value) {
    return label + " " + Notation::percent(value, 0) + " beyond the client\u2019s own airtime";
}

std::string bandStayText(const HintFacts::BandStay& stay) {
    std::string text = Notation::duration(stay.seconds.value_or(0));
    // Without a band it returned to, the text is just the length of the stay.
    if (stay.back) text += ", then " + std::string(rawValue(*stay.back)) + " GHz";
    return text;
}

std::string bandReturnText(const HintFacts::BandStay& stay) {
    // The sentence still needs an object when the band isn't known, hence the general wording.
    const std::string back = stay.back ? std::string(rawValue(*stay.back)) + " GHz" : std::string("another band");
    return " It went back to " + back + " after " + Notation::duration(stay.seconds.value_or(0)) + ".";
}

std::optional<std::string> nearnessUntestedReason(const HintFacts& facts, const HintConfiguration& configuration) {
    // A measured signal overrides the capture place: a weak one gives clientAway even for a
    // capture made at the client. Exactly clientNearSensor still counts as near.
    if (facts.clientSignal) {
        if (*facts.clientSignal >= configuration.clientNearSensor) return std::nullopt;
        return std::string(UntestedReason::clientAway);
    }
    if (facts.place == CapturePlace::client) return std::nullopt;
    return std::string(UntestedReason::placeUnknown);
}

} // namespace veltrane::HintEngine
