/*
 * Turns a search answer's JSON into plain fields. Reading an answer builds one summary from each
 * element of its list, and each summary keeps its element in raw. A missing member reads as null
 * and so leaves its field empty.
 */
#include "mist/MistClientSearch.hpp"

namespace veltrane {

// A latest member that is null or not a text counts as absent, so the list still decides: null
// beside ["a", "b"] gives "b".
static std::optional<std::string> latestOrList(const MistJSON& json, std::string_view latest, std::string_view list) {
    if (auto text = json.memberOrNull(latest).stringValue()) return text;
    auto texts = json.memberOrNull(list).stringList();
    if (texts.empty()) return std::nullopt;
    return std::move(texts.back());
}

MistClientSummary::MistClientSummary(const MistJSON& json) : raw(json) {
    mac = json.memberOrNull("mac").macValue();
    hostname = latestOrList(json, "last_hostname", "hostname");
    username = latestOrList(json, "last_username", "username");
    ip = latestOrList(json, "last_ip", "ip");
    ap = json.memberOrNull("last_ap").macValue();
    ssid = latestOrList(json, "last_ssid", "ssid");
    band = json.memberOrNull("band").stringValue();
    protocol = json.memberOrNull("protocol").stringValue();
    randomMAC = json.memberOrNull("random_mac").boolValue();
    siteID = json.memberOrNull("site_id").stringValue();
    manufacturer = json.memberOrNull("mfg").stringValue();
    timestamp = json.memberOrNull("timestamp").doubleValue();
}

// Goes through the JSON reading so that raw is filled too, as for a client found by a search.
MistClientSummary::MistClientSummary(MACAddress mac)
    : MistClientSummary(MistJSON(MistJSON::Object{{"mac", MistJSON(mac.mistText())}})) {}

MistClientSearch::MistClientSearch(const MistJSON& json) {
    if (const auto* elements = json.memberOrNull("results").arrayValue()) {
        for (const auto& element : *elements) results.emplace_back(element);
    }
    total = json.memberOrNull("total").intValue();
    next = json.memberOrNull("next").stringValue();
}

} // namespace veltrane
