#include "sensor/CaptureFilter.hpp"

#include <set>

namespace veltrane::CaptureFilter {

static std::set<MACAddress> apSet(MACAddress bssid, const std::map<MACAddress, BSSEntry>& entries,
                                  const std::map<MACAddress, APMLD>& mlds,
                                  const std::optional<MLOMapping>& mapping, std::optional<MACAddress> extra) {
    std::set<MACAddress> set{bssid};
    if (extra) set.insert(*extra);
    if (const auto entry = entries.find(bssid); entry != entries.end() && entry->second.mld) {
        if (const auto mld = mlds.find(*entry->second.mld); mld != mlds.end())
            for (const auto& [linkID, link] : mld->second.links) set.insert(link);
    }
    if (mapping)
        for (const auto& link : mapping->links)
            if (link.ap) set.insert(*link.ap);
    return set;
}

std::vector<MACAddress> apAddresses(MACAddress bssid, const std::map<MACAddress, BSSEntry>& entries,
                                    const std::map<MACAddress, APMLD>& mlds,
                                    const std::optional<MLOMapping>& mapping, std::optional<MACAddress> extra) {
    const auto set = apSet(bssid, entries, mlds, mapping, extra);
    return {set.begin(), set.end()};
}

std::vector<MACAddress> watchedAddresses(MACAddress bssid, const std::map<MACAddress, BSSEntry>& entries,
                                         const std::map<MACAddress, APMLD>& mlds,
                                         const std::optional<MLOMapping>& mapping, std::optional<MACAddress> extra) {
    const auto aps = apSet(bssid, entries, mlds, mapping, extra);
    auto watched = aps;
    for (const auto x : aps) {
        auto transmitting = x;
        if (const auto entry = entries.find(x); entry != entries.end() && entry->second.transmittedBSSID)
            transmitting = *entry->second.transmittedBSSID;
        watched.insert(transmitting);
        for (const auto& [address, entry] : entries)
            if (entry.transmittedBSSID == transmitting) watched.insert(entry.bssid);
    }
    return {watched.begin(), watched.end()};
}

static std::set<MACAddress> sorted(const std::vector<MACAddress>& list) { return {list.begin(), list.end()}; }

// "wlan addr2 a or wlan addr2 b ..."
static std::string pieces(std::string_view field, const std::set<MACAddress>& addresses) {
    std::string text;
    for (const auto address : addresses) {
        if (!text.empty()) text += " or ";
        text += "wlan ";
        text += field;
        text += ' ';
        text += address.description();
    }
    return text;
}

std::string expression(const std::vector<MACAddress>& clients, const std::vector<MACAddress>& aps,
                       const std::vector<MACAddress>& groupSenders) {
    std::vector<std::string> terms;
    for (const auto c : sorted(clients)) {
        const auto text = c.description();
        terms.push_back("wlan addr1 " + text + " or wlan addr2 " + text);
    }
    if (const auto a = sorted(aps); !a.empty()) {
        terms.push_back("((" + pieces("addr2", a) + ") and (type mgt or type ctl))");
        terms.push_back("((" + pieces("addr1", a) + ") and type ctl and (subtype cts or subtype ack))");
    }
    if (const auto g = sorted(groupSenders); !g.empty())
        terms.push_back("((" + pieces("addr2", g) + ") " + std::string(groupDataClause) + ")");
    std::string result;
    for (const auto& term : terms) {
        if (!result.empty()) result += " or ";
        result += term;
    }
    return result;
}

std::string joinExpression(const std::vector<MACAddress>& clients, const std::vector<MACAddress>& aps,
                           const std::vector<MACAddress>& groupSenders) {
    auto text = expression(clients, aps, groupSenders);
    if (const auto a = sorted(aps); !a.empty())
        text += " or ((" + pieces("addr1", a) +
                ") and (type mgt subtype auth or type mgt subtype assoc-req or type mgt subtype reassoc-req))";
    return text;
}

std::string contextExpression(const std::vector<MACAddress>& clients) {
    const auto own = expression(clients, {}, {});
    if (own.empty()) return std::string(beaconsFilter);
    return own + " or " + std::string(beaconsFilter);
}

bool capturesGroupData(std::string_view filter) { return filter.find(groupDataClause) != std::string_view::npos; }

} // namespace veltrane::CaptureFilter
