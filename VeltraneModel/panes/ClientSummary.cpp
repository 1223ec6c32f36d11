#include "panes/ClientSummary.hpp"

#include "events/ClientProfile.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace veltrane::ClientSummary {

std::string phyText(const ClientProfile& profile) {
    switch (profile.phy) {
    case PHY::legacy: return "802.11a/b/g";
    case PHY::ht: return "Wi-Fi 4";
    case PHY::vht: return "Wi-Fi 5";
    case PHY::he: return profile.sixGHz || profile.band == Band::ghz6 ? "Wi-Fi 6E" : "Wi-Fi 6 or 6E";
    case PHY::eht: return "Wi-Fi 7";
    }
    return "802.11a/b/g";
}

std::string radioLine(const ClientProfile& profile) {
    static constexpr std::string_view separator = " \u00B7 ";
    std::string line = phyText(profile);
    line += separator;
    line += profile.spatialStreams == 1 ? std::string("1 spatial stream")
                                        : std::to_string(profile.spatialStreams) + " spatial streams";
    std::optional<std::int64_t> widest = profile.maxWidth;
    if (profile.mlo)
        for (const auto& link : profile.mlo->links)
            if (link.maxWidth) widest = std::max(widest.value_or(*link.maxWidth), *link.maxWidth);
    if (widest) {
        line += separator;
        line += "up to " + std::to_string(*widest) + " MHz";
    }
    return line;
}

} // namespace veltrane::ClientSummary
