#pragma once

// The judges of the client's roams, with the roam lists they share: which roams completed, which
// of those count for timing, and how a roam authenticated in the user's words.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltrane {

// The refusal statuses that name a cause the network can act on: AP full, 802.11r trouble, steering.
inline const std::set<std::int64_t> roamRefusalStatuses{17, 53, 54, 55, 82};
// BTM statuses that say the client had nowhere to go.
inline const std::set<std::int64_t> btmNoCandidateStatuses{2, 3, 7};

// The roams whose outcome is "completed", in their order.
std::vector<HintFacts::RoamFact> completedRoams(const HintFacts& facts);
// The completed roams whose timing counts: neither a fallback nor the second try within 5 s of a
// refused 802.11r attempt to the same BSS, whose time would be the refusal's as much as its own.
std::vector<HintFacts::RoamFact> countedRoams(const HintFacts& facts);
// "802.11r", "cached key", "full 802.1X login", "SAE", or for another method the AKM's name.
std::string roamMethodText(Roam::Method method, std::optional<std::int64_t> akm);
// The same without the AKM: another method is always "PSK or open".
std::string roamMethodName(Roam::Method method);

// A full login whose network is known to offer 802.11r or not, or to which the client offered a
// cached key: the full-login rule judges it, and the slow-roam rule leaves it alone.
bool isFullLoginCase(const HintFacts::RoamFact& roam);

// Appends the value unless the list holds it; repeated, the distinct values in order of first sight.
void appendIfMissing(std::vector<std::int64_t>& list, std::int64_t value);

namespace HintEngine {

Check::Result roamRefused(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result roamFullLogin(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result slowRoam(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result pingPong(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result weakerRoam(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result btmDeclined(const HintFacts& facts, const HintConfiguration& configuration);

} // namespace HintEngine
} // namespace veltrane
