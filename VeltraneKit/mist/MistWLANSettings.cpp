/*
 * Puts the settings of a WLAN into pairs of label and text for display, and looks up the settings
 * of one band. lines() builds the list from the smaller text methods, which return none when there
 * is nothing to show; the caller then leaves the part out or writes a word such as "none". A
 * stored word that is not in a text table is shown as it is.
 */
#include "mist/MistWLANSettings.hpp"

#include "host/Notation.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace veltrane {

// A missing list and an empty one mean opposite things: no list allows every channel, an empty
// list allows none.
std::string MistWLANSettings::BandSettings::channelsText() const {
    if (!channels) return "every channel";
    if (channels->empty()) return "none";
    return fmt::format("{}", fmt::join(*channels, ", "));
}

// None means the question has no answer here: another band, or no channel list. An empty result
// means there is a list, but without a DFS channel. Both bounds are included, so 36, 52, 144, 149
// gives 52, 144.
std::optional<std::vector<std::int64_t>> MistWLANSettings::BandSettings::dfsChannels() const {
    if (band != Band::ghz5 || !channels) return std::nullopt;
    std::vector<std::int64_t> dfs;
    std::copy_if(channels->begin(), channels->end(), std::back_inserter(dfs),
                 [](std::int64_t channel) { return channel >= 52 && channel <= 144; });
    return dfs;
}

std::optional<std::string> MistWLANSettings::BandSettings::powerText() const {
    // A fixed power wins over a range. A range needs both ends; with only one of them there is no
    // text.
    if (power) return fmt::format("{} dBm fixed", *power);
    if (powerMin && powerMax) return fmt::format("{} to {} dBm", *powerMin, *powerMax);
    return std::nullopt;
}

template <std::size_t N>
using TextTable = std::array<std::pair<std::string_view, std::string_view>, N>;

// The shown form of a stored text, or the text itself when the table lacks it (exact spelling).
template <std::size_t N>
static std::string shown(const TextTable<N>& table, const std::string& stored) {
    // The tables have a handful of rows, so a plain scan is enough.
    for (const auto& [from, to] : table)
        if (from == stored) return std::string(to);
    return stored;
}

std::optional<std::string> MistWLANSettings::BandSettings::ratesText() const {
    static constexpr TextTable<4> names{{{"compatible", "Compatible"},
                                      {"no-legacy", "No Legacy"},
                                      {"high-density", "High Density"},
                                      {"custom", "Custom"}}};
    if (!rates) return std::nullopt;
    return shown(names, *rates);
}

std::optional<std::string> MistWLANSettings::roamModeText() const {
    static constexpr TextTable<3> names{{{"11r", ".11r"}, {"OKC", "OKC"}, {"NONE", "none"}}};
    if (!roamMode) return std::nullopt;
    return shown(names, *roamMode);
}

std::optional<std::string> MistWLANSettings::Limit::text() const {
    std::vector<std::string> parts;
    // The stored numbers are a thousandth of the unit shown: 20000 becomes 20 for Notation::mbits.
    // Each direction stands alone, and a limit of zero is still written, since only a missing one
    // is skipped.
    if (down) parts.push_back(Notation::mbits(static_cast<double>(*down) / 1000) + " down");
    if (up) parts.push_back(Notation::mbits(static_cast<double>(*up) / 1000) + " up");
    if (parts.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(parts, ", "));
}

static std::string bandName(Band band) { return fmt::format("{} GHz", rawValue(band)); }

static std::string onOff(bool on) { return on ? "on" : "off"; }

static std::string bandLine(const MistWLANSettings::BandSettings& band) {
    std::vector<std::string> parts;
    // `disabled` may be missing, and comparing with true treats that like false.
    if (band.disabled == true) parts.emplace_back("off in the RF template");
    if (auto rates = band.ratesText()) parts.push_back("rates " + *rates);
    // The minimum RSSI always has its place in the line, as its absence means it is off.
    parts.push_back("minimum RSSI "
                    + (band.minimumRSSI ? Notation::dBm(static_cast<double>(*band.minimumRSSI)) : std::string("off")));
    if (band.width) parts.push_back(fmt::format("{} MHz", *band.width));
    // An empty list takes the plural and reads "channels none".
    if (band.channels)
        parts.push_back((band.channels->size() == 1 ? "channel " : "channels ") + band.channelsText());
    else
        parts.emplace_back("every channel");
    if (auto power = band.powerText()) parts.push_back("power " + *power);
    return fmt::format("{}", fmt::join(parts, "; "));
}

// The order of the calls is the order on show. A switch without a value gets no line, whereas the
// two rate limits always get one.
std::vector<std::pair<std::string, std::string>> MistWLANSettings::lines() const {
    std::vector<std::pair<std::string, std::string>> lines;
    lines.emplace_back("WLAN from", fromTemplate ? "an org template" : "the site");
    std::vector<std::string> names;
    for (const auto& band : bands) names.push_back(bandName(band.band));
    lines.emplace_back("Radio Band", fmt::format("{}", fmt::join(names, ", ")));
    if (bandSteering) lines.emplace_back("Band Steering", onOff(*bandSteering));
    if (auto roaming = roamModeText()) lines.emplace_back("Fast Roaming", std::move(*roaming));
    const auto limitText = [](const std::optional<Limit>& limit) {
        // A limit that is missing and one with neither direction set both end as "none".
        auto text = limit ? limit->text() : std::nullopt;
        return text ? std::move(*text) : std::string("none");
    };
    lines.emplace_back("Rate limit per client", limitText(clientLimit));
    lines.emplace_back("Rate limit per WLAN", limitText(wlanLimit));
    if (limitBroadcast) lines.emplace_back("Broadcast filtering", onOff(*limitBroadcast));
    if (arpFilter) lines.emplace_back("ARP filtering", onOff(*arpFilter));
    // The detail lines follow the order of `bands`, the same as the names in the Radio Band line.
    for (const auto& band : bands) lines.emplace_back(bandName(band.band), bandLine(band));
    if (shared) lines.emplace_back("Note", "more WLANs of this SSID apply to the AP, and these are the first one\u2019s");
    return lines;
}

// Returns a copy of the first entry for the band, so the result does not depend on the lifetime of
// these settings. No band, or one the WLAN has no entry for, gives none.
std::optional<MistWLANSettings::BandSettings> MistWLANSettings::bandSettings(std::optional<Band> band) const {
    if (!band) return std::nullopt;
    const auto found = std::find_if(bands.begin(), bands.end(), [&](const BandSettings& entry) { return entry.band == *band; });
    if (found == bands.end()) return std::nullopt;
    return *found;
}

void to_json(nlohmann::json& j, const MistWLANSettings& settings) { j = fields::encode(settings, ""); }
// The decoded value is assigned as a whole, so a decode that throws leaves `settings` as it was.
void from_json(const nlohmann::json& j, MistWLANSettings& settings) {
    settings = fields::decode<MistWLANSettings>(j, "");
}
void to_json(nlohmann::json& j, const MistWLANSettings::Limit& limit) { j = fields::encode(limit, ""); }
void from_json(const nlohmann::json& j, MistWLANSettings::Limit& limit) {
    limit = fields::decode<MistWLANSettings::Limit>(j, "");
}

} // namespace veltrane
