#pragma once

// The rules that judge whether the client could join the AP at all: refusals with a status that
// points at the AP, refusals that point at the client's capabilities or security, and join
// requests the AP left unanswered.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace veltrane::HintEngine {

Check::Result associationRefused(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result associationIncompatible(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result joinUnanswered(const HintFacts& facts, const HintConfiguration& configuration);

// Statuses that point at the AP, and those that point at the client.
const std::set<std::int64_t>& refusedStatusCodes();
const std::set<std::int64_t>& incompatibleStatusCodes();

// "2 times, status 17: …; status 37: …." over non-empty refusals.
std::string refusedStatusesText(const std::vector<HintFacts::Refusal>& refusals);
// The same with the names in brackets: "Status 13 (…)."
std::string incompatibleStatusesText(const std::vector<HintFacts::Refusal>& refusals);
// "17 and 40": the distinct statuses in the order first seen.
std::string refusalStatusList(const std::vector<HintFacts::Refusal>& refusals);
std::vector<Evidence> refusalEvidence(const std::vector<HintFacts::Refusal>& refusals, const std::string& threshold);

} // namespace veltrane::HintEngine
