/*
 * Folds rate tables into frame counts by MCS, stream count and width, and prints one such map as
 * percentages. Both add() overloads go through addOne(), so repeated calls accumulate and the
 * order of the tables does not matter.
 */
#include "analysis/RateDistribution.hpp"

#include <fmt/format.h>

#include <cmath>

namespace veltrane {

// Counts wrap around rather than overflow; no real table comes near the range.
static void addTo(std::int64_t& count, std::int64_t n) {
    count = static_cast<std::int64_t>(static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(n));
}

static void addOne(RateDistribution& d, const RateInfo& rate, std::int64_t n) {
    // Streams and width are counted apart from the MCS, so the maps can have different totals: a
    // legacy rate of 20 MHz raises legacy and widths[20] but leaves mcs alone.
    if (!rate.mcs) addTo(rate.phy == PHY::legacy ? d.legacy : d.withoutMCS, n);
    else addTo(d.mcs[*rate.mcs], n);
    if (rate.nss) addTo(d.spatialStreams[*rate.nss], n);
    if (rate.bandwidth) addTo(d.widths[*rate.bandwidth], n);
}

void RateDistribution::add(const std::map<RateInfo, std::int64_t>& rates) {
    for (const auto& [rate, n] : rates) addOne(*this, rate, n);
}

void RateDistribution::add(const std::unordered_map<RateInfo, std::int64_t>& rates) {
    for (const auto& [rate, n] : rates) addOne(*this, rate, n);
}

static std::string share(double fraction) {
    if (!std::isfinite(fraction)) return "\u2013";
    if (fraction < 0.005) return "<1%";
    auto text = fmt::format("{:.0f}%", fraction * 100);
    std::string out;
    for (const char c : text) {
        if (c == '-') out += "\u2212";
        else out += c;
    }
    return out;
}

std::string RateDistribution::shares(const std::map<std::int64_t, std::int64_t>& counts, std::string_view unit) {
    // Summed as a double: only a share is formed from it.
    double total = 0;
    for (const auto& [key, n] : counts) total += static_cast<double>(n);
    if (!(total >= 1)) return "";
    std::string text;
    for (const auto& [key, n] : counts) {
        if (!text.empty()) text += ", ";
        // Shares are rounded one by one and need not add up to 100: counts of 1 and 299 give "<1%"
        // and "100%".
        text += fmt::format("{}{}: {}", key, unit, share(static_cast<double>(n) / total));
    }
    return text;
}

} // namespace veltrane
