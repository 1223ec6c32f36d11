/*
 * Turns one access point's statistics answer into typed values. The constructors copy identity and
 * radio readings out once, through memberOrNull and the lenient readers of MistJSON, so an absent
 * or mistyped member becomes an empty optional instead of an error. The wired-side readings are
 * not copied: each accessor looks its member up in raw through reading() when called. The band
 * functions at the end translate the service's band texts, and bandGHz uses them to give the
 * radios their order.
 */
#include "mist/MistDeviceStats.hpp"

#include <algorithm>

namespace veltrane {

// Inside the constructor, band means the parameter, which has been moved from; code added to the
// body must write this->band to reach the member.
MistRadioStats::MistRadioStats(std::string band, const MistJSON& json) : band(std::move(band)) {
    // memberOrNull gives a null value for an absent key, and intValue finds no integer in null, so
    // no field below needs a check. Numeric text counts and fractions are rounded: "36" gives 36,
    // 19.6 gives 20.
    const auto integer = [&json](std::string_view key) { return json.memberOrNull(key).intValue(); };
    channel = integer("channel");
    bandwidth = integer("bandwidth");
    power = integer("power");
    noiseFloor = integer("noise_floor");
    clients = integer("num_clients");
    utilAll = integer("util_all");
    utilTx = integer("util_tx");
    utilRxInBSS = integer("util_rx_in_bss");
    utilRxOtherBSS = integer("util_rx_other_bss");
    utilNonWifi = integer("util_non_wifi");
    utilUnknownWifi = integer("util_unknown_wifi");
    utilUndecodableWifi = integer("util_undecodable_wifi");
    mac = json.memberOrNull("mac").macValue();
}

std::optional<double> MistRadioStats::bandGHz() const {
    const auto known = bandFromMist(band);
    if (!known) return std::nullopt;
    switch (*known) {
    case Band::ghz24: return 2.4;
    case Band::ghz5: return 5.0;
    case Band::ghz6: return 6.0;
    }
    return std::nullopt;
}

MistDeviceStats::MistDeviceStats(const MistJSON& json) : raw(json) {
    id = json.memberOrNull("id").stringValue();
    mac = json.memberOrNull("mac").macValue();
    name = json.memberOrNull("name").stringValue();
    model = json.memberOrNull("model").stringValue();
    version = json.memberOrNull("version").stringValue();
    status = json.memberOrNull("status").stringValue();
    lastSeen = json.memberOrNull("last_seen").doubleValue();
    clients = json.memberOrNull("num_clients").intValue();
    if (const auto* members = json.memberOrNull("radio_stat").objectValue()) {
        static constexpr std::string_view prefix = "band_";
        // "band_24" becomes a radio with band "24"; members without the prefix are skipped.
        for (const auto& [key, value] : *members)
            if (key.starts_with(prefix)) radios.emplace_back(key.substr(prefix.size()), value);
        // The object's members come sorted by name, so equal keys keep that order: stable runs.
        std::stable_sort(radios.begin(), radios.end(), [](const MistRadioStats& a, const MistRadioStats& b) {
            // An unknown band counts as 0 and so goes ahead of 2.4: band_24, band_5, band_6,
            // band_7 end up as 7, 24, 5, 6.
            return a.bandGHz().value_or(0) < b.bandGHz().value_or(0);
        });
    }
}

// The pointer leads into radios, so it is valid only until that vector changes or this object goes
// away.
const MistRadioStats* MistDeviceStats::radio(std::string_view band) const {
    const auto found = std::find_if(radios.begin(), radios.end(), [band](const MistRadioStats& r) { return r.band == band; });
    return found == radios.end() ? nullptr : &*found;
}

// A member of a non-empty object answer; anything else has no readings.
static const MistJSON* reading(const MistJSON& raw, std::string_view key) {
    const auto* object = raw.objectValue();
    if (!object || object->empty()) return nullptr;
    // A member that is present but null still gives a pointer. The value readers turn it into
    // none, whereas lldp() builds a neighbour from it.
    return raw.member(key);
}

std::optional<double> MistDeviceStats::uptime() const {
    const auto* value = reading(raw, "uptime");
    if (!value) return std::nullopt;
    const auto seconds = value->doubleValue();
    if (!seconds || !(*seconds > 0)) return std::nullopt;
    return seconds;
}

std::optional<std::string> MistDeviceStats::powerSource() const {
    const auto* value = reading(raw, "power_src");
    return value ? value->stringValue() : std::nullopt;
}

// A number other than 0 counts as true; a text such as "true" gives none.
std::optional<bool> MistDeviceStats::powerConstrained() const {
    const auto* value = reading(raw, "power_constrained");
    return value ? value->boolValue() : std::nullopt;
}

std::optional<double> MistDeviceStats::powerAvailable() const {
    const auto* value = reading(raw, "power_avail");
    return value ? value->doubleValue() : std::nullopt;
}

std::optional<double> MistDeviceStats::powerNeeded() const {
    const auto* value = reading(raw, "power_needed");
    return value ? value->doubleValue() : std::nullopt;
}

std::optional<std::string> MistDeviceStats::powerMode() const {
    const auto* value = reading(raw, "power_opmode");
    auto mode = value ? value->stringValue() : std::nullopt;
    // One full stop goes, no more; a mode of just "." becomes an empty text, not none.
    if (mode && mode->ends_with('.')) mode->pop_back();
    return mode;
}

std::vector<MistAPPort> MistDeviceStats::ports() const {
    std::vector<MistAPPort> ports;
    const auto* value = reading(raw, "port_stat");
    // An absent port_stat and one that is not an object both give an empty list.
    if (const auto* members = value ? value->objectValue() : nullptr) {
        // The object's members are held sorted by name, byte by byte.
        for (const auto& [name, port] : *members) ports.emplace_back(name, port);
    }
    return ports;
}

std::optional<MistLLDPNeighbor> MistDeviceStats::lldp() const {
    const auto* value = reading(raw, "lldp_stat");
    if (!value) return std::nullopt;
    return MistLLDPNeighbor(*value);
}

std::optional<Band> bandFromMist(const std::optional<std::string>& mistBand) {
    if (!mistBand) return std::nullopt;
    if (*mistBand == "24" || *mistBand == "2.4") return Band::ghz24;
    if (*mistBand == "5") return Band::ghz5;
    if (*mistBand == "6") return Band::ghz6;
    return std::nullopt;
}

std::optional<std::string> mistBandName(const std::optional<std::string>& mistBand) {
    if (!mistBand) return std::nullopt;
    if (*mistBand == "24" || *mistBand == "2.4") return std::string("2.4 GHz");
    // Unlike bandFromMist this checks nothing: "5" gives "5 GHz" and "x" gives "x GHz".
    return *mistBand + " GHz";
}

} // namespace veltrane
