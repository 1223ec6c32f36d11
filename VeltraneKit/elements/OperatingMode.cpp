#include "elements/OperatingMode.hpp"

#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace veltrane {

std::optional<OperatingMode> OperatingMode::fromSMPowerSave(std::int64_t value) {
    switch (value) {
    case 0: return OperatingMode{Source::smPowerSave, 1, std::nullopt, SMPowerSave::static_};
    case 1: return OperatingMode{Source::smPowerSave, std::nullopt, std::nullopt, SMPowerSave::dynamic};
    case 3: return OperatingMode{Source::smPowerSave, std::nullopt, std::nullopt, SMPowerSave::disabled};
    default: return std::nullopt; // 2 is reserved
    }
}

std::string_view OperatingMode::rawValue(Source source) {
    switch (source) {
    case Source::omControl: return "OM Control";
    case Source::notification: return "Operating Mode Notification";
    case Source::smPowerSave: return "SM power save";
    }
    return "OM Control";
}

std::string_view OperatingMode::rawValue(SMPowerSave mode) {
    switch (mode) {
    case SMPowerSave::static_: return "static";
    case SMPowerSave::dynamic: return "dynamic";
    case SMPowerSave::disabled: return "disabled";
    }
    return "static";
}

std::optional<OperatingMode::Source> OperatingMode::sourceFromRaw(std::string_view text) {
    for (const auto source : {Source::omControl, Source::notification, Source::smPowerSave})
        if (rawValue(source) == text) return source;
    return std::nullopt;
}

std::optional<OperatingMode::SMPowerSave> OperatingMode::smPowerSaveFromRaw(std::string_view text) {
    for (const auto mode : {SMPowerSave::static_, SMPowerSave::dynamic, SMPowerSave::disabled})
        if (rawValue(mode) == text) return mode;
    return std::nullopt;
}

static std::string streamText(std::int64_t count) {
    return fmt::format("{} stream{}", count, count == 1 ? "" : "s");
}

std::string OperatingMode::description() const {
    if (smPowerSave) {
        std::string out = fmt::format("SM power save {}", rawValue(*smPowerSave));
        if (rxStreams) out += ": " + streamText(*rxStreams);
        return out;
    }
    std::string out;
    if (rxStreams) out = streamText(*rxStreams);
    if (width) {
        if (!out.empty()) out += ", ";
        out += fmt::format("{} MHz", *width);
    }
    out += " by ";
    out += rawValue(source);
    return out;
}

void to_json(nlohmann::json& j, const OperatingMode::Source& source) { j = std::string(OperatingMode::rawValue(source)); }

void to_json(nlohmann::json& j, const OperatingMode::SMPowerSave& mode) { j = std::string(OperatingMode::rawValue(mode)); }

static const std::string& textValue(const nlohmann::json& j, std::string_view what) {
    if (!j.is_string())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, fmt::format("expected {} as text", what));
    return j.get_ref<const std::string&>();
}

void from_json(const nlohmann::json& j, OperatingMode::Source& source) {
    const auto& text = textValue(j, "an operating mode source");
    const auto parsed = OperatingMode::sourceFromRaw(text);
    if (!parsed)
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, "not an operating mode source: " + text);
    source = *parsed;
}

void from_json(const nlohmann::json& j, OperatingMode::SMPowerSave& mode) {
    const auto& text = textValue(j, "an SM power save mode");
    const auto parsed = OperatingMode::smPowerSaveFromRaw(text);
    if (!parsed) throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, "not an SM power save mode: " + text);
    mode = *parsed;
}

void to_json(nlohmann::json& j, const OperatingMode& mode) {
    j = nlohmann::json::object();
    j["source"] = mode.source;
    if (mode.rxStreams) j["rxStreams"] = *mode.rxStreams;
    if (mode.width) j["width"] = *mode.width;
    if (mode.smPowerSave) j["smPowerSave"] = *mode.smPowerSave;
}

static std::optional<std::int64_t> optionalInteger(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_number_integer())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("the value of \"{}\" is not an integer", key));
    return it->get<std::int64_t>();
}

void from_json(const nlohmann::json& j, OperatingMode& mode) {
    if (!j.is_object()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected an object");
    const auto source = j.find("source");
    if (source == j.end())
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound, "no value for the key \"source\"");
    OperatingMode decoded;
    from_json(*source, decoded.source);
    decoded.rxStreams = optionalInteger(j, "rxStreams");
    decoded.width = optionalInteger(j, "width");
    if (const auto sm = j.find("smPowerSave"); sm != j.end() && !sm->is_null()) {
        OperatingMode::SMPowerSave value{};
        from_json(*sm, value);
        decoded.smPowerSave = value;
    }
    mode = decoded;
}

} // namespace veltrane

std::size_t std::hash<veltrane::OperatingMode>::operator()(const veltrane::OperatingMode& mode) const noexcept {
    std::size_t seed = 0;
    const auto feed = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    };
    feed(std::hash<veltrane::OperatingMode::Source>{}(mode.source));
    for (const auto& part : {mode.rxStreams, mode.width}) {
        feed(part ? 1 : 0);
        if (part) feed(std::hash<std::int64_t>{}(*part));
    }
    feed(mode.smPowerSave ? 1 : 0);
    if (mode.smPowerSave) feed(std::hash<veltrane::OperatingMode::SMPowerSave>{}(*mode.smPowerSave));
    return seed;
}
