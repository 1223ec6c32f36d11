#pragma once

#include "analysis/channels/PHY.hpp"
#include "decode/Frame.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace veltrane {

// The rate of one transmission: the key of every per-rate table. Equal and hashed over all six
// fields; ordered (for ordered maps) by a total order in which every double, NaN included, has
// its place.
struct RateInfo {
    PHY phy = PHY::legacy;
    std::optional<std::int64_t> mcs;       // for HT the index within one stream (0...7)
    std::optional<std::int64_t> nss;       // spatial streams
    std::optional<std::int64_t> bandwidth; // MHz of the transmission
    std::optional<double> gi;              // guard interval, µs
    std::optional<double> dataRate;        // Mbit/s as the capture reports it

    // The rate of a frame's radiotap rate fields; none when nothing is known of the rate. The
    // newest PHY whose fields are present wins; the data rate is taken as reported, never derived.
    static std::optional<RateInfo> fromRate(const Frame::Rate& rate);

    // "HE MCS 11, 2 SS, 80 MHz, GI 0.8 µs", "legacy 5.5 Mbit/s, 20 MHz".
    std::string description() const;

    // Coded bits per subcarrier and symbol of an MCS (bits per subcarrier times code rate); none
    // above the PHY's highest MCS and for legacy.
    static std::optional<double> codingFactor(PHY phy, std::int64_t mcs);
    // Data subcarriers of a PHY at a width in MHz; none for widths the PHY lacks and for legacy.
    static std::optional<std::int64_t> dataSubcarriers(PHY phy, std::int64_t width);
    // The rate the PHY setting gives nominally (legacy: the reported data rate), Mbit/s.
    std::optional<double> nominalMbps() const;

    friend bool operator==(const RateInfo&, const RateInfo&) = default;
    friend bool operator<(const RateInfo& a, const RateInfo& b);
};

// "phy" (the PHY's integer, required), "mcs", "nss", "bandwidth", "gi", "dataRate" (each left out
// when absent).
void to_json(nlohmann::json& j, const RateInfo& rate);
void from_json(const nlohmann::json& j, RateInfo& rate);

} // namespace veltrane

template <>
struct std::hash<veltrane::RateInfo> {
    std::size_t operator()(const veltrane::RateInfo& rate) const noexcept;
};
