#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace veltrane {

// The three Wi-Fi frequency bands, ordered low to high (the order of the cases is the order of
// comparison).
enum class Band { ghz24, ghz5, ghz6 };

inline constexpr std::array<Band, 3> allBands{Band::ghz24, Band::ghz5, Band::ghz6};

// "2.4", "5" or "6": the stored form and the text shown before " GHz".
std::string_view rawValue(Band band);
// From the stored text; any other text gives none.
std::optional<Band> bandFromRaw(std::string_view text);
// The band a frequency in MHz lies in (bounds inclusive): 2401-2495, 5150-5925, 5926-7125.
std::optional<Band> bandFromFrequency(long long frequencyMHz);

void to_json(nlohmann::json& j, const Band& band);
void from_json(const nlohmann::json& j, Band& band);

} // namespace veltrane
