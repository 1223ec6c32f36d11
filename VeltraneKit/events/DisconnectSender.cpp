/*
 * Converts a DisconnectSender to and from JSON through the to_json and from_json hooks that
 * nlohmann::json looks up. Empty optional fields are left out on writing, and on reading a missing
 * key and a null both mean empty, while `beacons` and `saQueryAnswered` must be present. Wrong
 * types, missing keys and out-of-range integers each raise a JSONDecodingError of their own kind.
 */
#include "events/DisconnectSender.hpp"

#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

namespace veltrane {

void to_json(nlohmann::json& j, const DisconnectSender& sender) {
    j = nlohmann::json::object();
    if (sender.sequence) j["sequence"] = *sender.sequence;
    if (sender.runStep) j["runStep"] = *sender.runStep;
    if (sender.clientStep) j["clientStep"] = *sender.clientStep;
    if (sender.signalOffset) j["signalOffset"] = *sender.signalOffset;
    j["beacons"] = sender.beacons;
    j["saQueryAnswered"] = sender.saQueryAnswered;
}

// The pointer refers into `j` and is valid only as long as `j` is unchanged.
static const nlohmann::json* member(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    return &*it;
}

// The library stores non-negative parsed integers as unsigned, so each signedness needs its own
// range test: 3000000000 exceeds 2147483647 and is refused. A value written as 3.0 is a float and
// fails the type test.
static int integer(const nlohmann::json& value, const char* key) {
    if (!value.is_number_integer())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("the value of \"{}\" is not an integer", key));
    // Out-of-range integers are refused rather than wrapped.
    const bool fits = value.is_number_unsigned()
                          ? value.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<int>::max()}
                          : value.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                value.get<std::int64_t>() <= std::numeric_limits<int>::max();
    if (!fits)
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                fmt::format("the value of \"{}\" is out of range", key));
    return value.get<int>();
}

static std::optional<int> optionalInteger(const nlohmann::json& j, const char* key) {
    const auto* value = member(j, key);
    if (!value) return std::nullopt;
    return integer(*value, key);
}

// A null counts as missing here too, so it raises keyNotFound rather than typeMismatch.
static const nlohmann::json& required(const nlohmann::json& j, const char* key) {
    const auto* value = member(j, key);
    if (!value)
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound, fmt::format("no value for the key \"{}\"", key));
    return *value;
}

void from_json(const nlohmann::json& j, DisconnectSender& sender) {
    if (!j.is_object())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected a disconnect sender object");
    DisconnectSender decoded;
    decoded.sequence = optionalInteger(j, "sequence");
    decoded.runStep = optionalInteger(j, "runStep");
    decoded.clientStep = optionalInteger(j, "clientStep");
    if (const auto* offset = member(j, "signalOffset")) {
        // Whole numbers are accepted as well and converted to double.
        if (!offset->is_number())
            throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "the value of \"signalOffset\" is not a number");
        decoded.signalOffset = offset->get<double>();
    }
    decoded.beacons = integer(required(j, "beacons"), "beacons");
    const auto& answered = required(j, "saQueryAnswered");
    if (!answered.is_boolean())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "the value of \"saQueryAnswered\" is not a Boolean");
    decoded.saQueryAnswered = answered.get<bool>();
    // Assigned only after every field has been read, so an exception leaves the caller's object as
    // it was.
    sender = decoded;
}

} // namespace veltrane
