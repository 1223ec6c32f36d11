#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// One announcement of how many spatial streams a station receives with and how wide a channel it
// uses, and the mechanism that announced it. Its JSON form is stored inside other records, so its
// keys and texts are fixed.
struct OperatingMode {
    // Raw values "OM Control", "Operating Mode Notification", "SM power save".
    enum class Source { omControl, notification, smPowerSave };
    // Raw values "static", "dynamic", "disabled" (`static` itself is a reserved word).
    enum class SMPowerSave { static_, dynamic, disabled };

    Source source = Source::omControl;
    std::optional<std::int64_t> rxStreams;
    std::optional<std::int64_t> width; // MHz
    std::optional<SMPowerSave> smPowerSave;

    // From the 2-bit SM power save value of the HT capabilities or an SM Power Save action frame:
    // 0 static with 1 stream, 1 dynamic, 3 disabled; 2 and every other value give none.
    static std::optional<OperatingMode> fromSMPowerSave(std::int64_t value);

    static std::string_view rawValue(Source source);
    static std::string_view rawValue(SMPowerSave mode);
    // Exact text match of a raw value; anything else gives none.
    static std::optional<Source> sourceFromRaw(std::string_view text);
    static std::optional<SMPowerSave> smPowerSaveFromRaw(std::string_view text);

    // "2 streams, 80 MHz by OM Control"; "SM power save static: 1 stream".
    std::string description() const;

    friend bool operator==(const OperatingMode&, const OperatingMode&) = default;
};

// JSON: {"source": raw, "rxStreams": n, "width": n, "smPowerSave": raw}, optionals only when
// present. Decoding requires "source"; a text that is not a raw value fails; other keys are ignored.
void to_json(nlohmann::json& j, const OperatingMode& mode);
void from_json(const nlohmann::json& j, OperatingMode& mode);
void to_json(nlohmann::json& j, const OperatingMode::Source& source);
void from_json(const nlohmann::json& j, OperatingMode::Source& source);
void to_json(nlohmann::json& j, const OperatingMode::SMPowerSave& mode);
void from_json(const nlohmann::json& j, OperatingMode::SMPowerSave& mode);

} // namespace veltrane

// Each enumeration hashes through its raw value text.
template <>
struct std::hash<veltrane::OperatingMode::Source> {
    std::size_t operator()(veltrane::OperatingMode::Source source) const noexcept {
        return std::hash<std::string_view>{}(veltrane::OperatingMode::rawValue(source));
    }
};

template <>
struct std::hash<veltrane::OperatingMode::SMPowerSave> {
    std::size_t operator()(veltrane::OperatingMode::SMPowerSave mode) const noexcept {
        return std::hash<std::string_view>{}(veltrane::OperatingMode::rawValue(mode));
    }
};

// Fed the source's raw value, then for rxStreams, width and smPowerSave in turn a presence flag
// and the value.
template <>
struct std::hash<veltrane::OperatingMode> {
    std::size_t operator()(const veltrane::OperatingMode& mode) const noexcept;
};
