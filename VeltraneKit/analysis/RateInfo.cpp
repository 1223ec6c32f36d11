/*
 * Turns the raw rate fields of a frame into one normalized key and works with that key: text,
 * nominal rate, ordering, hash and JSON. fromRate() maps the PHY-specific codes to MHz, µs and an
 * MCS within one stream, and nominalMbps() later combines these with the tables of codingFactor()
 * and dataSubcarriers(). Unknown fields stay absent all the way through rather than getting a
 * default. Equality, operator< and the hash must cover the same fields, or tables keyed by rate
 * would merge or split entries.
 */
#include "analysis/RateInfo.hpp"

#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <compare>
#include <functional>
#include <limits>

namespace veltrane {

// The guard intervals of the HE and EHT GI codes 0, 1 and 2.
static std::optional<double> heGuardInterval(std::optional<std::int64_t> code) {
    // Any other code gives no guard interval, which also keeps the index inside the array.
    if (!code || *code < 0 || *code > 2) return std::nullopt;
    static constexpr std::array<double, 3> gis{0.8, 1.6, 3.2};
    return gis[static_cast<std::size_t>(*code)];
}

static std::optional<double> shortOrLongGuardInterval(std::optional<bool> shortGI) {
    if (!shortGI) return std::nullopt;
    return *shortGI ? 0.4 : 0.8;
}

// The decoder's VHT bandwidth value names a channel width and the part of it the frame used.
static std::optional<std::int64_t> vhtBandwidth(std::optional<std::int64_t> code) {
    if (!code) return std::nullopt;
    switch (*code) {
    // The cases are grouped by the width used, not by the channel: codes 12 and 13 are the 80 MHz
    // halves of a 160 MHz channel and give 80.
    case 0: case 2: case 3: case 7: case 8: case 9: case 10:
    case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25: return 20;
    case 1: case 5: case 6: case 14: case 15: case 16: case 17: return 40;
    case 4: case 12: case 13: return 80;
    case 11: return 160;
    default: return std::nullopt;
    }
}

std::optional<RateInfo> RateInfo::fromRate(const Frame::Rate& r) {
    RateInfo info;
    info.dataRate = r.dataRate;
    // The PHYs are tested from newest to oldest and the first match returns, so the order decides
    // when fields of several are present. A phy of 12 is enough by itself: the rate is then EHT
    // even with its MCS unknown.
    if (r.ehtMCS || r.usigBandwidth || r.phy == 12) {
        info.phy = PHY::eht;
        info.mcs = r.ehtMCS;
        info.nss = r.ehtNSS;
        if (r.usigBandwidth && *r.usigBandwidth >= 0 && *r.usigBandwidth <= 5) {
            // Codes 4 and 5 are the two 320 MHz channelizations, which count as one width here.
            static constexpr std::array<std::int64_t, 6> widths{20, 40, 80, 160, 320, 320};
            info.bandwidth = widths[static_cast<std::size_t>(*r.usigBandwidth)];
        }
        info.gi = heGuardInterval(r.ehtGI);
        return info;
    }
    if (r.heMCS || r.phy == 11) {
        info.phy = PHY::he;
        info.mcs = r.heMCS;
        // A stream count of 0 is treated as unknown, so nss stays absent.
        if (r.heNSTS && *r.heNSTS > 0) info.nss = r.heNSTS;
        // Codes above 3 are resource-unit sizes, not channel widths.
        if (r.heBandwidthRU && *r.heBandwidthRU >= 0 && *r.heBandwidthRU <= 3)
            info.bandwidth = std::int64_t{20} << *r.heBandwidthRU;
        info.gi = heGuardInterval(r.heGI);
        return info;
    }
    if (r.vhtMCS) {
        info.phy = PHY::vht;
        info.mcs = r.vhtMCS;
        info.nss = r.vhtNSS;
        info.bandwidth = vhtBandwidth(r.vhtBandwidth);
        info.gi = shortOrLongGuardInterval(r.vhtShortGI);
        return info;
    }
    if (r.htMCS) {
        // HT numbers MCS across streams: 8 indexes a stream.
        info.phy = PHY::ht;
        // HT MCS 9, for example, becomes index 9 % 8 = 1 with 9 / 8 + 1 = 2 streams, which makes
        // it comparable with the per-stream MCS of the newer PHYs.
        info.mcs = *r.htMCS % 8;
        info.nss = *r.htMCS / 8 + 1;
        // Only code 1 is a full 40 MHz transmission; the codes for the lower or upper 20 MHz half
        // count as 20.
        if (r.htBandwidth) info.bandwidth = *r.htBandwidth == 1 ? 40 : 20;
        info.gi = shortOrLongGuardInterval(r.htShortGI);
        return info;
    }
    // A bare data rate means legacy only here, after the other PHYs are ruled out, because frames
    // of those PHYs may report one too.
    if (r.dataRate) {
        info.phy = PHY::legacy;
        info.bandwidth = 20;
        return info;
    }
    return std::nullopt;
}

// Whole numbers as integers, others as "%g".
static std::string number(double x) {
    // The limit of 1e15 keeps the cast well inside the integer range. Without this branch "%g"
    // would print 2500000 as "2.5e+06".
    if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 1e15) return fmt::format("{}", static_cast<std::int64_t>(x));
    return fmt::format("{:g}", x);
}

std::string RateInfo::description() const {
    auto text = std::string(name(phy));
    if (mcs) text += fmt::format(" MCS {}", *mcs);
    // The reported rate is printed for legacy alone, where no MCS describes the setting.
    if (phy == PHY::legacy && dataRate) text += " " + number(*dataRate) + " Mbit/s";
    if (nss) text += fmt::format(", {} SS", *nss);
    if (bandwidth) text += fmt::format(", {} MHz", *bandwidth);
    if (gi) text += ", GI " + number(*gi) + " \u00b5s";
    return text;
}

std::optional<double> RateInfo::codingFactor(PHY phy, std::int64_t mcs) {
    // Indexed by MCS. MCS 7 is 64-QAM at rate 5/6, so 6 bits × 5/6 = 5; MCS 11 is 1024-QAM at 5/6,
    // so 10 × 5/6 = 25/3.
    static constexpr std::array<double, 14> factors{0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 4.5,
                                                    5.0, 6.0, 20.0 / 3, 7.5, 25.0 / 3, 9.0, 10.0};
    // Stays -1 for a PHY value outside the enumerators, so that the range check below refuses
    // every MCS.
    std::int64_t highest = -1;
    switch (phy) {
    case PHY::legacy: return std::nullopt;
    case PHY::ht: highest = 7; break;
    case PHY::vht: highest = 9; break;
    case PHY::he: highest = 11; break;
    case PHY::eht:
        if (mcs == 15) return 0.25; // BPSK with DCM and duplication
        highest = 13;
        break;
    }
    // The limit depends on the PHY, so MCS 10 has a factor for HE but none for VHT. It also bounds
    // the array index; EHT MCS 14 falls out here.
    if (mcs < 0 || mcs > highest) return std::nullopt;
    return factors[static_cast<std::size_t>(mcs)];
}

std::optional<std::int64_t> RateInfo::dataSubcarriers(PHY phy, std::int64_t width) {
    switch (phy) {
    case PHY::legacy: return std::nullopt;
    case PHY::ht:
        if (width == 20) return 52;
        if (width == 40) return 108;
        return std::nullopt;
    case PHY::vht:
        switch (width) {
        case 20: return 52;
        case 40: return 108;
        case 80: return 234;
        case 160: return 468;
        default: return std::nullopt;
        }
    case PHY::he:
    case PHY::eht:
        switch (width) {
        case 20: return 234;
        case 40: return 468;
        case 80: return 980;
        case 160: return 1960;
        case 320:
            // HE shares the other widths with EHT but has no 320 MHz channel.
            if (phy == PHY::eht) return 3920;
            return std::nullopt;
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<double> RateInfo::nominalMbps() const {
    if (phy == PHY::legacy) return dataRate;
    // Each factor of the product must be known; a guard interval may be missing, as the symbol
    // time below has a fallback.
    if (!mcs || !nss || !bandwidth || *nss < 1) return std::nullopt;
    const auto factor = codingFactor(phy, *mcs);
    const auto subcarriers = dataSubcarriers(phy, *bandwidth);
    if (!factor || !subcarriers) return std::nullopt;
    double symbol = 0; // µs
    // Symbol times include the guard interval. An absent one counts as the long 0.8 µs for HT and
    // VHT (4.0 µs) and as the shortest, 0.8 µs, for HE and EHT (12.8 + 0.8 = 13.6 µs).
    if (phy == PHY::ht || phy == PHY::vht) symbol = gi == 0.4 ? 3.6 : 4.0;
    else symbol = gi ? 12.8 + *gi : 13.6;
    // A decoded guard interval can be anything; no symbol lasts zero or negative time.
    if (!(symbol > 0)) return std::nullopt;
    // Bits per µs equal Mbit/s. HE MCS 11 with 2 streams at 80 MHz and 0.8 µs gives 2 × 980 × 25/3
    // / 13.6, about 1201.
    return static_cast<double>(*nss) * static_cast<double>(*subcarriers) * *factor / symbol;
}

// Absent before present, then IEEE total order for doubles, so that NaN keys stay in place.
static std::strong_ordering compare(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return a.has_value() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (!a) return std::strong_ordering::equal;
    // The built-in <=> leaves NaN unordered against everything, which would break the strict weak
    // ordering std::map needs.
    return std::strong_order(*a, *b);
}

bool operator<(const RateInfo& a, const RateInfo& b) {
    if (const auto c = a.phy <=> b.phy; c != 0) return c < 0;
    if (const auto c = a.mcs <=> b.mcs; c != 0) return c < 0;
    if (const auto c = a.nss <=> b.nss; c != 0) return c < 0;
    if (const auto c = a.bandwidth <=> b.bandwidth; c != 0) return c < 0;
    if (const auto c = compare(a.gi, b.gi); c != 0) return c < 0;
    // The reported data rate is the last tie-breaker, so two rates with the same setting but
    // different reports remain separate keys.
    return compare(a.dataRate, b.dataRate) < 0;
}

void to_json(nlohmann::json& j, const RateInfo& rate) {
    j = nlohmann::json{{"phy", rate.phy}};
    // NaN or infinity in gi or dataRate is dumped by nlohmann as null, which from_json() reads
    // back as absent.
    if (rate.mcs) j["mcs"] = *rate.mcs;
    if (rate.nss) j["nss"] = *rate.nss;
    if (rate.bandwidth) j["bandwidth"] = *rate.bandwidth;
    if (rate.gi) j["gi"] = *rate.gi;
    if (rate.dataRate) j["dataRate"] = *rate.dataRate;
}

// Treats a missing key and an explicit null alike. The pointer refers into j, so it must not
// outlive it.
static const nlohmann::json* present(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    return &*it;
}

static std::optional<std::int64_t> optionalInteger(const nlohmann::json& j, const char* key) {
    const auto* value = present(j, key);
    if (!value) return std::nullopt;
    // The parser stores non-negative integers as unsigned, and one above the signed maximum would
    // turn negative in get(). A floating-point value such as 2.0 is refused as well.
    if (!value->is_number_integer() ||
        (value->is_number_unsigned() &&
         value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("The value of \"{}\" of a rate is not an integer.", key));
    return value->get<std::int64_t>();
}

static std::optional<double> optionalNumber(const nlohmann::json& j, const char* key) {
    const auto* value = present(j, key);
    if (!value) return std::nullopt;
    if (!value->is_number())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("The value of \"{}\" of a rate is not a number.", key));
    return value->get<double>();
}

void from_json(const nlohmann::json& j, RateInfo& rate) {
    if (!j.is_object()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "A rate must be a JSON object.");
    const auto* phy = present(j, "phy");
    if (!phy) throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound, "A rate has no value for the key \"phy\".");
    // Decoded into a local first, so a throw on any key leaves the caller's rate unchanged.
    RateInfo decoded;
    decoded.phy = phy->get<PHY>();
    decoded.mcs = optionalInteger(j, "mcs");
    decoded.nss = optionalInteger(j, "nss");
    decoded.bandwidth = optionalInteger(j, "bandwidth");
    decoded.gi = optionalNumber(j, "gi");
    decoded.dataRate = optionalNumber(j, "dataRate");
    rate = decoded;
}

} // namespace veltrane

std::size_t std::hash<veltrane::RateInfo>::operator()(const veltrane::RateInfo& rate) const noexcept {
    std::size_t seed = 0;
    // The running seed enters each step, so the order of fields counts: MCS 1 with 2 streams is
    // mixed differently from MCS 2 with 1.
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    const auto optional = [&mix](const auto& value) {
        // Presence is mixed in before the value, to tell an absent field from a present 0.
        mix(value.has_value());
        if (value) mix(std::hash<std::decay_t<decltype(*value)>>{}(*value));
    };
    mix(static_cast<std::size_t>(veltrane::rawValue(rate.phy)));
    optional(rate.mcs);
    optional(rate.nss);
    optional(rate.bandwidth);
    optional(rate.gi);
    optional(rate.dataRate);
    return seed;
}
