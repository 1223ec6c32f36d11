#pragma once

// Mist access points and their radios as places for the second capture radio to listen: one radio
// as a roam target, the radios worth offering for a client, and their labels. Used before a session
// starts and by the live roam-target picker.

#include "live/plan/locks/LockProposal.hpp"
#include "mist/MistDeviceStats.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::newsession {

struct RoamCandidate {
    MistDeviceStats ap;
    MistRadioStats radio;

    friend bool operator==(const RoamCandidate&, const RoamCandidate&) = default;
};

// A radio worth listening to: it has a channel and is not switched off (bandwidth 0).
bool isActive(const MistRadioStats& radio);

// None without a channel (or one outside 0...255, which no band has) or for a band text other than
// "24"/"2.4", "5", "6". A bandwidth outside int gives a target without a width.
std::optional<RoamTarget> roamTargetRadio(const MistDeviceStats& ap, const MistRadioStats& radio);

// The client's current AP on its other bands first, then every other AP's first radio on the
// client's band (Mist's band text, exact), ordered by name as a file browser orders names (stable).
// Radios without a channel or with bandwidth 0, and APs without a MAC in the second part, are left out.
std::vector<RoamCandidate> roamCandidates(const std::vector<MistDeviceStats>& aps, std::string_view band,
                                          const std::optional<MACAddress>& currentAP);

// "<name or MAC> · <band> GHz ch <n>", either part left out when absent.
std::string roamCandidateLabel(const MistDeviceStats& ap, const MistRadioStats& radio);

// "<band> GHz ch <n>", Mist's "24" read as 2.4.
std::string radioChannelLabel(std::int64_t channel, const RoamCandidate& candidate);

} // namespace veltrane::newsession
