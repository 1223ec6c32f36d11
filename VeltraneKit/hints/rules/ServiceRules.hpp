#pragma once

// The rules that look past the radio link at the services an associated client needs: the RADIUS
// server behind an 802.1X login, and the IP services (DHCP, the address, the gateway's ARP answer,
// DNS) as Mist saw them.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <string>

namespace veltrane::HintEngine {

Check::Result radiusLatency(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result ipServices(const HintFacts& facts, const HintConfiguration& configuration);

// A service time in seconds: whole milliseconds below 1 s, else seconds with one digit; the dash
// when not finite.
std::string serviceDurationText(double seconds);

} // namespace veltrane::HintEngine
