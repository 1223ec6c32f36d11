#pragma once

// The notes on traffic that suffers from delay on a link that otherwise works: a call marked below
// voice priority, and a client that dozes in power save between bursts while the AP holds its
// frames. Neither decides a question on its own.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

namespace veltrane::HintEngine {

// Reads no threshold; the configuration is taken only to fit the rule table.
Check::Result callPriority(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result clientDozes(const HintFacts& facts, const HintConfiguration& configuration);

} // namespace veltrane::HintEngine
