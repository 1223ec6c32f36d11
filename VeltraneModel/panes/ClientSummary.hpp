#pragma once

// The client's capabilities from its newest (re)association request in the short texts the
// Client pane's profile cards and the Overview show. Pure functions; any thread.

#include <string>

namespace veltrane {

struct ClientProfile;

namespace ClientSummary {

// "Wi-Fi 7"; an HE client counts as "Wi-Fi 6E" only when its request shows 6 GHz.
std::string phyText(const ClientProfile& profile);
// "Wi-Fi 7 · 2 spatial streams · up to 320 MHz": the widest channel of the request and its
// multi-link links, left out when none is known.
std::string radioLine(const ClientProfile& profile);

} // namespace ClientSummary
} // namespace veltrane
