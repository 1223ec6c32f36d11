#pragma once

// How the AP sends to the client and how the client searches: a low downlink rate at a good
// signal on a quiet channel, a downlink mostly at one spatial stream although both ends receive
// more, and many probe requests while connected.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <cstdint>
#include <string>

namespace veltrane::HintEngine {

Check::Result lowMCS(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result oneStream(const HintFacts& facts, const HintConfiguration& configuration);
// Reads no threshold; the configuration is taken only to fit the rule table.
Check::Result probeStorm(const HintFacts& facts, const HintConfiguration& configuration);

// "25 probe requests in 10 s"; without a burst window no " in … s".
std::string probeCountText(std::int64_t count, const HintFacts& facts);
// The load the AP announces beyond the client's own airtime, never below 0; 0 without a load.
double loadBeyondOwnAirtime(const HintFacts& facts);

} // namespace veltrane::HintEngine
