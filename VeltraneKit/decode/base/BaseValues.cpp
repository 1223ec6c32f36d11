/*
 * Converts the decoder's small value types to and from text and JSON, and takes the median of a
 * sorted list. Reading is strict: JSON of the wrong shape or with an unknown radio name ends in a
 * JSONDecodingError whose kind tells the cases apart.
 */
#include "decode/base/BaseValues.hpp"

#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace veltrane {

std::string_view rawValue(Radio radio) {
    switch (radio) {
    case Radio::capA: return "capA";
    case Radio::capB: return "capB";
    }
    return "capA";
}

std::optional<Radio> radioFromRaw(std::string_view text) {
    // The match is exact and case-sensitive, and has to mirror rawValue for a written radio to
    // read back.
    if (text == "capA") return Radio::capA;
    if (text == "capB") return Radio::capB;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const Radio& radio) { j = std::string(rawValue(radio)); }

void from_json(const nlohmann::json& j, Radio& radio) {
    // Tested first, since get_ref on a non-string would throw the JSON library's own exception
    // instead.
    if (!j.is_string()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected a radio name");
    const auto parsed = radioFromRaw(j.get_ref<const std::string&>());
    if (!parsed)
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                "not a radio: " + j.get_ref<const std::string&>());
    radio = *parsed;
}

std::string SweepChannel::argument() const {
    // 5180 with width 80 and centre 5210 gives "5180/80/5210"; 5180 alone gives "5180".
    std::string out = fmt::format("{}", primaryMHz);
    if (widthMHz) out += fmt::format("/{}", *widthMHz);
    if (center1MHz) out += fmt::format("/{}", *center1MHz);
    return out;
}

void to_json(nlohmann::json& j, const TimeWindow& window) {
    j = nlohmann::json{{"start", window.start}, {"end", window.end}};
}

static double requiredNumber(const nlohmann::json& j, const char* key) {
    // Without this test, find on a non-object would return end() and be reported as a missing key.
    // A null value is present, so it counts as a type mismatch, while integers are accepted and
    // converted.
    if (!j.is_object()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected an object");
    const auto it = j.find(key);
    if (it == j.end())
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound, fmt::format("no value for the key \"{}\"", key));
    if (!it->is_number())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("the value of \"{}\" is not a number", key));
    return it->get<double>();
}

void from_json(const nlohmann::json& j, TimeWindow& window) {
    window.start = requiredNumber(j, "start");
    window.end = requiredNumber(j, "end");
}

std::optional<double> median(const std::vector<double>& sorted) {
    // Must come first: with n == 0 the index n / 2 - 1 below would wrap around. {1, 2, 4} gives 2,
    // and {1, 2, 4, 9} gives (2 + 4) / 2 = 3.
    if (sorted.empty()) return std::nullopt;
    const auto n = sorted.size();
    if (n % 2 == 1) return sorted[n / 2];
    return (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

} // namespace veltrane
