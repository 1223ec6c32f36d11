/*
 * Condenses one device-statistics answer into a record, phrases it as labelled rows, compares it
 * with an earlier read and stores it as JSON. Both counter comparisons go through one helper,
 * which pairs ports by name and gives nothing across different access points or a restart. The
 * JSON writers refuse numbers that are not finite. The JSON readers fill a separate value and
 * assign it last, so a failure halfway leaves the caller's record as it was.
 */
#include "mist/MistAPRead.hpp"

#include "host/JSONEncodingError.hpp"
#include "host/Notation.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/StoredJSON.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace veltrane {

MistAPRead::MistAPRead(const MistDeviceStats& device, std::optional<MACAddress> bssid, double time)
    : time(time), mac(device.mac), bssid(bssid) {
    // A radio without an address is skipped, so a position in `radios` need not be the radio's
    // position in the statistics.
    for (const auto& radio : device.radios)
        if (radio.mac) radios.push_back(*radio.mac);
    status = device.status;
    lastSeen = device.lastSeen;
    uptime = device.uptime();
    version = device.version;
    powerSource = device.powerSource();
    powerConstrained = device.powerConstrained();
    powerAvailable = device.powerAvailable();
    powerNeeded = device.powerNeeded();
    powerMode = device.powerMode();
    ports = device.ports();
}

// The rows keep this order, and an absent value drops its row, so a read with nothing to show and
// no switch text gives an empty list.
std::vector<std::pair<std::string, std::string>> MistAPRead::lines(const std::optional<std::string>& switchText) const {
    std::vector<std::pair<std::string, std::string>> lines;
    if (auto power = powerText()) lines.emplace_back("Power supply", std::move(*power));
    if (const auto* port = uplinkPort()) lines.emplace_back("Uplink", port->text());
    if (switchText) lines.emplace_back("Switch", *switchText);
    if (uptime) lines.emplace_back("Uptime", Notation::elapsed(*uptime));
    if (version) lines.emplace_back("Firmware", *version);
    return lines;
}

// A reading of 25500 is formatted as 25.5.
static std::string watts(double milliwatts) { return Notation::decimal(milliwatts / 1000, 1) + " W"; }

// Joins the known parts with ", ". The mode is added only after "constrained", which is then the
// last part, so that it reads as the explanation of it; a mode alone gives none.
std::optional<std::string> MistAPRead::powerText() const {
    std::vector<std::string> parts;
    if (powerSource) parts.push_back(*powerSource);
    if (powerAvailable) parts.push_back(watts(*powerAvailable) + " available");
    if (powerNeeded) parts.push_back(watts(*powerNeeded) + " needed");
    // An absent flag compares unequal to true and so counts as not constrained.
    const bool constrained = powerConstrained == true;
    if (constrained) parts.push_back("constrained");
    if (parts.empty()) return std::nullopt;
    std::string text = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) text += ", " + parts[i];
    if (constrained && powerMode) text += ": " + *powerMode;
    return text;
}

// Picks the fastest port with a positive speed. Only an explicit "down" rules a port out; an
// unknown state does not. The strict comparison keeps the first of equally fast ports: 1000, 2500,
// 2500 gives the second. The pointer leads into `ports`, so it must not outlive this read or a
// change to that vector; null means no port qualified.
const MistAPPort* MistAPRead::uplinkPort() const {
    const MistAPPort* best = nullptr;
    for (const auto& port : ports) {
        if (port.up == false || !port.speed || *port.speed <= 0) continue;
        if (!best || *port.speed > *best->speed) best = &port;
    }
    return best;
}

// Adds up how far one counter, chosen by member pointer, rose on the ports that have it in both
// reads. With eth0 going from 10 to 14 and eth1 from 7 to 5 the result is 4 + 0 = 4. None means
// nothing could be compared, while 0 means something was compared and did not grow.
std::optional<std::int64_t> MistAPRead::portGrowth(std::optional<std::int64_t> MistAPPort::*counter,
                                                   const MistAPRead& since) const {
    // Two absent addresses compare equal and let the comparison go on; one absent address ends it.
    if (mac != since.mac) return std::nullopt;
    // A smaller uptime means the AP restarted and its counters began again.
    if (since.uptime) {
        // An uptime of 500 before and 20 now gives none. Equal uptimes pass, and so does a present
        // read without an uptime.
        if (uptime && *since.uptime > *uptime) return std::nullopt;
    } else if (uptime && *uptime < 0) {
        // Without an earlier uptime the present one is held against zero, so only a negative one
        // is refused.
        return std::nullopt;
    }
    std::optional<std::int64_t> sum;
    for (const auto& port : ports) {
        const auto& now = port.*counter;
        if (!now) continue;
        const auto earlier = std::find_if(since.ports.begin(), since.ports.end(),
                                          [&port](const MistAPPort& p) { return p.name == port.name; });
        // A port that is new, or that lacked the counter earlier, has no baseline. Its whole count
        // is left out rather than taken as growth.
        if (earlier == since.ports.end() || !((*earlier).*counter)) continue;
        const std::int64_t before = *((*earlier).*counter);
        // Counters come from outside: subtract and add without overflowing.
        std::int64_t growth = 0;
        // A counter that fell adds 0, so it cannot cancel the growth of another port.
        if (__builtin_sub_overflow(*now, before, &growth) || growth < 0) growth = 0;
        std::int64_t total = sum.value_or(0);
        // Both terms are zero or more, so the sum can only overflow upwards and stays at the
        // maximum.
        if (__builtin_add_overflow(total, growth, &total)) total = INT64_MAX;
        sum = total;
    }
    return sum;
}

std::optional<std::int64_t> MistAPRead::rxErrorsGrowth(const MistAPRead& since) const {
    return portGrowth(&MistAPPort::rxErrors, since);
}

std::optional<std::int64_t> MistAPRead::rxPacketsGrowth(const MistAPRead& since) const {
    return portGrowth(&MistAPPort::rxPackets, since);
}

// Answers true only for a read that reports itself constrained. A known available power decides
// alone, and strictly: with 25500 available, a need of 25500 is not short and 25501 is. The mode
// text is consulted only when that figure is absent, and then the needed power plays no part.
bool MistAPRead::isPowerShort(double neededMilliwatts) const {
    if (powerConstrained != true) return false;
    if (powerAvailable) return neededMilliwatts > *powerAvailable;
    if (powerMode) return powerMode->find("802.3af") != std::string::npos;
    return false;
}

// Counts the uptime back from the moment the AP was last seen, because the statistics may be older
// than the read. Last seen at 1000 with an uptime of 300 gives 700, even if the read took place at
// 1060.
std::optional<double> MistAPRead::startTime() const {
    if (!uptime) return std::nullopt;
    const double start = lastSeen.value_or(time) - *uptime;
    if (!std::isfinite(start)) return std::nullopt; // two outside readings past a double's range
    return start;
}

// The exclusive or keeps just the bits in which two addresses differ. They match when these lie
// within the lowest four bits, or when the low 40 bits are all equal. Endings 0x10 and 0x1f differ
// by 0x0f and match; 0x1f and 0x20 differ by 0x3f and do not, although they are neighbours. An
// empty list matches nothing.
bool MistAPRead::radioAddressMatches(MACAddress address, const std::vector<MACAddress>& radios) {
    return std::any_of(radios.begin(), radios.end(), [address](MACAddress radio) {
        const std::uint64_t difference = radio.rawValue() ^ address.rawValue();
        return difference < 16 || (difference & 0x00FF'FFFF'FFFFull) == 0;
    });
}

// The JSON library prints NaN and infinity as null, which would lose the number silently; the key
// in the message tells which field it was.
static double finite(double x, const char* key) {
    if (!std::isfinite(x)) throw JSONEncodingError(std::string("an AP read's \"") + key + "\" is not finite");
    return x;
}

void to_json(nlohmann::json& j, const MistAPRead& read) {
    // Built aside and moved in at the end: a value that throws while being constructed from a
    // record is never destroyed, so nothing may be allocated in it before a throw.
    nlohmann::json out = nlohmann::json::object();
    out["time"] = finite(read.time, "time");
    if (read.mac) out["mac"] = *read.mac;
    if (read.bssid) out["bssid"] = *read.bssid;
    // Written even when empty, as is "ports", because from_json requires both arrays.
    out["radios"] = read.radios;
    if (read.status) out["status"] = *read.status;
    if (read.lastSeen) out["lastSeen"] = finite(*read.lastSeen, "lastSeen");
    if (read.uptime) out["uptime"] = finite(*read.uptime, "uptime");
    if (read.version) out["version"] = *read.version;
    if (read.powerSource) out["powerSource"] = *read.powerSource;
    if (read.powerConstrained) out["powerConstrained"] = *read.powerConstrained;
    if (read.powerAvailable) out["powerAvailable"] = finite(*read.powerAvailable, "powerAvailable");
    if (read.powerNeeded) out["powerNeeded"] = finite(*read.powerNeeded, "powerNeeded");
    if (read.powerMode) out["powerMode"] = *read.powerMode;
    out["ports"] = read.ports;
    j = std::move(out);
}

static MACAddress address(const nlohmann::json& value) { return value.get<MACAddress>(); }

void from_json(const nlohmann::json& j, MistAPRead& read) {
    using namespace storedjson;
    object(j);
    MistAPRead decoded;
    decoded.time = number(required(j, "time"), "time");
    if (const auto* mac = find(j, "mac")) decoded.mac = address(*mac);
    if (const auto* bssid = find(j, "bssid")) decoded.bssid = address(*bssid);
    const auto& radios = required(j, "radios");
    // The library also iterates over objects and single values, so the loop alone would not reject
    // a wrong kind.
    if (!radios.is_array()) throw mismatch("radios", "an array");
    for (const auto& radio : radios) decoded.radios.push_back(address(radio));
    decoded.status = optional(j, "status", text);
    decoded.lastSeen = optional(j, "lastSeen", number);
    decoded.uptime = optional(j, "uptime", number);
    decoded.version = optional(j, "version", text);
    decoded.powerSource = optional(j, "powerSource", text);
    decoded.powerConstrained = optional(j, "powerConstrained", boolean);
    decoded.powerAvailable = optional(j, "powerAvailable", number);
    decoded.powerNeeded = optional(j, "powerNeeded", number);
    decoded.powerMode = optional(j, "powerMode", text);
    const auto& ports = required(j, "ports");
    if (!ports.is_array()) throw mismatch("ports", "an array");
    for (const auto& port : ports) decoded.ports.push_back(port.get<MistAPPort>());
    read = std::move(decoded);
}

void to_json(nlohmann::json& j, const MistAPRead::Restart& restart) {
    // Both numbers are checked before the first assignment, so this throw comes ahead of any
    // allocation in `j` and no separate value is needed.
    if (!std::isfinite(restart.time) || !std::isfinite(restart.uptime))
        throw JSONEncodingError("an AP restart's time is not finite");
    j = nlohmann::json::object();
    j["time"] = restart.time;
    j["uptime"] = restart.uptime;
    if (restart.ap) j["ap"] = *restart.ap;
}

void from_json(const nlohmann::json& j, MistAPRead::Restart& restart) {
    using namespace storedjson;
    object(j);
    MistAPRead::Restart read;
    read.time = number(required(j, "time"), "time");
    read.uptime = number(required(j, "uptime"), "uptime");
    if (const auto* ap = find(j, "ap")) read.ap = ap->get<MACAddress>();
    restart = read;
}

} // namespace veltrane
