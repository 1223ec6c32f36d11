#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace veltrane {

// The PHY generations, oldest first; the raw value is the stored form and the order.
enum class PHY { legacy = 0, ht = 1, vht = 2, he = 3, eht = 4 };

inline constexpr int rawValue(PHY phy) { return static_cast<int>(phy); }
// From the stored integer; anything outside 0...4 gives none.
std::optional<PHY> phyFromRaw(long long raw);
// "legacy", "HT", "VHT", "HE", "EHT".
std::string_view name(PHY phy);

void to_json(nlohmann::json& j, const PHY& phy);
void from_json(const nlohmann::json& j, PHY& phy);

} // namespace veltrane
