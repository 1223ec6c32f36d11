#pragma once

// The loss rules: frames from the client lost towards the AP, frames lost both ways, and the AP's
// frames lost towards the client. Each decides on the window's loss analysis (Losses.hpp), which
// it computes itself, and words its finding with the pieces the three share.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

namespace veltrane::HintEngine {

Check::Result uplinkLoss(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result twoWayLoss(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result downlinkLoss(const HintFacts& facts, const HintConfiguration& configuration);

} // namespace veltrane::HintEngine
