#pragma once

// The highest PHY rate a link could reach: the PHY generation, spatial streams, width and MCS that
// both the client and its AP support, with the nominal rate that setting gives at the shortest
// common guard interval. Derived from the serving BSS and the client's association request, or,
// when those do not tell, from the rates seen on the link.

#include "analysis/BSSEntry.hpp"
#include "analysis/RateInfo.hpp"
#include "analysis/channels/Band.hpp"
#include "analysis/channels/PHY.hpp"
#include "events/ClientProfile.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>

namespace veltrane {

// What the client declared for the link in one band.
struct LinkCapabilities {
    PHY phy = PHY::legacy;
    std::int64_t spatialStreams = 1;
    std::optional<std::int64_t> maxWidth; ///< MHz

    friend bool operator==(const LinkCapabilities&, const LinkCapabilities&) = default;
};

// The profile's own capabilities when its band is unknown or `band`; else those of the first
// affiliated link of its multi-link capabilities (not the association link) known to be in
// `band`; none when there is no such link.
std::optional<LinkCapabilities> linkCapabilities(const ClientProfile& profile, Band band);

struct RateCeiling {
    PHY phy = PHY::legacy;
    std::int64_t nss = 0;
    std::int64_t width = 0; ///< MHz
    std::int64_t mcs = 0;
    double mbps = 0;

    // From the serving BSS, the client's latest association request and the most spatial streams
    // seen on the link. None when the BSS's PHY or channel is unknown, either side is legacy only,
    // or the common setting has no rate.
    static std::optional<RateCeiling> make(const BSSEntry& bss, const ClientProfile* profile,
                                           std::optional<std::int64_t> observedStreams);
    // From the rates seen on the link (downlink and uplink merged): the newest PHY with the widest
    // width and most streams seen, at that PHY's top MCS. None without a non-legacy rate, or when
    // no such rate tells its width or its streams.
    static std::optional<RateCeiling> make(const std::map<RateInfo, std::int64_t>& rates);

    // nss × data subcarriers × coding factor / symbol time, with the 3.6-µs symbol of HT and VHT
    // (short guard interval) and the 13.6-µs one of HE and EHT (0.8-µs guard interval). None for
    // legacy, fewer than 1 stream, an MCS the PHY lacks or a width without subcarriers.
    static std::optional<double> mbpsOf(PHY phy, std::int64_t mcs, std::int64_t nss, std::int64_t width);

    friend bool operator==(const RateCeiling&, const RateCeiling&) = default;
};

// "phy" (the PHY's integer), "nss", "width", "mcs", "mbps"; all required.
void to_json(nlohmann::json& j, const RateCeiling& ceiling);
void from_json(const nlohmann::json& j, RateCeiling& ceiling);

} // namespace veltrane
