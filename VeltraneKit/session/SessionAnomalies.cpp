// The two anomaly checks every frame goes through: a roam to an AP the sensor heard weaker than
// the one the client left, and a channel-switch announcement of the client's AP.

#include "analysis/BSSTableQueries.hpp"
#include "session/SessionAnalyzer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane {

namespace {

// An AP counts down a switch over a few beacons and moves within a second or two, and a client's
// roam is over in about as long: the same announcement or roam heard again within 10 s of being
// recorded is that one still, not another.
constexpr double repeatedAnomalyStretch = 10.0;
// More different announcements than this from one BSS within the stretch are a forged stream,
// which its first few already name; each more would be one anomaly a frame.
constexpr std::size_t switchAnnouncementsInAStretch = 4;

// The latest join of `ap`, matched by address, by a shared AP MLD or by both being links of the
// mapping; an unfinished join begun while associated to that same AP is skipped.
const ConnectionTracker::Join* latestJoinOf(MACAddress ap, const ConnectionTracker& connection,
                                            const std::map<MACAddress, BSSEntry>& entries, const MLOMapping* mapping) {
    const auto mldOf = [&](MACAddress bssid) -> std::optional<MACAddress> {
        const auto it = entries.find(bssid);
        return it == entries.end() ? std::nullopt : it->second.mld;
    };
    const auto inMapping = [&](MACAddress bssid) {
        if (!mapping) return false;
        return std::any_of(mapping->links.begin(), mapping->links.end(),
                           [&](const MLOMapping::Link& link) { return link.ap == bssid; });
    };
    const auto apMLD = mldOf(ap);
    const auto& joins = connection.joins;
    for (auto join = joins.rbegin(); join != joins.rend(); ++join) {
        const auto joinMLD = mldOf(join->ap);
        const bool matches = join->ap == ap || (apMLD && joinMLD && *apMLD == *joinMLD) ||
                             (inMapping(join->ap) && inMapping(ap));
        if (!matches) continue;
        if (!join->done && join->before && isSameAP(entries, *join->before, ap, mapping)) continue;
        return &*join;
    }
    return nullptr;
}

} // namespace

std::optional<MACAddress> SessionAnalyzer::leavingAP(const Frame& frame, MACAddress target, double time) const {
    const auto& connection = client->connection();
    const auto& entries = table.entries;
    const auto* mapping = client->mlo() ? &*client->mlo() : nullptr;
    const auto same = [&](MACAddress a, MACAddress b) { return isSameAP(entries, a, b, mapping); };
    const auto lastProfile = [&]() -> std::optional<MACAddress> {
        if (connection.associated || client->profiles().empty()) return std::nullopt;
        return client->profiles().back().bssid;
    };

    // The Current AP the request names, unless the client was heard with its AP just now.
    if (frame.management) {
        const auto& current = (*frame.management)->currentAP;
        const bool silent = !connection.heard || time - *connection.heard > configuration.currentAPSilence;
        if (current && current->rawValue() != 0 && !same(*current, target) && silent) return current;
    }

    const auto* last = connection.joins.empty() ? nullptr : &connection.joins.back();
    if (last && last->isOpen() && last->ap == target) {
        if (last->from) return last->from;
        return lastProfile();
    }

    if (const auto associated = connection.associated) {
        if (same(*associated, target)) return std::nullopt;
        const auto* join = latestJoinOf(*associated, connection, entries, mapping);
        if (join && !join->done) return std::nullopt;
        return associated;
    }

    if (const auto& left = connection.left;
        left && time - left->time <= configuration.roamRejoinWindow && !same(left->ap, target)) {
        const auto* join = latestJoinOf(left->ap, connection, entries, mapping);
        if (!join || join->done) {
            double movedAt = -std::numeric_limits<double>::infinity();
            for (auto j = connection.joins.rbegin(); j != connection.joins.rend(); ++j)
                if (j->from) {
                    movedAt = j->start;
                    break;
                }
            if (movedAt < left->time) return left->ap;
        }
    }
    return lastProfile();
}

void SessionAnalyzer::checkWeakerRoam(const Frame& frame, Radio radio) {
    if (frame.typeSubtype != 0 && frame.typeSubtype != 2) return;
    if (!frame.ta || !frame.ra || !client || !client->clientAddresses().contains(*frame.ta)) return;
    const MACAddress target = *frame.ra;
    const double t = frame.time;

    const auto from = leavingAP(frame, target, t);
    if (!from || *from == target) return;

    // While the client is still authenticating with the target, its signal from before counts.
    double at = t;
    const auto& joins = client->connection().joins;
    if (!joins.empty() && joins.back().ap == target && t - joins.back().last <= configuration.authenticationWindow)
        at = joins.back().start;

    const auto fromEntry = table.entries.find(*from);
    const auto toEntry = table.entries.find(target);
    if (fromEntry == table.entries.end() || toEntry == table.entries.end()) return;
    const auto fromSignal = fromEntry->second.recentSignal(at, configuration);
    const auto toSignal = toEntry->second.recentSignal(at, configuration);
    if (!fromSignal || !toSignal) return;
    const double difference = fromSignal->dB - toSignal->dB;
    if (difference < configuration.weakerRoamMargin) return;
    // Requests repeated between the same two APs (retries, or frames sent with the client's address
    // by another station) are one roam while the last one recorded is recent.
    for (auto earlier = anomalies.rbegin(); earlier != anomalies.rend(); ++earlier) {
        if (std::abs(t - earlier->time) >= repeatedAnomalyStretch) break;
        const auto* roam = std::get_if<Anomaly::WeakerRoam>(&earlier->kind);
        if (roam && roam->from == *from && roam->to == target) return;
    }
    anomalies.push_back({t, frame.number, Anomaly::WeakerRoam{*from, target, difference}, radio});
}

void SessionAnalyzer::checkChannelSwitch(const Frame& frame, Radio radio) {
    if ((frame.typeSubtype != 8 && frame.typeSubtype != 5) || !frame.ta) return;
    if (switches.empty()) {
        if (!frame.management) return;
        const auto& elements = (*frame.management)->elements;
        if (!elements.channelSwitch && !elements.multipleBSSID) return;
    }
    if (!client) return;

    std::vector<MACAddress> candidates;
    if (const auto serving = client->latestServingBSSID()) candidates.push_back(*serving);
    if (const auto& mapping = client->mlo())
        for (const auto& link : mapping->links)
            if (link.ap) candidates.push_back(*link.ap);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    const MACAddress transmitter = *frame.ta;
    for (const MACAddress bssid : candidates) {
        const auto entry = table.entries.find(bssid);
        if (entry == table.entries.end()) continue;
        const BSSEntry& bss = entry->second;
        if (bssid != transmitter && bss.transmittedBSSID != transmitter) continue;
        if (const auto& announcement = bss.elements->channelSwitch) {
            const auto known = switches.find(bssid);
            if (known != switches.end() && known->second == announcement->channel) continue;
            switches[bssid] = announcement->channel;
            // A beacon without the element between two with it (or one forged with the serving
            // BSSID) does not make the announcement a new switch while it is recent.
            auto& recorded = recordedSwitches[bssid];
            std::erase_if(recorded, [&](const RecordedSwitch& earlier) {
                return std::abs(frame.time - earlier.time) >= repeatedAnomalyStretch;
            });
            const bool repeated = std::any_of(recorded.begin(), recorded.end(), [&](const RecordedSwitch& earlier) {
                return earlier.channel == announcement->channel &&
                       earlier.operatingClass == announcement->operatingClass && earlier.mode == announcement->mode;
            });
            if (repeated || recorded.size() >= switchAnnouncementsInAStretch) continue;
            recorded.push_back({announcement->channel, announcement->operatingClass, announcement->mode, frame.time});
            anomalies.push_back({frame.time, frame.number,
                                 Anomaly::ChannelSwitch{bssid, bss.channel, announcement->channel,
                                                        announcement->operatingClass, announcement->mode},
                                 radio});
        } else if (frame.typeSubtype == 8) {
            switches.erase(bssid);
        }
    }
}

} // namespace veltrane
