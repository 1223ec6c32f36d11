#pragma once

// The second capture radio's target as the new-session form offers it: automatic, one of the
// site's access points with one of its bands, or a typed channel. Which access points are offered
// and in which order, which bands may be chosen, and the target the live session receives. Plain
// functions of the form's fields, computed on every read.

#include "analysis/channels/Band.hpp"
#include "host/MacWiFi.hpp"
#include "live/plan/locks/LockProposal.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistSite.hpp"
#include "newsession/ClientFacts.hpp"
#include "newsession/RoamCandidates.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veltrane::newsession {

struct RoamChoiceAP {
    MACAddress mac;
    friend bool operator==(const RoamChoiceAP&, const RoamChoiceAP&) = default;
};
struct RoamChoiceAutomatic {
    friend bool operator==(const RoamChoiceAutomatic&, const RoamChoiceAutomatic&) = default;
};
struct RoamChoiceChannel {
    friend bool operator==(const RoamChoiceChannel&, const RoamChoiceChannel&) = default;
};
using RoamChoice = std::variant<RoamChoiceAP, RoamChoiceAutomatic, RoamChoiceChannel>;

struct RoamAP {
    struct Neighbor {
        std::optional<std::int64_t> rssi;
        friend bool operator==(const Neighbor&, const Neighbor&) = default;
    };
    struct Own {
        friend bool operator==(const Own&, const Own&) = default;
    };
    struct Other {
        friend bool operator==(const Other&, const Other&) = default;
    };
    using Place = std::variant<Neighbor, Own, Other>;

    MistDeviceStats ap;
    MACAddress mac; // the AP's own MAC: its identity in lists
    Place place = Other{};

    friend bool operator==(const RoamAP&, const RoamAP&) = default;
};

// The Mist band texts a roam target may use, in the order the form shows them.
inline constexpr std::array<std::string_view, 3> roamBandTexts{"24", "5", "6"};

// The AP's name, else its MAC as text.
std::string displayName(const MistDeviceStats& ap);

// The client's own AP when it can serve on another band, then the APs its AP hears on the client's
// band (strongest first), then the others by name. Empty in sensor-only mode. `neighbors` is keyed
// by Mist band text.
std::vector<RoamAP> roamAPs(const MistClientView& client, const std::vector<MistDeviceStats>& aps,
                            const std::map<std::string, MistRRMNeighbors>& neighbors);
// Those whose display name holds the filter (trimmed of blanks and tabs), case ignored.
std::vector<RoamAP> shownRoamAPs(const std::vector<RoamAP>& offered, std::string_view filter);
// The offered entry the choice names; none for other choices or an AP no longer offered.
std::optional<RoamAP> chosenRoamAP(const std::vector<RoamAP>& offered, const RoamChoice& choice);
// The same entry, found without building the whole list.
std::optional<RoamAP> chosenRoamAP(const MistClientView& client, const std::vector<MistDeviceStats>& aps,
                                   const std::map<std::string, MistRRMNeighbors>& neighbors, const RoamChoice& choice);
// "24", "5", "6" with whether each may be chosen: the AP has an active radio there, and it is not
// the radio the client is on.
std::array<std::pair<std::string, bool>, 3> roamBands(const MistClientView& client, const RoamAP& ap);
// The band a chosen AP should preselect: the held one when still offered, else the first offered
// of the client's band, "6", "5", "24"; none without a chosen AP's offered band. Without a chosen
// AP the held band stays.
std::optional<std::string> settledRoamBand(const MistClientView& client, const std::optional<RoamAP>& chosen,
                                           const std::optional<std::string>& roamBand);
// The typed channel's band when a channel choice is made: the client's band when Mist names one.
std::optional<Band> roamChannelBandFor(const MistClientView& client);

struct RoamForm {
    RoamChoice choice = RoamChoiceAutomatic{};
    std::optional<std::string> roamBand;
    std::string roamChannel;
    Band roamChannelBand = Band::ghz5;
    std::optional<int> roamWidth;
};
// The target the live session receives; none for automatic and for a choice that is incomplete.
std::optional<RoamTarget> roamTarget(const MistClientView& client, const std::optional<RoamAP>& chosen,
                                     const RoamForm& form);
// The target's channel as an occupied span, 20 MHz wide without a width.
std::optional<ChannelSpan> roamTargetSpan(const std::optional<RoamTarget>& target);

} // namespace veltrane::newsession

template <>
struct std::hash<veltrane::newsession::RoamChoiceAP> {
    std::size_t operator()(const veltrane::newsession::RoamChoiceAP& c) const noexcept {
        return std::hash<std::uint64_t>{}(c.mac.rawValue());
    }
};
template <>
struct std::hash<veltrane::newsession::RoamChoiceAutomatic> {
    std::size_t operator()(const veltrane::newsession::RoamChoiceAutomatic&) const noexcept { return 1; }
};
template <>
struct std::hash<veltrane::newsession::RoamChoiceChannel> {
    std::size_t operator()(const veltrane::newsession::RoamChoiceChannel&) const noexcept { return 2; }
};
