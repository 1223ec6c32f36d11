#pragma once

// What the app reads about the Mist site where the client is, besides the client itself: the
// organisation's sites, a site's access points and their radio addresses, and the RRM neighbour
// lists Mist keeps per band. The readings on MistClient itself (orgSites, siteWLANs, …) are declared
// with the client.

#include "decode/base/MACAddress.hpp"
#include "mist/MistJSON.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace veltrane {

class MistClient;
struct MistDeviceStats;

struct MistSite {
    std::string id;
    std::string name;

    friend bool operator==(const MistSite&, const MistSite&) = default;
};

void to_json(nlohmann::json& j, const MistSite& site);
// Both keys required.
void from_json(const nlohmann::json& j, MistSite& site);

// Sorted by name as a file browser sorts: case-insensitive, digit runs by value, in the locale of
// the environment; equal names keep their order.
void sortSitesByName(std::vector<MistSite>& sites);

namespace MistSiteAPs {
// The site's access points ("type=ap", at most 1000), in answer order; a non-array answer gives none.
std::vector<MistDeviceStats> load(const std::string& site, const MistClient& client, std::stop_token stop = {});
// Every radio address, AP after AP and radio after radio; none when the list may have been cut at
// the load's limit (1000 or more), since a partial set would pass for the whole site.
std::optional<std::vector<MACAddress>> radioMACs(const std::vector<MistDeviceStats>& aps);
} // namespace MistSiteAPs

struct MistRRMNeighbors {
    struct Neighbor {
        MACAddress mac;
        std::optional<std::int64_t> rssi;

        friend bool operator==(const Neighbor&, const Neighbor&) = default;
    };

    std::string band;
    std::map<MACAddress, std::vector<Neighbor>> neighbors; // by reporting AP

    // Page after page (at most 10) while each page adds an AP and "total" says more are held.
    static MistRRMNeighbors load(const std::string& site, const std::string& band, const MistClient& client,
                                 std::stop_token stop = {});
    // One page's "results"; an AP already held keeps its first report.
    void add(const MistJSON& answer);
    // Strongest first, entries without rssi last, ties in stored order.
    std::vector<Neighbor> neighborsOf(MACAddress ap) const;

    friend bool operator==(const MistRRMNeighbors&, const MistRRMNeighbors&) = default;
};

} // namespace veltrane

template <>
struct std::hash<veltrane::MistSite> {
    std::size_t operator()(const veltrane::MistSite& site) const noexcept {
        const std::size_t h = std::hash<std::string>{}(site.id);
        return h ^ (std::hash<std::string>{}(site.name) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }
};
