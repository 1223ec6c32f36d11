#pragma once

// The rules that check the measurement before any rule judges the link: a finding here says the
// capture, not the network, limits what the other rules can tell.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

namespace veltrane::HintEngine {

Check::Result drops(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result usbPort(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result notHeard(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result otherSite(const HintFacts& facts, const HintConfiguration& configuration);

// "USB port of capA on 5 GHz": "480 Mbit/s" against "≥ 5000 Mbit/s".
Evidence usbPortEvidence(const SessionAnalyzer::SlowPort& port);

} // namespace veltrane::HintEngine
