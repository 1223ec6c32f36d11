#pragma once

// The rules that judge whether the client's login failed in a window, and why: a wrong password
// or credentials, keys that do not match after a cached key, EAP or SAE, a client that misses the
// AP's message 3, and a security setting the client or the whole network cannot meet.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

// An AKM suite type with its fast-transition variant folded onto the plain one (FT-PSK to PSK).
std::int64_t foldFastTransition(std::int64_t akm);

namespace HintEngine {

Check::Result credentials(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result cachedKey(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result loginKeys(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result saeKeys(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result m3Missed(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result saeConfig(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result saeCompatibility(const HintFacts& facts, const HintConfiguration& configuration);

// SAE status 77 or a reason-17 disconnect, with what the reference client shows.
struct SecurityFailure {
    bool wpa3 = false;
    std::vector<Evidence> evidence;
    std::optional<HintFacts::Reference> reference;
    std::optional<double> time;
    friend bool operator==(const SecurityFailure&, const SecurityFailure&) = default;
};
std::optional<SecurityFailure> securityFailure(const HintFacts& facts);

// Passed when a login was captured, else untested "no login captured".
Check::Result loginFallback(const HintFacts& facts);
// The reference client when it is on the same network.
std::optional<HintFacts::Reference> sameNetworkReference(const HintFacts& facts);
// "reference client connects": yes, no or not seen.
Evidence referenceItem(const HintFacts::Reference& reference);

} // namespace HintEngine
} // namespace veltrane
