/*
 * Reads the Mist cloud's log entries into events, puts them into words, and writes and reads their
 * stored JSON. read() takes an entry only when its type, time and access point are usable, and
 * leaves other values empty when they are not. The wording rests on radioOn, channelChanged and
 * widthChanged: text() names the foremost change, detail() adds the rest and the cause, and the
 * line methods join the two. shown() thins a list for display without altering the events.
 */
#include "mist/MistAPEvent.hpp"

#include "mist/MistDeviceStats.hpp"
#include "mist/StoredJSON.hpp"
#include "host/JSONEncodingError.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace veltrane {

using Kind = MistAPEvent::Kind;

// enumTexts and kindFromRaw both go through this list, so a kind left out of it could be written
// by to_json but not read back.
const std::array<Kind, 14> MistAPEvent::allKinds{
    Kind::restarted, Kind::restartedByUser,  Kind::cloudLost,    Kind::cloudBack,      Kind::rrm,
    Kind::radar,     Kind::configuredByUser, Kind::configFailed, Kind::upgradeStarted, Kind::upgraded,
    Kind::upgradeFailed, Kind::beaconStuck,  Kind::portDown,     Kind::portUp,
};

// These texts are the stored form and part of key(): renaming one makes events stored under the
// old text fail to decode. The return after the switch is reached only by a value outside the
// enumeration.
std::string_view MistAPEvent::rawValue(Kind kind) {
    switch (kind) {
    case Kind::restarted: return "restarted";
    case Kind::restartedByUser: return "restartedByUser";
    case Kind::cloudLost: return "cloudLost";
    case Kind::cloudBack: return "cloudBack";
    case Kind::rrm: return "rrm";
    case Kind::radar: return "radar";
    case Kind::configuredByUser: return "configuredByUser";
    case Kind::configFailed: return "configFailed";
    case Kind::upgradeStarted: return "upgradeStarted";
    case Kind::upgraded: return "upgraded";
    case Kind::upgradeFailed: return "upgradeFailed";
    case Kind::beaconStuck: return "beaconStuck";
    case Kind::portDown: return "portDown";
    case Kind::portUp: return "portUp";
    }
    return "";
}

// The argument only selects the overload. The array is static because the returned span points
// into it; its size must match that of allKinds, which bounds the loop.
std::span<const std::pair<Kind, std::string_view>> enumTexts(Kind) {
    static const auto texts = [] {
        std::array<std::pair<Kind, std::string_view>, 14> texts{};
        for (std::size_t i = 0; i < MistAPEvent::allKinds.size(); ++i)
            texts[i] = {MistAPEvent::allKinds[i], MistAPEvent::rawValue(MistAPEvent::allKinds[i])};
        return texts;
    }();
    return texts;
}

std::optional<Kind> MistAPEvent::kindFromRaw(std::string_view text) {
    for (const auto kind : allKinds)
        if (rawValue(kind) == text) return kind;
    return std::nullopt;
}

// Maps the cloud's type names to kinds. Two types may share a kind, as the two upgrade ones do,
// and a type not listed here makes read() drop the entry.
const std::map<std::string, Kind, std::less<>>& MistAPEvent::kindsByType() {
    // A function-local static: built once, safely, by whichever thread comes first.
    static const std::map<std::string, Kind, std::less<>> table{
        {"AP_RESTARTED", Kind::restarted},
        {"AP_RESTART_BY_USER", Kind::restartedByUser},
        {"AP_DISCONNECTED", Kind::cloudLost},
        {"AP_CONNECTED", Kind::cloudBack},
        {"AP_RRM_ACTION", Kind::rrm},
        {"AP_RADAR_DETECTED", Kind::radar},
        {"AP_CONFIG_CHANGED_BY_USER", Kind::configuredByUser},
        {"AP_CONFIG_FAILED", Kind::configFailed},
        {"AP_UPGRADE_BY_USER", Kind::upgradeStarted},
        {"AP_UPGRADE_BY_SCHEDULE", Kind::upgradeStarted},
        {"AP_UPGRADED", Kind::upgraded},
        {"AP_UPGRADE_FAILED", Kind::upgradeFailed},
        {"AP_BEACON_STUCK", Kind::beaconStuck},
        {"AP_PORT_DOWN", Kind::portDown},
        {"AP_PORT_UP", Kind::portUp},
    };
    return table;
}

// Accepts 1 to 40 ASCII letters, digits, hyphens and underscores: "radar-detected" passes,
// "ge-0/0/1" does not because of its slashes. The ranges are spelt out, so the locale has no say.
bool MistAPEvent::plainToken(std::string_view text) {
    if (text.empty() || text.size() > 40) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// A text that is no plain token counts as absent and the event is still kept. Tokens taken this
// way cannot hold the "|" that key() puts between its parts.
static std::optional<std::string> tokenMember(const MistJSON& json, std::string_view key) {
    auto text = json.memberOrNull(key).stringValue();
    if (text && !MistAPEvent::plainToken(*text)) return std::nullopt;
    return text;
}

// Returns nothing for an entry that is no object, has an unknown type, or lacks a finite time or a
// MAC address. `seen` is the caller's and is stored as given.
std::optional<MistAPEvent> MistAPEvent::read(const MistJSON& json, double seen) {
    if (!json.objectValue()) return std::nullopt;
    const auto type = json.memberOrNull("type").stringValue();
    if (!type) return std::nullopt;
    const auto& table = kindsByType();
    const auto found = table.find(*type);
    if (found == table.end()) return std::nullopt;

    const auto& timestamp = json.memberOrNull("timestamp");
    // Only a number or a string is considered as a time, whatever doubleValue would make of the
    // other kinds.
    if (timestamp.kind() != MistJSON::Kind::number && timestamp.kind() != MistJSON::Kind::string) return std::nullopt;
    const auto time = timestamp.doubleValue();
    // "nan" reads as a number but is no time, and would not survive the stored form.
    if (!time || !std::isfinite(*time)) return std::nullopt;

    // "mac" is consulted when "ap" is missing and also when it does not read as an address.
    auto ap = json.memberOrNull("ap").macValue();
    if (!ap) ap = json.memberOrNull("mac").macValue();
    if (!ap) return std::nullopt;

    MistAPEvent event;
    event.seen = seen;
    event.time = *time;
    event.ap = *ap;
    event.kind = found->second;
    event.band = tokenMember(json, "band");
    event.preChannel = json.memberOrNull("pre_channel").intValue();
    event.channel = json.memberOrNull("channel").intValue();
    event.preWidth = json.memberOrNull("pre_bandwidth").intValue();
    event.width = json.memberOrNull("bandwidth").intValue();
    event.prePower = json.memberOrNull("pre_power").intValue();
    event.power = json.memberOrNull("power").intValue();
    event.reason = tokenMember(json, "reason");
    event.port = tokenMember(json, "port_id");
    return event;
}

// True for an RRM event that starts from width 0 or power 0 on an unchanged channel: power 0 to 17
// with channel 36 before and after. If the channel went from 36 to 40 it is false, and the event
// is told as a channel change. An unknown earlier channel does not stand in the way, but a known
// one needs a matching new one.
bool MistAPEvent::radioOn() const {
    if (kind != Kind::rrm) return false;
    if (!((preWidth && *preWidth == 0) || (prePower && *prePower == 0))) return false;
    return !preChannel || (channel && *channel == *preChannel);
}

// Both channels must be known, and an earlier channel of 0 does not count as one to move from.
bool MistAPEvent::channelChanged() const {
    return (kind == Kind::rrm || kind == Kind::radar) && channel && preChannel && *preChannel != 0 && *channel != *preChannel;
}

// Leaves out a radio coming on, whose width going from 0 to 80 is no change of width. The kind is
// not tested here; text() and detail() do that before they ask.
bool MistAPEvent::widthChanged() const { return !radioOn() && preWidth && width && *preWidth != *width; }

// An RRM event counts too when radar is the reason it gives.
bool MistAPEvent::isRadar() const { return kind == Kind::radar || reason == "radar-detected"; }

static std::string numberText(std::int64_t n) { return std::to_string(n); }

// For an RRM event the first case that fits wins: radio on, channel, width, then power. With the
// channel going from 36 to 44 and the width from 80 to 40 this says "channel 36 to 44", and
// detail() supplies the width.
std::string MistAPEvent::text() const {
    switch (kind) {
    case Kind::restarted: return "restarted";
    case Kind::restartedByUser: return "restarted from the portal";
    case Kind::cloudLost: return "lost Mist\u2019s cloud";
    case Kind::cloudBack: return "reached Mist\u2019s cloud";
    case Kind::rrm:
        if (radioOn()) return "radio on, channel " + (channel ? numberText(*channel) : "?");
        if (channelChanged()) return "channel " + numberText(*preChannel) + " to " + numberText(*channel);
        if (widthChanged()) return "width " + numberText(*preWidth) + " to " + numberText(*width) + " MHz";
        if (prePower && power && *prePower != *power)
            return "power " + numberText(*prePower) + " to " + numberText(*power) + " dBm";
        return "RRM kept the radio";
    case Kind::radar:
        if (channelChanged()) return "radar: channel " + numberText(*preChannel) + " to " + numberText(*channel);
        // Falls back to the earlier channel when the new one is unknown, and to 0 when neither is
        // known.
        return "radar on channel " + numberText(channel ? *channel : preChannel.value_or(0));
    case Kind::configuredByUser: return "configuration changed";
    case Kind::configFailed: return "configuration failed";
    case Kind::upgradeStarted: return "firmware upgrade started";
    case Kind::upgraded: return "firmware upgraded";
    case Kind::upgradeFailed: return "firmware upgrade failed";
    case Kind::beaconStuck: return "beacons stuck";
    case Kind::portDown: return "port " + port.value_or("?") + " down";
    case Kind::portUp: return "port " + port.value_or("?") + " up";
    }
    return "";
}

// Four kinds have texts that need a subject and get "AP " in front, as in "AP restarted"; the
// others just get a capital, as in "Port 1 down".
std::string MistAPEvent::title() const {
    switch (kind) {
    case Kind::restarted:
    case Kind::restartedByUser:
    case Kind::cloudLost:
    case Kind::cloudBack: return "AP " + text();
    default: break;
    }
    // Every text starts with an ASCII letter.
    std::string title = text();
    if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') title[0] = static_cast<char>(title[0] - 'a' + 'A');
    return title;
}

static std::string inWords(std::string reason) {
    std::replace(reason.begin(), reason.end(), '_', ' ');
    std::replace(reason.begin(), reason.end(), '-', ' ');
    return reason;
}

// Collects the band, then the changes text() left out, then the cause, joined by commas; nothing
// when there are none. An RRM event with channel 36 to 44, power 17 to 14, reason "radar-detected"
// and no band gives "power 17 to 14 dBm, by RRM (radar detected)".
std::optional<std::string> MistAPEvent::detail() const {
    std::vector<std::string> parts;
    if (const auto name = mistBandName(band)) parts.push_back(*name);
    if (kind == Kind::rrm || kind == Kind::radar) {
        if (radioOn()) {
            // Only the new values are given, since text() has already said that the radio came on.
            if (width) parts.push_back(numberText(*width) + " MHz");
            if (power) parts.push_back(numberText(*power) + " dBm");
        } else {
            // When the channel of an RRM event stayed the same, text() has already told the width,
            // and likewise the power when the width stayed too; these conditions keep either from
            // being said twice.
            if (widthChanged() && channelChanged())
                parts.push_back("width " + numberText(*preWidth) + " to " + numberText(*width) + " MHz");
            if (prePower && power && *prePower != *power && (channelChanged() || widthChanged()))
                parts.push_back("power " + numberText(*prePower) + " to " + numberText(*power) + " dBm");
        }
    }
    // A reason on such an event is not shown; the fixed words take its place.
    if (kind == Kind::configuredByUser) {
        parts.push_back("by a user in the portal");
    } else if (kind == Kind::rrm) {
        parts.push_back(reason ? "by RRM (" + inWords(*reason) + ")" : "by RRM");
    } else if (reason) {
        parts.push_back(inWords(*reason));
    }
    if (parts.empty()) return std::nullopt;
    std::string detail = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) detail += ", " + parts[i];
    return detail;
}

std::string MistAPEvent::titleLine() const {
    const auto more = detail();
    return more && !more->empty() ? title() + ", " + *more : title();
}

std::string MistAPEvent::textLine() const {
    const auto more = detail();
    return more && !more->empty() ? text() + ", " + *more : text();
}

// The shortest text that reads back to the same double; a whole number keeps ".0".
static std::string shortestText(double x) {
    char buffer[400];
    // Plain digits where they stay short, as times are: never "1.718e+09".
    const double magnitude = std::fabs(x);
    // Zero falls outside the range and takes the general form, which is "0" before the suffix
    // below. The upper bound keeps the fixed form well within the buffer.
    const auto format = magnitude >= 1e-4 && magnitude < 1e16 ? std::chars_format::fixed : std::chars_format::general;
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, x, format);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // The "n" in the set catches "nan" and "inf", which would otherwise get the suffix as well.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

// Identifies the event itself, so `seen` is left out and the same entry fetched twice has the same
// key. Unknown band and port are empty and unknown numbers are -1: after the address, a restart
// reads "|restarted|1718000000.0|||-1|-1". Widths, earlier values and the reason are not part of
// it, so events that differ only there share a key.
std::string MistAPEvent::key() const {
    return ap.description() + "|" + std::string(rawValue(kind)) + "|" + shortestText(time) + "|" + band.value_or("") + "|"
        + port.value_or("") + "|" + numberText(channel.value_or(-1)) + "|" + numberText(power.value_or(-1));
}

// Drops port events from the moment their access point restarted until 60 seconds later, both ends
// included, and keeps everything else in its order. After a restart at 1000, port events at 1030
// and 1060 go, while those at 999 and 1061 stay. Only the kind `restarted` has this effect, not
// `restartedByUser`.
std::vector<MistAPEvent> MistAPEvent::shown(const std::vector<MistAPEvent>& events) {
    // Each AP's restarts by time, looked up for each port event: a port that flaps for hours sends
    // thousands, and a search of every event for each of them cost their product at every build.
    std::map<MACAddress, std::vector<double>> restarts;
    // A NaN has no place in an order and would break the precondition of the sort and of the
    // binary search.
    for (const auto& event : events)
        if (event.kind == Kind::restarted && !std::isnan(event.time)) restarts[event.ap].push_back(event.time);
    for (auto& [ap, times] : restarts) std::sort(times.begin(), times.end());
    const auto duringRestart = [&](const MistAPEvent& event) {
        const auto found = restarts.find(event.ap);
        if (found == restarts.end()) return false;
        const auto& times = found->second;
        // From a little before the reach, so that the test below, as written, decides at the edge.
        for (auto it = std::lower_bound(times.begin(), times.end(), event.time - 61);
             it != times.end() && *it <= event.time; ++it)
            if (event.time <= *it + 60) return true;
        return false;
    };
    std::vector<MistAPEvent> kept;
    kept.reserve(events.size());
    for (const auto& event : events) {
        if ((event.kind == Kind::portDown || event.kind == Kind::portUp) && duringRestart(event)) continue;
        kept.push_back(event);
    }
    return kept;
}

void to_json(nlohmann::json& j, const MistAPEvent& event) {
    // JSON has no form for NaN or infinity; nlohmann would write null, which is no number to read
    // back. The test comes first, so `j` is untouched when this throws.
    if (!std::isfinite(event.seen) || !std::isfinite(event.time))
        throw JSONEncodingError("an AP event's time is not finite");
    j = nlohmann::json::object();
    j["seen"] = event.seen;
    j["time"] = event.time;
    j["ap"] = event.ap;
    j["kind"] = std::string(MistAPEvent::rawValue(event.kind));
    if (event.band) j["band"] = *event.band;
    if (event.preChannel) j["preChannel"] = *event.preChannel;
    if (event.channel) j["channel"] = *event.channel;
    if (event.preWidth) j["preWidth"] = *event.preWidth;
    if (event.width) j["width"] = *event.width;
    if (event.prePower) j["prePower"] = *event.prePower;
    if (event.power) j["power"] = *event.power;
    if (event.reason) j["reason"] = *event.reason;
    if (event.port) j["port"] = *event.port;
}

// Fills a local event and moves it over at the end, so `event` keeps its old value when a member
// is missing or wrong and something throws.
void from_json(const nlohmann::json& j, MistAPEvent& event) {
    using namespace storedjson;
    object(j);
    MistAPEvent read;
    read.seen = number(required(j, "seen"), "seen");
    read.time = number(required(j, "time"), "time");
    read.ap = required(j, "ap").get<MACAddress>();
    const auto kind = MistAPEvent::kindFromRaw(text(required(j, "kind"), "kind"));
    // Unlike read(), which passes over a type it does not know, stored data with an unknown kind
    // is an error.
    if (!kind) throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, "unknown AP event kind");
    read.kind = *kind;
    read.band = optional(j, "band", text);
    read.preChannel = optional(j, "preChannel", integer);
    read.channel = optional(j, "channel", integer);
    read.preWidth = optional(j, "preWidth", integer);
    read.width = optional(j, "width", integer);
    read.prePower = optional(j, "prePower", integer);
    read.power = optional(j, "power", integer);
    read.reason = optional(j, "reason", text);
    read.port = optional(j, "port", text);
    event = std::move(read);
}

} // namespace veltrane

// Mixes `seen` back in, so copies of one event from different fetches usually hash apart although
// their keys agree.
std::size_t std::hash<veltrane::MistAPEvent>::operator()(const veltrane::MistAPEvent& event) const noexcept {
    return std::hash<std::string>{}(event.key()) ^ std::hash<double>{}(event.seen);
}
