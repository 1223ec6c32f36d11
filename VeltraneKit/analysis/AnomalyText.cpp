/*
 * Writes an anomaly's kind as one line of a name followed by key=value pairs, with some doubles in
 * the shortest form that reads back unchanged.
 */
#include "analysis/AnomalyText.hpp"

#include <fmt/format.h>

#include <charconv>
#include <string_view>

namespace veltrane {

std::string shortestDecimal(double value) {
    char buffer[64];
    // Without a precision argument to_chars picks the shortest text that reads back exactly, which
    // fits well within 64 characters.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0"; // "n": nan and inf stay as they are
    return text;
}

std::string description(const Anomaly::Kind& kind) {
    if (const auto* storm = std::get_if<Anomaly::ProbeStorm>(&kind))
        return fmt::format("probe-storm count={} window={}", storm->count, shortestDecimal(storm->window));
    if (const auto* roam = std::get_if<Anomaly::WeakerRoam>(&kind))
        return fmt::format("weaker-roam from={} to={} difference={:.1f}", roam->from.description(),
                           roam->to.description(), roam->difference);
    // Any kind not handled above must be a channel switch, or std::get throws; a new alternative
    // needs its own branch before this.
    const auto& change = std::get<Anomaly::ChannelSwitch>(kind);
    std::string text = "channel-switch bssid=" + change.bssid.description() + " from=";
    // An unknown previous channel shows as "?", keeping the key present.
    text += change.from ? std::to_string(change.from->primary) : std::string("?");
    text += " to=" + std::to_string(change.channel);
    if (change.operatingClass) text += " class=" + std::to_string(*change.operatingClass);
    text += " mode=" + std::to_string(change.mode);
    return text;
}

} // namespace veltrane
