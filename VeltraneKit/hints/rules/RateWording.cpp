#include "hints/rules/LinkMeasures.hpp"
#include "hints/rules/UntestedReasons.hpp"

#include "host/Notation.hpp"

#include <algorithm>

namespace veltrane::HintEngine {

std::optional<Evidence> medianRateEvidence(const std::optional<HintFacts::Rates>& rates,
                                           std::optional<std::string> threshold, Evidence::Source source) {
    if (!rates || !rates->median || !rates->ceiling || !(rates->ceiling->mbps > 0)) return std::nullopt;
    const double median = *rates->median;
    const double mbps = rates->ceiling->mbps;
    // A median that is not a number stays one, so that the share reads as the dash.
    const double share = median / mbps > 1 ? 1.0 : median / mbps;
    return Evidence{"median rate downlink",
                    Notation::decimal(median, 1) + " Mbit/s, " + Notation::percent(share, 1) + " of " +
                        Notation::decimal(mbps, 1) + " Mbit/s",
                    std::move(threshold), source};
}

std::string beyondOwnAirtimeText(std::string_view label, double share) {
    return std::string(label) + " " + Notation::percent(share, 0) + " beyond the client\u2019s own airtime";
}

std::optional<std::string> nearnessUntestedReason(const HintFacts& facts, const HintConfiguration& configuration) {
    if (facts.clientSignal) {
        if (*facts.clientSignal >= configuration.clientNearSensor) return std::nullopt;
        return std::string(UntestedReason::clientAway);
    }
    if (facts.place == CapturePlace::client) return std::nullopt;
    return std::string(UntestedReason::placeUnknown);
}

} // namespace veltrane::HintEngine
