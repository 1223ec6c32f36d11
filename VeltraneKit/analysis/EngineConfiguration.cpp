/*
 * Reads and writes the engine thresholds as one JSON object and looks up the signal offset of a
 * band. Reading starts from the defaults and overlays the keys that are present, with the decode
 * overload chosen by the field's type, so a partial object is enough. Errors are thrown as
 * JSONDecodingError before the caller's configuration is touched. A threshold has to appear under
 * the same key in to_json and from_json to survive a round trip.
 */
#include "analysis/EngineConfiguration.hpp"

#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace veltrane {

double EngineConfiguration::rssiOffsetFor(std::optional<Band> band) const {
    // Asked for every BSS of every window a judging collects; most sensors set no offset.
    if (!band || rssiOffset.empty()) return 0;
    // The map is keyed by the band's text form, so the lookup has to build a string; the early
    // return above spares that when there are no offsets.
    const auto it = rssiOffset.find(std::string(rawValue(*band)));
    return it == rssiOffset.end() ? 0 : it->second;
}

void to_json(nlohmann::json& j, const EngineConfiguration& c) {
    j = nlohmann::json::object();
    j["interval"] = c.interval;
    j["minimumBlockAcks"] = c.minimumBlockAcks;
    j["blockAckFlowTimeout"] = c.blockAckFlowTimeout;
    // Created before the loop so that the key is written as an empty object, not null, when there
    // are no offsets.
    j["rssiOffset"] = nlohmann::json::object();
    for (const auto& [band, offset] : c.rssiOffset) j["rssiOffset"][band] = offset;
    j["probeStormCount"] = c.probeStormCount;
    j["probeStormWindow"] = c.probeStormWindow;
    j["weakerRoamMargin"] = c.weakerRoamMargin;
    j["flushWindow"] = c.flushWindow;
    j["wakeBurst"] = c.wakeBurst;
    j["minimumDoze"] = c.minimumDoze;
    j["roamActivity"] = c.roamActivity;
    j["minimumActivity"] = c.minimumActivity;
    j["recentData"] = c.recentData;
    j["resumeWindow"] = c.resumeWindow;
    j["roamRejoinWindow"] = c.roamRejoinWindow;
    j["authenticationWindow"] = c.authenticationWindow;
    j["currentAPSilence"] = c.currentAPSilence;
    j["txopSlack"] = c.txopSlack;
    j["ctsWindow"] = c.ctsWindow;
    j["repeatWindow"] = c.repeatWindow;
    j["duplicateWindow"] = c.duplicateWindow;
    j["saQueryWindow"] = c.saQueryWindow;
    j["saQueryTimeout"] = c.saQueryTimeout;
    j["blockAckAnswer"] = c.blockAckAnswer;
    j["unplacedHandover"] = c.unplacedHandover;
    j["radioSilence"] = c.radioSilence;
    j["surveyQuietBusy"] = c.surveyQuietBusy;
}

// Only builds the error; the callers throw it.
static JSONDecodingError wrongType(const char* key, const char* expected) {
    return JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                             fmt::format("The engine threshold \"{}\" must be {}.", key, expected));
}

// The value of a key, or null when the key is absent or holds null: both keep the default.
static const nlohmann::json* present(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    return &*it;
}

// Whole numbers are accepted as well: 5 reads as 5.0.
static void decode(const nlohmann::json& j, const char* key, double& field) {
    const auto* value = present(j, key);
    if (!value) return;
    if (!value->is_number()) throw wrongType(key, "a number");
    field = value->get<double>();
}

static void decode(const nlohmann::json& j, const char* key, std::int64_t& field) {
    const auto* value = present(j, key);
    if (!value) return;
    // A hand-written 20.0 means 20; a fraction or a value beyond 64 bits has no whole meaning.
    if (value->is_number_float()) {
        const double x = value->get<double>();
        // 20.5 fails here, and so does NaN, which never equals itself. Infinity passes and is
        // caught by the range test.
        if (std::trunc(x) != x) throw wrongType(key, "an integer");
        // The bounds are -2^63, which fits, and 2^63, which does not. The largest 64-bit integer
        // has no exact double, so the upper test uses >= against 2^63; converting a value outside
        // the range would be undefined behaviour.
        if (x < -9223372036854775808.0 || x >= 9223372036854775808.0)
            throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                    fmt::format("The engine threshold \"{}\" is too large.", key));
        field = static_cast<std::int64_t>(x);
        return;
    }
    if (!value->is_number_integer()) throw wrongType(key, "an integer");
    // The JSON library stores non-negative integers it parses as unsigned, so 9223372036854775808
    // arrives intact and would turn negative in the signed read below. Integers too big even for
    // unsigned 64 bits are parsed as floating point and end in the branch above.
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                fmt::format("The engine threshold \"{}\" is too large.", key));
    field = value->get<std::int64_t>();
}

static void decode(const nlohmann::json& j, const char* key, std::map<std::string, double>& field) {
    const auto* value = present(j, key);
    if (!value) return;
    if (!value->is_object()) throw wrongType(key, "an object of numbers");
    // Collected aside, so that one bad entry leaves the field as it was.
    std::map<std::string, double> offsets;
    for (const auto& [band, offset] : value->items()) {
        // A null for a single band is an error, unlike a null for the whole key, which keeps the
        // default.
        if (!offset.is_number()) throw wrongType(key, "an object of numbers");
        offsets[band] = offset.get<double>();
    }
    // Replaces the map as a whole: offsets already in the field are not merged with those read,
    // and an empty object clears them.
    field = std::move(offsets);
}

void from_json(const nlohmann::json& j, EngineConfiguration& configuration) {
    if (!j.is_object())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "The engine thresholds must be a JSON object.");
    // Starting from the defaults, not from the values the caller passed in, makes the result
    // depend on the JSON alone. A key that is not read below is ignored without an error.
    auto c = EngineConfiguration::defaults();
    decode(j, "interval", c.interval);
    decode(j, "minimumBlockAcks", c.minimumBlockAcks);
    decode(j, "blockAckFlowTimeout", c.blockAckFlowTimeout);
    decode(j, "rssiOffset", c.rssiOffset);
    decode(j, "probeStormCount", c.probeStormCount);
    decode(j, "probeStormWindow", c.probeStormWindow);
    decode(j, "weakerRoamMargin", c.weakerRoamMargin);
    decode(j, "flushWindow", c.flushWindow);
    decode(j, "wakeBurst", c.wakeBurst);
    decode(j, "minimumDoze", c.minimumDoze);
    decode(j, "roamActivity", c.roamActivity);
    decode(j, "minimumActivity", c.minimumActivity);
    decode(j, "recentData", c.recentData);
    decode(j, "resumeWindow", c.resumeWindow);
    decode(j, "roamRejoinWindow", c.roamRejoinWindow);
    decode(j, "authenticationWindow", c.authenticationWindow);
    decode(j, "currentAPSilence", c.currentAPSilence);
    decode(j, "txopSlack", c.txopSlack);
    decode(j, "ctsWindow", c.ctsWindow);
    decode(j, "repeatWindow", c.repeatWindow);
    decode(j, "duplicateWindow", c.duplicateWindow);
    decode(j, "saQueryWindow", c.saQueryWindow);
    decode(j, "saQueryTimeout", c.saQueryTimeout);
    decode(j, "blockAckAnswer", c.blockAckAnswer);
    decode(j, "unplacedHandover", c.unplacedHandover);
    decode(j, "radioSilence", c.radioSilence);
    decode(j, "surveyQuietBusy", c.surveyQuietBusy);
    // Every tracker divides frame times by the interval to find their bucket.
    if (!std::isfinite(c.interval) || c.interval <= 0)
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                fmt::format("The engine threshold \"interval\" must be a positive number of "
                                            "seconds, not {}.",
                                            c.interval));
    // Reached only when every key has decoded and the interval is valid, so a failure leaves the
    // caller's old thresholds in force.
    configuration = std::move(c);
}

} // namespace veltrane
