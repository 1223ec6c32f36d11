#pragma once

#include "decode/json/JSONNode.hpp"
#include "elements/ManagementBody.hpp"

namespace veltrane {

// Reads one management frame body from the node of a packet's "wlan.mgt" layer: the fixed fields
// ("wlan.fixed.*", FILS Discovery, SM power control and Operating Mode Notification), then every
// element. Never fails: a missing or unreadable field is absent (false for a flag), and a body
// with nothing readable is the empty body.
ManagementBody parseManagementBody(const JSONNode& node);

} // namespace veltrane
