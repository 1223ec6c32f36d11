#pragma once

// The rules that explain a lost connection without reading who sent a disconnect: a disconnect in
// the clear that named the AP but came from another transmitter, an AP that stopped beaconing,
// and a client that fell silent while the AP kept trying.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <string>

namespace veltrane::HintEngine {

Check::Result notFromAP(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result beaconLoss(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result clientSilent(const HintFacts& facts, const HintConfiguration& configuration);

Evidence notFromAPEvidence(const HintFacts::Disconnect::NotFromAP& sign, const HintConfiguration& configuration);

// The shortest decimal that reads back to the same double, with ".0" when it would show no fraction.
std::string shortestDecimal(double x);

} // namespace veltrane::HintEngine
