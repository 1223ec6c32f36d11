/*
 * Converts a PHY generation to and from its integer and gives its display name. JSON reading
 * passes through phyFromRaw, so the accepted range is checked before a value becomes a PHY.
 */
#include "analysis/channels/PHY.hpp"

#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace veltrane {

std::optional<PHY> phyFromRaw(long long raw) {
    // The raw values run from 0 to 4 without a gap, so testing both ends is enough: -1 and 5 give
    // none.
    if (raw < rawValue(PHY::legacy) || raw > rawValue(PHY::eht)) return std::nullopt;
    return static_cast<PHY>(raw);
}

std::string_view name(PHY phy) {
    switch (phy) {
    case PHY::legacy: return "legacy";
    case PHY::ht: return "HT";
    case PHY::vht: return "VHT";
    case PHY::he: return "HE";
    case PHY::eht: return "EHT";
    }
    return "legacy";
}

void to_json(nlohmann::json& j, const PHY& phy) { j = rawValue(phy); }

void from_json(const nlohmann::json& j, PHY& phy) {
    // Holds for signed and unsigned integers alike, but not for 3.0, which JSON stores as floating
    // point.
    if (!j.is_number_integer())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "A PHY must be an integer.");
    // An unsigned value past the signed range is no PHY either.
    const auto parsed =
        j.is_number_unsigned() && j.get<std::uint64_t>() > 4 ? std::nullopt : phyFromRaw(j.get<long long>());
    if (!parsed)
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                fmt::format("{} is not a PHY; expected 0 to 4.", j.dump()));
    phy = *parsed;
}

} // namespace veltrane
