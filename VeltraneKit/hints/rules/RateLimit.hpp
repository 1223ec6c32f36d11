#pragma once

// The note that the client's traffic runs at the per-client rate limit of its WLAN in Mist while
// the channel still has room: then the limit, not the air, sets the client's pace.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

namespace veltrane::HintEngine {

Check::Result rateLimit(const HintFacts& facts, const HintConfiguration& configuration);

} // namespace veltrane::HintEngine
