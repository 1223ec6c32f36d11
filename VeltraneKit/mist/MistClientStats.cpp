/*
 * Reads one client's statistics from a JSON answer into optional fields. It first settles which
 * value to read, the answer itself or the first element of an array, keeps a copy of it in raw,
 * and takes the fields from that copy.
 */
#include "mist/MistClientStats.hpp"

namespace veltrane {

// The first name when the answer has that member at all, whatever its kind; the second otherwise.
static std::optional<std::int64_t> counter(const MistJSON& json, std::string_view name, std::string_view older) {
    // Presence decides, not usability: a null under the newer name gives no count even when the
    // older name holds 120.
    if (const auto* member = json.member(name)) return member->intValue();
    return json.memberOrNull(older).intValue();
}

MistClientStats::MistClientStats(const MistJSON& json) {
    const auto* array = json.arrayValue();
    // An empty array has no first element, so raw becomes the array itself and the fields stay
    // empty.
    raw = array && !array->empty() ? array->front() : json;
    const MistJSON& j = raw;
    mac = j.memberOrNull("mac").macValue();
    hostname = j.memberOrNull("hostname").stringValue();
    rssi = j.memberOrNull("rssi").doubleValue();
    snr = j.memberOrNull("snr").doubleValue();
    channel = j.memberOrNull("channel").intValue();
    band = j.memberOrNull("band").stringValue();
    proto = j.memberOrNull("proto").stringValue();
    bssid = j.memberOrNull("bssid").macValue();
    apMAC = j.memberOrNull("ap_mac").macValue();
    apID = j.memberOrNull("ap_id").stringValue();
    ssid = j.memberOrNull("ssid").stringValue();
    wlanID = j.memberOrNull("wlan_id").stringValue();
    keyManagement = j.memberOrNull("key_mgmt").stringValue();
    txRate = j.memberOrNull("tx_rate").doubleValue();
    rxRate = j.memberOrNull("rx_rate").doubleValue();
    txRetries = j.memberOrNull("tx_retries").intValue();
    rxRetries = j.memberOrNull("rx_retries").intValue();
    txPackets = counter(j, "tx_pkts", "tx_packets");
    rxPackets = counter(j, "rx_pkts", "rx_packets");
    txBytes = j.memberOrNull("tx_bytes").intValue();
    rxBytes = j.memberOrNull("rx_bytes").intValue();
    idleTime = j.memberOrNull("idle_time").doubleValue();
    powerSaving = j.memberOrNull("power_saving").boolValue();
    // The poller's counter tracker takes an unchanged lastSeen as the sign that Mist has not
    // refreshed the counters.
    lastSeen = j.memberOrNull("last_seen").doubleValue();
    assocTime = j.memberOrNull("assoc_time").doubleValue();
    uptime = j.memberOrNull("uptime").doubleValue();
}

} // namespace veltrane
