/*
 * Computes the highest nominal rate a link can reach, either from what the BSS and the client
 * announce or from the rates seen in use. The first make narrows PHY, streams, width and MCS step
 * by step to what both ends support, while the second takes the largest values seen; both end in
 * ceiling, which gets the rate from mbpsOf. A missing value or an undefined combination gives no
 * ceiling instead of a guess. The JSON functions write and read a ceiling, and reading throws on
 * missing keys and non-numeric values.
 */
#include "analysis/RateCeiling.hpp"

#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace veltrane {

std::optional<LinkCapabilities> linkCapabilities(const ClientProfile& profile, Band band) {
    // A profile that names no band answers for whichever band is asked.
    if (!profile.band || *profile.band == band)
        return LinkCapabilities{profile.phy, profile.spatialStreams, profile.maxWidth};
    // From here the band differs from the profile's own, so only another MLO link can answer, and
    // the first match wins. On none, make falls back to the values of the BSS.
    if (!profile.mlo) return std::nullopt;
    for (const auto& link : profile.mlo->links)
        if (!link.association && link.band == band) return LinkCapabilities{link.phy, link.spatialStreams, link.maxWidth};
    return std::nullopt;
}

// The highest MCS of a PHY generation (EHT's duplicated MCS 15 lies outside the ceiling).
static std::int64_t topMCS(PHY phy) {
    switch (phy) {
    case PHY::legacy: return -1;
    case PHY::ht: return 7;
    case PHY::vht: return 9;
    case PHY::he: return 11;
    case PHY::eht: return 13;
    }
    return -1;
}

// The highest MCS that the elements' capabilities of the PHY generation receive; the generation's
// top MCS when the element is missing. HT's MCS per stream is always 7.
static std::int64_t mcsLimit(PHY phy, const Elements& elements) {
    switch (phy) {
    case PHY::legacy: return -1;
    case PHY::ht: return 7;
    // A missing element does not lower the limit: the generation's top MCS is assumed, here and in
    // the HE and EHT cases.
    case PHY::vht: return elements.vhtCapabilities ? elements.vhtCapabilities->maxMCS : topMCS(phy);
    case PHY::he: return elements.heCapabilities ? elements.heCapabilities->maxMCS : topMCS(phy);
    case PHY::eht: return elements.ehtCapabilities ? elements.ehtCapabilities->maxMCS : topMCS(phy);
    }
    return -1;
}

// The widest channel a PHY generation defines; EHT is not capped.
static std::int64_t cappedWidth(PHY phy, std::int64_t width) {
    switch (phy) {
    case PHY::ht: return std::min<std::int64_t>(width, 40);
    case PHY::vht:
    case PHY::he: return std::min<std::int64_t>(width, 160);
    case PHY::legacy:
    case PHY::eht: return width;
    }
    return width;
}

std::optional<double> RateCeiling::mbpsOf(PHY phy, std::int64_t mcs, std::int64_t nss, std::int64_t width) {
    if (nss < 1 || phy == PHY::legacy) return std::nullopt;
    const auto factor = RateInfo::codingFactor(phy, mcs);
    const auto subcarriers = RateInfo::dataSubcarriers(phy, width);
    if (!factor || !subcarriers) return std::nullopt;
    // Symbol time including the guard interval. Bits per symbol divided by microseconds is already
    // Mbit/s: one VHT stream with 234 data subcarriers and a factor of 8 × 5/6 carries 1560 bits
    // in 3.6 µs, about 433.3 Mbit/s.
    const double symbol = phy == PHY::ht || phy == PHY::vht ? 3.6 : 13.6; // µs
    return static_cast<double>(nss) * static_cast<double>(*subcarriers) * *factor / symbol;
}

static std::optional<RateCeiling> ceiling(PHY phy, std::int64_t nss, std::int64_t width, std::int64_t mcs) {
    // An MCS above the generation's top gives no ceiling; it is not lowered to the top.
    if (nss < 1 || mcs > topMCS(phy)) return std::nullopt;
    const auto mbps = RateCeiling::mbpsOf(phy, mcs, nss, width);
    if (!mbps) return std::nullopt;
    return RateCeiling{phy, nss, width, mcs, *mbps};
}

std::optional<RateCeiling> RateCeiling::make(const BSSEntry& bss, const ClientProfile* profile,
                                             std::optional<std::int64_t> observedStreams) {
    if (!bss.phy || *bss.phy == PHY::legacy || !bss.channel) return std::nullopt;
    const Band band = bss.channel->band;

    const auto client = profile ? linkCapabilities(*profile, band) : std::nullopt;
    // Relies on the PHY enumerators being ordered from the oldest generation to the newest. An HE
    // client at a VHT BSS gets VHT; without client capabilities the PHY of the BSS stands.
    PHY phy = std::min(client ? client->phy : *bss.phy, *bss.phy);
    // VHT rates are a 5 GHz matter; a 2.4 GHz BSS announcing them gets HT.
    if (band == Band::ghz24 && phy == PHY::vht) phy = PHY::ht;
    if (phy == PHY::legacy) return std::nullopt;

    const std::int64_t bssStreams = spatialStreams(*bss.elements);
    std::int64_t streams = bssStreams;
    // Announced client streams take precedence, and observed ones count only without them. The BSS
    // bounds either: 2 client streams at a 4-stream BSS give 2, and 3 observed at a 2-stream BSS
    // give 2.
    if (client) streams = client->spatialStreams;
    else if (observedStreams) streams = *observedStreams;
    streams = std::min(streams, bssStreams);

    std::int64_t width = bss.channel->width;
    if (client && client->maxWidth) width = std::min(width, *client->maxWidth);
    // Has to follow the choice of PHY, including the step down to HT: an HT link on an 80 MHz
    // channel is cut to 40.
    width = cappedWidth(phy, width);

    std::int64_t mcs = mcsLimit(phy, *bss.elements);
    // Tests `profile`, not `client`, so the profile's elements limit the MCS even when it has no
    // capabilities for this band.
    if (profile) mcs = std::min(mcs, mcsLimit(phy, profile->elements));
    return ceiling(phy, streams, width, mcs);
}

std::optional<RateCeiling> RateCeiling::make(const std::map<RateInfo, std::int64_t>& rates) {
    std::optional<PHY> phy;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> streams;
    for (const auto& [rate, frames] : rates) {
        if (rate.phy == PHY::legacy) continue;
        // Each maximum is taken on its own and may come from a different rate: VHT at 80 MHz with
        // one stream and HT at 20 MHz with two give VHT, 80 MHz, two streams. Frame counts play no
        // part, and the MCS is the generation's top, not the highest seen.
        phy = std::max(phy.value_or(rate.phy), rate.phy);
        if (rate.bandwidth) width = std::max(width.value_or(*rate.bandwidth), *rate.bandwidth);
        if (rate.nss) streams = std::max(streams.value_or(*rate.nss), *rate.nss);
    }
    if (!phy || !width || !streams) return std::nullopt;
    return ceiling(*phy, *streams, *width, topMCS(*phy));
}

static const nlohmann::json& required(const nlohmann::json& j, const char* key) {
    if (!j.is_object())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "A rate ceiling must be a JSON object.");
    // A null value is treated like an absent key. The returned reference points into `j` and lasts
    // only as long as it does.
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound,
                                fmt::format("A rate ceiling has no value for the key \"{}\".", key));
    return *it;
}

static std::int64_t requiredInteger(const nlohmann::json& j, const char* key) {
    const auto& value = required(j, key);
    // The JSON library keeps large positive integers as unsigned, so a value above the signed
    // 64-bit maximum has to be refused before the conversion would change it. A number written as
    // 80.0 is refused too, being a float.
    if (!value.is_number_integer() ||
        (value.is_number_unsigned() &&
         value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("The value of \"{}\" of a rate ceiling is not an integer.", key));
    return value.get<std::int64_t>();
}

void to_json(nlohmann::json& j, const RateCeiling& ceiling) {
    j = nlohmann::json{{"phy", ceiling.phy},
                       {"nss", ceiling.nss},
                       {"width", ceiling.width},
                       {"mcs", ceiling.mcs},
                       {"mbps", ceiling.mbps}};
}

void from_json(const nlohmann::json& j, RateCeiling& ceiling) {
    // Decoding goes into a local first, so that an exception part way leaves the caller's
    // `ceiling` unchanged.
    RateCeiling decoded;
    decoded.phy = required(j, "phy").get<PHY>();
    decoded.nss = requiredInteger(j, "nss");
    decoded.width = requiredInteger(j, "width");
    decoded.mcs = requiredInteger(j, "mcs");
    const auto& mbps = required(j, "mbps");
    // Accepts integers as well as floats, since a whole rate may be written as 866. The value is
    // taken as stored and not recomputed from the other fields.
    if (!mbps.is_number())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                "The value of \"mbps\" of a rate ceiling is not a number.");
    decoded.mbps = mbps.get<double>();
    ceiling = decoded;
}

} // namespace veltrane
