// The site readings of MistClient, the site's access points and the RRM neighbour lists.

#include "mist/MistSite.hpp"

#include "mist/LocalizedText.hpp"
#include "mist/MistClient.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistError.hpp"
#include "mist/MistSelf.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace veltrane {

// Reads a site's surroundings through MistClient: the site list, WLANs, settings and templates,
// access points and neighbour lists. Each reading sends its request with get and turns the JSON
// answer into values; where a list is expected, an answer of another form gives an empty result. A
// MistError passes to the caller, save the forbidden one that orgSites answers from the token's
// own privileges. RRM answers come page by page, and load gathers them through add into one
// record.
void to_json(nlohmann::json& j, const MistSite& site) { j = nlohmann::json{{"id", site.id}, {"name", site.name}}; }

void from_json(const nlohmann::json& j, MistSite& site) {
    j.at("id").get_to(site.id);
    j.at("name").get_to(site.name);
}

// Sorts positions instead of the sites, because names holds views into them: the keys must be made
// before any site is moved. For sites B, a the order becomes 1, 0, and the moves follow it.
void sortSitesByName(std::vector<MistSite>& sites) {
    std::vector<std::string_view> names;
    names.reserve(sites.size());
    for (const auto& site : sites) names.push_back(site.name);
    const auto keys = localizedStandardSortKeys(names);
    std::vector<std::size_t> order(sites.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // std::string compares as unsigned bytes through char_traits, as sort keys need.
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<MistSite> sorted;
    sorted.reserve(sites.size());
    for (const auto i : order) sorted.push_back(std::move(sites[i]));
    sites = std::move(sorted);
}

// An element without a string id is skipped, as no further request could name that site; one
// without a name shows its id instead.
static std::vector<MistSite> sitesOfList(const MistJSON& answer) {
    std::vector<MistSite> sites;
    if (const auto* elements = answer.arrayValue()) {
        for (const auto& element : *elements) {
            auto id = element.memberOrNull("id").stringValue();
            if (!id) continue;
            auto name = element.memberOrNull("name").stringValue();
            sites.push_back({*id, name ? std::move(*name) : *id});
        }
    }
    return sites;
}

// Keeps privileges of site scope that name a site. One that names no organisation is kept too;
// only a different organisation rules it out.
static std::vector<MistSite> sitesOfPrivileges(const MistSelf& self, const std::string& orgID) {
    std::vector<MistSite> sites;
    for (const auto& privilege : self.privileges) {
        if (privilege.scope != "site" || !privilege.siteID) continue;
        if (privilege.orgID && *privilege.orgID != orgID) continue;
        sites.push_back({*privilege.siteID, privilege.name.value_or(*privilege.siteID)});
    }
    return sites;
}

std::vector<MistSite> MistClient::orgSites(std::stop_token stop) const {
    std::vector<MistSite> sites;
    try {
        sites = sitesOfList(get(MistRequest::listOf({"orgs", orgID(), "sites"}, {{"limit", "1000"}}), stop));
    } catch (const MistError& error) {
        // A token with site roles only may not list the organisation's sites but knows its own.
        if (error.kind() != MistError::Kind::forbidden) throw;
        sites = sitesOfPrivileges(selfInfo(stop), orgID());
    }
    sortSitesByName(sites);
    return sites;
}

std::vector<MistJSON> MistClient::siteWLANs(const std::string& site, std::stop_token stop) const {
    auto answer = get(MistRequest::listOf({"sites", site, "wlans", "derived"}), stop);
    if (const auto* elements = answer.arrayValue()) return *elements;
    return {};
}

MistJSON MistClient::siteSetting(const std::string& site, std::stop_token stop) const {
    return get(MistRequest::fromParts({"sites", site, "setting", "derived"}), stop);
}

// Collects members whose key ends in template_id, so rftemplate_id is taken and template_ids is
// not. Members without a string value are left out, so a caller has to expect any key to be
// absent.
std::map<std::string, std::string> MistClient::siteTemplateIDs(const std::string& site, std::stop_token stop) const {
    std::map<std::string, std::string> ids;
    const auto answer = get(MistRequest::fromParts({"sites", site}), stop);
    if (const auto* members = answer.objectValue()) {
        static constexpr std::string_view suffix = "template_id";
        for (const auto& [key, value] : *members) {
            // The size test comes first: for a shorter key the subtraction would wrap and compare
            // would throw out_of_range.
            if (key.size() < suffix.size() || key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            if (auto text = value.stringValue()) ids.emplace(key, std::move(*text));
        }
    }
    return ids;
}

MistJSON MistClient::rfTemplate(const std::string& templateID, std::stop_token stop) const {
    return get(MistRequest::fromParts({"orgs", orgID(), "rftemplates", templateID}), stop);
}

// ---- access points

static constexpr std::size_t apLimit = 1000;

std::vector<MistDeviceStats> MistSiteAPs::load(const std::string& site, const MistClient& client, std::stop_token stop) {
    std::vector<MistDeviceStats> aps;
    const auto answer = client.get(
        MistRequest::listOf({"sites", site, "stats", "devices"}, {{"type", "ap"}, {"limit", std::to_string(apLimit)}}),
        stop);
    if (const auto* elements = answer.arrayValue()) {
        for (const auto& element : *elements) aps.emplace_back(element);
    }
    return aps;
}

std::optional<std::vector<MACAddress>> MistSiteAPs::radioMACs(const std::vector<MistDeviceStats>& aps) {
    // A list of exactly 1000 cannot be told from one that was cut, while 999 is taken as whole.
    // The test has to use the same apLimit that load sends.
    if (aps.size() >= apLimit) return std::nullopt;
    std::vector<MACAddress> macs;
    for (const auto& ap : aps)
        for (const auto& radio : ap.radios)
            if (radio.mac) macs.push_back(*radio.mac);
    return macs;
}

// ---- RRM neighbours

static constexpr int rrmPageLimit = 10;

// With a total of 2500 and full pages the record holds 1000, 2000, then 2500 APs, and the third
// page ends the loop. An error on a later page loses the earlier ones too, since the record is
// returned only at the end.
MistRRMNeighbors MistRRMNeighbors::load(const std::string& site, const std::string& band, const MistClient& client,
                                        std::stop_token stop) {
    MistRRMNeighbors record{band, {}};
    for (int page = 1; page <= rrmPageLimit; ++page) {
        const auto answer = client.get(MistRequest::listOf({"sites", site, "rrm", "neighbors", "band", band},
                                                              {{"limit", "1000"}, {"page", std::to_string(page)}}),
                                       stop);
        const auto before = record.neighbors.size();
        record.add(answer);
        // add skips APs already held, so an answer that repeats an earlier page stops the loop
        // here.
        if (record.neighbors.size() == before) break;
        // A page that adds nothing, or a total already reached, ends it; so does a total that is no
        // whole number, since then nobody knows how many pages there are.
        const auto total = answer.objectValue() ? answer.memberOrNull("total").intValue() : std::nullopt;
        if (!total || *total <= static_cast<std::int64_t>(record.neighbors.size())) break;
    }
    return record;
}

// An entry without a readable mac is skipped, but an AP with no neighbours is stored with an empty
// list, so it counts toward the total that load compares with.
void MistRRMNeighbors::add(const MistJSON& answer) {
    const auto* results = answer.memberOrNull("results").arrayValue();
    if (!results) return;
    for (const auto& result : *results) {
        if (!result.objectValue()) continue;
        const auto ap = result.memberOrNull("mac").macValue();
        if (!ap || neighbors.contains(*ap)) continue;
        std::vector<Neighbor> heard;
        if (const auto* elements = result.memberOrNull("neighbors").arrayValue()) {
            for (const auto& element : *elements) {
                if (!element.objectValue()) continue;
                const auto mac = element.memberOrNull("mac").macValue();
                if (!mac) continue;
                heard.push_back({*mac, element.memberOrNull("rssi").intValue()});
            }
        }
        neighbors.emplace(*ap, std::move(heard));
    }
}

// Sorts a copy, so the stored order stays. An unknown AP and one that heard nobody both give an
// empty list.
std::vector<MistRRMNeighbors::Neighbor> MistRRMNeighbors::neighborsOf(MACAddress ap) const {
    const auto found = neighbors.find(ap);
    if (found == neighbors.end()) return {};
    auto list = found->second;
    std::stable_sort(list.begin(), list.end(), [](const Neighbor& a, const Neighbor& b) {
        // An entry with rssi goes before one without, and two without are equal, which keeps the
        // order strict: -70, none, -50 becomes -50, -70, none.
        if (!a.rssi || !b.rssi) return a.rssi.has_value() && !b.rssi.has_value();
        return *a.rssi > *b.rssi;
    });
    return list;
}

} // namespace veltrane
