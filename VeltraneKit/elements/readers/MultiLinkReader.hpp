#pragma once

#include "decode/json/JSONNode.hpp"
#include "elements/Elements.hpp"

namespace veltrane {

// Multi-Link (extension 107): always a value; each per-STA profile with its own elements, as
// carried (inheritance from the frame is applied by whoever uses the profiles).
MultiLink parseMultiLink(const JSONNode& node);

} // namespace veltrane
