#pragma once

// The client's capabilities from its newest (re)association request in the short texts the
// Client pane's profile cards and the Overview show. Pure functions; any thread.

#include "elements/Security.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

struct ClientProfile;
struct MLOCapabilities;

namespace ClientSummary {

// "Wi-Fi 7"; an HE client counts as "Wi-Fi 6E" only when its request shows 6 GHz.
std::string phyText(const ClientProfile& profile);
// "Wi-Fi 7 · 2 spatial streams · up to 320 MHz": the widest channel of the request and its
// multi-link links, left out when none is known.
std::string radioLine(const ClientProfile& profile);
// "yes", "no, 6 GHz needs HE" or "not in this request (5 GHz)".
std::string sixGHzText(const ClientProfile& profile);
// "WPA3 (SAE)", "WPA2-Enterprise (802.1X)", ... ; "Open" without an AKM.
std::string securityText(std::optional<std::int64_t> akm, bool pmfInUse);
// "offers WPA3, but this client chose WPA2 (AKM 2)" when the BSS offers a WPA3 form of what the
// client picked; none otherwise.
std::optional<std::string> wpa3Note(const ClientProfile& profile, const std::optional<RSN>& bss);
// Without the BSS's RSN a capable client counts as using PMF: nothing says it cannot.
bool pmfInUse(const ClientProfile& profile, const std::optional<RSN>& bss);
// "in use (client requires it, BSS capable)", "client capable", ...
std::string useText(const ClientProfile& profile, const std::optional<RSN>& bss);
// The 802.11k measurements offered, then those missing: "neighbor report; no link measurement, ...".
std::string rmText(const std::optional<RMCapabilities>& capabilities);
std::vector<std::string> rmNames(const std::optional<RMCapabilities>& capabilities);
// "Multi-link: 2 links, eMLSR".
std::string multiLinkText(const MLOCapabilities& mlo);

} // namespace ClientSummary
} // namespace veltrane
