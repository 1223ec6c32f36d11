/*
 * Turns an analysed session into the list of links that serve its client. derive takes the first
 * source that fits: the multi-link mapping, then the latest association profile, then the latest
 * serving change. Each link gets its BSSID before fillBSS runs, because fillBSS looks up the
 * network data by that address. Without a client the list is empty.
 */
#include "session/replay/ServingLink.hpp"

#include "elements/SSID.hpp"

#include <algorithm>

namespace veltrane {

// With neither value the text is "--?"; link 2 without a client address gives "2-?".
std::string ServingLink::id() const {
    return (linkID ? std::to_string(*linkID) : std::string("-")) + "-" + (client ? client->description() : "?");
}

namespace {

void fillBSS(ServingLink& link, const SessionAnalyzer& analyzer, const SessionMetadata* metadata) {
    if (!link.bssid) return;
    const auto found = analyzer.table.entries.find(*link.bssid);
    if (found == analyzer.table.entries.end()) return;
    const auto& entry = found->second;
    // An empty text means a hidden network; no value means that the table entry has no SSID.
    if (entry.ssid) link.ssid = entry.ssid->isHidden() ? std::string() : SSID::escaped(entry.ssid->string());
    link.channel = entry.channel;
    if (entry.signal.count > 0) link.signal = entry.signal.sum / entry.signal.count;
    link.duplicateBeacon = entry.duplicateBeacon;
    if (entry.channel && metadata) {
        const auto& tunes = metadata->tunes;
        // Searched from the back, so of two tunes to 5180 MHz the later in the list decides.
        const auto tune = std::find_if(tunes.rbegin(), tunes.rend(), [&](const SessionMetadata::Tune& t) {
            return t.primaryMHz == entry.channel->primaryMHz;
        });
        if (tune != tunes.rend()) link.radio = tune->radio;
    }
}

} // namespace

std::vector<ServingLink> ServingLink::derive(const SessionAnalyzer& analyzer, const SessionMetadata* metadata) {
    std::vector<ServingLink> links;
    if (!analyzer.client) return links;
    const auto& client = *analyzer.client;
    const auto& profiles = client.profiles();
    // The latest profile must be multi-link too; a client that last associated without it gets the
    // single link below.
    if (client.mlo() && !profiles.empty() && profiles.back().mlo) {
        for (const auto& mapped : client.mlo()->links) {
            ServingLink link;
            link.linkID = mapped.linkID;
            link.client = mapped.client;
            link.bssid = mapped.ap;
            link.association = mapped.association;
            link.status = mapped.status;
            fillBSS(link, analyzer, metadata);
            links.push_back(std::move(link));
        }
        return links;
    }
    ServingLink link;
    if (!profiles.empty()) {
        link.client = profiles.back().address;
        link.bssid = profiles.back().bssid;
        const auto& events = client.events();
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (const auto* response = it->kind.as<Event::Kind::AssociationResponse>()) {
                link.status = response->status;
                break;
            }
    } else {
        // Without a profile the link has no client address and rests on the newest serving change.
        const auto& connection = client.connection();
        if (connection.servingChanges.empty()) return links;
        link.bssid = connection.servingChanges.back().bssid;
        link.fromTraffic = connection.trafficBSSID.has_value();
    }
    fillBSS(link, analyzer, metadata);
    links.push_back(std::move(link));
    return links;
}

} // namespace veltrane
