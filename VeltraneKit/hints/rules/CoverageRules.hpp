#pragma once

// The judges of where the client sits among the APs of its network and how well its link carries,
// with the wording they share with the channel, rate and loss judges.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <optional>
#include <string>

namespace veltrane::HintEngine {

Check::Result stickyClient(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result bandChoice(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result weakCoverage(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result asymmetricLink(const HintFacts& facts, const HintConfiguration& configuration);

// "median rate downlink": "24.0 Mbit/s, 12.5% of 192.0 Mbit/s"; none unless the rates have a
// median and a ceiling above 0 Mbit/s.
std::optional<Evidence> medianRateEvidence(const std::optional<HintFacts::Rates>& rates,
                                           std::optional<std::string> threshold, Evidence::Source source);
// "data frames captured DL/UL"; none when neither share is measured.
std::optional<Evidence> captureShareEvidence(const HintFacts& facts, const HintConfiguration& configuration);
// "≥ 60% beyond the client’s own airtime".
std::string beyondOwnAirtimeText(const std::string& label, double share);
// "3 min 4 s, then 5 GHz".
std::string bandStayText(const HintFacts::BandStay& stay);
// " It went back to 5 GHz after 45 s."
std::string bandReturnText(const HintFacts::BandStay& stay);

// The sensor stands in for the client only near it: none when it does, else the untested reason.
std::optional<std::string> nearnessUntestedReason(const HintFacts& facts, const HintConfiguration& configuration);

} // namespace veltrane::HintEngine
