/*
 * Converts a band to and from its stored text and finds the band of a frequency. Parsing compares
 * against what rawValue returns, so writing and reading share one set of spellings, in JSON too.
 */
#include "analysis/channels/Band.hpp"

#include "host/Error.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace veltrane {

std::string_view rawValue(Band band) {
    switch (band) {
    case Band::ghz24: return "2.4";
    case Band::ghz5: return "5";
    case Band::ghz6: return "6";
    }
    return "2.4";
}

std::optional<Band> bandFromRaw(std::string_view text) {
    for (const auto band : allBands)
        if (rawValue(band) == text) return band;
    return std::nullopt;
}

std::optional<Band> bandFromFrequency(long long frequencyMHz) {
    // Frequencies between the bands, such as 3000, give none; 5925 is still 5 GHz and 5926 already
    // 6 GHz, so no value fits two bands.
    if (frequencyMHz >= 2401 && frequencyMHz <= 2495) return Band::ghz24;
    if (frequencyMHz >= 5150 && frequencyMHz <= 5925) return Band::ghz5;
    if (frequencyMHz >= 5926 && frequencyMHz <= 7125) return Band::ghz6;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const Band& band) { j = std::string(rawValue(band)); }

void from_json(const nlohmann::json& j, Band& band) {
    // Checked first because get_ref would otherwise throw the JSON library's own exception.
    if (!j.is_string()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "A band must be a text.");
    const auto& text = j.get_ref<const std::string&>();
    const auto parsed = bandFromRaw(text);
    if (!parsed)
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                "\"" + text + "\" is not a band; expected \"2.4\", \"5\" or \"6\".");
    band = *parsed;
}

} // namespace veltrane
