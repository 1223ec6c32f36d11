#include "mist/MistWLANSettings.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace veltrane {

std::string MistWLANSettings::BandSettings::channelsText() const {
    if (!channels) return "every channel";
    if (channels->empty()) return "none";
    return fmt::format("{}", fmt::join(*channels, ", "));
}

std::optional<std::vector<std::int64_t>> MistWLANSettings::BandSettings::dfsChannels() const {
    if (band != Band::ghz5 || !channels) return std::nullopt;
    std::vector<std::int64_t> dfs;
    std::copy_if(channels->begin(), channels->end(), std::back_inserter(dfs),
                 [](std::int64_t channel) { return channel >= 52 && channel <= 144; });
    return dfs;
}

std::optional<std::string> MistWLANSettings::BandSettings::powerText() const {
    if (power) return fmt::format("{} dBm fixed", *power);
    if (powerMin && powerMax) return fmt::format("{} to {} dBm", *powerMin, *powerMax);
    return std::nullopt;
}

std::optional<MistWLANSettings::BandSettings> MistWLANSettings::bandSettings(std::optional<Band> band) const {
    if (!band) return std::nullopt;
    const auto found = std::find_if(bands.begin(), bands.end(), [&](const BandSettings& entry) { return entry.band == *band; });
    if (found == bands.end()) return std::nullopt;
    return *found;
}

void to_json(nlohmann::json& j, const MistWLANSettings& settings) { j = fields::encode(settings, ""); }
void from_json(const nlohmann::json& j, MistWLANSettings& settings) {
    settings = fields::decode<MistWLANSettings>(j, "");
}
void to_json(nlohmann::json& j, const MistWLANSettings::Limit& limit) { j = fields::encode(limit, ""); }
void from_json(const nlohmann::json& j, MistWLANSettings::Limit& limit) {
    limit = fields::decode<MistWLANSettings::Limit>(j, "");
}

} // namespace veltrane
